// The sign-in bridge's URL rules: any bytes as an authorize URL and as a
// callback URL. What they accept is held to the rules' own promises, and
// the same parameters written again with every byte escaped are judged alike.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf.hpp"
#include "signin/za_rules.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/percent_escape.hpp"

namespace {

using namespace zorvik;
using namespace zorvik::signin;

std::string rewritten(const std::string& base, const ZAParameterMap& parameters) {
  return base + "?" + fuzzing::escaped_pairs(parameters);
}

bool fits(std::string_view text) {
  const auto units = utf::utf16_length(text);
  return units && *units <= kUrlMaxUnits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 3 * kUrlMaxUnits) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  for (const std::string& base : {ZAAuthorizeBase(), ZACallbackBase()}) {
    const auto parameters = ZAParameters(text, base);
    if (!parameters) continue;
    ZORVIK_FUZZ_CHECK(fits(text) && text.find('#') == std::string::npos);
    ZORVIK_FUZZ_CHECK(text.size() > base.size() && text.compare(0, base.size(), base) == 0);
    for (const auto& [name, value] : *parameters) {
      ZORVIK_FUZZ_CHECK(!name.empty() && utf::valid_utf8(name) && utf::valid_utf8(value));
    }
  }

  // An accepted authorize URL yields a 43-character state, which a
  // well-formed callback for it then matches; the escaped rewrite passes too.
  if (const auto state = ZAAuthorization(text)) {
    ZORVIK_FUZZ_CHECK(state->size() == 43);
    const auto parameters = ZAParameters(text, ZAAuthorizeBase());
    ZORVIK_FUZZ_CHECK(parameters && parameters->size() == 8 && parameters->at("state") == *state);
    const std::string callback =
        ZACallbackBase() + "?state=" + *state + "&iss=https%3A%2F%2Fapi.zorvik.example&code=" + std::string(16, 'c');
    ZORVIK_FUZZ_CHECK(ZACallback(callback, *state));
    const std::string again = rewritten(ZAAuthorizeBase(), *parameters);
    if (fits(again)) ZORVIK_FUZZ_CHECK(ZAAuthorization(again) == state);
  }

  // A callback accepted against the state it carries: its parameters are one
  // of the two exact sets, and the escaped rewrite is accepted as well.
  if (const auto parameters = ZAParameters(text, ZACallbackBase())) {
    const auto state = parameters->find("state");
    const std::optional<std::string> expected =
        state != parameters->end() ? std::optional<std::string>(state->second) : std::nullopt;
    if (ZACallback(text, expected)) {
      ZORVIK_FUZZ_CHECK(parameters->size() == 3 && parameters->contains("iss"));
      ZORVIK_FUZZ_CHECK(parameters->contains("code") != parameters->contains("error"));
      const std::string again = rewritten(ZACallbackBase(), *parameters);
      if (fits(again)) ZORVIK_FUZZ_CHECK(ZACallback(again, expected));
      ZORVIK_FUZZ_CHECK(!ZACallback(text, *expected + "x"));
    }
  }
  return 0;
}
