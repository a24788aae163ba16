#pragma once
// The text export commands: save_zorvik_text (a task) and cancel_zorvik_text
// (answered at once on the main thread), over the text-export bridge
// (text_export/zorvik_text.h). Every failure is "TEXT_EXPORT_UNCONFIRMED".

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell/window_ref.hpp"
#include "src/native_text_export_request.hpp"

namespace zorvik::native_text_export {

// Gate, rules, the bridge's save on the blocking pool, the answer's shape,
// gate again, release: the TextSaveResult object, or the error.
std::expected<nlohmann::json, std::string> save(const shell::WindowRef& window, const TextSaveRequest& request);

std::expected<void, std::string> cancel(const shell::WindowRef& window, const std::string& request_id);

}  // namespace zorvik::native_text_export
