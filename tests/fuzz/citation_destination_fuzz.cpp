// The citation opener's address rule on any bytes: whatever it accepts is
// short, ASCII, on the legislation site and free of queries and fragments,
// and comes back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zorvik/build_constants.hpp>

#include "outside_pages/citation_destination.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace zorvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto allowed = outside_pages::destination(url);
  if (!allowed) return 0;
  ZORVIK_FUZZ_CHECK(allowed->data() == url.data() && allowed->size() == url.size());
  ZORVIK_FUZZ_CHECK(url.size() <= outside_pages::kMaxUrlBytes);
  for (char c : url) ZORVIK_FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f);
  const std::string host(build::kLegislationHost);
  ZORVIK_FUZZ_CHECK(url.starts_with("https://" + host + "/") || url.starts_with("https://www." + host + "/"));
  ZORVIK_FUZZ_CHECK(url.find_first_of("?#\\%@") == std::string_view::npos);
  ZORVIK_FUZZ_CHECK(url.find("/.") == std::string_view::npos && url.find("//", 8) == std::string_view::npos);
  return 0;
}
