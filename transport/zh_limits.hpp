#pragma once
// Per-request limits of the transport, chosen from the mode and
// the path:
//
//                        token mode   app, dossiers path   app, other paths
//   request body          8192         160000               20000
//   response body (max)   8192         16000000             1048576
//   result text, below    1500000      22000000             1500000

#include <cstddef>
#include <string_view>

namespace zorvik::transport {

struct ZHLimits {
  std::size_t request_body;  // the ZHBytes limit of the request body
  std::size_t response_max;  // the entry's `max`: response body bytes at most
  std::size_t result_text;   // the NativeResponse text must be strictly shorter
};

inline constexpr std::size_t kResponseMaxDefault = 1048576;
inline constexpr std::size_t kResultTextSmall = 1500000;
inline constexpr std::size_t kResultTextLarge = 22000000;

// The result-text limit follows `max`: 22000000 above 1048576, else 1500000.
constexpr std::size_t ZHResultTextLimit(std::size_t response_max) noexcept {
  return response_max > kResponseMaxDefault ? kResultTextLarge : kResultTextSmall;
}

ZHLimits ZHLimitsFor(bool token, std::string_view path) noexcept;

}  // namespace zorvik::transport
