// The zorvik_text_ entry points over the process's one bridge, and that
// bridge's platform: the system clocks, the GLib main context, the GTK save
// panel, the blocking pool as the writers' queue, atomic file writes and the
// native HTTP registry's page-context probe.

#include "text_export/zorvik_text.h"

#include <cstdlib>
#include <cstring>

#include "common/immortal.hpp"
#include "platform/atomic_file.hpp"
#include "platform/save_panel_gtk.hpp"
#include "text_export/zt_registry.hpp"
#include "transport/zorvik_http.h"

namespace zorvik::text_export {

ZTRegistry& ZTShared() {
  static Immortal<ZTRegistry> shared(ZTPlatform{
      platform::system_clock(),
      platform::process_main_queue(),
      platform::gtk_save_panels(),
      platform::blocking_pool(),
      [](const platform::SaveLocation& location, std::string_view bytes) {
        return platform::write_file_atomically(location.path, bytes, location.replace_confirmed);
      },
      [] { return zorvik_http_context_active() == 1; },
  });
  return shared.get();
}

}  // namespace zorvik::text_export

extern "C" {

char* zorvik_text_save(const uint8_t* bytes, uint64_t length) noexcept {
  try {
    const auto text = zorvik::text_export::ZTShared().save(bytes, length);
    if (!text) return nullptr;
    char* copy = static_cast<char*>(std::malloc(text->size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text->data(), text->size());
    copy[text->size()] = '\0';
    return copy;
  } catch (...) {
    return nullptr;
  }
}

int32_t zorvik_text_cancel(const char* request_id) noexcept {
  try {
    return zorvik::text_export::ZTShared().cancel(request_id) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t zorvik_text_release(const char* request_id) noexcept {
  try {
    return zorvik::text_export::ZTShared().release(request_id) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void zorvik_text_close(void) noexcept {
  try {
    zorvik::text_export::ZTShared().close();
  } catch (...) {
  }
}

void zorvik_text_free(char* text) noexcept { std::free(text); }

}  // extern "C"
