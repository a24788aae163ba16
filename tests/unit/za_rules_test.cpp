// The sign-in bridge's authorize and callback rules: accepted and refused
// URLs side by side, each differing from an accepted one in one place.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "signin/za_rules.hpp"

namespace zorvik::signin {
namespace {

// "s0ME-state_" is 11 characters, so 32 more give 43, the only state length the cases accept (42
// and 44 are refused); the mixed case lets the callback test refuse a state that differs only in
// its first letter's case.
const std::string kState = "s0ME-state_" + std::string(32, 'A');          // 43
// 11 characters plus 32 make 43, the one code_challenge length accepted: the 42- and 44-character
// cases are refused.
const std::string kChallenge = "cHALLENGE-_" + std::string(32, 'z');      // 43
// 5 plus 20 makes 25 characters, inside the 16 to 512 range of codes that ZACallback accepts.
const std::string kCode = "c0de_" + std::string(20, 'Q');
// ZAAuthorization must see exactly this base: the TheBaseIsExact test shows that a trailing slash,
// an upper-case host, http, an explicit :443 and a suffixed host are all refused.
const std::string kAuthorize = "https://api.zorvik.example/v1/app/oauth/authorize";
const std::string kCallback = "https://api.zorvik.example/app/oauth/callback";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The query as written, pieces joined by "&"; values are used as given.
std::string url(const std::string& base, const Pairs& pairs) {
  // The "?" is always added, so an empty Pairs gives the base followed by a bare "?", which the
  // rules refuse.
  std::string text = base + "?";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // The separator goes only between pieces, so no empty leading or trailing piece appears;
    // ZAParameters refuses those ("a=1&").
    if (i > 0) text += "&";
    // Nothing is escaped here, so a test value must already be in the form the rules should see; a
    // raw "&" or "=" in a value would split or shift pieces.
    text += pairs[i].first + "=" + pairs[i].second;
  }
  return text;
}

// The authorize parameters as the page writes them (form encoding).
Pairs authorize_pairs() {
  // Exactly eight names, in the order the ExactlyTheEightNames and reorder tests depend on; the
  // scope value separates three scopes with "+", which decodes to a space.
  return {{"response_type", "code"},
          {"client_id", "zvk_client_UJZDE8GXD6NCF10EPF91D_HOD_ZDOC9IS0J8H_T9LG_"},
          {"redirect_uri", "https%3A%2F%2Fapi.zorvik.example%2Fapp%2Foauth%2Fcallback"},
          {"resource", "https%3A%2F%2Fapi.zorvik.example%2Fv1%2Fapp"},
          {"scope", "app%3Aaccount%3Aread+app%3Adossiers%3Aread+app%3Adossiers%3Awrite"},
          {"state", kState},
          {"code_challenge", kChallenge},
          {"code_challenge_method", "S256"}};
}

// The accepted authorize URL with one parameter's raw value replaced (or, with
// an empty name, nothing replaced).
std::string authorize_with(const std::string& name, const std::string& raw) {
  // Each call starts from a fresh copy, so one case's replacement never leaks into the next.
  Pairs pairs = authorize_pairs();
  for (auto& [n, v] : pairs) {
    // The value is replaced in place, so the parameter keeps its position and only its value
    // differs from the accepted URL; an empty name matches no pair.
    if (n == name) v = raw;
  }
  return url(kAuthorize, pairs);
}

TEST(ZAAuthorization, AcceptsTheFlowAndGivesItsState) {
  // On acceptance the result holds the state value; here it is compared with kState, which needs
  // no decoding.
  EXPECT_EQ(ZAAuthorization(url(kAuthorize, authorize_pairs())), kState);
  // Any order; unencoded values that need no escape; a plain "+" in scope.
  Pairs reordered = authorize_pairs();
  // The swap moves code_challenge_method to the front and response_type to the end; indexes 2 and
  // 3 are untouched and still hold redirect_uri and resource.
  std::swap(reordered.front(), reordered.back());
  // Raw ":" and "/" decode to the same text as their escapes, so these values pass unchanged.
  reordered[2].second = "https://api.zorvik.example/app/oauth/callback";
  reordered[3].second = "https://api.zorvik.example/v1/app";
  EXPECT_EQ(ZAAuthorization(url(kAuthorize, reordered)), kState);
}

TEST(ZAAuthorization, EachParameterHasItsOneForm) {
  struct Case {
    const char* name;
    std::string raw;
    bool accepted;
  };
  // Each refused case differs from an accepted one in one place. The last two state cases decode
  // to 43 characters ("=" and a space) yet are refused, so length alone does not admit a state.
  // The client_id cases bound it at 8 to 128 characters and refuse ".".
  const Case cases[] = {
      {"scope", "app%3Aaccount%3Aread", true},
      {"scope", "app%3Aaccount%3Aread%20app%3Adialogue%3Aread", true},
      {"scope", "app:dossiers:files:read+app:dialogue:write+app:account:read", true},
      {"scope", "app%3Adialogue%3Aread", false},                       // without the account scope
      {"scope", "app%3Aaccount%3Aread+app%3Aaccount%3Aread", false},   // repeated
      {"scope", "app%3Aaccount%3Aread++app%3Adialogue%3Aread", false}, // doubled space
      {"scope", "+app%3Aaccount%3Aread", false},
      {"scope", "app%3Aaccount%3Aread+", false},
      {"scope", "app%3Aaccount%3Aread+offline_access", false},
      {"scope", "APP%3Aaccount%3Aread", false},
      {"scope", "", false},
      {"redirect_uri", "https%3A%2F%2Fapi.zorvik.example%2Fapp%2Foauth%2Fcallback%2F", false},
      {"redirect_uri", "https%3A%2F%2Fapi.zorvik.example%2Fapp%2Foauth%2FCallback", false},
      {"redirect_uri", "http%3A%2F%2Fapi.zorvik.example%2Fapp%2Foauth%2Fcallback", false},
      {"resource", "https%3A%2F%2Fapi.zorvik.example%2Fv1%2Fapp%2F", false},
      {"resource", "https%3A%2F%2Fapi.zorvik.example", false},
      {"response_type", "Code", false},
      {"response_type", "token", false},
      {"code_challenge_method", "plain", false},
      {"code_challenge_method", "s256", false},
      {"state", std::string(42, 'a'), false},
      {"state", std::string(44, 'a'), false},
      {"state", std::string(42, 'a') + "%3D", false},
      {"state", std::string(42, 'a') + "+", false},
      {"code_challenge", std::string(42, 'a'), false},
      {"code_challenge", std::string(44, 'a'), false},
      {"client_id", "abcdefgh", true},
      {"client_id", "abcdefg", false},
      {"client_id", std::string(128, 'x'), true},
      {"client_id", std::string(129, 'x'), false},
      {"client_id", "zvk.client", false},
      {"client_id", "", false},
  };
  for (const auto& c : cases) {
    // The message names the parameter and its raw value, so a failure points at the one case that
    // disagreed.
    EXPECT_EQ(ZAAuthorization(authorize_with(c.name, c.raw)).has_value(), c.accepted) << c.name << "=" << c.raw;
  }
}

TEST(ZAAuthorization, ExactlyTheEightNames) {
  Pairs missing = authorize_pairs();
  // This drops code_challenge_method, leaving seven names.
  missing.pop_back();
  EXPECT_FALSE(ZAAuthorization(url(kAuthorize, missing)));
  Pairs ninth = authorize_pairs();
  ninth.push_back({"prompt", "login"});
  EXPECT_FALSE(ZAAuthorization(url(kAuthorize, ninth)));
  Pairs twice = authorize_pairs();
  // A repeated name refuses the URL whatever its value.
  twice.push_back({"state", kState});  // the same value again still refuses
  EXPECT_FALSE(ZAAuthorization(url(kAuthorize, twice)));
  Pairs escaped_name = authorize_pairs();
  // "%5F" decodes to "_", so the decoded name equals response_type and the URL is still accepted.
  escaped_name[0].first = "response%5Ftype";  // names are compared decoded
  EXPECT_TRUE(ZAAuthorization(url(kAuthorize, escaped_name)));
}

TEST(ZAAuthorization, TheBaseIsExact) {
  // The substring keeps the "?" and everything after it, so each base below gets the same query.
  const std::string query = url(kAuthorize, authorize_pairs()).substr(kAuthorize.size());
  for (const std::string& base : {std::string("https://api.zorvik.example/v1/app/oauth/authorize/"),
                                  std::string("https://API.zorvik.example/v1/app/oauth/authorize"),
                                  std::string("http://api.zorvik.example/v1/app/oauth/authorize"),
                                  std::string("https://api.zorvik.example:443/v1/app/oauth/authorize"),
                                  std::string("https://api.zorvik.example.evil/v1/app/oauth/authorize")}) {
    EXPECT_FALSE(ZAAuthorization(base + query)) << base;
  }
  // No "?" at all, then a "?" with an empty query: both are refused.
  EXPECT_FALSE(ZAAuthorization(kAuthorize));
  EXPECT_FALSE(ZAAuthorization(kAuthorize + "?"));
}

TEST(ZAParameters, CharactersThatNeverPass) {
  const std::string good = url(kAuthorize, authorize_pairs());
  // The good URL is checked first, so each refusal below comes from the one appended character
  // alone.
  ASSERT_TRUE(ZAParameters(good, kAuthorize));
  for (const std::string& bad : {good + "#", good + "#frag", good + "\\", good + " ", good + "\t", good + "\n",
                                 good + "\r", good + "\x7f", good + std::string(1, '\0'), good + "\x01"}) {
    EXPECT_FALSE(ZAParameters(bad, kAuthorize)) << bad.substr(good.size());
  }
  // Characters above 127 are left to the value rules: the parser keeps them.
  const auto accented = ZAParameters(kCallback + "?state=%C3%A9t%C3%A9&iss=caf\xc3\xa9", kCallback);
  ASSERT_TRUE(accented);
  EXPECT_EQ(accented->at("state"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(accented->at("iss"), "caf\xc3\xa9");
  // Bytes that are not UTF-8, raw or escaped, refuse the text.
  EXPECT_FALSE(ZAParameters(kCallback + "?a=\xc3", kCallback));
  EXPECT_FALSE(ZAParameters(kCallback + "?a=%FF", kCallback));
  EXPECT_FALSE(ZAParameters(kCallback + "?a=%C3", kCallback));
}

TEST(ZAParameters, PiecesAndDecoding) {
  struct Case {
    const char* query;
    bool accepted;
    const char* a;  // the decoded value of "a" when accepted
  };
  // The a field is compared as a std::string, so an empty expected value means an empty decoded
  // value, not a missing one.
  const Case cases[] = {
      {"a=1%2B2", true, "1+2"},  // an escaped plus stays a plus...
      {"a=1+2", true, "1 2"},    // ...a bare one is a space
      {"a=%2520", true, "%20"},  // decoded once
      {"a=", true, ""},          // empty values parse
      {"a=b=c", true, "b=c"},    // the name ends at the first "="
      {"a=%41%62", true, "Ab"},
      {"a=%4", false, nullptr},
      {"a=%", false, nullptr},
      {"a=%zz", false, nullptr},
      {"a=%+1", false, nullptr},
      {"a", false, nullptr},       // no "="
      {"=1&a=2", false, nullptr},  // empty name
      {"a=1&", false, nullptr},    // empty piece
      {"a=1&&b=2", false, nullptr},
      {"a=1&a=1", false, nullptr},    // the same name twice, even with equal values
      {"a=1&%61=2", false, nullptr},  // the same name once decoded
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    // The empty-query case becomes kCallback followed by a bare "?", which is refused.
    const auto p = ZAParameters(kCallback + "?" + c.query, kCallback);
    // ASSERT stops the test here, so at() below is never reached for a refused query.
    ASSERT_EQ(p.has_value(), c.accepted) << c.query;
    if (p) {
      // at() throws if "a" is absent; every accepted case has it.
      EXPECT_EQ(p->at("a"), c.a) << c.query;
    }
  }
}

TEST(ZAParameters, LengthIsCountedInUtf16Units) {
  const std::string base = "https://x";
  const std::string head = base + "?a=";
  const std::string fits = head + std::string(kUrlMaxUnits - head.size(), 'v');
  EXPECT_TRUE(ZAParameters(fits, base));
  EXPECT_FALSE(ZAParameters(fits + "v", base));
  // Four bytes and two units each: 4096 units in more than 4096 bytes pass,
  // one unit more does not.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // Each emoji adds 4 bytes but only 2 units, so 100 of them add 200 units, offset by the 200 'v'
  // removed: units stay at kUrlMaxUnits while bytes reach kUrlMaxUnits + 200.
  std::string wide = head + std::string(kUrlMaxUnits - head.size() - 2 * 100, 'v');
  for (int i = 0; i < 100; ++i) wide += emoji;
  // Guards the point of the case: the byte count must exceed the limit, so only counting in units
  // can accept it.
  ASSERT_GT(wide.size(), kUrlMaxUnits);
  EXPECT_TRUE(ZAParameters(wide, base));
  EXPECT_FALSE(ZAParameters(wide + "v", base));
}

TEST(ZACallback, AnswersOnlyItsOwnAuthorization) {
  const std::string iss = "https%3A%2F%2Fapi.zorvik.example";
  struct Case {
    std::string url;
    bool accepted;
  };
  // ZACallback needs state and iss plus exactly one of code (16 to 512 characters) or error
  // (access_denied or server_error are the accepted values shown); any extra name, a mismatched
  // iss, another state, a fragment or a different base refuses the URL.
  const Case cases[] = {
      {url(kCallback, {{"code", kCode}, {"state", kState}, {"iss", iss}}), true},
      {url(kCallback, {{"iss", "https://api.zorvik.example"}, {"state", kState}, {"code", kCode}}), true},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"error", "access_denied"}}), true},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"error", "server_error"}}), true},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"error", "access-denied"}}), false},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"error", ""}}), false},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"error", std::string(65, 'e')}}), false},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"error", "access_denied"}, {"error_description", "x"}}),
       false},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"code", kCode}, {"error", "access_denied"}}), false},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"code", kCode}, {"session_state", "x"}}), false},
      {url(kCallback, {{"state", kState}, {"iss", iss}}), false},
      {url(kCallback, {{"state", kState}, {"code", kCode}}), false},
      {url(kCallback, {{"iss", iss}, {"code", kCode}}), false},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"code", std::string(15, 'c')}}), false},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"code", std::string(16, 'c')}}), true},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"code", std::string(512, 'c')}}), true},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"code", std::string(513, 'c')}}), false},
      {url(kCallback, {{"state", kState}, {"iss", iss + "%2F"}, {"code", kCode}}), false},
      {url(kCallback, {{"state", kState}, {"iss", "https%3A%2F%2Fother.zorvik.example"}, {"code", kCode}}), false},
      {url(kCallback, {{"state", kState}, {"iss", "HTTPS%3A%2F%2Fapi.zorvik.example"}, {"code", kCode}}), false},
      {url(kCallback, {{"state", "S0ME-state_" + std::string(32, 'A')}, {"iss", iss}, {"code", kCode}}), false},
      {url(kCallback, {{"state", kState + "A"}, {"iss", iss}, {"code", kCode}}), false},
      {url(kCallback, {{"state", kState}, {"iss", iss}, {"code", kCode}}) + "#", false},
      {url(kCallback + "/", {{"state", kState}, {"iss", iss}, {"code", kCode}}), false},
      {url(kAuthorize, {{"state", kState}, {"iss", iss}, {"code", kCode}}), false},
  };
  for (const auto& c : cases) {
    // Every case is checked against kState, the state the authorize URL carried.
    EXPECT_EQ(ZACallback(c.url, kState), c.accepted) << c.url;
  }
  // Without an expected state nothing matches, not even an empty state.
  EXPECT_FALSE(ZACallback(url(kCallback, {{"state", ""}, {"iss", iss}, {"code", kCode}}), std::nullopt));
}

TEST(ZAId, LowerCaseVersionFourOnly) {
  // Lower case, dashes in place, and "4" starting the third group are accepted; upper case, a "1"
  // there, or a trailing newline are refused.
  EXPECT_TRUE(ZAId("0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"));
  EXPECT_FALSE(ZAId("0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"));
  EXPECT_FALSE(ZAId("0f8c2d1e-3b4a-1c5d-8e6f-7a8b9c0d1e2f"));
  EXPECT_FALSE(ZAId("0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f\n"));
}

}  // namespace
}  // namespace zorvik::signin
