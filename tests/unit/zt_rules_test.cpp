// The text-export bridge's own reading of a save request.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "text_export/zt_rules.hpp"

namespace zorvik::text_export {
namespace {

using Json = nlohmann::json;

// The request id used by every valid request.
const std::string kId = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
// A distinct UUID used only in filenames, so the name's UUID and the request id differ by default.
const std::string kNameId = "2b8c2d1e-3b4a-4c5d-9e6f-7a8b9c0d1e2f";

// Holds all seven keys. byteLength is text.size(), so the default "Réponse" counts 8 bytes for 7
// characters. The cases below that set 7 (the character count) or "8" (as text) rely on this.
Json valid_request(const std::string& text = "Réponse") {
  return {{"requestId", kId},
          {"filename", "zorvik-reponse-" + kNameId + ".txt"},
          {"mimeType", "text/plain;charset=utf-8"},
          {"encoding", "utf-8"},
          {"text", text},
          {"byteLength", text.size()},
          {"expiresAt", 1700000060000ULL}};
}

TEST(ZTRules, ReadsAValidRequest) {
  // bytes holds the text as UTF-8 bytes, here equal to the JSON string.
  const auto request = ZTRead(valid_request().dump());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->request_id, kId);
  EXPECT_EQ(request->filename, "zorvik-reponse-" + kNameId + ".txt");
  EXPECT_EQ(request->bytes, "Réponse");
  EXPECT_EQ(request->expires_at, 1700000060000ULL);
}

TEST(ZTRules, RefusesEveryMalformedRequest) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  };
  const Case cases[] = {
      {"an eighth key", [](Json& r) { r["extra"] = 1; }},
      {"a missing key", [](Json& r) { r.erase("encoding"); }},
      {"a key spelled otherwise", [](Json& r) { r["requestID"] = r["requestId"]; r.erase("requestId"); }},
      {"an upper-case id", [](Json& r) { r["requestId"] = "0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"; }},
      {"a version-1 id", [](Json& r) { r["requestId"] = "0f8c2d1e-3b4a-1c5d-8e6f-7a8b9c0d1e2f"; }},
      {"an id as a number", [](Json& r) { r["requestId"] = 12; }},
      {"another prefix", [](Json& r) { r["filename"] = "zorvik-note-" + kNameId + ".txt"; }},
      {"another extension", [](Json& r) { r["filename"] = "zorvik-reponse-" + kNameId + ".md"; }},
      {"the extension in capitals", [](Json& r) { r["filename"] = "zorvik-reponse-" + kNameId + ".TXT"; }},
      {"upper-case digits in the name", [](Json& r) { r["filename"] = "zorvik-document-2B8C2D1E-3B4A-4C5D-9E6F-7A8B9C0D1E2F.txt"; }},
      {"a name with a line break", [](Json& r) { r["filename"] = "zorvik-reponse-" + kNameId + ".txt\n"; }},
      {"another MIME type", [](Json& r) { r["mimeType"] = "text/plain"; }},
      {"another encoding", [](Json& r) { r["encoding"] = "UTF-8"; }},
      {"a boolean byte length", [](Json& r) { r["byteLength"] = true; }},
      {"a zero byte length", [](Json& r) { r["byteLength"] = 0; }},
      {"a fractional byte length", [](Json& r) { r["byteLength"] = 7.5; }},
      {"a byte length as text", [](Json& r) { r["byteLength"] = "8"; }},
      {"the count of characters, not bytes", [](Json& r) { r["byteLength"] = 7; }},
      {"an expiry of 0", [](Json& r) { r["expiresAt"] = 0; }},
      {"an expiry past 2^53 - 1", [](Json& r) { r["expiresAt"] = 9007199254740992ULL; }},
      {"a negative expiry", [](Json& r) { r["expiresAt"] = -1; }},
      {"an empty text", [](Json& r) { r["text"] = ""; r["byteLength"] = 0; }},
      {"a text that is not a string", [](Json& r) { r["text"] = Json::array(); }},
  };
  // Each case starts from a fresh valid request, so its one change is what must make it fail.
  for (const auto& c : cases) {
    Json request = valid_request();
    c.change(request);
    EXPECT_FALSE(ZTRead(request.dump())) << c.what;
  }
  // What the strict reader refuses: a repeated key, a lone surrogate, a
  // top level other than an object, text after the value.
  const std::string text = valid_request().dump();
  // The closing brace is dropped and a second "encoding" is appended: valid JSON except for the
  // repeated key.
  EXPECT_FALSE(ZTRead(text.substr(0, text.size() - 1) + R"(,"encoding":"utf-8"})"));
  Json lone = valid_request();
  // A one-character text whose JSON string is then replaced in the dumped text by a lone surrogate
  // escape, written in by hand rather than through the library.
  lone["text"] = "x";
  lone["byteLength"] = 3;
  std::string surrogate = lone.dump();
  surrogate.replace(surrogate.find("\"x\""), 3, R"("\ud800")");
  EXPECT_FALSE(ZTRead(surrogate));
  EXPECT_FALSE(ZTRead("[" + text + "]"));
  EXPECT_FALSE(ZTRead(text + " 1"));
  EXPECT_FALSE(ZTRead(""));
}

TEST(ZTRules, NumbersAndNamesFollowTheirExactForms) {
  // 5.0 is read as 5, and 2^53 - 1 is accepted. 2^53, negative zero, false and null all give
  // nothing.
  EXPECT_EQ(ZTNumber(Json(5.0)), 5u) << "an integral value written with a fraction";
  EXPECT_EQ(ZTNumber(Json(9007199254740991ULL)), 9007199254740991ULL);
  EXPECT_FALSE(ZTNumber(Json(9007199254740992.0)));
  EXPECT_FALSE(ZTNumber(Json(-0.0)));
  EXPECT_FALSE(ZTNumber(Json(false)));
  EXPECT_FALSE(ZTNumber(Json(nullptr)));
  EXPECT_TRUE(ZTFileName("zorvik-document-" + kNameId + ".txt"));
  EXPECT_TRUE(ZTFileName("zorvik-reponse-" + kId + ".txt")) << "the name's UUID may equal the request id";
  // The name must end right after the UUID with ".txt": no extra character, and no missing
  // extension.
  EXPECT_FALSE(ZTFileName("zorvik-reponse-" + kNameId + "x.txt"));
  EXPECT_FALSE(ZTFileName("zorvik-reponse-" + kNameId));
}

TEST(ZTRules, TextLimitsCountBytesAndUtf16Units) {
  struct Case {
    std::string text;
    bool accepted;
    const char* what;
  };
  // The limit is 1048576 UTF-8 bytes. é is 2 bytes, so 524288 of them reach it exactly. 𝄞 is 4
  // bytes and 2 UTF-16 units, so 262144 of them are 1048576 bytes and 524288 units, and both fit.
  const Case cases[] = {
      {std::string(1048576, 'a'), true, "1048576 ASCII characters"},
      {std::string(1048577, 'a'), false, "one more"},
      {[] {
         std::string s;
         for (int i = 0; i < 524288; ++i) s += "é";
         return s;
       }(),
       true, "524288 two-byte characters: 1048576 bytes"},
      {[] {
         std::string s;
         for (int i = 0; i < 524288; ++i) s += "é";
         return s + "a";
       }(),
       false, "one byte more"},
      {[] {
         std::string s;
         for (int i = 0; i < 262144; ++i) s += "𝄞";
         return s;
       }(),
       true, "262144 characters outside the BMP: 524288 units, 1048576 bytes"},
  };
  for (const auto& c : cases) {
    // Each text is checked on its own through ZTBytes and inside a full request through ZTRead;
    // both must agree.
    EXPECT_EQ(ZTBytes(Json(c.text)).has_value(), c.accepted) << c.what;
    EXPECT_EQ(ZTRead(valid_request(c.text).dump()).has_value(), c.accepted) << c.what;
  }
  // ZTBytes accepts empty text, although a request with empty text is refused in the malformed
  // cases above.
  EXPECT_EQ(ZTBytes(Json("")), std::string()) << "empty text gives empty bytes";
  EXPECT_FALSE(ZTBytes(Json(3)));
}

}  // namespace
}  // namespace zorvik::text_export
