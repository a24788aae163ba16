// The zorvik_auth_ entry points: each reaches the one registry and turns
// every failure, exceptions included, into 0 or nothing.

#include "signin/zorvik_auth.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <gtk/gtk.h>

#include "common/utf.hpp"
#include "signin/za_shared.hpp"

namespace {

using zorvik::signin::ZAShared;

constexpr std::size_t kIdBytes = 36;
constexpr std::size_t kUrlMaxBytes = 4096;

// ZAIdentifier: the id when the pointer is non-null and the text is exactly
// 36 bytes of UTF-8 (strnlen never reads past the 37th byte); the registry
// then checks its form.
std::optional<std::string_view> identifier(const char* text) noexcept {
  if (text == nullptr || ::strnlen(text, kIdBytes + 1) != kIdBytes) return std::nullopt;
  const std::string_view id(text, kIdBytes);
  if (!zorvik::utf::valid_utf8(id)) return std::nullopt;
  return id;
}

}  // namespace

extern "C" {

int32_t zorvik_auth_begin(const char* request_id, const uint8_t* url, size_t length, uint64_t expires,
                          void* window) noexcept {
  try {
    if (url == nullptr || length > kUrlMaxBytes || window == nullptr || !GTK_IS_WINDOW(window)) return 0;
    const auto id = identifier(request_id);
    if (!id) return 0;
    // Bytes that are not UTF-8 give no URL: the authorize rule refuses it.
    const std::string_view text(reinterpret_cast<const char*>(url), length);
    return ZAShared().begin(*id, text, expires, G_OBJECT(window)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t zorvik_auth_started(const char* request_id) noexcept {
  try {
    const auto id = identifier(request_id);
    return id && ZAShared().started(*id) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

char* zorvik_auth_wait(const char* request_id) noexcept {
  try {
    const auto id = identifier(request_id);
    if (!id) return nullptr;
    return ZAShared().wait(*id).release();
  } catch (...) {
    return nullptr;
  }
}

int32_t zorvik_auth_cancel(const char* request_id) noexcept {
  try {
    const auto id = identifier(request_id);
    return id && ZAShared().cancel(*id) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t zorvik_auth_release(const char* request_id) noexcept {
  try {
    const auto id = identifier(request_id);
    return id && ZAShared().release(*id) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t zorvik_auth_active(void) noexcept {
  try {
    return ZAShared().active() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t zorvik_auth_closed(void) noexcept {
  try {
    return ZAShared().closed() ? 1 : 0;
  } catch (...) {
    // A registry that cannot even be asked is as good as closed: the page
    // hook then tears every bridge down.
    return 1;
  }
}

int32_t zorvik_auth_navigation(int32_t exact) noexcept {
  try {
    return ZAShared().navigation(exact == 1) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void zorvik_auth_page(int32_t started, int32_t exact) noexcept {
  try {
    ZAShared().page(started == 1, exact == 1);
  } catch (...) {
  }
}

void zorvik_auth_close(void) noexcept {
  try {
    ZAShared().close();
  } catch (...) {
  }
}

void zorvik_auth_free(char* text) noexcept { std::free(text); }

}  // extern "C"
