#pragma once
// A Secret Service client that never prompts. The service answers some calls
// (an unlock, a write into a locked collection, a new collection) with a
// prompt that would show a password dialog; this client dismisses every such
// prompt at once and fails the call instead, so the program never shows one.

#include <libsecret/secret.h>

namespace zorvik::platform {

// The GType to hand to secret_service_open_sync.
GType no_prompt_secret_service_type() noexcept;

}  // namespace zorvik::platform
