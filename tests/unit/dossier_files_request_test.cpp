// The pure part of the dossier-files commands: FilesRequest as the shell
// decodes it, the command's own rules, the text for the bridge and the
// result's shape.

#include <gtest/gtest.h>

#include <string>

#include "common/strict_json.hpp"
#include "src/dossier_files_request.hpp"

namespace zorvik::files_commands {
namespace {

using Json = nlohmann::json;

// Tests the pure side of the dossier-files commands, with no network or queue.
// decode_files_request turns a JSON object, or an 11-value array in key order, into a
// FilesRequest. bounded then holds that request to the keys and limits of one FilesOperation,
// encode_files_request writes the compact text for the bridge, and parse_result and result_matches
// check the reply text and its shape. Most cases start from the valid list request of list_input
// and change one thing, so each refusal points at a single rule. The bearer is "zvk_at_" plus 43
// letters, 50 characters in all; one fewer or one more is refused.
const std::string kBearer = "zvk_at_" + std::string(43, 'A');

// A complete, valid list request: lower-case UUID texts, an expiry below 2^53, and timeoutMs at
// 30000, the highest value bounded accepts (30001 is refused below).
Json list_input() {
  return Json{{"requestId", "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"},
              {"sessionId", "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"},
              {"documentId", "2f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"},
              {"bearer", kBearer},
              {"expiresAt", 1700000000000},
              {"timeoutMs", 30000},
              {"dossierId", "3f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"}};
}

// Builds an object with `entries` distinct keys "k0", "k1", and so on. Only the key count matters:
// a fetch record needs exactly 8 and an upload declaration exactly 4.
Json object_of(int entries) {
  Json object = Json::object();
  for (int i = 0; i < entries; ++i) object['k' + std::to_string(i)] = i;
  return object;
}

// Drops the reason text; the cases that check the reason call decode_files_request themselves.
std::optional<FilesRequest> decode(const Json& input) {
  std::string error;
  return decode_files_request(input, error);
}

TEST(FilesRequestDecoding, ReadsAnObjectOrAnArrayInKeyOrder) {
  Json with_nulls = list_input();
  // A null under any optional key decodes the same as leaving the key out.
  for (const char* key : {"metadata", "handle", "upload", "bytes"}) with_nulls[key] = nullptr;
  const auto object = decode(with_nulls);
  ASSERT_TRUE(object);
  EXPECT_FALSE(object->metadata || object->handle || object->upload || object->bytes) << "null is absent";
  EXPECT_EQ(object->timeout_ms, 30000u);

  // The array form gives the values by position: the seven required keys in list_input's order,
  // then metadata, handle, upload and bytes, with null for the absent ones.
  const Json as_array = Json::array({list_input()["requestId"], list_input()["sessionId"], list_input()["documentId"],
                                     kBearer, 1700000000000, 30000, list_input()["dossierId"], nullptr, nullptr,
                                     nullptr, nullptr});
  // Both forms must give an equal FilesRequest, so the order of the array is the order of the
  // object's keys.
  EXPECT_EQ(decode(as_array), object);

  struct Case {
    const char* what;
    Json input;
    const char* names;  // the key the reason names
  };
  // Copies the valid request and sets one key, so each case breaks exactly one rule.
  auto with = [](const char* key, Json value) {
    Json input = list_input();
    input[key] = std::move(value);
    return input;
  };
  Json missing = list_input();
  missing.erase("requestId");
  // The decoder does not coerce types: a fraction, a negative number, a boolean or a numeric text
  // is refused, and the reason must quote the offending key in backticks. An array of the wrong
  // length is refused with a reason that names 11.
  const Case refused[] = {
      {"an unknown key", with("extra", 1), "`extra`"},
      {"a missing required key", missing, "`requestId`"},
      {"a fraction", with("expiresAt", 1.5), "`expiresAt`"},
      {"a negative number", with("timeoutMs", -1), "`timeoutMs`"},
      {"a boolean", with("timeoutMs", true), "`timeoutMs`"},
      {"a number as a text", with("expiresAt", "1"), "`expiresAt`"},
      {"a handle that is a number", with("handle", 1), "`handle`"},
      {"ten values", Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), "11"},
  };
  for (const auto& c : refused) {
    std::string error;
    EXPECT_FALSE(decode_files_request(c.input, error)) << c.what;
    EXPECT_NE(error.find(c.names), std::string::npos) << c.what << ": " << error;
  }
  // The decoder only checks the JSON type of handle, so a metadata of 5 passes here; bounded is
  // what requires an 8-key object.
  EXPECT_TRUE(decode(with("metadata", 5))) << "the bridge judges what metadata holds";
}

TEST(FilesRequestRules, HoldEachOperationToItsKeys) {
  // Three valid bases, one per operation: a fetch adds an 8-key record, and an upload adds a 4-key
  // declaration and its Base64 text.
  const FilesRequest list = *decode(list_input());
  FilesRequest fetch = list;
  fetch.metadata = object_of(8);
  FilesRequest upload = list;
  upload.upload = object_of(4);
  // 13981016 is the Base64 length of 10485760 bytes: 3495254 groups of 3 (the last one padded),
  // times 4 characters each. bounded accepts exactly this length, and one more character is
  // refused below.
  upload.bytes = std::string(13981016, 'A');
  EXPECT_TRUE(bounded(list, FilesOperation::List));
  EXPECT_TRUE(bounded(fetch, FilesOperation::Fetch));
  EXPECT_TRUE(bounded(upload, FilesOperation::Upload));

  using Change = void (*)(FilesRequest&);
  // base is held by reference to the local requests above, and change is a plain function pointer,
  // which the captureless lambdas convert to.
  struct Case {
    const char* what;
    const FilesRequest& base;
    FilesOperation operation;
    Change change;
  };
  // A key that does not belong to the operation is refused even when empty, so bounded checks
  // presence, not content. The id and bearer cases show that characters are checked one by one: an
  // upper-case letter, or a NUL in the last of the 36 characters, is refused, and so is a bearer
  // ending in + or /. The expiry must be above 0 and below 2^53.
  const Case refused[] = {
      {"a handle, even empty", list, FilesOperation::List, [](FilesRequest& r) { r.handle = ""; }},
      {"a handle on a fetch", fetch, FilesOperation::Fetch, [](FilesRequest& r) { r.handle = ""; }},
      {"a record on a list", list, FilesOperation::List, [](FilesRequest& r) { r.metadata = object_of(8); }},
      {"bytes on a list", list, FilesOperation::List, [](FilesRequest& r) { r.bytes = "AA=="; }},
      {"a fetch without its record", list, FilesOperation::Fetch, [](FilesRequest&) {}},
      {"a record of 7 entries", fetch, FilesOperation::Fetch, [](FilesRequest& r) { r.metadata = object_of(7); }},
      {"a record of 9 entries", fetch, FilesOperation::Fetch, [](FilesRequest& r) { r.metadata = object_of(9); }},
      {"a record that is an array", fetch, FilesOperation::Fetch, [](FilesRequest& r) { r.metadata = Json::array(); }},
      {"13981017 bytes", upload, FilesOperation::Upload, [](FilesRequest& r) { r.bytes->push_back('A'); }},
      {"an upload without bytes", upload, FilesOperation::Upload, [](FilesRequest& r) { r.bytes.reset(); }},
      {"an upload of 5 entries", upload, FilesOperation::Upload, [](FilesRequest& r) { r.upload = object_of(5); }},
      {"no dossier", list, FilesOperation::List, [](FilesRequest& r) { r.dossier_id.reset(); }},
      {"timeout 0", list, FilesOperation::List, [](FilesRequest& r) { r.timeout_ms = 0; }},
      {"timeout 30001", list, FilesOperation::List, [](FilesRequest& r) { r.timeout_ms = 30001; }},
      {"expiry 0", list, FilesOperation::List, [](FilesRequest& r) { r.expires_at = 0; }},
      {"expiry 2^53", list, FilesOperation::List, [](FilesRequest& r) { r.expires_at = 9007199254740992ULL; }},
      {"a bearer of 49", list, FilesOperation::List, [](FilesRequest& r) { r.bearer.pop_back(); }},
      {"a bearer of 51", list, FilesOperation::List, [](FilesRequest& r) { r.bearer += "A"; }},
      {"a bearer with +", list, FilesOperation::List, [](FilesRequest& r) { r.bearer.back() = '+'; }},
      {"a bearer with /", list, FilesOperation::List, [](FilesRequest& r) { r.bearer.back() = '/'; }},
      {"an upper-case id", list, FilesOperation::List, [](FilesRequest& r) { r.document_id[0] = 'F'; }},
      {"an id with NUL", list, FilesOperation::List, [](FilesRequest& r) { r.request_id[35] = '\0'; }},
  };
  // Each case mutates a fresh copy, so the shared bases stay valid for the next case.
  for (const auto& c : refused) {
    FilesRequest request = c.base;
    c.change(request);
    EXPECT_FALSE(bounded(request, c.operation)) << c.what;
  }
}

// Top-level keys come out in field order (requestId first), but keys inside metadata come out
// sorted, "b" after "a". The text has no spaces, "/" is not escaped, and absent optional keys are
// left out.
TEST(FilesRequestText, IsCompactInKeyOrderWithinItsLimit) {
  FilesRequest fetch = *decode(list_input());
  fetch.metadata = Json{{"b", 1}, {"a", "x/y"}};
  EXPECT_EQ(encode_files_request(fetch, FilesOperation::Fetch),
            R"({"requestId":"0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f","sessionId":"1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f",)"
            R"("documentId":"2f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f","bearer":")" +
                kBearer +
                R"(","expiresAt":1700000000000,"timeoutMs":30000,"dossierId":"3f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f",)"
                R"("metadata":{"a":"x/y","b":1}})");
  // 33000 characters push the text past the 32768-byte limit of a fetch. Under Upload the same
  // request is written, because encoding checks only the size limit of the operation it is given,
  // not the operation's keys.
  fetch.metadata = Json{{"a", std::string(33000, 'x')}};
  EXPECT_FALSE(encode_files_request(fetch, FilesOperation::Fetch)) << "over 32768 bytes";
  EXPECT_TRUE(encode_files_request(fetch, FilesOperation::Upload)) << "an upload may reach 14100000";
  // A lone 0xff byte is not valid UTF-8, so no text is produced.
  fetch.metadata = Json{{"a", std::string("\xff")}};
  EXPECT_FALSE(encode_files_request(fetch, FilesOperation::Fetch)) << "not UTF-8";
  // Each operation maps to a fixed number: List 0, Fetch 3 and Upload 4.
  EXPECT_EQ(native_code(FilesOperation::List), 0);
  EXPECT_EQ(native_code(FilesOperation::Fetch), 3);
  EXPECT_EQ(native_code(FilesOperation::Upload), 4);
}

TEST(FilesResultText, ReadsAsTheStrictReaderWould) {
  const std::string_view texts[] = {
      R"({"bytes":"QUJD"})", R"({"bytes":""})", R"({"bytes":"a\/b"})", R"({"bytes":"a\u0041"})",
      "{\"bytes\":\"a\tb\"}", R"({"bytes":"a"b"})", R"({"bytes":"x","bytes":"y"})", R"({"bytes":"QUJD"} )",
      R"({"bytes":"\"})", "{\"bytes\":\"caf\xc3\xa9 ~ 0123456789abcdef\"}", R"({"bytes":"0123456789abcdef\"})",
  };
  for (const auto text : texts) {
    const auto read = parse_result(text, FilesOperation::Fetch);
    const auto strict = json::parse_strict(text);
    ASSERT_EQ(read.has_value(), strict.has_value()) << text;
    if (read) {
      EXPECT_EQ(*read, *strict) << text;
    }
  }
  // A repeated key is refused whatever the operation.
  EXPECT_FALSE(parse_result(R"({"a":1,"a":2})", FilesOperation::List));
}

// result_matches accepts only the exact shape of the operation it is given. A list is
// {attachments} with at most 20 entries; a fetch is {bytes} as text of at most 13981016
// characters; an upload is {document, duplicate} with an 8-key record and a boolean. A valid shape
// under the wrong operation is refused.
TEST(FilesResultShape, IsExactlyTheOperations) {
  const Json record = object_of(8);
  struct Case {
    const char* what;
    Json result;
    FilesOperation operation;
    bool accepted;
  };
  const Case cases[] = {
      {"a list", {{"attachments", Json::array()}}, FilesOperation::List, true},
      {"20 attachments", {{"attachments", Json(std::vector<int>(20, 1))}}, FilesOperation::List, true},
      {"21 attachments", {{"attachments", Json(std::vector<int>(21, 1))}}, FilesOperation::List, false},
      {"an extra key", {{"attachments", Json::array()}, {"x", 1}}, FilesOperation::List, false},
      {"a fetch", {{"bytes", "AA=="}}, FilesOperation::Fetch, true},
      {"bytes over the limit", {{"bytes", std::string(13981017, 'A')}}, FilesOperation::Fetch, false},
      {"bytes as an array", {{"bytes", Json::array()}}, FilesOperation::Fetch, false},
      {"an upload", {{"document", record}, {"duplicate", false}}, FilesOperation::Upload, true},
      {"a record of 7", {{"document", object_of(7)}, {"duplicate", false}}, FilesOperation::Upload, false},
      {"duplicate as a number", {{"document", record}, {"duplicate", 0}}, FilesOperation::Upload, false},
      {"another operation's shape", {{"bytes", "AA=="}}, FilesOperation::List, false},
      {"not an object", Json::array(), FilesOperation::List, false},
  };
  // Each case checks both directions, so an accepted case that fails is reported as well as a
  // refused case that passes.
  for (const auto& c : cases) EXPECT_EQ(result_matches(c.result, c.operation), c.accepted) << c.what;
}

}  // namespace
}  // namespace zorvik::files_commands
