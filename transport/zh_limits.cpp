/*
 * Picks the request-body and response-body limits from the mode and path, then derives the
 * result-text limit from the response maximum.
 */
#include "transport/zh_limits.hpp"

#include "transport/zh_rules.hpp"

namespace zorvik::transport {

ZHLimits ZHLimitsFor(bool token, std::string_view path) noexcept {
  std::size_t body = 20000;
  std::size_t max = kResponseMaxDefault;
  if (token) {
    body = 8192;
    max = 8192;
  } else if (ZHDossiersPath(path)) {
    body = 160000;
    max = 16000000;
  }
  return ZHLimits{body, max, ZHResultTextLimit(max)};
}

}  // namespace zorvik::transport
