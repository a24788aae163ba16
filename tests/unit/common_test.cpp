#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "common/request_id.hpp"
#include "common/sha256.hpp"
#include "common/strict_json.hpp"
#include "common/utf.hpp"

namespace zorvik {
namespace {

TEST(StrictJson, RefusesWhatTheDefaultReaderLetsThrough) {
  struct Case { std::string_view text; bool ok; };
  const Case cases[] = {
      {R"({"a":1,"b":[1,2,{"c":true}]})", true},
      {R"({"a":1,"a":2})", false},                 // duplicate key
      {R"({"a":{"x":1,"x":1}})", false},           // duplicate key, nested
      {R"([{"x":1},{"x":1}])", true},              // same key in two objects is fine
      {R"({"a":1} x)", false},                     // trailing content
      {R"({"a":1})" "\n", true},                   // trailing whitespace is not content
      {std::string_view("{\"a\":1}\0x", 9), false},  // nothing hides after a NUL byte
      {"\"\xff\"", false},                         // invalid UTF-8 in a string
      {"", false},
      {"{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::parse_strict(c.text).has_value(), c.ok) << c.text;
  }
}

// The check without a value accepts exactly what the reader accepts (the fuzz
// target fuzz_strict_json compares the two on any bytes); these are the
// places where a hand-written grammar most easily drifts from the library.
TEST(StrictJson, TheCheckAcceptsExactlyWhatTheReaderAccepts) {
  const std::string deep(json::kMaxDepth, '['), shut(json::kMaxDepth, ']');
  const std::string cases[] = {
      R"({"a":1,"b":[1,2,{"c":true}],"d":null,"e":"x"})", R"({"a":1,"a":2})", R"({"a":1,"\u0061":2})",
      "{\"\xc3\xa9\":1,\"\\u00e9\":2}", R"([{"x":1},{"x":1}])", R"({"a":1} x)", " \t\r\n1 \n", "", "{", "[1,]", "{,}",
      R"({"a":1,})", R"({"a"})", R"({"a":})", "[1 2]", "tru", "nulll", "true false",
      "\xEF\xBB\xBF{}", "\xEF\xBB{}", "\xEF\xBB\xBF", "{}\xEF\xBB\xBF",
      R"("\u0000")", R"("\uD83D\uDC1D")", R"("\uD83D")", R"("\uD83Dx")", R"("\uDC1D")", R"("\uD83D\u0041")",
      R"("\u00E9\u00e9")", R"("\u12")", R"("\x41")", R"("\/\b\f\n\r\t\"\\")", "\"a\x01" "b\"", "\"a\x7f" "b\"",
      "\"\xc3\xa9\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "\xc3\xa9",
      "0", "-0", "01", "-", "1.", ".5", "+1", "1.5e3", "1E+2", "1e-2", "1e", "1e+", "-1.0E-0",
      "1e999", "-1e999", "1e-999", "18446744073709551616", "-9223372036854775809", "1" + std::string(308, '0'),
      "1" + std::string(309, '0'), "0." + std::string(400, '1') + "e308",
      deep + shut, "[" + deep + shut + "]", "{\"a\":" + deep + shut + "}",
  };
  for (const auto& text : cases) {
    EXPECT_EQ(json::is_strict(text), json::parse_strict(text).has_value()) << text;
  }
  // A megabyte of Base64 in one string, as the service answers come.
  const std::string answer = R"({"requestId":"x","bodyBase64":")" + std::string(1 << 20, 'Q') + R"(","bodyBytes":1})";
  EXPECT_TRUE(json::is_strict(answer));
}

TEST(StrictJson, BoundsNesting) {
  std::string deep(json::kMaxDepth, '[');
  deep += std::string(json::kMaxDepth, ']');
  EXPECT_TRUE(json::parse_strict(deep).has_value());
  EXPECT_FALSE(json::parse_strict("[" + deep + "]").has_value());
  // Brackets inside strings do not count.
  EXPECT_TRUE(json::parse_strict("\"" + std::string(1000, '[') + "\"").has_value());
}

TEST(StrictJson, UnsignedNeverTakesBooleansFractionsOrNegatives) {
  struct Case { const char* text; std::optional<std::uint64_t> want; };
  const Case cases[] = {
      {"0", 0u}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
      {"1.5", std::nullopt}, {"1.0", std::nullopt}, {"1e3", std::nullopt}, {"-1", std::nullopt},
      {"true", std::nullopt}, {"\"1\"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::as_unsigned(*json::parse_strict(c.text)), c.want) << c.text;
  }
}

TEST(StrictJson, ExactKeys) {
  const auto v = *json::parse_strict(R"({"a":1,"b":2})");
  EXPECT_TRUE(json::has_exact_keys(v, {"a", "b"}));
  EXPECT_FALSE(json::has_exact_keys(v, {"a"}));
  EXPECT_FALSE(json::has_exact_keys(v, {"a", "b", "c"}));
  EXPECT_FALSE(json::has_exact_keys(v, {"a", "c"}));
  EXPECT_TRUE(json::keys_within(v, {"a", "b", "c"}));
  EXPECT_FALSE(json::keys_within(v, {"a"}));
}

TEST(Utf, LengthsAndMalformedSequences) {
  EXPECT_EQ(utf::utf16_length("abc"), 3u);
  EXPECT_EQ(utf::utf16_length("\xc3\xa9"), 1u);            // é
  EXPECT_EQ(utf::utf16_length("\xf0\x9f\x90\x9d"), 2u);    // U+1F41D, a surrogate pair
  EXPECT_FALSE(utf::utf16_length("\xc0\xaf"));              // overlong
  EXPECT_FALSE(utf::utf16_length("\xed\xa0\x80"));          // surrogate
  EXPECT_FALSE(utf::utf16_length("\xf4\x90\x80\x80"));      // above U+10FFFF
  EXPECT_FALSE(utf::utf16_length("\xe2\x82"));              // truncated
  EXPECT_EQ(utf::scalars("a\xc3\xa9\xf0\x9f\x90\x9d"), std::u32string(U"a\u00e9\U0001F41D"));
  EXPECT_FALSE(utf::scalars("a\xc0\xaf"));
}

// Runs of ASCII are read eight bytes at a time: whatever falls where a word
// starts, ends or is cut short, the answer is the same.
TEST(Utf, SequencesWhereverTheyFallInTheAsciiRuns) {
  struct Sequence {
    std::string bytes;
    std::optional<std::size_t> units;
  };
  const Sequence sequences[] = {{"\xc3\xa9", 1},          {"\xf0\x9f\x90\x9d", 2},   {"\xc0\xaf", std::nullopt},
                                {"\xed\xa0\x80", std::nullopt}, {"\xf4\x90\x80\x80", std::nullopt},
                                {"\xe2\x82", std::nullopt},  {"\x80", std::nullopt},       {"\xff", std::nullopt}};
  for (std::size_t before = 0; before <= 17; ++before) {
    for (std::size_t after : {0u, 1u, 7u, 8u, 9u}) {
      for (const auto& sequence : sequences) {
        const std::string text = std::string(before, 'a') + sequence.bytes + std::string(after, 'b');
        const auto want = sequence.units ? std::optional<std::size_t>(before + *sequence.units + after) : std::nullopt;
        EXPECT_EQ(utf::utf16_length(text), want) << before << " " << after;
        EXPECT_EQ(utf::valid_utf8(text), want.has_value());
      }
    }
  }
}

TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(base64::encode(""), "");
  EXPECT_EQ(base64::encode("f"), "Zg==");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  EXPECT_EQ(base64::encode("foo"), "Zm9v");
  EXPECT_EQ(base64::encode("\xfb\xff"), "+/8=");
}

TEST(Base64, DecodesOnlyTheCanonicalForm) {
  struct Case { std::string_view text; std::optional<std::string> bytes; };
  const Case cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"+/8=", std::string("\xfb\xff")},
      {"Zg", std::nullopt},        // padding left out
      {"Zh==", std::nullopt},      // unused low bits set: "Zg==" is the one form of "f"
      {"Zm9=", std::nullopt},      // the same with one padding character
      {"Zm9v\n", std::nullopt},    // a line break
      {"Zm\n9v", std::nullopt},
      {"Zm-v", std::nullopt},      // the URL-safe alphabet
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zg==Zg==", std::nullopt},  // padding inside the text
  };
  for (const auto& c : cases) EXPECT_EQ(base64::decode_canonical(c.text), c.bytes) << c.text;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t n = 0; n < all.size(); n += 37) {
    const std::string bytes = all.substr(n);
    EXPECT_EQ(base64::decode_canonical(base64::encode(bytes)), bytes);
  }
}

TEST(Sha256, LowerCaseHexadecimalDigest) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RequestId, CanonicalLowerCaseVersion4Only) {
  EXPECT_TRUE(is_request_id("0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"));
  EXPECT_TRUE(is_request_id("00000000-0000-4000-b000-000000000000"));
  EXPECT_FALSE(is_request_id("0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"));  // upper case
  EXPECT_FALSE(is_request_id("0f8c2d1e-3b4a-5c5d-8e6f-7a8b9c0d1e2f"));  // version 5
  EXPECT_FALSE(is_request_id("0f8c2d1e-3b4a-4c5d-ce6f-7a8b9c0d1e2f"));  // variant c
  EXPECT_FALSE(is_request_id("0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f\n"));
  EXPECT_FALSE(is_request_id("0f8c2d1e3b4a-4c5d-8e6f-7a8b9c0d1e2f0"));
}

}  // namespace
}  // namespace zorvik
