// The transport's request rules: accepted and refused cases side
// by side for every rule.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zorvik/build_constants.hpp>

#include "transport/zh_form.hpp"
#include "transport/zh_limits.hpp"
#include "transport/zh_match.hpp"
#include "transport/zh_rules.hpp"

namespace zorvik::transport {
namespace {

using json::Json;

const std::string kId = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
const std::string kOtherId = "00000000-0000-4000-b000-000000000000";
const std::string kTail43 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123_-9";  // 43 characters
const std::string kAccess = std::string(build::kAccessTokenPrefix) + kTail43;
const std::string kRefresh = std::string(build::kRefreshTokenPrefix) + kTail43;
const std::string kDialogueToken = std::string(build::kDialogueTokenPrefix) + kTail43;
const std::string kBearer = "Bearer " + kAccess;
const std::string kTag = "\"qda1-" + std::string(64, 'a') + "\"";
const std::string kIdem16 = "ABCDEFGHijklmn_-";
const std::string kOrigin(build::kServiceOrigin);
const std::string kClient(build::kClientId);

// Dossier item paths are the collection path plus one identifier segment; the default kId makes
// the item valid, and passing a malformed identifier gives a path the route table refuses.
std::string dossier(const std::string& id = kId) { return "/v1/app/dossiers/" + id; }
std::string dialogue(const std::string& id = kId) { return "/v1/app/dialogue/requests/" + id; }

// A JSON object body of exactly `bytes` UTF-8 bytes.
std::string body_of(std::size_t bytes) { return "{\"t\":\"" + std::string(bytes - 8, 'x') + "\"}"; }

// A record that passes ZHValidate in app mode for a route of the table.
Json app(const std::string& path, const std::string& method) {
  // app() starts from six keys every app-mode route needs and then adds only what the route calls
  // for. A GET on /v1/app/me stays at six keys. A dossier PUT reaches nine: idempotencyKey,
  // ifMatch and body on top of the six. KeySet asserts that count of nine.
  Json r = {{"requestId", kId}, {"path", path}, {"method", method}, {"authorization", kBearer},
            {"timeoutMs", 30000}, {"expiresAt", 1700000000000ULL}};
  // The prefix test includes the trailing slash, so the collection path /v1/app/dossiers is not an
  // item and never gets ifMatch here.
  const bool dossier_item = path.starts_with("/v1/app/dossiers/");
  // An idempotency key goes on every PUT and DELETE and on the three POST collections. POST
  // dispatch and POST recover get none, and AuthorizationAndHeaders shows that adding one to
  // dispatch makes it fail.
  const bool needs_key = method == "PUT" || method == "DELETE" ||
                         (method == "POST" && (path == "/v1/app/dialogue/quotes" ||
                                               path == "/v1/app/dialogue/requests" || path == "/v1/app/dossiers"));
  if (needs_key) r["idempotencyKey"] = kIdem16;
  // Only dossier items take If-Match. This line and the key rule above together give a dossier PUT
  // or DELETE both headers.
  if (dossier_item && (method == "PUT" || method == "DELETE")) r["ifMatch"] = kTag;
  // Only POST and PUT get a body. The sample is a small object with nesting and a null so that
  // body parsing has something to walk. DELETE and GET get none, and tests show a body on either
  // is refused.
  if (method == "POST" || method == "PUT") r["body"] = "{\"a\":[1,2,{\"b\":null}]}";
  // Dispatch alone may wait 120000 ms, the timeout_max its route reports. Every other route keeps
  // 30000, and DispatchAloneTakesTwoMinutes shows 30001 or more is refused there.
  if (path.ends_with("/dispatch")) r["timeoutMs"] = 120000;
  return r;
}

// Taking the record by value gives each case its own copy. A shared base record such as `me` stays
// the same for the next case in the list.
Json with(Json r, const std::string& key, Json value) {
  r[key] = std::move(value);
  return r;
}

// Erasing a key that is absent leaves the copy as it was. So without() can be chained in either
// order with with().
Json without(Json r, const std::string& key) {
  r.erase(key);
  return r;
}

// The authorization-code form escapes redirect_uri and resource. Its code is 16 characters, the
// shortest ZHForm accepts. Its verifier is 40 'v' plus "._~", which makes 43 characters: the
// shortest accepted length, using three of the allowed symbols.
const std::string kCodeForm = "grant_type=authorization_code&client_id=" + kClient +
                              "&redirect_uri=https%3A%2F%2Fapi.zorvik.example%2Fapp%2Foauth%2Fcallback"
                              "&resource=https%3A%2F%2Fapi.zorvik.example%2Fv1%2Fapp"
                              "&code=" + std::string(16, 'c') + "&code_verifier=" + std::string(40, 'v') + "._~";
// The refresh form has no redirect_uri or code pairs. Adding a redirect_uri is refused in
// TokenRevokeAndRefreshForms, so each grant type has its own exact set of names.
const std::string kRefreshForm = "grant_type=refresh_token&client_id=" + kClient +
                                 "&resource=https%3A%2F%2Fapi.zorvik.example%2Fv1%2Fapp&refresh_token=" + kRefresh;
// The revoke form has just two pairs. ZHForm accepts it only with revoke set to true, and
// TokenMode accepts it only on the revoke path.
const std::string kRevokeForm = "client_id=" + kClient + "&token=" + kAccess;

// Token-mode records have six keys and never carry authorization, idempotencyKey or ifMatch.
// TokenMode shows that adding any of them, even as null, is refused. The method is always POST and
// the body is a form text.
Json token(const std::string& path, const std::string& body) {
  return {{"requestId", kId}, {"path", path}, {"method", "POST"}, {"body", body},
          {"timeoutMs", 30000}, {"expiresAt", 1700000000000ULL}};
}

TEST(ZHMatch, WholeTextOnly) {
  const RE2 pattern("^[a-z]{3}$");
  struct Case { Json value; bool ok; };
  const Case cases[] = {
      {"abc", true},   {"abcd", false}, {"abc\n", false}, {"\nabc", false}, {"ab", false},
      {"ABC", false},  {3, false},      {nullptr, false},  {Json::array({"abc"}), false},
  };
  // Non-string values (a number, null, an array holding a matching string) are refused before the
  // pattern runs. The dump in the message shows which case failed.
  for (const auto& c : cases) EXPECT_EQ(ZHMatch(c.value, pattern), c.ok) << c.value.dump();
  // Even a pattern without anchors must cover the whole text.
  const RE2 loose("[a-z]{3}");
  EXPECT_TRUE(ZHMatch(std::string_view("abc"), loose));
  EXPECT_FALSE(ZHMatch(std::string_view("abcabc"), loose));
  EXPECT_FALSE(ZHMatch(std::string_view("abc\n"), loose));
  // A pattern that does not compile matches nothing.
  const RE2 broken("(", RE2::Quiet);
  EXPECT_FALSE(ZHMatch(std::string_view("("), broken));
}

TEST(ZHId, LowerCaseVersion4Only) {
  struct Case { std::string text; bool ok; };
  // An identifier is accepted only as 36 lower-case characters in 8-4-4-4-12 groups. The version
  // digit must be 4. For the variant digit these cases accept 8 and b and refuse 7 and c. A
  // trailing line break, an embedded NUL or a two-byte é in the last place is refused even though
  // the visible shape matches.
  const Case cases[] = {
      {kId, true},
      {kOtherId, true},
      {"ffffffff-ffff-4fff-bfff-ffffffffffff", true},
      {"0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", false},  // upper case
      {"0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2F", false},  // one upper-case digit
      {"0f8c2d1e-3b4a-5c5d-8e6f-7a8b9c0d1e2f", false},  // version 5
      {"0f8c2d1e-3b4a-4c5d-ce6f-7a8b9c0d1e2f", false},  // variant c
      {"0f8c2d1e-3b4a-4c5d-7e6f-7a8b9c0d1e2f", false},  // variant 7
      {kId + "\n", false},                              // final line break
      {kId.substr(0, 35), false},
      {kId + "0", false},
      {"0f8c2d1e3b4a-4c5d-8e6f-7a8b9c0d1e2f0", false},  // hyphen moved
      {"0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2\xc3\xa9", false},
      {std::string("0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2") + '\0', false},
      {"", false},
  };
  // Each text is checked both as a std::string and wrapped in Json, and the two overloads must
  // agree.
  for (const auto& c : cases) {
    EXPECT_EQ(ZHId(c.text), c.ok) << c.text;
    EXPECT_EQ(ZHId(Json(c.text)), c.ok) << c.text;
  }
  // A Json number, even 36 (the identifier's length), or a null is refused; only strings are
  // judged.
  EXPECT_FALSE(ZHId(Json(36)));
  EXPECT_FALSE(ZHId(Json(nullptr)));
}

TEST(ZHNumber, PositiveIntegralAtMost2To53) {
  struct Case { const char* text; std::optional<std::uint64_t> want; };
  // Accepted values run from 1 to 2^53-1 (9007199254740991). The float forms "1000.0" and "1e3"
  // pass because they are whole numbers. Zero, negative zero, 2^53 itself, the uint64 limits,
  // fractions, booleans, quoted numbers, null and arrays all come back empty.
  const Case cases[] = {
      {"1", 1u},
      {"30000", 30000u},
      {"9007199254740991", 9007199254740991u},
      {"1000.0", 1000u},  // integral: its float value equals its integer value
      {"1e3", 1000u},
      {"0", std::nullopt},
      {"-0", std::nullopt},
      {"-1", std::nullopt},
      {"9007199254740992", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"1e300", std::nullopt},
      {"1000.5", std::nullopt},
      {"0.5", std::nullopt},
      {"true", std::nullopt},
      {"false", std::nullopt},
      {"\"1000\"", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    // parse_strict must accept every case text; the ASSERT stops the loop if a case is not JSON,
    // so each verdict comes from ZHNumberValue and not from parsing.
    const auto value = json::parse_strict(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(ZHNumberValue(*value), c.want) << c.text;
    // ZHNumber is expected to be exactly the has_value() of ZHNumberValue for the same input.
    EXPECT_EQ(ZHNumber(*value), c.want.has_value()) << c.text;
  }
}

TEST(ZHBytes, CountsUtf16UnitsAndUtf8Bytes) {
  const std::string e_acute = "\xc3\xa9";         // 1 unit, 2 bytes
  const std::string bee = "\xf0\x9f\x90\x9d";      // 2 units, 4 bytes
  // Each limit is set so that the byte count, which here always meets or exceeds the UTF-16 count,
  // decides the case. Three é are 3 units but 6 bytes, so a limit of 5 refuses them. Two four-byte
  // characters are 4 units and 8 bytes, so a limit of 7 refuses them.
  struct Case { Json value; std::size_t limit; bool ok; };
  const Case cases[] = {
      {std::string(10, 'a'), 10, true},
      {std::string(11, 'a'), 10, false},
      {"", 0, true},
      {e_acute + e_acute + e_acute, 6, true},   // 3 units, 6 bytes
      {e_acute + e_acute + e_acute, 5, false},  // bytes over
      {bee + bee, 8, true},                     // 4 units, 8 bytes
      {bee + bee, 7, false},
      {10, 100, false},
      {nullptr, 100, false},
      {Json::object(), 100, false},
  };
  for (const auto& c : cases) {
    // ZHBytes returns the string itself on success and an empty optional on a non-string, a
    // too-long string or invalid UTF-8.
    const auto bytes = ZHBytes(c.value, c.limit);
    EXPECT_EQ(bytes.has_value(), c.ok) << c.value.dump() << " / " << c.limit;
    if (bytes) {
      EXPECT_EQ(*bytes, c.value.get<std::string>());
    }
  }
  // Not UTF-8 (only a value built in the program can hold such bytes).
  EXPECT_FALSE(ZHBytes(Json(std::string("\xff")), 10));
}

TEST(ZHDossiers, ExactPathOrLowerCaseVersion4Identifier) {
  struct Case { std::string path; bool collection; bool item; };
  // Each path is checked by three predicates: collection only, item only, and their union. A
  // trailing slash, a trailing line break, a doubled slash, a query, a sub-path, a capital letter
  // or a non-version-4 identifier fails all three.
  const Case cases[] = {
      {"/v1/app/dossiers", true, false},
      {dossier(), false, true},
      {dossier(kOtherId), false, true},
      {"/v1/app/dossiers/", false, false},
      {"/v1/app/dossiers/" + kId + "/", false, false},
      {"/v1/app/dossiers/" + kId + "\n", false, false},
      {"/v1/app/dossiers\n", false, false},
      {"/v1/app/Dossiers", false, false},
      {"/v1/app/dossiers/0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", false, false},  // upper case
      {"/v1/app/dossiers/0f8c2d1e-3b4a-3c5d-8e6f-7a8b9c0d1e2f", false, false},  // version 3
      {"/v1/app/dossiers/" + kId + "/documents", false, false},
      {"/v1/app/dossiers?x=1", false, false},
      {"/v1/app/dossiers//" + kId, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZHDossiers(c.path), c.collection) << c.path;
    EXPECT_EQ(ZHDossierId(c.path), c.item) << c.path;
    // ZHDossiersPath must equal collection OR item for every case, so it adds no paths of its own.
    EXPECT_EQ(ZHDossiersPath(c.path), c.collection || c.item) << c.path;
  }
}

TEST(ZHRules, ValueForms) {
  // Access and refresh tokens, the bearer value, idempotency keys, version tags.
  EXPECT_TRUE(ZHAccessToken(kAccess));
  EXPECT_FALSE(ZHAccessToken(kAccess + "\n"));
  EXPECT_FALSE(ZHAccessToken(kAccess + "a"));
  EXPECT_FALSE(ZHAccessToken(kAccess.substr(0, kAccess.size() - 1)));
  EXPECT_FALSE(ZHAccessToken(kRefresh));
  EXPECT_FALSE(ZHAccessToken(kDialogueToken));
  // Here the tail is 42 letters plus one more character, the right length. The '=' here and the
  // '+' on the next line are refused only for the character itself, so the accepted alphabet
  // excludes both.
  EXPECT_FALSE(ZHAccessToken(std::string(build::kAccessTokenPrefix) + std::string(42, 'a') + "="));
  EXPECT_FALSE(ZHAccessToken(std::string(build::kAccessTokenPrefix) + std::string(42, 'a') + "+"));
  EXPECT_TRUE(ZHRefreshToken(kRefresh));
  EXPECT_FALSE(ZHRefreshToken(kAccess));
  EXPECT_FALSE(ZHRefreshToken(kRefresh + "\n"));

  EXPECT_TRUE(ZHBearer(kBearer));
  // Dropping the last character of the bearer value shortens the token inside it. ZHBearer
  // therefore applies the full access-token rule, not just a prefix check.
  EXPECT_FALSE(ZHBearer(kBearer.substr(0, kBearer.size() - 1)));  // the token one letter short
  EXPECT_FALSE(ZHBearer(kBearer + "A"));                            // or one letter long
  EXPECT_FALSE(ZHBearer("bearer " + kAccess));
  // Two spaces after the scheme are refused, as is a lower-case scheme on the line before. The
  // value is the exact text "Bearer " followed by the token.
  EXPECT_FALSE(ZHBearer("Bearer  " + kAccess));
  EXPECT_FALSE(ZHBearer("Bearer " + kAccess + "\n"));
  EXPECT_FALSE(ZHBearer("Bearer " + kRefresh));
  EXPECT_FALSE(ZHBearer(kAccess));

  // Length bounds are 16 to 128 characters inclusive, shown by the pairs 15/16 and 128/129.
  EXPECT_FALSE(ZHIdempotencyKey(std::string(15, 'k')));
  EXPECT_TRUE(ZHIdempotencyKey(std::string(16, 'k')));
  EXPECT_TRUE(ZHIdempotencyKey(std::string(128, 'k')));
  EXPECT_FALSE(ZHIdempotencyKey(std::string(129, 'k')));
  // These are 16 characters, so the length fits; the '.' alone makes the key fail.
  EXPECT_FALSE(ZHIdempotencyKey(std::string(15, 'k') + "."));
  EXPECT_FALSE(ZHIdempotencyKey(std::string(16, 'k') + "\n"));

  // kTag is 71 characters: a quote, the five-character prefix, 64 lower-case hex digits and a
  // closing quote.
  EXPECT_TRUE(ZHVersionTag(kTag));
  EXPECT_FALSE(ZHVersionTag("\"qda1-" + std::string(65, 'a') + "\""));  // one digit too many
  // substr(1, 69) takes the 69 characters between the quotes, which gives the same tag with both
  // quotes removed.
  EXPECT_FALSE(ZHVersionTag(kTag.substr(1, 69)));                      // unquoted
  EXPECT_FALSE(ZHVersionTag("\"qda1-" + std::string(64, 'A') + "\""));  // upper-case hex
  EXPECT_FALSE(ZHVersionTag("\"qda1-" + std::string(63, 'a') + "\""));
  // A "W/" marker before an otherwise valid tag is refused; only the bare quoted form passes.
  EXPECT_FALSE(ZHVersionTag("W/" + kTag));
}

TEST(ZHRoutes, TableAndEverythingElseRefused) {
  struct Case { std::string path; std::string method; bool ok; };
  // Each route of the table appears with its allowed methods and at least one refused method.
  // Method names are case-sensitive and must have no padding. Paths must match exactly, with no
  // trailing slash, query, doubled slash, extra segment, other version prefix or malformed
  // identifier. The two OAuth paths are not app routes at all.
  const Case cases[] = {
      {"/v1/app/me", "GET", true},
      {"/v1/app/me", "POST", false},
      {"/v1/app/capabilities", "GET", true},
      {"/v1/app/capabilities", "DELETE", false},
      {dialogue(), "GET", true},
      {dialogue(), "POST", false},
      {"/v1/app/dialogue/quotes", "POST", true},
      {"/v1/app/dialogue/quotes", "GET", false},  // only POST on the collections
      {"/v1/app/dialogue/requests", "POST", true},
      {"/v1/app/dialogue/requests", "GET", false},
      {dialogue() + "/dispatch", "POST", true},
      {dialogue() + "/dispatch", "GET", false},
      {dialogue() + "/recover", "POST", true},
      {dialogue() + "/recover", "PUT", false},
      {"/v1/app/dossiers", "GET", true},
      {"/v1/app/dossiers", "POST", true},
      {"/v1/app/dossiers", "PUT", false},
      {"/v1/app/dossiers", "DELETE", false},
      {dossier(), "GET", true},
      {dossier(), "PUT", true},
      {dossier(), "DELETE", true},
      {dossier(), "POST", false},
      {"/v1/app/me", "get", false},
      {"/v1/app/me", "GET ", false},
      {"/v1/app/me/", "GET", false},
      {"/v1/app/me?x=1", "GET", false},
      {"/v1/app/ME", "GET", false},
      {"/v1/app/oauth/token", "POST", false},  // token mode only
      {"/v1/app/oauth/revoke", "POST", false},
      {dialogue() + "/", "GET", false},
      {dialogue() + "//dispatch", "POST", false},
      {dialogue() + "/dispatch/", "POST", false},
      {dialogue() + "/dispatch/x", "POST", false},
      {dialogue() + "/cancel", "POST", false},
      {dialogue() + "?a=b", "GET", false},
      {"/v1/app/dialogue/requests//" + kId, "GET", false},
      {"/v1/app/dialogue/requests/" + kId.substr(0, 35), "GET", false},
      {"/v1/app/dialogue/requests/0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", "GET", false},
      {"/v2/app/dialogue/requests/" + kId, "GET", false},
      {"//v1/app/dialogue/requests/" + kId, "GET", false},
      {dossier() + "/documents", "GET", false},
      {"/v1/app/dossiers/0f8c2d1e-3b4a-5c5d-8e6f-7a8b9c0d1e2f", "GET", false},
  };
  for (const auto& c : cases) {
    // Only presence is checked here. A route found for a refused case, or a missing route for an
    // accepted one, fails with the method and path printed.
    EXPECT_EQ(ZHRouteFor(c.path, c.method).has_value(), c.ok) << c.method << " " << c.path;
  }
  // All five lookups below were accepted in the table above, so each optional holds a route.
  // Dispatch gets the 120000 ms ceiling; its sibling recover keeps 30000.
  EXPECT_EQ(ZHRouteFor(dialogue() + "/dispatch", "POST")->timeout_max, 120000u);
  EXPECT_EQ(ZHRouteFor(dialogue() + "/recover", "POST")->timeout_max, 30000u);
  // A dossier PUT allows 160000 body bytes and a dialogue POST 20000. A DELETE reports 0, which
  // matches the refusal of any body on DELETE.
  EXPECT_EQ(ZHRouteFor(dossier(), "PUT")->body_limit, 160000u);
  EXPECT_EQ(ZHRouteFor("/v1/app/dialogue/quotes", "POST")->body_limit, 20000u);
  EXPECT_EQ(ZHRouteFor(dossier(), "DELETE")->body_limit, 0u);
}

// One record checked by ZHValidate; `token` picks the mode and `ok` the expected verdict.
struct ValidateCase {
  std::string name;
  Json record;
  bool token;
  bool ok;
};

void expect_cases(const std::vector<ValidateCase>& cases) {
  for (const auto& c : cases) {
    // The dump is cut to 400 characters, because some Bodies cases carry up to 160000 bytes of
    // body.
    EXPECT_EQ(ZHValidate(c.record, c.token), c.ok) << c.name << ": " << c.record.dump().substr(0, 400);
  }
}

TEST(ZHValidate, AppModeRoutes) {
  const std::string dispatch = dialogue() + "/dispatch";
  const std::string recover = dialogue() + "/recover";
  // Every route of the table passes with app()'s defaults. Two cases fail. One is quotes switched
  // to GET with its body removed, which is a method the route lacks. The other is a valid app
  // record judged in token mode.
  expect_cases({
      {"GET me", app("/v1/app/me", "GET"), false, true},
      {"GET capabilities", app("/v1/app/capabilities", "GET"), false, true},
      {"GET dialogue item", app(dialogue(), "GET"), false, true},
      {"POST quotes", app("/v1/app/dialogue/quotes", "POST"), false, true},
      {"POST requests", app("/v1/app/dialogue/requests", "POST"), false, true},
      {"POST dispatch", app(dispatch, "POST"), false, true},
      {"POST recover", app(recover, "POST"), false, true},
      {"GET dossiers", app("/v1/app/dossiers", "GET"), false, true},
      {"POST dossiers", app("/v1/app/dossiers", "POST"), false, true},
      {"GET dossier", app(dossier(), "GET"), false, true},
      {"PUT dossier", app(dossier(), "PUT"), false, true},
      {"DELETE dossier", app(dossier(), "DELETE"), false, true},
      {"GET quotes", with(without(app("/v1/app/dialogue/quotes", "POST"), "body"), "method", "GET"), false, false},
      {"app record in token mode", app("/v1/app/me", "GET"), true, false},
  });
}

TEST(ZHValidate, KeySet) {
  // `me` carries the fewest keys app() produces and `nine` the most, so the cases test both ends
  // of the key set.
  const Json me = app("/v1/app/me", "GET");
  Json nine = app(dossier(), "PUT");
  // This guards app(): if it stopped adding a header to dossier PUTs, the count would drop and the
  // key-set cases would test the wrong thing.
  ASSERT_EQ(nine.size(), 9u);
  // The key set is exact and case-sensitive: an extra key, a "Path" spelling or a missing required
  // key fails. A key present with null counts as present. Null ifMatch or body on GET me is
  // refused just as a real value would be.
  expect_cases({
      {"five keys", me, false, true},
      {"nine keys", nine, false, true},
      {"a tenth key", with(nine, "extra", 1), false, false},
      {"an unknown key", with(me, "Path", "/v1/app/me"), false, false},
      {"four keys", without(me, "authorization"), false, false},
      {"no requestId", without(with(me, "ifMatch", kTag), "requestId"), false, false},
      {"no timeoutMs", without(with(me, "body", "{}"), "timeoutMs"), false, false},
      {"an array", Json::array({kId, "/v1/app/me", "GET"}), false, false},
      {"a text", "{}", false, false},
      {"null authorization", with(me, "authorization", nullptr), false, false},
      {"null ifMatch is not absent", with(me, "ifMatch", nullptr), false, false},
      {"null body is not absent", with(me, "body", nullptr), false, false},
  });
}

TEST(ZHValidate, IdentifierPathMethodNumbers) {
  const Json me = app("/v1/app/me", "GET");
  // Each case changes one field of the GET me record. '/' plus 256 letters is a 257-character path
  // and is refused. The timeout must be a whole number from 1 to the route's 30000 ms, and 1000.0
  // passes because it is whole. expiresAt follows the same number rule up to 2^53-1.
  expect_cases({
      {"upper-case id", with(me, "requestId", "0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"), false, false},
      {"version 5 id", with(me, "requestId", "0f8c2d1e-3b4a-5c5d-8e6f-7a8b9c0d1e2f"), false, false},
      {"id with line break", with(me, "requestId", kId + "\n"), false, false},
      {"numeric id", with(me, "requestId", 12), false, false},
      {"numeric path", with(me, "path", 1), false, false},
      {"path of 257 units", with(me, "path", '/' + std::string(256, 'a')), false, false},
      {"numeric method", with(me, "method", 1), false, false},
      {"lower-case method", with(me, "method", "get"), false, false},
      {"timeout 30000", with(me, "timeoutMs", 30000), false, true},
      {"timeout 30001", with(me, "timeoutMs", 30001), false, false},
      {"timeout 1", with(me, "timeoutMs", 1), false, true},
      {"timeout 0", with(me, "timeoutMs", 0), false, false},
      {"timeout true", with(me, "timeoutMs", true), false, false},
      {"timeout 1000.5", with(me, "timeoutMs", 1000.5), false, false},
      {"timeout 1000.0", with(me, "timeoutMs", 1000.0), false, true},
      {"timeout as text", with(me, "timeoutMs", "1000"), false, false},
      {"timeout negative", with(me, "timeoutMs", -1), false, false},
      {"expiresAt 2^53-1", with(me, "expiresAt", 9007199254740991ULL), false, true},
      {"expiresAt 2^53", with(me, "expiresAt", 9007199254740992ULL), false, false},
      {"expiresAt 0", with(me, "expiresAt", 0), false, false},
      {"expiresAt false", with(me, "expiresAt", false), false, false},
  });
}

TEST(ZHValidate, AuthorizationAndHeaders) {
  const Json me = app("/v1/app/me", "GET");
  const Json quotes = app("/v1/app/dialogue/quotes", "POST");
  const Json put = app(dossier(), "PUT");
  const Json del = app(dossier(), "DELETE");
  const std::string dispatch = dialogue() + "/dispatch";
  // Each case adds or removes one header. GET me refuses a body, a key or If-Match, and needs a
  // valid bearer with an access token. Quotes needs a 16 to 128 character key and no If-Match.
  // Dossier PUT and DELETE need both a key and a quoted lower-case tag, and DELETE refuses a body.
  // A dossier GET refuses If-Match, and a bad identifier in the path fails before any header is
  // looked at.
  expect_cases({
      {"GET me without Authorization", without(me, "authorization"), false, false},
      {"GET me with a body", with(me, "body", "{}"), false, false},
      {"GET me with an idempotency key", with(me, "idempotencyKey", kIdem16), false, false},
      {"GET me with If-Match", with(me, "ifMatch", kTag), false, false},
      {"lower-case bearer", with(me, "authorization", "bearer " + kAccess), false, false},
      {"bearer with final line break", with(me, "authorization", kBearer + "\n"), false, false},
      {"bearer with a refresh token", with(me, "authorization", "Bearer " + kRefresh), false, false},
      {"bearer with a dialogue token", with(me, "authorization", "Bearer " + kDialogueToken), false, false},
      {"quotes without idempotency key", without(quotes, "idempotencyKey"), false, false},
      {"quotes with a 15-character key", with(quotes, "idempotencyKey", kIdem16.substr(1)), false, false},
      {"quotes with a 16-character key", with(quotes, "idempotencyKey", kIdem16), false, true},
      {"quotes with a 128-character key", with(quotes, "idempotencyKey", std::string(128, 'Z')), false, true},
      {"quotes with a 129-character key", with(quotes, "idempotencyKey", std::string(129, 'Z')), false, false},
      {"quotes with a key and line break", with(quotes, "idempotencyKey", kIdem16 + "\n"), false, false},
      {"quotes with If-Match", with(quotes, "ifMatch", kTag), false, false},
      {"dispatch with an idempotency key", with(app(dispatch, "POST"), "idempotencyKey", kIdem16), false, false},
      {"PUT without If-Match", without(put, "ifMatch"), false, false},
      {"PUT with an unquoted tag", with(put, "ifMatch", kTag.substr(1, 69)), false, false},
      {"PUT with an upper-case tag", with(put, "ifMatch", "\"qda1-" + std::string(64, 'F') + "\""), false, false},
      {"PUT without idempotency key", without(put, "idempotencyKey"), false, false},
      {"DELETE without If-Match", without(del, "ifMatch"), false, false},
      {"DELETE without idempotency key", without(del, "idempotencyKey"), false, false},
      {"DELETE with a body", with(del, "body", "{}"), false, false},
      {"GET dossier with If-Match", with(app(dossier(), "GET"), "ifMatch", kTag), false, false},
      {"upper-case dossier id", app("/v1/app/dossiers/0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", "GET"), false, false},
      {"version 5 dossier id", app("/v1/app/dossiers/0f8c2d1e-3b4a-5c5d-8e6f-7a8b9c0d1e2f", "GET"), false, false},
  });
}

TEST(ZHValidate, DispatchAloneTakesTwoMinutes) {
  const std::string dispatch = dialogue() + "/dispatch";
  const std::string recover = dialogue() + "/recover";
  // The 120000 ms ceiling belongs only to the dispatch route. Recover, the dialogue item and a
  // dossier PUT keep the 30000 ceiling, and 120001 is refused even on dispatch.
  expect_cases({
      {"dispatch 120000", with(app(dispatch, "POST"), "timeoutMs", 120000), false, true},
      {"dispatch 120001", with(app(dispatch, "POST"), "timeoutMs", 120001), false, false},
      {"recover 120000", with(app(recover, "POST"), "timeoutMs", 120000), false, false},
      {"recover 30000", with(app(recover, "POST"), "timeoutMs", 30000), false, true},
      {"dialogue item 30001", with(app(dialogue(), "GET"), "timeoutMs", 30001), false, false},
      {"dossier PUT 120000", with(app(dossier(), "PUT"), "timeoutMs", 120000), false, false},
  });
}

TEST(ZHValidate, Bodies) {
  const Json quotes = app("/v1/app/dialogue/quotes", "POST");
  const Json dispatch = app(dialogue() + "/dispatch", "POST");
  const Json put = app(dossier(), "PUT");
  const Json post = app("/v1/app/dossiers", "POST");
  // body_of wraps bytes minus 8 'x' characters in the 8 bytes of {"t":""}. So body_of(20001) is
  // 19993 'x' plus 8, and this ASSERT confirms the sum before the size cases rely on it.
  ASSERT_EQ(body_of(20001).size(), 20001u);
  // A body must be a string holding exactly one JSON object without duplicate keys. Arrays,
  // scalars, invalid JSON, trailing text and a Json object in place of the string are all refused.
  // Dialogue routes, dispatch included, cap the body at 20000 bytes. The dossiers collection and
  // items accept at least 20001, and items stop at 160000.
  expect_cases({
      {"POST without a body", without(quotes, "body"), false, false},
      {"empty object", with(quotes, "body", "{}"), false, true},
      {"array body", with(quotes, "body", "[1,2]"), false, false},
      {"string body", with(quotes, "body", "\"text\""), false, false},
      {"number body", with(quotes, "body", "3"), false, false},
      {"body not JSON", with(quotes, "body", "{a:1}"), false, false},
      {"body with trailing text", with(quotes, "body", "{} {}"), false, false},
      {"body with a duplicate key", with(quotes, "body", "{\"a\":1,\"a\":2}"), false, false},
      {"body given as an object", with(quotes, "body", Json::object()), false, false},
      {"20000 bytes on a dialogue route", with(quotes, "body", body_of(20000)), false, true},
      {"20001 bytes on a dialogue route", with(quotes, "body", body_of(20001)), false, false},
      {"20001 bytes on dispatch", with(dispatch, "body", body_of(20001)), false, false},
      {"20001 bytes on a dossier route", with(put, "body", body_of(20001)), false, true},
      {"20001 bytes on the dossiers collection", with(post, "body", body_of(20001)), false, true},
      {"160000 bytes on a dossier route", with(put, "body", body_of(160000)), false, true},
      {"160001 bytes on a dossier route", with(put, "body", body_of(160001)), false, false},
      // 10000 two-byte characters: 10000 UTF-16 units but 20008 UTF-8 bytes.
      {"multi-byte body over in bytes", with(quotes, "body", "{\"t\":\"" + [] {
         // The immediately invoked lambda builds 10000 copies of the two-byte é. That is 20000
         // bytes of content, or 20008 with the wrapper, which is over the 20000 byte limit while
         // only 10008 UTF-16 units.
         std::string s;
         for (int i = 0; i < 10000; ++i) s += "\xc3\xa9";
         return s;
       }() + "\"}"), false, false},
  });
}

TEST(ZHValidate, TokenMode) {
  const std::string token_path = "/v1/app/oauth/token";
  const std::string revoke_path = "/v1/app/oauth/revoke";
  const Json code = token(token_path, kCodeForm);
  // The form must suit the path: the token path takes the code and refresh forms, and the revoke
  // path takes only the revoke form. Any app-only header, even null, is refused, as are GET, a
  // missing body, a timeout over 30000, an app path and a trailing slash. A token record judged in
  // app mode also fails.
  expect_cases({
      {"authorization code form", code, true, true},
      {"refresh form", token(token_path, kRefreshForm), true, true},
      {"revoke form", token(revoke_path, kRevokeForm), true, true},
      {"revoke form on the token path", token(token_path, kRevokeForm), true, false},
      {"token form on the revoke path", token(revoke_path, kCodeForm), true, false},
      {"token mode with Authorization", with(code, "authorization", kBearer), true, false},
      {"token mode with null Authorization", with(code, "authorization", nullptr), true, false},
      {"token mode with an idempotency key", with(code, "idempotencyKey", kIdem16), true, false},
      {"token mode with If-Match", with(code, "ifMatch", kTag), true, false},
      {"token mode GET", with(code, "method", "GET"), true, false},
      {"token mode without body", without(code, "body"), true, false},
      {"token mode timeout 30001", with(code, "timeoutMs", 30001), true, false},
      {"token mode on an app path", token("/v1/app/me", kCodeForm), true, false},
      {"token path with trailing slash", token(token_path + "/", kCodeForm), true, false},
      {"token record in app mode", code, false, false},
  });
}

TEST(ZHForm, TokenRevokeAndRefreshForms) {
  // Unlike kCodeForm, code_tail has an unescaped redirect_uri and a 43-character verifier. Cases
  // built from it show that escaping is optional and that each value is compared after decoding.
  const std::string resource = "resource=https%3A%2F%2Fapi.zorvik.example%2Fv1%2Fapp";
  const std::string code_tail = "&redirect_uri=" + kOrigin + "/app/oauth/callback&" + resource +
                                "&code=" + std::string(16, 'c') + "&code_verifier=" + std::string(43, 'v');
  struct Case { std::string name; std::string body; bool revoke; bool ok; };
  // `revoke` picks which form set ZHForm judges. Pair order is free, but names may appear once
  // even when one spelling is escaped. Empty pieces, a leading or trailing '&', a missing '=' and
  // unknown names are refused. Escapes must be two hex digits and decode to valid UTF-8 without
  // NUL. A decoded line break in a token is refused just like a raw one.
  const Case cases[] = {
      {"code form", kCodeForm, false, true},
      {"refresh form", kRefreshForm, false, true},
      {"revoke form, access token", kRevokeForm, true, true},
      {"revoke form, refresh token", "client_id=" + kClient + "&token=" + kRefresh, true, true},
      {"revoke form, dialogue token", "client_id=" + kClient + "&token=" + kDialogueToken, true, false},
      {"revoke form, token with final line break", "client_id=" + kClient + "&token=" + kAccess + "\n", true, false},
      {"revoke form, token with escaped line break", "client_id=" + kClient + "&token=" + kAccess + "%0A", true, false},
      {"revoke form, pairs swapped", "token=" + kAccess + "&client_id=" + kClient, true, true},
      {"revoke form as a token form", kRevokeForm, false, false},
      {"code form as a revoke form", kCodeForm, true, false},
      {"code form, redirect unescaped", "grant_type=authorization_code&client_id=" + kClient + code_tail, false, true},
      {"code form, grant type escaped", "grant_type=authorization%5Fcode&client_id=" + kClient + code_tail, false, true},
      {"code form, lower-case escapes",
       "grant_type=authorization_code&client_id=" + kClient + "&redirect_uri=https%3a%2f%2fapi.zorvik.example%2fapp%2foauth%2fcallback&" +
           resource + "&code=" + std::string(16, 'c') + "&code_verifier=" + std::string(43, 'v'),
       false, true},
      {"code form, redirect with final slash",
       "grant_type=authorization_code&client_id=" + kClient + "&redirect_uri=" + kOrigin + "/app/oauth/callback/&" +
           resource + "&code=" + std::string(16, 'c') + "&code_verifier=" + std::string(43, 'v'),
       false, false},
      {"code form, code of 15", "grant_type=authorization_code&client_id=" + kClient + "&redirect_uri=" + kOrigin +
                                    "/app/oauth/callback&" + resource + "&code=" + std::string(15, 'c') +
                                    "&code_verifier=" + std::string(43, 'v'),
       false, false},
      {"code form, code of 512", "grant_type=authorization_code&client_id=" + kClient + "&redirect_uri=" + kOrigin +
                                     "/app/oauth/callback&" + resource + "&code=" + std::string(512, 'c') +
                                     "&code_verifier=" + std::string(43, 'v'),
       false, true},
      {"code form, code of 513", "grant_type=authorization_code&client_id=" + kClient + "&redirect_uri=" + kOrigin +
                                     "/app/oauth/callback&" + resource + "&code=" + std::string(513, 'c') +
                                     "&code_verifier=" + std::string(43, 'v'),
       false, false},
      {"code form, verifier of 42", "grant_type=authorization_code&client_id=" + kClient + "&redirect_uri=" +
                                        kOrigin + "/app/oauth/callback&" + resource + "&code=" +
                                        std::string(16, 'c') + "&code_verifier=" + std::string(42, 'v'),
       false, false},
      {"code form, verifier of 128", "grant_type=authorization_code&client_id=" + kClient + "&redirect_uri=" +
                                         kOrigin + "/app/oauth/callback&" + resource + "&code=" +
                                         std::string(16, 'c') + "&code_verifier=" + std::string(128, '~'),
       false, true},
      {"code form, verifier of 129", "grant_type=authorization_code&client_id=" + kClient + "&redirect_uri=" +
                                         kOrigin + "/app/oauth/callback&" + resource + "&code=" +
                                         std::string(16, 'c') + "&code_verifier=" + std::string(129, '~'),
       false, false},
      {"code form, other grant type", "grant_type=password&client_id=" + kClient + code_tail, false, false},
      {"code form without grant type", "client_id=" + kClient + code_tail, false, false},
      {"code form with an extra pair", kCodeForm + "&scope=x", false, false},
      {"client_id twice", kCodeForm + "&client_id=" + kClient, false, false},
      {"client_id twice, once escaped", kRevokeForm + "&client%5Fid=" + kClient, true, false},
      {"a stray &&", "client_id=" + kClient + "&&token=" + kAccess, true, false},
      {"a final &", kRevokeForm + "&", true, false},
      {"a leading &", "&" + kRevokeForm, true, false},
      {"empty body", "", true, false},
      {"a piece without =", "client_id=" + kClient + "&token", true, false},
      {"client_id of 7", "client_id=abcdefg&token=" + kAccess, true, false},
      {"client_id of 8", "client_id=abcdefgh&token=" + kAccess, true, true},
      {"client_id of 128", "client_id=" + std::string(128, 'x') + "&token=" + kAccess, true, true},
      {"client_id of 129", "client_id=" + std::string(129, 'x') + "&token=" + kAccess, true, false},
      {"client_id with + (a space)", "client_id=abcd+efgh&token=" + kAccess, true, false},
      {"client_id with escaped dash", "client_id=abcd%2Defgh&token=" + kAccess, true, true},
      {"malformed escape", "client_id=abcd%zzefgh&token=" + kAccess, true, false},
      {"truncated escape", "token=" + kAccess + "&client_id=abcdefgh%4", true, false},
      {"escape of a non-UTF-8 byte", "client_id=abcdefgh%FF&token=" + kAccess, true, false},
      {"escaped NUL", "client_id=abcdefgh%00&token=" + kAccess, true, false},
      {"refresh, resource with final slash",
       "grant_type=refresh_token&client_id=" + kClient + "&resource=" + kOrigin + "/v1/app/&refresh_token=" + kRefresh,
       false, false},
      {"refresh, resource unescaped",
       "grant_type=refresh_token&client_id=" + kClient + "&resource=" + kOrigin + "/v1/app&refresh_token=" + kRefresh,
       false, true},
      {"refresh, access token", "grant_type=refresh_token&client_id=" + kClient + "&" + resource +
                                    "&refresh_token=" + kAccess,
       false, false},
      {"refresh with a redirect_uri", kRefreshForm + "&redirect_uri=" + kOrigin + "/app/oauth/callback", false, false},
      {"refresh grant type written with +", "grant_type=refresh+token&client_id=" + kClient + "&" + resource +
                                                "&refresh_token=" + kRefresh,
       false, false},
  };
  // Each body is wrapped in Json because ZHForm takes the record's body value. The name and body
  // are printed on failure.
  for (const auto& c : cases) EXPECT_EQ(ZHForm(Json(c.body), c.revoke), c.ok) << c.name << ": " << c.body;
  // Non-string bodies are refused in either mode.
  EXPECT_FALSE(ZHForm(Json(nullptr), true));
  EXPECT_FALSE(ZHForm(Json(3), false));
  // This is the revoke form with an extra pair, 8192 'x' long, which makes the body longer than
  // 8192 bytes, the token-mode body limit reported by ZHLimitsFor below; it is refused.
  EXPECT_FALSE(ZHForm(Json(kRevokeForm + "&x=" + std::string(8192, 'x')), true));
}

TEST(ZHForm, DecodesPlusBeforeEscapes) {
  // '+' turns into a space, but an escaped "%2B" or "%2b" becomes a literal '+'. Escapes are
  // decoded after the plus rule, so they are never read as spaces.
  EXPECT_EQ(ZHFormDecode("a+b"), "a b");
  EXPECT_EQ(ZHFormDecode("a%2Bb"), "a+b");
  EXPECT_EQ(ZHFormDecode("%2b"), "+");
  EXPECT_EQ(ZHFormDecode("%C3%A9"), "\xc3\xa9");
  EXPECT_EQ(ZHFormDecode(""), "");
  // "%C3" is the lead byte of a two-byte character with nothing after it. Decoding refuses output
  // that is not valid UTF-8, as well as escapes that are truncated or not hex.
  EXPECT_FALSE(ZHFormDecode("%C3"));  // half a character
  EXPECT_FALSE(ZHFormDecode("%"));
  EXPECT_FALSE(ZHFormDecode("%4"));
  EXPECT_FALSE(ZHFormDecode("%G0"));
  // ZHFormPairs splits on '&' and then on the first '=' only. So "b=x=y" keeps "x=y" as its value,
  // and "c=" gives an empty value.
  const auto pairs = ZHFormPairs("a=1&b=x=y&c=");
  ASSERT_TRUE(pairs);
  EXPECT_EQ(pairs->at("a"), "1");
  EXPECT_EQ(pairs->at("b"), "x=y");  // the value runs after the first "="
  EXPECT_EQ(pairs->at("c"), "");
  // Names are compared after decoding: "%61" decodes to "a", so the second pair repeats the first
  // name and the whole text is refused.
  EXPECT_FALSE(ZHFormPairs("a=1&a=2"));
  EXPECT_FALSE(ZHFormPairs("a=1&%61=2"));  // the same name once decoded
}

TEST(ZHRequestText, SizeRuleByModeAndPath) {
  // Whitespace pads a valid record to any size without changing it.
  auto padded = [](const Json& record, std::size_t size) {
    std::string text = record.dump();
    text.insert(1, size - text.size(), ' ');
    EXPECT_EQ(text.size(), size);
    return text;
  };
  const Json me = app("/v1/app/me", "GET");
  const Json put = app(dossier(), "PUT");
  const Json code = token("/v1/app/oauth/token", kCodeForm);
  struct Case { std::string name; std::string text; bool token; bool ok; };
  // Without padding, GET me fits up to 131072 bytes of request text, and a dossier record up to
  // 1000000. The dossiers collection also gets the larger limit. Token mode stays at 131072. The
  // text must be exactly one JSON value without duplicate keys, and a trailing line break is
  // allowed.
  const Case cases[] = {
      {"app, 131072 bytes", padded(me, 131072), false, true},
      {"app, 131073 bytes", padded(me, 131073), false, false},
      {"dossier, 131073 bytes", padded(put, 131073), false, true},
      {"dossier, 1000000 bytes", padded(put, 1000000), false, true},
      {"dossier, 1000001 bytes", padded(put, 1000001), false, false},
      {"dossiers collection, 500000 bytes", padded(app("/v1/app/dossiers", "GET"), 500000), false, true},
      {"token, 131072 bytes", padded(code, 131072), true, true},
      {"token, 131073 bytes", padded(code, 131073), true, false},
      {"not JSON", "{", false, false},
      {"two values", me.dump() + me.dump(), false, false},
      {"empty", "", false, false},
      {"final line break", me.dump() + "\n", false, true},  // whitespace outside values is JSON's
      {"duplicate key", "{\"path\":\"/v1/app/me\"," + me.dump().substr(1), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZHReadRequest(c.text, c.token).has_value(), c.ok) << c.name;
  }
  // A large text is judged by the path it carries, before the rules run.
  std::string big_me = padded(with(me, "path", dossier()), 200000);
  EXPECT_TRUE(ZHParseRequestText(big_me, false));
  // Text of the same size with the dossier path inside an array, not under a path key, is refused.
  EXPECT_FALSE(ZHParseRequestText(padded(Json::array({dossier()}), 200000), false));
}

TEST(ZHReadRequest, ReadsTheValidatedFields) {
  // A distinct expiresAt makes sure the reader copies the field from the record and does not
  // supply a value of its own.
  const Json put = with(app(dossier(), "PUT"), "expiresAt", 1700000012345ULL);
  const auto request = ZHReadRequest(put.dump(), false);
  ASSERT_TRUE(request);
  // The token flag on the result is the mode passed in, false here and true for the revoke request
  // below.
  EXPECT_FALSE(request->token);
  EXPECT_EQ(request->request_id, kId);
  EXPECT_EQ(request->path, dossier());
  EXPECT_EQ(request->method, "PUT");
  EXPECT_EQ(request->authorization, kBearer);
  EXPECT_EQ(request->idempotency_key, kIdem16);
  EXPECT_EQ(request->if_match, kTag);
  EXPECT_EQ(request->body, put["body"].get<std::string>());
  EXPECT_EQ(request->timeout_ms, 30000u);
  EXPECT_EQ(request->expires_at, 1700000012345u);

  const auto revoke = ZHReadRequest(token("/v1/app/oauth/revoke", kRevokeForm).dump(), true);
  ASSERT_TRUE(revoke);
  EXPECT_TRUE(revoke->token);
  // In token mode, authorization, idempotency_key and if_match are empty optionals, matching the
  // rule that token records never carry those keys.
  EXPECT_FALSE(revoke->authorization);
  EXPECT_FALSE(revoke->idempotency_key);
  EXPECT_FALSE(revoke->if_match);
  EXPECT_EQ(revoke->body, kRevokeForm);
}

TEST(ZHLimits, ByModeAndPath) {
  struct Case { bool token; std::string path; std::size_t body, max, text; };
  // Token mode gives 8192 body bytes, a 8192 response maximum and a 1500000 result text limit on
  // any path, even a dossier path. In app mode the dossier collection and items get 160000,
  // 16000000 and 22000000, and every other path 20000, 1048576 and 1500000. "/v1/app/dossiers/" is
  // neither collection nor item, so it gets the default limits.
  const Case cases[] = {
      {true, "/v1/app/oauth/token", 8192, 8192, 1500000},
      {true, "/v1/app/oauth/revoke", 8192, 8192, 1500000},
      {true, "/v1/app/dossiers", 8192, 8192, 1500000},  // the mode wins
      {false, "/v1/app/dossiers", 160000, 16000000, 22000000},
      {false, dossier(), 160000, 16000000, 22000000},
      {false, "/v1/app/me", 20000, 1048576, 1500000},
      {false, dialogue() + "/dispatch", 20000, 1048576, 1500000},
      {false, "/v1/app/dossiers/", 20000, 1048576, 1500000},
  };
  for (const auto& c : cases) {
    const ZHLimits limits = ZHLimitsFor(c.token, c.path);
    EXPECT_EQ(limits.request_body, c.body) << c.path;
    EXPECT_EQ(limits.response_max, c.max) << c.path;
    EXPECT_EQ(limits.result_text, c.text) << c.path;
  }
  // The result-text limit follows from the response maximum: up to 1048576 it is 1500000, and one
  // byte more gives 22000000.
  EXPECT_EQ(ZHResultTextLimit(1048576), 1500000u);
  EXPECT_EQ(ZHResultTextLimit(1048577), 22000000u);
}

// The fuzz targets start from these seeds; each must be a request the reader
// accepts, and each form seed a form ZHForm accepts.
TEST(FuzzSeeds, AreValid) {
  // ZORVIK_SOURCE_DIR is a compile-time path to the source tree, so the corpus is read from the
  // checkout and not from the build directory.
  const std::filesystem::path root = std::filesystem::path(ZORVIK_SOURCE_DIR) / "tests/fuzz/corpus";
  auto read = [](const std::filesystem::path& file) {
    // Binary mode keeps every byte of a seed, line endings included, so the test sees the same
    // text the fuzz target reads.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  int requests = 0;
  for (const auto& file : std::filesystem::directory_iterator(root / "fuzz_zh_request")) {
    const std::string text = read(file.path());
    // A request seed whose file name starts with "token" is read in token mode, and any other in
    // app mode.
    const bool token = file.path().filename().string().starts_with("token");
    EXPECT_TRUE(ZHReadRequest(text, token)) << file.path();
    ++requests;
  }
  // The minimum counts catch an empty or misplaced corpus directory. Without them the loops would
  // run zero times and pass.
  EXPECT_GE(requests, 8);
  int forms = 0;
  for (const auto& file : std::filesystem::directory_iterator(root / "fuzz_zh_form")) {
    const Json body(read(file.path()));
    // A form seed passes if either mode accepts it, since the corpus mixes token-path forms and
    // revoke forms.
    EXPECT_TRUE(ZHForm(body, false) || ZHForm(body, true)) << file.path();
    ++forms;
  }
  EXPECT_GE(forms, 3);
}

}  // namespace
}  // namespace zorvik::transport
