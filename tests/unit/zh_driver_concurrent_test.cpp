// The request driver (zorvik_http_request) against the stand-in service, and
// its response checks on their own. The exchanges run only inside
// tools/with-stand-in.sh (they skip elsewhere); the checks run everywhere.
//
// The registry is process-wide and closes for good: this process brings it
// to Active once, at start, and no test here closes it.

#include "transport/zh_driver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zorvik/build_constants.hpp>

#include "common/base64.hpp"
#include "common/strict_json.hpp"
#include "platform/clock.hpp"
#include "tests/fakes/request_ids.hpp"
#include "tests/stand_in/stand_in_control.hpp"
#include "transport/zorvik_http.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using zorvik::platform::ResponseHead;
using zorvik::transport::ZHRegistry;
using zorvik::transport::ZHShared;

// Responses' url fields are compared with this origin followed by the request path.
const std::string kOrigin(zorvik::build::kServiceOrigin);
const std::string kBearer = "Bearer zvk_at_" + std::string(43, 'A');
const std::string kDossier = "0b8e1a52-3f5c-4d2e-9a1b-2c3d4e5f6a7b";

// Added as a global environment, so its SetUp runs once before any test in the process; an ASSERT
// failing here fails the whole run.
class ActiveRegistry : public ::testing::Environment {
 public:
  void SetUp() override {
    // These calls run in this order, and together must leave zorvik_http_context_active at 1
    // before any request is made.
    ASSERT_TRUE(zorvik::platform::start_url_sessions());
    zorvik_http_navigation(1);
    zorvik_http_page(1, 1);
    zorvik_http_page(0, 1);
    ASSERT_EQ(zorvik_http_context_active(), 1);
  }
};
// Registration happens during static initialisation; gtest owns and deletes the environment, and
// kActive is kept only so the call runs.
const auto* const kActive = ::testing::AddGlobalTestEnvironment(new ActiveRegistry);

// A NativeRequest record; `timeout_ms` also sets expiresAt that far ahead.
Json record(std::string path, std::string method, std::uint64_t timeout_ms = 10000) {
  // Each record gets a fresh random requestId: the driver remembers ids and refuses one seen
  // before, so reusing a record is how the tests check that refusal.
  return Json{{"requestId", zorvik::testing::random_request_id()}, {"path", std::move(path)},   {"method", std::move(method)},
              {"authorization", kBearer},      {"timeoutMs", timeout_ms}, {"expiresAt", zorvik::platform::wall_ms() + timeout_ms}};
}

std::string form_body() {
  return "grant_type=authorization_code&client_id=" + std::string(zorvik::build::kClientId) +
         "&redirect_uri=" + kOrigin + "/app/oauth/callback&resource=" + kOrigin + "/v1/app&code=" +
         std::string(32, 'c') + "&code_verifier=" + std::string(43, 'v');
}

Json token_record() {
  // Unlike record(), this has no authorization key, and its body is the form text; token mode
  // refuses a record that carries Authorization.
  return Json{{"requestId", zorvik::testing::random_request_id()}, {"path", "/v1/app/oauth/token"}, {"method", "POST"},
              {"body", form_body()},           {"timeoutMs", 10000},           {"expiresAt", zorvik::platform::wall_ms() + 10000}};
}

// The driver's answer text, or nothing.
std::optional<std::string> request(const Json& rec, bool token = false) {
  // The record goes in as bytes plus length; the last argument selects token mode with 1 and app
  // mode with 0.
  const std::string text = rec.dump();
  char* answer = zorvik_http_request(reinterpret_cast<const uint8_t*>(text.data()), text.size(), token ? 1 : 0);
  // A null answer is the driver's refusal; otherwise the text is copied before zorvik_http_free,
  // since the pointer must not be used after it.
  if (answer == nullptr) return std::nullopt;
  std::string copy(answer);
  zorvik_http_free(answer);
  return copy;
}

std::size_t in_flight() {
  ZHRegistry& registry = ZHShared();
  // The guard is passed to in_flight(), so the count is read while the registry lock is held.
  auto guard = registry.lock();
  return registry.in_flight(guard);
}

// Waits until no request is in flight (an abandoned one is finished by a
// utility job once its exchange has completed).
bool settles(std::chrono::milliseconds limit = 5s) {
  // Polls every 5 ms against a steady_clock deadline and gives up with false if requests are still
  // in flight at the limit.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (in_flight() != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_in_ = zorvik::testing::StandIn::from_environment();
    if (!stand_in_) GTEST_SKIP() << "needs the stand-in service: run under tools/with-stand-in.sh";
    // Resetting first means each test's request and connection logs start empty, which the
    // exact-count checks rely on.
    stand_in_->reset();
    // A request abandoned by an earlier test can still be in flight; waiting here keeps it out of
    // this test's counts.
    ASSERT_TRUE(settles());
  }
  void TearDown() override { EXPECT_TRUE(settles()) << "a request stayed in flight"; }

  // Waits until the stand-in has received `count` requests.
  bool received(std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      if (stand_in_->requests().size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::optional<zorvik::testing::StandIn> stand_in_;
};

std::vector<std::string> field_names(const Json& logged) {
  std::vector<std::string> names;
  for (const auto& field : logged["headers"]) names.push_back(field[0]);
  return names;
}

// The name is matched without regard to case and the first match wins.
std::optional<std::string> field(const Json& logged, std::string_view name) {
  for (const auto& field : logged["headers"]) {
    if (zorvik::platform::equal_ignoring_case(field[0].get<std::string>(), name)) return field[1].get<std::string>();
  }
  return std::nullopt;
}

TEST_F(DriverTest, AppRequestGivesTheNativeResponseAndIsReleasedOnce) {
  // The "/" and the two-byte "ü" check that the body is carried as Base64 and counted in bytes,
  // not characters.
  const std::string body = R"({"id":"5f0c8c5e-2a7b-4c3d-8e9f-0a1b2c3d4e5f","note":"a/b ü"})";
  stand_in_->script({{"route", "GET /v1/app/me"}, {"body", body}});
  const Json rec = record("/v1/app/me", "GET");
  const auto text = request(rec);
  ASSERT_TRUE(text);

  const auto parsed = zorvik::json::parse_strict(*text);
  ASSERT_TRUE(parsed);
  // The answer must have exactly these seven keys, no more and no fewer.
  EXPECT_TRUE(zorvik::json::has_exact_keys(
      *parsed, {"requestId", "url", "status", "redirected", "contentType", "bodyBase64", "bodyBytes"}));
  EXPECT_EQ((*parsed)["requestId"], rec["requestId"]);
  EXPECT_EQ((*parsed)["url"], kOrigin + "/v1/app/me");
  EXPECT_EQ((*parsed)["status"], 200);
  EXPECT_EQ((*parsed)["redirected"], false);
  EXPECT_EQ((*parsed)["contentType"], "application/json");
  EXPECT_EQ((*parsed)["bodyBase64"], zorvik::base64::encode(body));
  EXPECT_EQ((*parsed)["bodyBytes"], body.size());
  // "/" must not be escaped as "\/" in the answer; BodyAtTheLimitFitsTheResultText depends on that
  // for its size.
  EXPECT_EQ(text->find("\\/"), std::string::npos);

  // Two-phase delivery: the result is releasable once, then never again.
  const std::string id = rec["requestId"];
  // The first release of an id succeeds with 1; a second one finds nothing and gives 0.
  EXPECT_EQ(zorvik_http_release(id.c_str()), 1);
  EXPECT_EQ(zorvik_http_release(id.c_str()), 0);
  // The id is remembered: the same record is refused without reaching the service.
  EXPECT_FALSE(request(rec));
  const Json requests = stand_in_->requests();
  // One logged request proves the replayed record was refused before any exchange.
  ASSERT_EQ(requests.size(), 1u);

  // App mode: the three fixed fields first, then the app's own, then the record's.
  const Json& sent = requests[0];
  EXPECT_EQ(field_names(sent), (std::vector<std::string>{"Host", "Accept", "Accept-Encoding", "Cache-Control",
                                                         "X-Zorvik-App", "Authorization"}));
  EXPECT_EQ(field(sent, "Accept"), "application/json");
  EXPECT_EQ(field(sent, "Accept-Encoding"), "identity");
  EXPECT_EQ(field(sent, "Cache-Control"), "no-store");
  EXPECT_EQ(field(sent, "X-Zorvik-App"), "macos/1.2.3");
  EXPECT_EQ(field(sent, "Authorization"), kBearer);
}

TEST_F(DriverTest, AppRequestWithBodySendsItsFieldsAndJsonType) {
  Json rec = record("/v1/app/dossiers/" + kDossier, "PUT");
  rec["idempotencyKey"] = "key_0123456789abcdef";
  // The If-Match value is sent as given, quotes included.
  rec["ifMatch"] = "\"qda1-" + std::string(64, 'e') + "\"";
  rec["body"] = R"({"title":"Bail"})";
  // The "*" lets the route match any dossier id in the path.
  stand_in_->script({{"route", "PUT /v1/app/dossiers/*"}, {"json", {{"ok", true}}}});
  ASSERT_TRUE(request(rec));
  const Json sent = stand_in_->requests().at(0);
  // The record's own fields follow Authorization: Idempotency-Key, If-Match, then the body's
  // Content-Type and Content-Length.
  EXPECT_EQ(field_names(sent),
            (std::vector<std::string>{"Host", "Accept", "Accept-Encoding", "Cache-Control", "X-Zorvik-App",
                                      "Authorization", "Idempotency-Key", "If-Match", "Content-Type",
                                      "Content-Length"}));
  EXPECT_EQ(field(sent, "Content-Type"), "application/json");
  // {"title":"Bail"} is 1 + 7 + 1 + 6 + 1 = 16 bytes.
  EXPECT_EQ(field(sent, "Content-Length"), "16");
  EXPECT_EQ(sent["body"], R"({"title":"Bail"})");
}

TEST_F(DriverTest, TokenModeSendsAFormWithoutTheAppField) {
  const Json rec = token_record();
  const auto text = request(rec, /*token=*/true);
  ASSERT_TRUE(text);
  const auto parsed = zorvik::json::parse_strict(*text);
  ASSERT_TRUE(parsed);
  // The stand-in issued no such code: an OAuth refusal, delivered as an ordinary record.
  EXPECT_EQ((*parsed)["status"], 400);
  EXPECT_EQ((*parsed)["url"], kOrigin + "/v1/app/oauth/token");

  const Json sent = stand_in_->requests().at(0);
  EXPECT_EQ(sent["method"], "POST");
  // Token mode sends neither the app field nor Authorization.
  EXPECT_EQ(field(sent, "X-Zorvik-App"), std::nullopt);
  EXPECT_EQ(field(sent, "Authorization"), std::nullopt);
  EXPECT_EQ(field(sent, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(field(sent, "Content-Length"), std::to_string(form_body().size()));
  EXPECT_EQ(sent["body"], form_body());
  // Six fields: the four leading ones and the two describing the form body.
  EXPECT_EQ(field_names(sent), (std::vector<std::string>{"Host", "Accept", "Accept-Encoding", "Cache-Control",
                                                         "Content-Type", "Content-Length"}));
}

TEST_F(DriverTest, DeliversServiceErrorsAndAcceptedVariants) {
  struct Case {
    const char* name;
    Json script;
    Json rec;
    int status;
  };
  // Status 201 is accepted only for POST to this collection path, as the
  // StatusEncodingUrlAndLength checks show.
  Json create = record("/v1/app/dossiers", "POST");
  create["idempotencyKey"] = "key_0123456789abcdef";
  create["body"] = R"({"title":"T","question":"","notes":"","mode":"avocat","status":"active","tags":[],)"
                   R"("internalReference":"","dueAt":null})";
  const std::string error = R"({"error":{"code":"not_found"}})";
  const Case cases[] = {
      {"404 typed with charset=UTF-8",
       {{"status", 404}, {"headers", Json::array({{"Content-Type", "application/json; charset=UTF-8"}})}, {"body", error}},
       record("/v1/app/me", "GET"),
       404},
      {"type in capitals, no space before the parameter",
       {{"headers", Json::array({{"content-type", "Application/JSON;charset=utf-8"}})}, {"body", "{}"}},
       record("/v1/app/me", "GET"),
       200},
      {"Content-Encoding identity in capitals",
       {{"add_headers", Json::array({{"Content-Encoding", "IDENTITY"}})}, {"body", "{}"}},
       record("/v1/app/me", "GET"),
       200},
      {"chunked", {{"length", "chunked"}, {"body", "{\"a\":1}"}}, record("/v1/app/capabilities", "GET"), 200},
      {"202", {{"status", 202}, {"body", "{}"}}, record("/v1/app/me", "GET"), 202},
      {"503", {{"status", 503}, {"body", "{}"}}, record("/v1/app/me", "GET"), 503},
      {"201 to POST /v1/app/dossiers", Json::object(), create, 201},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.script.empty()) stand_in_->script(c.script);
    const auto text = request(c.rec);
    ASSERT_TRUE(text);
    const auto parsed = zorvik::json::parse_strict(*text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["status"], c.status);
    // contentType is reported as plain "application/json" even when the header had a charset or
    // capitals.
    EXPECT_EQ((*parsed)["contentType"], "application/json");
    EXPECT_EQ((*parsed)["redirected"], false);
  }
}

TEST_F(DriverTest, RefusedAnswersGiveNothing) {
  // One byte over 1048576, the largest body that BodyAtTheLimitFitsTheResultText accepts.
  const std::string over(1048577, 'x');
  struct Case {
    const char* name;
    Json script;
  };
  // Each answer here is refused by the response checks after the exchange: redirects, statuses
  // outside those accepted, any encoding but identity, a wrong or repeated type, an empty or
  // non-UTF-8 body, an over-limit body however its length is sent, and a dropped connection.
  const Case cases[] = {
      {"redirect", {{"redirect", kOrigin + "/v1/app/capabilities"}}},
      {"redirect 307", {{"redirect", kOrigin + "/v1/app/me"}, {"status", 307}}},
      {"201 to a GET", {{"status", 201}, {"body", "{}"}}},
      {"204", {{"status", 204}, {"headers", Json::array({{"Content-Type", "application/json"}})}, {"body", ""}}},
      {"304", {{"status", 304}, {"body", "{}"}}},
      {"gzip", {{"gzip", true}, {"body", "{\"a\":1}"}}},
      {"Content-Encoding br", {{"add_headers", Json::array({{"Content-Encoding", "br"}})}, {"body", "{}"}}},
      {"encoding given twice", {{"add_headers", Json::array({{"Content-Encoding", "identity"}, {"Content-Encoding", "identity"}})}, {"body", "{}"}}},
      {"text/html", {{"headers", Json::array({{"Content-Type", "text/html"}})}, {"body", "{}"}}},
      {"no type", {{"headers", Json::array()}, {"body", "{}"}}},
      {"type given twice",
       {{"headers", Json::array({{"Content-Type", "application/json"}, {"Content-Type", "application/json"}})}, {"body", "{}"}}},
      {"a further parameter",
       {{"headers", Json::array({{"Content-Type", "application/json; charset=utf-8; q=1"}})}, {"body", "{}"}}},
      {"another charset", {{"headers", Json::array({{"Content-Type", "application/json; charset=latin1"}})}, {"body", "{}"}}},
      {"empty body", {{"body", ""}}},
      {"body not UTF-8", {{"body_base64", "eyJhIjoiwCJ9"}}},  // {"a":"\xC0"}
      {"announced length over the limit", {{"body", "{}"}, {"length", 1048577}}},
      {"unannounced body over the limit", {{"body", over}, {"length", "none"}}},
      {"chunked body over the limit", {{"body", over}, {"length", "chunked"}}},
      {"dropped mid-body", {{"body", std::string(5000, 'x')}, {"drop", "mid_body"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, so the count below is this case's single request.
    stand_in_->reset();
    stand_in_->script(c.script);
    const Json rec = record("/v1/app/me", "GET");
    EXPECT_FALSE(request(rec));
    EXPECT_EQ(stand_in_->requests().size(), 1u);  // refused after the exchange, not before
    // A refused answer leaves no result, so there is nothing to release.
    EXPECT_EQ(zorvik_http_release(rec["requestId"].get<std::string>().c_str()), 0);
  }
}

TEST_F(DriverTest, RefusesCertificatesTheSystemDoesNotTrust) {
  for (const char* mode : {"untrusted", "wrong_host"}) {
    SCOPED_TRACE(mode);
    stand_in_->reset();
    // The connection is logged but no request is, so the certificate is refused during the
    // handshake, before any HTTP is sent.
    stand_in_->tls(mode, 1);
    EXPECT_FALSE(request(record("/v1/app/me", "GET")));
    EXPECT_EQ(stand_in_->connections().size(), 1u);
    EXPECT_TRUE(stand_in_->requests().empty());
  }
}

// A body of the largest size whose Base64 holds many "/": with "/" escaped
// in the result text it would not fit under the 1500000-byte limit.
TEST_F(DriverTest, BodyAtTheLimitFitsTheResultText) {
  // 2 quotes plus 1048574 '?' make 1048576 bytes, whose Base64 is 1398104 characters; with about
  // 349000 "/" each escaped to "\/", the text would exceed 1500000.
  const std::string body = '"' + std::string(1048574, '?') + '"';  // "???" encodes as "Pz8/"
  stand_in_->script({{"body", body}});
  const auto text = request(record("/v1/app/me", "GET"));
  ASSERT_TRUE(text);
  EXPECT_LT(text->size(), 1500000u);
  const auto parsed = zorvik::json::parse_strict(*text);
  ASSERT_TRUE(parsed);
  // bodyBytes counts the raw body, 1048576, not its Base64 length.
  EXPECT_EQ((*parsed)["bodyBytes"], 1048576);
  EXPECT_EQ((*parsed)["bodyBase64"], zorvik::base64::encode(body));
}

TEST_F(DriverTest, RequestsRefusedByTheRulesNeverReachTheService) {
  struct Case {
    const char* name;
    Json rec;
    bool token;
  };
  Json with_body = record("/v1/app/me", "GET");
  with_body["body"] = "{}";
  Json unsigned_in = record("/v1/app/me", "GET");
  unsigned_in.erase("authorization");
  Json token_with_auth = token_record();
  token_with_auth["authorization"] = kBearer;
  // 30001 is one over the 30000 that the slow-answer tests use and are accepted with.
  Json long_timeout = record("/v1/app/me", "GET", 30001);
  Json extra_key = record("/v1/app/me", "GET");
  extra_key["extra"] = 1;
  const Case cases[] = {
      {"GET with a body", with_body, false},
      {"no Authorization", unsigned_in, false},
      {"unknown route", record("/v1/app/elsewhere", "GET"), false},
      {"token route in app mode", token_record(), false},
      {"app route in token mode", record("/v1/app/me", "GET"), true},
      {"token mode with Authorization", token_with_auth, true},
      {"timeout over the route's limit", long_timeout, false},
      {"a tenth key", extra_key, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(request(c.rec, c.token));
  }
  // A JSON array instead of an object is refused.
  EXPECT_FALSE(request(Json::array(), false));
  // A null pointer with zero length gives a null answer.
  EXPECT_EQ(zorvik_http_request(nullptr, 0, 0), nullptr);
  EXPECT_TRUE(stand_in_->requests().empty());
  // No connection was opened either: every refusal above happens before the network.
  EXPECT_TRUE(stand_in_->connections().empty());
}

TEST_F(DriverTest, CancelDuringASlowAnswerEndsTheRequestPromptly) {
  stand_in_->script({{"delay_ms", 10000}});
  const Json rec = record("/v1/app/me", "GET", 30000);
  const std::string id = rec["requestId"];
  // The request blocks, so it runs on another thread while this one cancels; rec is captured by
  // reference and outlives the future, which is waited on below.
  auto pending = std::async(std::launch::async, [&] { return request(rec); });
  ASSERT_TRUE(received(1));
  EXPECT_EQ(in_flight(), 1u);

  const auto start = std::chrono::steady_clock::now();
  // Cancel returns 1 for an id that is in flight.
  EXPECT_EQ(zorvik_http_cancel(id.c_str()), 1);
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready) << "the request did not end on cancel";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The time is printed for the log only; the one bound checked is the 5 s wait above.
  std::printf("cancel to return: %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_FALSE(pending.get());
  // The cancelled exchange completes and the entry is finished, not leaked;
  // the id stays refused.
  EXPECT_TRUE(settles());
  EXPECT_EQ(zorvik_http_release(id.c_str()), 0);
  EXPECT_FALSE(request(rec));
}

// The expiry comes before the session's own timeout, so the driver gives the
// request up while its exchange is still running: the entry is handed to a
// utility job, counted in flight until the exchange completes, then finished.
TEST_F(DriverTest, ADeadlinePassingDuringTheExchangeGivesNothing) {
  stand_in_->script({{"delay_ms", 10000}});
  Json rec = record("/v1/app/me", "GET", 30000);
  // The expiry is 800 ms away, well before both the 10 s delay and the 30000 ms timeout, so it is
  // what ends the request.
  rec["expiresAt"] = zorvik::platform::wall_ms() + 800;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(request(rec));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(settles());
  EXPECT_EQ(zorvik_http_release(rec["requestId"].get<std::string>().c_str()), 0);
}

TEST_F(DriverTest, AtMostFourInFlight) {
  // A 1500 ms delay on every answer keeps the first four in flight while the fifth is tried.
  stand_in_->script({{"delay_ms", 1500}, {"always", true}, {"body", "{}"}});
  std::vector<std::future<std::optional<std::string>>> running;
  for (int i = 0; i < 4; ++i) {
    running.push_back(std::async(std::launch::async, [] { return request(record("/v1/app/me", "GET")); }));
  }
  ASSERT_TRUE(received(4));
  EXPECT_FALSE(request(record("/v1/app/me", "GET")));  // the fifth is refused at admission
  for (auto& r : running) EXPECT_TRUE(r.get());
  // Four logged requests show that the fifth never reached the service.
  EXPECT_EQ(stand_in_->requests().size(), 4u);
}

// The whole exchange is bounded by the request's timeout only: an answer
// that takes 16 s within a 30 s timeout is not cut off after 15 s.
TEST_F(DriverTest, ASlowServiceWithinTheTimeoutIsNotCutOff) {
  // 16 s of delay within a 30000 ms timeout; the answer must still arrive.
  stand_in_->script({{"delay_ms", 16000}, {"body", "{\"late\":true}"}});
  const auto text = request(record("/v1/app/me", "GET", 30000));
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(zorvik::base64::encode("{\"late\":true}")), std::string::npos);
}

// A URL session that fails before any exchange exists (it throws, or makes
// no task) must not keep the request's slot: four such failures would
// otherwise refuse every later request for good. Needs no service.
TEST(DriverSlots, AFailureBeforeTheExchangeExistsGivesTheSlotBack) {
  using zorvik::transport::ZHPerformRequest;
  using zorvik::transport::ZHTaskMaker;
  // ZHTaskMaker lets the test replace task creation; this one throws before any task exists.
  const ZHTaskMaker throws = [](zorvik::platform::UrlRequest, std::shared_ptr<zorvik::platform::UrlSessionDelegate>)
      -> std::shared_ptr<zorvik::platform::UrlTask> { throw std::bad_alloc(); };
  const ZHTaskMaker makes_none = [](zorvik::platform::UrlRequest,
                                    std::shared_ptr<zorvik::platform::UrlSessionDelegate>) { return nullptr; };
  for (const ZHTaskMaker* maker : {&throws, &makes_none}) {
    // More failures than there are slots: each must give its own back.
    for (std::size_t i = 0; i < ZHRegistry::kMaxInFlight + 1; ++i) {
      const Json rec = record("/v1/app/me", "GET");
      const std::string text = rec.dump();
      // ZHPerformRequest is the driver with its task maker injected; app mode, and a null answer
      // is expected.
      EXPECT_EQ(ZHPerformRequest(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, *maker), nullptr);
      EXPECT_EQ(in_flight(), 0u);
      // The id stays remembered, as for any request that ended.
      EXPECT_FALSE(request(rec));
    }
  }
}

// The checks alone, without a network.

ResponseHead head(int status, std::vector<zorvik::platform::HeaderField> fields,
                  std::optional<std::uint64_t> length = std::nullopt, std::string url = kOrigin + "/v1/app/me") {
  // Fills only what the checks read: status, final url, header fields and announced length.
  ResponseHead h;
  h.status = status;
  h.url = std::move(url);
  h.fields = std::move(fields);
  h.content_length = length;
  return h;
}

TEST(DriverChecks, ContentType) {
  struct Case {
    const char* type;
    bool accepted;
  };
  // Only application/json passes, in any case, optionally with one charset=utf-8 (any case) after
  // a ";" that may have spaces or tabs around it; leading or trailing whitespace, quotes, utf8,
  // further parameters or lists are refused.
  const Case cases[] = {
      {"application/json", true},
      {"APPLICATION/JSON", true},
      {"application/json;charset=utf-8", true},
      {"application/json ; charset=UTF-8", true},
      {"application/json;\tcharset=utf-8", true},
      {"application/json\t;  CHARSET=Utf-8", true},
      {"application/json;", false},
      {"application/json; charset=utf-8 ", false},
      {"application/json; charset=utf-8\n", false},
      {"application/json\n", false},
      {"application/json; charset=\"utf-8\"", false},
      {"application/json; charset=utf8", false},
      {"application/json; charset=utf-8; q=1", false},
      {"application/json, text/html", false},
      {"application/jsonx", false},
      {"application/problem+json", false},
      {"text/json", false},
      {" application/json", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(zorvik::transport::ZHContentTypeAccepted(head(200, {{"Content-Type", c.type}})), c.accepted);
  }
  EXPECT_FALSE(zorvik::transport::ZHContentTypeAccepted(head(200, {})));
  // The two names differ only in case, so they count as the type given twice, which is refused.
  EXPECT_FALSE(zorvik::transport::ZHContentTypeAccepted(
      head(200, {{"Content-Type", "application/json"}, {"content-type", "application/json"}})));
}

TEST(DriverChecks, StatusEncodingUrlAndLength) {
  using zorvik::transport::ZHResponseAccepted;
  using zorvik::transport::ZHStatusAccepted;
  const std::string dossiers = kOrigin + "/v1/app/dossiers";
  // Besides 200 and 202, every 4xx and 5xx tried passes; 1xx, 3xx, other 2xx and values outside
  // 100 to 599 are refused.
  for (int status : {200, 202, 400, 404, 499, 500, 599}) EXPECT_TRUE(ZHStatusAccepted(status, dossiers, "GET")) << status;
  for (int status : {0, 100, 199, 201, 203, 204, 206, 299, 300, 304, 399, 600, 999})
    EXPECT_FALSE(ZHStatusAccepted(status, dossiers, "GET")) << status;
  EXPECT_TRUE(ZHStatusAccepted(201, dossiers, "POST"));
  // 201 passes for POST to the dossiers collection only, not to one dossier or another route.
  EXPECT_FALSE(ZHStatusAccepted(201, dossiers + "/" + kDossier, "POST"));
  EXPECT_FALSE(ZHStatusAccepted(201, kOrigin + "/v1/app/dialogue/requests", "POST"));

  const std::vector<zorvik::platform::HeaderField> json{{"Content-Type", "application/json"}};
  const std::string me = kOrigin + "/v1/app/me";
  EXPECT_TRUE(ZHResponseAccepted(head(200, json), me, "GET", 10));
  // An absent Content-Length passes, as does 10 against 10; 11 does not.
  EXPECT_TRUE(ZHResponseAccepted(head(200, json, 10), me, "GET", 10));
  EXPECT_FALSE(ZHResponseAccepted(head(200, json, 11), me, "GET", 10));
  // The response url must be exactly the requested one: a trailing slash or another host refuses
  // it.
  EXPECT_FALSE(ZHResponseAccepted(head(200, json, std::nullopt, me + "/"), me, "GET", 10));
  EXPECT_FALSE(ZHResponseAccepted(head(200, json, std::nullopt, "https://other.example/v1/app/me"), me, "GET", 10));
  // Adds one Content-Encoding field to the JSON type.
  auto with = [&](std::string encoding) {
    auto fields = json;
    fields.push_back({"Content-Encoding", std::move(encoding)});
    return head(200, fields);
  };
  // identity passes in any case; gzip, a list or an empty value is refused.
  EXPECT_TRUE(ZHResponseAccepted(with("identity"), me, "GET", 10));
  EXPECT_TRUE(ZHResponseAccepted(with("IDENTITY"), me, "GET", 10));
  EXPECT_FALSE(ZHResponseAccepted(with("gzip"), me, "GET", 10));
  EXPECT_FALSE(ZHResponseAccepted(with("identity, gzip"), me, "GET", 10));
  EXPECT_FALSE(ZHResponseAccepted(with(""), me, "GET", 10));
}

}  // namespace
