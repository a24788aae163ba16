// The zorvik_http_ entry points other than the request driver: each takes the
// registry lock around one registry call and turns every failure, exceptions
// included, into 0 or nothing.

#include "transport/zorvik_http.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "transport/zh_match.hpp"
#include "transport/zh_registry.hpp"

namespace {

using zorvik::transport::ZHRegistry;
using zorvik::transport::ZHShared;

constexpr std::size_t kIdBytes = 36;

// The id as bytes when the pointer is non-null and the text is exactly 36
// bytes long; strnlen never reads past the 37th byte.
bool id_bytes(const char* text, std::string_view& out) noexcept {
  if (text == nullptr || ::strnlen(text, kIdBytes + 1) != kIdBytes) return false;
  out = std::string_view(text, kIdBytes);
  return true;
}

}  // namespace

extern "C" {

int32_t zorvik_http_cancel(const char* request_id) noexcept {
  try {
    std::string_view id;
    if (!id_bytes(request_id, id)) return 0;
    // Bytes that are not UTF-8 cannot pass the identifier check in cancel.
    ZHRegistry& registry = ZHShared();
    auto guard = registry.lock();
    return registry.cancel(guard, id, registry.now(guard)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t zorvik_http_release(const char* request_id) noexcept {
  try {
    std::string_view id;
    if (!id_bytes(request_id, id) || !zorvik::transport::ZHId(id)) return 0;
    ZHRegistry& registry = ZHShared();
    auto guard = registry.lock();
    return registry.release(guard, id, /*consume=*/true) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t zorvik_http_navigation(int32_t exact) noexcept {
  try {
    ZHRegistry& registry = ZHShared();
    auto guard = registry.lock();
    return registry.navigation(guard, exact == 1) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void zorvik_http_page(int32_t started, int32_t exact) noexcept {
  try {
    ZHRegistry& registry = ZHShared();
    auto guard = registry.lock();
    registry.page(guard, started == 1, exact == 1);
  } catch (...) {
  }
}

int32_t zorvik_http_context_active(void) noexcept {
  try {
    ZHRegistry& registry = ZHShared();
    auto guard = registry.lock();
    return registry.active(guard) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t zorvik_http_context_closed(void) noexcept {
  try {
    ZHRegistry& registry = ZHShared();
    auto guard = registry.lock();
    return registry.closed(guard) ? 1 : 0;
  } catch (...) {
    // A registry that cannot even be asked is as good as closed: the page
    // hook then tears every bridge down.
    return 1;
  }
}

void zorvik_http_close(void) noexcept {
  try {
    ZHRegistry& registry = ZHShared();
    auto guard = registry.lock();
    registry.close(guard);
  } catch (...) {
  }
}

void zorvik_http_free(char* text) noexcept { std::free(text); }

}  // extern "C"
