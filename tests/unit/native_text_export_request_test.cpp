// The text export commands' pure part: decoding TextSaveRequest, the
// command's own rules, the text for the bridge and the check of its answer.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/native_text_export_request.hpp"
#include "text_export/zt_rules.hpp"

namespace zorvik::native_text_export {
namespace {

using Json = nlohmann::json;

const std::string kId = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
// bounded accepts only this form: the fixed prefix, a lowercase version-4 UUID and ".txt"; the
// refused cases change one part of it.
const std::string kName = "zorvik-reponse-2b8c2d1e-3b4a-4c5d-9e6f-7a8b9c0d1e2f.txt";

// 21 characters, 24 UTF-8 bytes.
TextSaveRequest valid() {
  // byte_length must be the UTF-8 byte count; the case giving the character count of 21 is
  // refused.
  return {kId, kName, "text/plain;charset=utf-8", "utf-8", "Réponse «x»\n\u0001 \"fin\" /", 24, 1700000060000ULL};
}

// Keys in declared order; the array form is built from this object by looking up each name in
// kTextSaveRequestKeys.
Json as_object(const TextSaveRequest& r) {
  return {{"requestId", r.request_id}, {"filename", r.filename}, {"mimeType", r.mime_type},
          {"encoding", r.encoding},    {"text", r.text},         {"byteLength", r.byte_length},
          {"expiresAt", r.expires_at}};
}

// Drops the error text; cases that check the message call decode_text_save_request themselves.
std::optional<TextSaveRequest> decode(const Json& input) {
  std::string error;
  return decode_text_save_request(input, error);
}

TEST(TextSaveRequestDecoding, ObjectOrArrayOfExactlySevenValues) {
  const TextSaveRequest request = valid();
  EXPECT_EQ(decode(as_object(request)), request);
  Json array = Json::array();
  for (const auto& key : kTextSaveRequestKeys) array.push_back(as_object(request)[std::string(key)]);
  EXPECT_EQ(decode(array), request) << "an array of seven values in key order";

  struct Case {
    const char* what;
    std::function<Json()> input;
  };
  // Numbers must be plain non-negative integers: 24.0, -1, true and "1" are refused, as are a
  // top-level null or string.
  const Case refused[] = {
      {"an eighth key", [&] { auto o = as_object(request); o["extra"] = 1; return o; }},
      {"a missing key", [&] { auto o = as_object(request); o.erase("text"); return o; }},
      {"six values", [&] { auto a = array; a.erase(a.end() - 1); return a; }},
      {"eight values", [&] { auto a = array; a.push_back(1); return a; }},
      {"a text that is a number", [&] { auto o = as_object(request); o["filename"] = 1; return o; }},
      {"a negative number", [&] { auto o = as_object(request); o["expiresAt"] = -1; return o; }},
      {"a fraction", [&] { auto o = as_object(request); o["byteLength"] = 24.0; return o; }},
      {"a boolean", [&] { auto o = as_object(request); o["byteLength"] = true; return o; }},
      {"a number as text", [&] { auto o = as_object(request); o["expiresAt"] = "1"; return o; }},
      {"null", [] { return Json(nullptr); }},
      {"a string", [] { return Json("input"); }},
  };
  // A fresh error string per case, so an earlier message cannot make the check pass.
  for (const auto& c : refused) {
    std::string error;
    EXPECT_FALSE(decode_text_save_request(c.input(), error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what << ": the shell names the reason";
  }
}

// Text rules are exact strings: the MIME type without a space, the encoding as "utf-8". byteLength
// runs from 1 to 1048576 and must equal the text's bytes; expiresAt runs from 1 to 2^53-1.
TEST(TextSaveRequestRules, BoundedChecksEveryFieldByteWise) {
  EXPECT_TRUE(bounded(valid()));
  struct Case {
    const char* what;
    std::function<void(TextSaveRequest&)> change;
  };
  const Case refused[] = {
      {"the extension in capitals", [](auto& r) { r.filename = r.filename.substr(0, r.filename.size() - 4) + ".TXT"; }},
      {"upper-case digits in the name", [](auto& r) { r.filename = "zorvik-reponse-2B8C2D1E-3b4a-4c5d-9e6f-7a8b9c0d1e2f.txt"; }},
      {"a version-1 UUID in the name", [](auto& r) { r.filename = "zorvik-reponse-2b8c2d1e-3b4a-1c5d-9e6f-7a8b9c0d1e2f.txt"; }},
      {"an extra character", [](auto& r) { r.filename += " "; }},
      {"an id with 35 characters", [](auto& r) { r.request_id.pop_back(); }},
      {"an id with a NUL", [](auto& r) { r.request_id[35] = '\0'; }},
      {"another MIME type", [](auto& r) { r.mime_type = "text/plain; charset=utf-8"; }},
      {"another encoding", [](auto& r) { r.encoding = "utf8"; }},
      {"byteLength 0", [](auto& r) { r.text = ""; r.byte_length = 0; }},
      {"byteLength 1048577", [](auto& r) { r.text = std::string(1048577, 'a'); r.byte_length = 1048577; }},
      {"byteLength counting characters", [](auto& r) { r.byte_length = 21; }},
      {"expiresAt 0", [](auto& r) { r.expires_at = 0; }},
      {"expiresAt 2^53", [](auto& r) { r.expires_at = 9007199254740992ULL; }},
  };
  for (const auto& c : refused) {
    TextSaveRequest request = valid();
    c.change(request);
    EXPECT_FALSE(bounded(request)) << c.what;
  }
  // Both upper limits together: 1048576 text bytes and expiresAt 2^53-1.
  TextSaveRequest edge = valid();
  edge.text = std::string(1048576, 'a');
  edge.byte_length = 1048576;
  edge.expires_at = 9007199254740991ULL;
  EXPECT_TRUE(bounded(edge)) << "both upper limits";
}

TEST(TextSaveRequestRules, WhatTheCommandSendsTheBridgeReadsBack) {
  // Key order as declared; the bridge reads the same values, escapes included.
  const auto text = encode_text_save_request(valid());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("{\"requestId\":"), 0u);
  // ZTRead parses the text as the bridge does; the bytes it reads back must equal the original
  // text, escapes undone.
  const auto read = text_export::ZTRead(*text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes, valid().text);
  EXPECT_EQ(read->expires_at, valid().expires_at);

  // The largest text, made of the character JSON writes longest, still fits.
  TextSaveRequest worst = valid();
  worst.text = std::string(1048576, '\x01');
  worst.byte_length = 1048576;
  const auto largest = encode_text_save_request(worst);
  ASSERT_TRUE(largest);
  EXPECT_LE(largest->size(), text_export::kMaxRequestBytes);
  EXPECT_TRUE(text_export::ZTRead(*largest));

  TextSaveRequest broken = valid();
  // 0xff is not valid UTF-8, so no text is produced.
  broken.text = "\xff";
  EXPECT_FALSE(encode_text_save_request(broken)) << "bytes that are not UTF-8 cannot be written";
}

// With 25 expected, "saved" needs an integer bytesWritten of exactly 25 and no other key, in
// either key order; "cancelled" must stand alone. Other statuses, a numeric status, an array or an
// empty object are refused.
TEST(TextSaveRequestRules, TheBridgeAnswerMustHaveItsExactShape) {
  struct Case {
    const char* answer;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"status":"saved","bytesWritten":25})", true},
      {R"({"bytesWritten":25,"status":"saved"})", true},
      {R"({"status":"cancelled"})", true},
      {R"({"status":"saved","bytesWritten":24})", false},
      {R"({"status":"saved","bytesWritten":25,"path":"/x"})", false},
      {R"({"status":"saved","bytesWritten":25.0})", false},
      {R"({"status":"saved"})", false},
      {R"({"status":"cancelled","bytesWritten":25})", false},
      {R"({"status":"failed"})", false},
      {R"({"status":1})", false},
      {R"(["cancelled"])", false},
      {R"({})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_matches(Json::parse(c.answer), 25), c.accepted) << c.answer;
}

}  // namespace
}  // namespace zorvik::native_text_export
