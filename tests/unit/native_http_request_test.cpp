// The command layer's pure part of the service commands:
// the NativeRequest decoder, dossiers_path, limits 1 to 6 and the compact
// re-serialisation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/strict_json.hpp"
#include "src/native_http_request.hpp"
#include "transport/zh_rules.hpp"

namespace zorvik::native_http {
namespace {

using Json = nlohmann::json;

// Its third group starts with 4 and its fourth with 8, the form dossiers_path accepts, so kDossier
// is a valid single-dossier path.
const std::string kId = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
const std::string kDossier = "/v1/app/dossiers/" + kId;

// All nine keys, in the same order the nine-value array form uses below, so both forms can be
// compared for equality.
Json full() {
  return {{"requestId", kId},      {"path", kDossier},          {"method", "PUT"},
          {"authorization", "a"},  {"idempotencyKey", "k"},     {"ifMatch", "m"},
          {"body", "{}"},          {"timeoutMs", 30000},        {"expiresAt", 1700000000000ULL}};
}

// Only the five required keys; authorization, idempotencyKey, ifMatch and body are optional.
Json minimal() {
  return {{"requestId", kId}, {"path", "/v1/app/me"}, {"method", "GET"}, {"timeoutMs", 30000},
          {"expiresAt", 1700000000000ULL}};
}

// with and without take the object by value, so each case edits its own copy and minimal() stays
// the same base.
Json with(Json r, const std::string& key, Json value) {
  r[key] = std::move(value);
  return r;
}

Json without(Json r, const std::string& key) {
  r.erase(key);
  return r;
}

// Goes through the strict parser so the decoder sees the number type the text gives: 1000.0, 1e3
// and -0.0 are refused while -0 decodes to 0. The result is dereferenced unchecked, so each text
// used must parse.
Json parsed(const char* text) { return *json::parse_strict(text); }

// Each key must land in its own member; the minimal input then shows the four optional members
// unset.
TEST(DecodeNativeRequest, ObjectForm) {
  std::string error;
  const auto request = decode_native_request(full(), error);
  ASSERT_TRUE(request) << error;
  EXPECT_EQ(request->request_id, kId);
  EXPECT_EQ(request->path, kDossier);
  EXPECT_EQ(request->method, "PUT");
  EXPECT_EQ(request->authorization, "a");
  EXPECT_EQ(request->idempotency_key, "k");
  EXPECT_EQ(request->if_match, "m");
  EXPECT_EQ(request->body, "{}");
  EXPECT_EQ(request->timeout_ms, 30000u);
  EXPECT_EQ(request->expires_at, 1700000000000u);

  const auto small = decode_native_request(minimal(), error);
  ASSERT_TRUE(small) << error;
  EXPECT_FALSE(small->authorization || small->idempotency_key || small->if_match || small->body);

  // Absent and null are the same.
  Json nulls = minimal();
  // Setting the four optional keys to null must decode to the same request as leaving them out.
  for (const char* key : {"authorization", "idempotencyKey", "ifMatch", "body"}) nulls[key] = nullptr;
  const auto from_nulls = decode_native_request(nulls, error);
  ASSERT_TRUE(from_nulls) << error;
  EXPECT_EQ(*from_nulls, *small);
}

// The error text must hold the failing key in backticks, for example `timeoutMs`, for every kind
// of refusal.
TEST(DecodeNativeRequest, RefusalsNameTheKey) {
  struct Case { std::string name; Json input; std::string key; };
  // Key names match case-sensitively, so "RequestId" counts as an extra key; integers must be
  // plain non-negative JSON integers, and 2^64 is refused as one past the 64-bit range.
  const std::vector<Case> cases = {
      {"extra key", with(minimal(), "extra", 1), "extra"},
      {"key in other case", with(minimal(), "RequestId", kId), "RequestId"},
      {"no expiresAt", without(minimal(), "expiresAt"), "expiresAt"},
      {"no timeoutMs", without(minimal(), "timeoutMs"), "timeoutMs"},
      {"no requestId", without(minimal(), "requestId"), "requestId"},
      {"no path", without(minimal(), "path"), "path"},
      {"no method", without(minimal(), "method"), "method"},
      {"null requestId", with(minimal(), "requestId", nullptr), "requestId"},
      {"numeric path", with(minimal(), "path", 5), "path"},
      {"boolean method", with(minimal(), "method", true), "method"},
      {"numeric authorization", with(minimal(), "authorization", 1), "authorization"},
      {"object body", with(minimal(), "body", Json::object()), "body"},
      {"array ifMatch", with(minimal(), "ifMatch", Json::array()), "ifMatch"},
      {"boolean idempotencyKey", with(minimal(), "idempotencyKey", false), "idempotencyKey"},
      {"timeout 1000.5", with(minimal(), "timeoutMs", 1000.5), "timeoutMs"},
      {"timeout 1000.0", with(minimal(), "timeoutMs", parsed("1000.0")), "timeoutMs"},
      {"timeout 1e3", with(minimal(), "timeoutMs", parsed("1e3")), "timeoutMs"},
      {"timeout true", with(minimal(), "timeoutMs", true), "timeoutMs"},
      {"timeout -1", with(minimal(), "timeoutMs", -1), "timeoutMs"},
      {"timeout as text", with(minimal(), "timeoutMs", "1000"), "timeoutMs"},
      {"timeout null", with(minimal(), "timeoutMs", nullptr), "timeoutMs"},
      {"expiresAt 2^64", with(minimal(), "expiresAt", parsed("18446744073709551616")), "expiresAt"},
      {"expiresAt -0.0", with(minimal(), "expiresAt", parsed("-0.0")), "expiresAt"},
  };
  // A fresh error string per case, so a message left from an earlier case cannot satisfy the find.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(decode_native_request(c.input, error)) << c.name;
    EXPECT_NE(error.find("`" + c.key + "`"), std::string::npos) << c.name << ": " << error;
  }
}

// The decoder takes the full 64-bit range, up to 18446744073709551615; the tighter 2^53-1 bound on
// expiresAt belongs to within_limits, not to decoding.
TEST(DecodeNativeRequest, IntegersFitting64BitsDecode) {
  struct Case { const char* text; std::uint64_t want; };
  const Case cases[] = {{"0", 0}, {"-0", 0}, {"120000", 120000}, {"18446744073709551615", UINT64_MAX}};
  for (const auto& c : cases) {
    std::string error;
    const auto request = decode_native_request(with(minimal(), "expiresAt", parsed(c.text)), error);
    ASSERT_TRUE(request) << c.text << ": " << error;
    EXPECT_EQ(request->expires_at, c.want);
  }
}

// Position maps to key in the object form's order: requestId, path, method, authorization,
// idempotencyKey, ifMatch, body, timeoutMs, expiresAt.
TEST(DecodeNativeRequest, ArrayOfExactlyNineValues) {
  const Json nine = Json::array({kId, kDossier, "PUT", "a", "k", "m", "{}", 30000, 1700000000000ULL});
  std::string error;
  const auto request = decode_native_request(nine, error);
  ASSERT_TRUE(request) << error;
  // The same nine values given as an object must decode to an equal request.
  EXPECT_EQ(*request, *decode_native_request(full(), error));

  // Nulls stand for the absent optional values; an expiresAt of 5 is fine, as only decoding is
  // checked here.
  const Json with_nulls = Json::array({kId, "/v1/app/me", "GET", nullptr, nullptr, nullptr, nullptr, 30000, 5});
  EXPECT_TRUE(decode_native_request(with_nulls, error)) << error;

  Json eight = nine;
  eight.erase(eight.size() - 1);
  EXPECT_FALSE(decode_native_request(eight, error));
  // A wrong count is refused with the count it got, here 8, in the error.
  EXPECT_NE(error.find("8"), std::string::npos);
  Json ten = nine;
  ten.push_back(1);
  EXPECT_FALSE(decode_native_request(ten, error));
  EXPECT_FALSE(decode_native_request(Json::array(), error));
  // The same types as the object form, in key order.
  Json swapped = nine;
  // Swapping timeoutMs and expiresAt still decodes, as both are integers; positions are checked
  // for type only.
  std::swap(swapped[7], swapped[8]);
  EXPECT_TRUE(decode_native_request(swapped, error));
  Json bad = nine;
  // Array errors name the key of the position: a string at index 7 reports `timeoutMs`, a null at
  // index 0 reports `requestId`.
  bad[7] = "30000";
  EXPECT_FALSE(decode_native_request(bad, error));
  EXPECT_NE(error.find("`timeoutMs`"), std::string::npos);
  bad = nine;
  bad[0] = nullptr;
  EXPECT_FALSE(decode_native_request(bad, error));
  EXPECT_NE(error.find("`requestId`"), std::string::npos);
}

// Any input other than an object or array is refused with a non-empty error.
TEST(DecodeNativeRequest, NeitherObjectNorArray) {
  for (const Json& input : {Json(nullptr), Json("text"), Json(3), Json(true)}) {
    std::string error;
    EXPECT_FALSE(decode_native_request(input, error)) << input.dump();
    EXPECT_FALSE(error.empty());
  }
}

// Accepted: the collection path alone, or it followed by one lowercase hexadecimal UUID with
// version digit 4 and a fourth group starting 8 or b. Capitals, version 5, a c variant, an
// underscore, a g, a short id, a trailing slash, a missing slash, a newline and other paths are
// all refused.
TEST(DossiersPath, ByteByByte) {
  struct Case { std::string path; bool ok; };
  const Case cases[] = {
      {"/v1/app/dossiers", true},
      {kDossier, true},
      {"/v1/app/dossiers/ffffffff-ffff-4fff-bfff-ffffffffffff", true},
      {"/v1/app/dossiers/", false},
      {"/v1/app/dossiers/" + kId + "/", false},
      {"/v1/app/dossiers/" + kId.substr(1), false},
      {"/v1/app/dossiers/0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", false},
      {"/v1/app/dossiers/0f8c2d1e-3b4a-5c5d-8e6f-7a8b9c0d1e2f", false},
      {"/v1/app/dossiers/0f8c2d1e-3b4a-4c5d-ce6f-7a8b9c0d1e2f", false},
      {"/v1/app/dossiers/0f8c2d1e_3b4a-4c5d-8e6f-7a8b9c0d1e2f", false},
      {"/v1/app/dossiers/0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2g", false},
      {"/v1/app/dossiersX" + kId, false},
      {"/v1/app/dossiers\n", false},
      {"/v1/app/dossier", false},
      {"/v1/app/me", false},
      {"", false},
  };
  // The command layer and the transport each check every path, so the two rules must agree byte
  // for byte.
  for (const auto& c : cases) {
    EXPECT_EQ(dossiers_path(c.path), c.ok) << c.path;
    // The transport's own test agrees.
    EXPECT_EQ(transport::ZHDossiersPath(c.path), c.ok) << c.path;
  }
}

// Built directly, not decoded, so within_limits is exercised apart from the decoder; every field
// starts inside its limit.
NativeRequest base(const std::string& path = "/v1/app/me") {
  NativeRequest r;
  r.request_id = kId;
  r.path = path;
  r.method = "GET";
  r.timeout_ms = 30000;
  r.expires_at = 1700000000000ULL;
  return r;
}

// Each limit is tried at its last allowed value and one past it: request id exactly 36 bytes with
// no NUL, path up to 256, method up to 6, authorization and ifMatch up to 80, idempotency key up
// to 128, timeout 1 to 120000.
TEST(Limits, OneToFive) {
  struct Case { std::string name; NativeRequest request; bool ok; };
  // Takes the request by value, applies the change and returns the copy.
  auto edit = [](NativeRequest r, auto change) {
    change(r);
    return r;
  };
  // The body cap counts bytes and depends on the path: 20000 in general, token path included, and
  // 160000 for the collection or a valid dossier path. An upper-case dossier id fails
  // dossiers_path and falls back to 20000. 19999 'b' plus the two-byte é makes 20001 bytes and is
  // refused. expiresAt may be 0 but not 2^53.
  const std::vector<Case> cases = {
      {"base", base(), true},
      {"id of 35 bytes", edit(base(), [](auto& r) { r.request_id.pop_back(); }), false},
      {"id of 37 bytes", edit(base(), [](auto& r) { r.request_id += "0"; }), false},
      {"id with NUL", edit(base(), [](auto& r) { r.request_id[5] = '\0'; }), false},
      {"id of 36 bytes, not a UUID", edit(base(), [](auto& r) { r.request_id = std::string(36, 'Z'); }), true},
      {"path of 256 bytes", edit(base(), [](auto& r) { r.path = std::string(256, 'p'); }), true},
      {"path of 257 bytes", edit(base(), [](auto& r) { r.path = std::string(257, 'p'); }), false},
      {"method of 6 bytes", edit(base(), [](auto& r) { r.method = "DELETE"; }), true},
      {"method of 7 bytes", edit(base(), [](auto& r) { r.method = "OPTIONS"; }), false},
      {"authorization of 80", edit(base(), [](auto& r) { r.authorization = std::string(80, 'a'); }), true},
      {"authorization of 81", edit(base(), [](auto& r) { r.authorization = std::string(81, 'a'); }), false},
      {"idempotency key of 128", edit(base(), [](auto& r) { r.idempotency_key = std::string(128, 'k'); }), true},
      {"idempotency key of 129", edit(base(), [](auto& r) { r.idempotency_key = std::string(129, 'k'); }), false},
      {"ifMatch of 80", edit(base(), [](auto& r) { r.if_match = std::string(80, 'm'); }), true},
      {"ifMatch of 81", edit(base(), [](auto& r) { r.if_match = std::string(81, 'm'); }), false},
      {"body of 20000", edit(base(), [](auto& r) { r.body = std::string(20000, 'b'); }), true},
      {"body of 20001", edit(base(), [](auto& r) { r.body = std::string(20001, 'b'); }), false},
      {"body of 20001 bytes in fewer characters",
       edit(base(), [](auto& r) { r.body = std::string(19999, 'b') + "\xc3\xa9"; }), false},
      {"token path, body of 20000", edit(base("/v1/app/oauth/token"), [](auto& r) { r.body = std::string(20000, 'b'); }), true},
      {"token path, body of 20001", edit(base("/v1/app/oauth/token"), [](auto& r) { r.body = std::string(20001, 'b'); }), false},
      {"dossier, body of 160000", edit(base(kDossier), [](auto& r) { r.body = std::string(160000, 'b'); }), true},
      {"dossier, body of 160001", edit(base(kDossier), [](auto& r) { r.body = std::string(160001, 'b'); }), false},
      {"collection, body of 160000", edit(base("/v1/app/dossiers"), [](auto& r) { r.body = std::string(160000, 'b'); }), true},
      {"upper-case dossier, body of 20001",
       edit(base("/v1/app/dossiers/0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"), [](auto& r) { r.body = std::string(20001, 'b'); }),
       false},
      {"expiresAt 2^53-1", edit(base(), [](auto& r) { r.expires_at = 9007199254740991ULL; }), true},
      {"expiresAt 2^53", edit(base(), [](auto& r) { r.expires_at = 9007199254740992ULL; }), false},
      {"expiresAt 0", edit(base(), [](auto& r) { r.expires_at = 0; }), true},  // the transport refuses it
      {"timeout 0", edit(base(), [](auto& r) { r.timeout_ms = 0; }), false},
      {"timeout 1", edit(base(), [](auto& r) { r.timeout_ms = 1; }), true},
      {"timeout 120000", edit(base(), [](auto& r) { r.timeout_ms = 120000; }), true},
      {"timeout 120001", edit(base(), [](auto& r) { r.timeout_ms = 120001; }), false},
  };
  for (const auto& c : cases) EXPECT_EQ(within_limits(c.request), c.ok) << c.name;
  // request_id_bytes accepts kId but refuses 37 bytes and 36 NUL bytes.
  EXPECT_TRUE(request_id_bytes(kId));
  EXPECT_FALSE(request_id_bytes(kId + "0"));
  EXPECT_FALSE(request_id_bytes(std::string(36, '\0')));
}

TEST(Encode, CompactInKeyOrderWithoutAbsentKeys) {
  // Compact JSON in key order, numbers as plain integers, optional members that are unset left
  // out.
  EXPECT_EQ(encode_native_request(base()),
            "{\"requestId\":\"" + kId + "\",\"path\":\"/v1/app/me\",\"method\":\"GET\",\"timeoutMs\":30000,"
            "\"expiresAt\":1700000000000}");
  NativeRequest r = base(kDossier);
  r.method = "PUT";
  r.authorization = "Bearer x";
  r.idempotency_key = "key";
  r.if_match = "\"qda1-x\"";
  r.body = "{\"a\":\"\xc3\xa9\\n\"}\n\x01";
  r.timeout_ms = 120000;
  r.expires_at = 9007199254740991ULL;
  EXPECT_EQ(encode_native_request(r),
            "{\"requestId\":\"" + kId + "\",\"path\":\"" + kDossier +
                "\",\"method\":\"PUT\",\"authorization\":\"Bearer x\",\"idempotencyKey\":\"key\","
                "\"ifMatch\":\"\\\"qda1-x\\\"\",\"body\":\"{\\\"a\\\":\\\"\xc3\xa9\\\\n\\\"}\\n\\u0001\","
                "\"timeoutMs\":120000,\"expiresAt\":9007199254740991}");
  // Only the fields present travel: an empty text is still a text.
  NativeRequest empty = base();
  // Set to empty rather than unset, so "body":"" is still written.
  empty.body = "";
  EXPECT_NE(encode_native_request(empty)->find("\"body\":\"\""), std::string::npos);
  // A text that is not UTF-8 cannot be written.
  NativeRequest broken = base();
  // 0xff is not valid UTF-8, so encoding yields nothing.
  broken.body = "\xff";
  EXPECT_FALSE(encode_native_request(broken));
}

TEST(Encode, RoundTripsThroughTheDecoder) {
  NativeRequest r = base(kDossier);
  r.authorization = "x";
  r.body = "{\"\\u0000\":1}";
  const auto text = encode_native_request(r);
  ASSERT_TRUE(text);
  std::string error;
  const auto again = decode_native_request(*json::parse_strict(*text), error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(*again, r);
}

TEST(Encode, TextCapByPath) {
  // The request cap is 131072 bytes in general and 1000000 for dossier paths; answers allow
  // 1500000 and 22000000.
  EXPECT_EQ(request_text_limit("/v1/app/me"), 131072u);
  EXPECT_EQ(request_text_limit("/v1/app/oauth/token"), 131072u);
  EXPECT_EQ(request_text_limit("/v1/app/dossiers"), 1000000u);
  EXPECT_EQ(request_text_limit(kDossier), 1000000u);
  EXPECT_EQ(answer_text_limit("/v1/app/me"), 1500000u);
  EXPECT_EQ(answer_text_limit(kDossier), 22000000u);

  // Sized exactly: the base record's text plus a body of n bytes.
  auto sized = [](NativeRequest r, std::size_t total) {
    r.body = "";
    const std::size_t empty = encode_native_request(r)->size();
    r.body = std::string(total - empty, 'b');
    return r;
  };
  // encode checks only the text cap, not within_limits: this body is far over 20000 bytes and is
  // still written.
  EXPECT_TRUE(encode_native_request(sized(base(), 131072)));
  EXPECT_FALSE(encode_native_request(sized(base(), 131073)));
  // One byte past the general cap passes on a dossier path, whose cap is 1000000.
  EXPECT_TRUE(encode_native_request(sized(base(kDossier), 131073)));
  EXPECT_TRUE(encode_native_request(sized(base(kDossier), 1000000)));
  EXPECT_FALSE(encode_native_request(sized(base(kDossier), 1000001)));
}

TEST(Encode, WithinLimitsTheTextStaysUnderTheCap) {
  // Every field at its limit and made of control characters, which the
  // writer escapes as six bytes each: the worst case limits 1 to 5 allow.
  auto worst = [](const std::string& path, std::size_t body) {
    NativeRequest r;
    r.request_id = std::string(36, '\x01');
    r.path = path;
    r.method = std::string(6, '\x01');
    r.authorization = std::string(80, '\x01');
    r.idempotency_key = std::string(128, '\x01');
    r.if_match = std::string(80, '\x01');
    r.body = std::string(body, '\x01');
    r.timeout_ms = 120000;
    r.expires_at = 9007199254740991ULL;
    return r;
  };
  // 256 path bytes plus 330 bytes across the other short fields plus a 20000-byte body make 20586
  // control bytes, 123516 bytes once escaped, leaving room for keys and numbers under 131072.
  const NativeRequest other = worst(std::string(256, '\x01'), 20000);
  ASSERT_TRUE(within_limits(other));
  const auto other_text = encode_native_request(other);
  ASSERT_TRUE(other_text);
  EXPECT_LT(other_text->size(), 131072u);
  // The 160000 body bytes become 960000, plus 1980 for the 330 escaped bytes of the short fields,
  // under 1000000 with the keys added.
  const NativeRequest dossier = worst(kDossier, 160000);
  ASSERT_TRUE(within_limits(dossier));
  const auto dossier_text = encode_native_request(dossier);
  ASSERT_TRUE(dossier_text);
  EXPECT_LT(dossier_text->size(), 1000000u);
}

}  // namespace
}  // namespace zorvik::native_http
