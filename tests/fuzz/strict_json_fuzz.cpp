// The strict JSON reader every page message and service answer goes through:
// any bytes must be refused or parsed without a crash, and what it accepts
// must write back to a text it accepts again as the same value. The check
// that hands service answers on without parsing them must accept exactly
// what the reader accepts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/strict_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = zorvik::json::parse_strict(text);
  if (zorvik::json::is_strict(text) != value.has_value()) std::abort();
  if (!value) return 0;
  const auto again = zorvik::json::parse_strict(value->dump());
  if (!again || *again != *value) std::abort();
  return 0;
}
