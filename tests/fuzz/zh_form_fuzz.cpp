// ZHForm and the form decoding beneath it: any bytes as a form
// body, as a token form and as a revoke form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/percent_escape.hpp"
#include "transport/zh_form.hpp"
#include "transport/zh_rules.hpp"

using namespace zorvik;
using namespace zorvik::transport;
using fuzzing::escape_all;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 3 * kFormMax) return 0;
  const std::string body(reinterpret_cast<const char*>(data), size);

  const auto pairs = ZHFormPairs(body);
  if (pairs) {
    ZORVIK_FUZZ_CHECK(!pairs->empty());
    for (const auto& [name, value] : *pairs) {
      ZORVIK_FUZZ_CHECK(utf::valid_utf8(name) && utf::valid_utf8(value));
      ZORVIK_FUZZ_CHECK(ZHFormDecode(escape_all(name)) == name);
      ZORVIK_FUZZ_CHECK(ZHFormDecode(escape_all(value)) == value);
    }
  }

  const json::Json value(body);
  for (const bool revoke : {false, true}) {
    if (!ZHForm(value, revoke)) continue;
    ZORVIK_FUZZ_CHECK(pairs.has_value());
    ZORVIK_FUZZ_CHECK(body.size() <= kFormMax && utf::valid_utf8(body));
    if (revoke) {
      ZORVIK_FUZZ_CHECK(pairs->size() == 2 && pairs->contains("client_id") && pairs->contains("token"));
      const std::string& token = pairs->at("token");
      ZORVIK_FUZZ_CHECK(ZHAccessToken(token) || ZHRefreshToken(token));
    } else if (pairs->at("grant_type") == "refresh_token") {
      ZORVIK_FUZZ_CHECK(pairs->size() == 4 && ZHRefreshToken(pairs->at("refresh_token")));
    } else {
      ZORVIK_FUZZ_CHECK(pairs->size() == 6 && pairs->at("grant_type") == "authorization_code");
    }
    // The same pairs, every byte escaped, make a form that passes as well
    // unless the escapes push it past 8192 bytes.
    const std::string escaped = fuzzing::escaped_pairs(*pairs);
    ZORVIK_FUZZ_CHECK(ZHForm(json::Json(escaped), revoke) == (escaped.size() <= kFormMax));
  }
  return 0;
}
