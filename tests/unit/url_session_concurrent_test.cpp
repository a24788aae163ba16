// The libcurl URL session against the stand-in service. These tests run only
// inside tools/with-stand-in.sh (they skip elsewhere): the session talks to
// the real service host, which the isolated machine maps to the stand-in.

#include "platform/url_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zorvik/build_constants.hpp>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include "platform/trust_store.hpp"
#include "tests/stand_in/stand_in_control.hpp"

namespace {

using namespace std::chrono_literals;
using zorvik::platform::DataDisposition;
using zorvik::platform::HeaderField;
using zorvik::platform::ResponseDisposition;
using zorvik::platform::ResponseHead;
using zorvik::platform::UrlError;
using zorvik::platform::UrlRequest;
using zorvik::platform::UrlSessionDelegate;
using zorvik::platform::UrlTask;
using Json = nlohmann::json;

// The HTTP layer is set up once before any test, as the program does at start.
class UrlSessions : public ::testing::Environment {
 public:
  // Runs once before any test; if the HTTP layer cannot start, every test fails here.
  void SetUp() override { ASSERT_TRUE(zorvik::platform::start_url_sessions()); }
};
// Registration happens during static initialisation; the pointer is kept only so that the call is
// made.
const auto* const kUrlSessions = ::testing::AddGlobalTestEnvironment(new UrlSessions);

const std::string kOrigin(zorvik::build::kServiceOrigin);
// Every request built by get carries this fixed bearer value.
const std::string kBearer = "Bearer zvk_at_" + std::string(43, 'a');

// Records every delegate call with the thread that made it.
class Recorder final : public UrlSessionDelegate {
 public:
  // These are returned from on_response and on_data; a test sets cancel here to refuse the
  // exchange at that point.
  ResponseDisposition answer_response = ResponseDisposition::allow;
  DataDisposition answer_data = DataDisposition::proceed;

  void on_redirect(const ResponseHead& h) noexcept override { note("redirect", &h); }
  ResponseDisposition on_response(const ResponseHead& h) noexcept override {
    note("response", &h);
    return answer_response;
  }
  DataDisposition on_data(std::string_view chunk) noexcept override {
    note("data", nullptr);
    std::lock_guard lock(mutex_);
    body_.append(chunk);
    return answer_data;
  }
  // Stores the error and wakes wait; this is the only place error_ is set.
  void on_complete(UrlError error) noexcept override {
    note("complete", nullptr);
    std::lock_guard lock(mutex_);
    error_ = error;
    changed_.notify_all();
  }

  // The completion, or nothing after `limit`.
  std::optional<UrlError> wait(std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. On timeout error_ is still empty, and that
    // empty optional is returned.
    changed_.wait_for(lock, limit, [&] { return error_.has_value(); });
    return error_;
  }
  bool saw(std::string_view event) {
    std::lock_guard lock(mutex_);
    for (const auto& e : events_) {
      if (e == event) return true;
    }
    return false;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  ResponseHead head() {
    std::lock_guard lock(mutex_);
    return head_;
  }
  std::string body() {
    std::lock_guard lock(mutex_);
    return body_;
  }

 private:
  void note(const char* event, const ResponseHead* head) {
    std::lock_guard lock(mutex_);
    // Collapse runs of data events: the number of chunks is the network's.
    if (std::string_view(event) != "data" || events_.empty() || events_.back() != "data") events_.push_back(event);
    // Every call's thread is recorded, including each data chunk, even though runs of data events
    // are collapsed into one.
    threads_.push_back(std::this_thread::get_id());
    if (head) head_ = *head;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
  ResponseHead head_;
  std::string body_;
  std::optional<UrlError> error_;
};

// Builds a GET with Accept and Authorization fields and no body, with a 10 s timeout unless
// another is given.
UrlRequest get(std::string path, std::uint64_t timeout_ms = 10000) {
  return UrlRequest{kOrigin + path, "GET", {{"Accept", "application/json"}, {"Authorization", kBearer}}, std::nullopt,
                    timeout_ms};
}

class UrlSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_in_ = zorvik::testing::StandIn::from_environment();
    // Tests skip rather than fail when the service control is not found in the environment.
    if (!stand_in_) GTEST_SKIP() << "needs the stand-in service: run under tools/with-stand-in.sh";
    // reset clears the script and the request and connection logs left by an earlier test.
    stand_in_->reset();
  }

  // Runs one exchange to its end.
  std::shared_ptr<Recorder> run(UrlRequest request, std::shared_ptr<Recorder> recorder = nullptr) {
    if (!recorder) recorder = std::make_shared<Recorder>();
    // make returns null for a request it refuses. The fresh recorder is then returned so the
    // caller's checks fail instead of crashing.
    auto task = UrlTask::make(std::move(request), recorder);
    EXPECT_NE(task, nullptr);
    if (!task) return recorder;
    EXPECT_TRUE(task->resume());
    // Waits up to 20 s; an empty result means the task never called on_complete.
    EXPECT_TRUE(recorder->wait().has_value()) << "the exchange never completed";
    return recorder;
  }

  std::optional<zorvik::testing::StandIn> stand_in_;
};

// The 50 ms body delay sends the head and the body separately. Every delegate call must come from
// one thread, and that thread must not be the test's.
TEST_F(UrlSessionTest, DeliversHeadAndBodyInOrderOnOneThreadOfItsOwn) {
  stand_in_->script({{"route", "GET /v1/app/me"},
                     {"headers", Json::array({{"content-TYPE", "application/json"}, {"X-Twice", "1"}, {"x-twice", "2"}})},
                     {"body", "{\"hello\":\"monde\"}"},
                     {"body_delay_ms", 50}});
  auto recorder = run(get("/v1/app/me"));

  EXPECT_EQ(recorder->wait(), UrlError::none);
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"response", "data", "complete"}));
  const auto threads = recorder->threads();
  ASSERT_FALSE(threads.empty());
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());

  const ResponseHead head = recorder->head();
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.url, kOrigin + "/v1/app/me");
  // 17 is the byte length of the scripted body {"hello":"monde"}.
  EXPECT_EQ(head.content_length, 17u);
  // Fields as received: order, duplicates and the sender's letter case kept.
  ASSERT_EQ(head.fields.size(), 4u);
  // There are four fields: the three scripted ones plus the Content-Length the service adds.
  EXPECT_EQ(head.fields[0], (HeaderField{"content-TYPE", "application/json"}));
  EXPECT_EQ(head.fields[1], (HeaderField{"X-Twice", "1"}));
  EXPECT_EQ(head.fields[2], (HeaderField{"x-twice", "2"}));
  // Lookups by name ignore letter case: field answers the first match, and count finds both
  // X-Twice lines.
  EXPECT_EQ(head.field("Content-Type"), "application/json");
  EXPECT_EQ(head.count("X-TWICE"), 2u);
  EXPECT_EQ(head.field("Content-Encoding"), std::nullopt);
  EXPECT_EQ(recorder->body(), "{\"hello\":\"monde\"}");
}

// The PUT carries a UTF-8 body and a field with an empty value; a DELETE follows on the same
// session.
TEST_F(UrlSessionTest, SendsExactlyTheGivenFieldsAndBodyOnAFreshConnectionEachTime) {
  const std::string body = "{\"title\":\"Bail \xC3\xA0 Lyon\"}";
  UrlRequest put{kOrigin + "/v1/app/dossiers/0b8e1a52-3f5c-4d2e-9a1b-2c3d4e5f6a7b",
                 "PUT",
                 {{"Accept", "application/json"},
                  {"Accept-Encoding", "identity"},
                  {"Cache-Control", "no-store"},
                  {"X-Empty", ""},
                  {"Content-Type", "application/json"}},
                 body,
                 10000};
  run(put);
  UrlRequest del = get("/v1/app/dossiers/0b8e1a52-3f5c-4d2e-9a1b-2c3d4e5f6a7b");
  // get sets no body, so the DELETE sends none, and the service logs a body length of 0.
  del.method = "DELETE";
  run(del);

  const Json requests = stand_in_->requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json& sent = requests[0];
  EXPECT_EQ(sent["method"], "PUT");
  EXPECT_EQ(sent["target"], "/v1/app/dossiers/0b8e1a52-3f5c-4d2e-9a1b-2c3d4e5f6a7b");
  EXPECT_EQ(sent["body"], body);
  // Names are collected in the order the service received them, and the list below is compared
  // whole.
  std::vector<std::string> names;
  for (const auto& field : sent["headers"]) {
    names.push_back(field[0]);
    if (field[0] == "Content-Length") {
      // The Content-Length sent is the body's size in bytes, counting the two-byte UTF-8 letter as
      // 2.
      EXPECT_EQ(field[1], std::to_string(body.size()));
    }
    if (field[0] == "X-Empty") {
      EXPECT_EQ(field[1], "");
    }
  }
  // Host, the given fields in order, the length; nothing the HTTP layer
  // would add by itself (User-Agent, Expect, a decoding Accept-Encoding).
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "Accept-Encoding", "Cache-Control", "X-Empty",
                                             "Content-Type", "Content-Length"}));
  EXPECT_EQ(requests[1]["method"], "DELETE");
  EXPECT_EQ(requests[1]["body_length"], 0);

  // Two connections with different ids show that the second request did not reuse the first
  // connection.
  const Json connections = stand_in_->connections();
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_NE(requests[0]["connection"], requests[1]["connection"]);
}

TEST_F(UrlSessionTest, IgnoresProxySettingsOfTheEnvironment) {
  // A proxy that does not exist: any use of it would fail the exchange.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::setenv(name, "http://127.0.0.1:9", 1);
  }
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  // The exchange runs while the proxy variables are set. Success with exactly one logged request
  // shows they were ignored.
  auto recorder = run(get("/v1/app/me"));
  // The variables are cleared after the run so later tests see no proxy.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
  EXPECT_EQ(recorder->wait(), UrlError::none);
  EXPECT_EQ(stand_in_->requests().size(), 1u);
}

TEST_F(UrlSessionTest, ReportsRedirectsWithoutFollowingThem) {
  // For each redirect status the service answers with a Location to another path. The task reports
  // it through on_redirect and completes with redirect, and a single logged request shows the
  // redirect was not followed.
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    stand_in_->reset();
    stand_in_->script({{"redirect", kOrigin + "/v1/app/capabilities"}, {"status", status}});
    auto recorder = run(get("/v1/app/me"));
    EXPECT_EQ(recorder->wait(), UrlError::redirect);
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"redirect", "complete"}));
    EXPECT_EQ(recorder->head().status, status);
    EXPECT_EQ(stand_in_->requests().size(), 1u);
  }
}

// The service gzips the body. The Content-Encoding field is passed through, and the body's first
// two bytes are checked as received.
TEST_F(UrlSessionTest, LeavesEncodedBodiesAsReceived) {
  stand_in_->script({{"route", "GET /v1/app/me"}, {"gzip", true}});
  auto recorder = run(get("/v1/app/me"));
  EXPECT_EQ(recorder->wait(), UrlError::none);
  EXPECT_EQ(recorder->head().field("content-encoding"), "gzip");
  const std::string body = recorder->body();
  ASSERT_GE(body.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x1f);  // the gzip magic: not decoded
  EXPECT_EQ(static_cast<unsigned char>(body[1]), 0x8b);
}

TEST_F(UrlSessionTest, AnnouncedLengthAndFraming) {
  struct Case {
    const char* name;
    Json script;
    UrlError error;
    std::optional<std::uint64_t> announced;
  };
  // The body is 8 + 3000 + 2 = 3010 bytes. The "announces more" case therefore claims 3020 but
  // sends only 3010, which must end as a transport error.
  const std::string body = "{\"abc\":\"" + std::string(3000, 'x') + "\"}";
  const std::uint64_t size = body.size();
  // Each case gives the service's framing, the expected error and the Content-Length the head must
  // report. Chunked and close-delimited bodies report none.
  const Case cases[] = {
      {"exact length", {{"body", body}}, UrlError::none, size},
      {"chunked", {{"body", body}, {"length", "chunked"}}, UrlError::none, std::nullopt},
      {"ended by close", {{"body", body}, {"length", "none"}}, UrlError::none, std::nullopt},
      {"announces more than it sends", {{"body", body}, {"length", size + 10}}, UrlError::transport, size + 10},
      {"dropped mid-body", {{"body", body}, {"drop", "mid_body"}}, UrlError::transport, size},
      {"dropped mid-body, no length", {{"body", body}, {"length", "none"}, {"drop", "mid_body"}}, UrlError::transport,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stand_in_->script(c.script);
    auto recorder = run(get("/v1/app/me"));
    EXPECT_EQ(recorder->wait(), c.error);
    EXPECT_EQ(recorder->head().content_length, c.announced);
    // The body is compared only when the exchange succeeded; a failed one may have delivered part
    // of it.
    if (c.error == UrlError::none) {
      EXPECT_EQ(recorder->body(), body);
    }
  }
}

TEST_F(UrlSessionTest, FailsWithoutAHeadWhenTheConnectionDropsFirst) {
  stand_in_->script({{"drop", "before_headers"}});
  // With the connection dropped before any head, the delegate sees only the completion.
  auto recorder = run(get("/v1/app/me"));
  EXPECT_EQ(recorder->wait(), UrlError::transport);
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"complete"}));
}

// The head is bounded in fields and in bytes; at the bounds it is whole.
TEST_F(UrlSessionTest, AHeadPastItsBoundsEndsTheExchange) {
  using zorvik::platform::kMaxHeadBytes;
  using zorvik::platform::kMaxHeadFields;
  // fields(count, n) gives Content-Type plus X-F1 through X-F(count - 2), each with an n-byte
  // value. The service's Content-Length brings the total to count. For example, fields(5, wide)
  // holds three wide lines.
  auto fields = [](std::size_t count, std::size_t value_bytes) {
    // The stand-in adds Content-Length to these.
    Json list = Json::array({{"Content-Type", "application/json"}});
    for (std::size_t i = 1; i + 1 < count; ++i) list.push_back({"X-F" + std::to_string(i), std::string(value_bytes, 'v')});
    return list;
  };
  // Four lines of this size make a head just over the byte bound; three stay within it.
  const std::size_t wide = kMaxHeadBytes / 4 + 100;
  struct Case {
    const char* name;
    Json headers;
    UrlError error;
  };
  // One field past kMaxHeadFields fails. fields(6, wide) carries four wide lines and fails, while
  // fields(5, wide) carries three and passes.
  const Case cases[] = {
      {"as many fields as allowed", fields(kMaxHeadFields, 8), UrlError::none},
      {"one field more", fields(kMaxHeadFields + 1, 8), UrlError::transport},
      {"fields within the byte bound", fields(5, wide), UrlError::none},
      {"fields past the byte bound", fields(6, wide), UrlError::transport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stand_in_->script({{"headers", c.headers}, {"body", "{}"}});
    auto recorder = run(get("/v1/app/me"));
    EXPECT_EQ(recorder->wait(), c.error);
    if (c.error == UrlError::none) {
      // The head holds the scripted fields plus the added Content-Length.
      EXPECT_EQ(recorder->head().fields.size(), c.headers.size() + 1);
      EXPECT_EQ(recorder->body(), "{}");
    } else {
      EXPECT_EQ(recorder->events(), (std::vector<std::string>{"complete"}));  // no head reached the delegate
    }
  }
}

TEST_F(UrlSessionTest, RefusesCertificatesTheSystemDoesNotAccept) {
  // For each bad certificate mode, the service serves that certificate for one connection. The
  // exchange completes with tls before any head reaches the delegate.
  for (const char* mode : {"untrusted", "wrong_host"}) {
    SCOPED_TRACE(mode);
    stand_in_->reset();
    stand_in_->tls(mode, 1);
    auto recorder = run(get("/v1/app/me"));
    EXPECT_EQ(recorder->wait(), UrlError::tls);
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"complete"}));
    // The handshake did reach the stand-in, with that certificate.
    const Json connections = stand_in_->connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0]["tls"], mode);
    // No request was logged, so nothing was sent over the refused connection.
    EXPECT_TRUE(stand_in_->requests().empty());
  }
  // The next connection gets the good certificate again.
  EXPECT_EQ(run(get("/v1/app/me"))->wait(), UrlError::none);
}

// TLS below 1.2 is refused by the session itself, not only by the system's
// configuration. A child process runs with a configuration that allows TLS
// 1.1: there a plain libcurl exchange agrees to it, and the session still
// refuses it.
TEST_F(UrlSessionTest, RefusesTlsBelowOnePointTwoWhateverTheSystemAllows) {
  // The file written here is an OpenSSL configuration that lowers the minimum protocol to TLSv1
  // and the security level to 0. OPENSSL_CONF is then pointed at it.
  char path[] = "/tmp/zorvik-openssl-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string conf =
      "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
      "[tls]\nMinProtocol = TLSv1\nCipherString = DEFAULT:@SECLEVEL=0\n";
  ASSERT_EQ(::write(fd, conf.data(), conf.size()), static_cast<ssize_t>(conf.size()));
  ::close(fd);
  ::setenv("OPENSSL_CONF", path, 1);
  // The threadsafe death-test style starts the test binary afresh, so the child process reads
  // OPENSSL_CONF when it starts.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the configuration
  const auto child = [&] {
        // The service offers TLS 1.1 for the next two connections: one for the plain libcurl
        // exchange and one for the session's.
        stand_in_->tls("tls11", 2);
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> plain(curl_easy_init(), &curl_easy_cleanup);
        const std::string url = kOrigin + "/v1/app/me";
        curl_easy_setopt(plain.get(), CURLOPT_URL, url.c_str());
        // The plain exchange ignores proxies and discards the body through a write callback that
        // reports every byte as taken.
        curl_easy_setopt(plain.get(), CURLOPT_NOPROXY, "*");
        curl_easy_setopt(plain.get(), CURLOPT_WRITEFUNCTION,
                         +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
        const bool system_allows = curl_easy_perform(plain.get()) == CURLE_OK;
        // An exchange that never completes counts as none, so it ends as code 2 rather than
        // passing.
        const UrlError ours = run(get("/v1/app/me"))->wait().value_or(UrlError::none);
        // Exits 1 if plain libcurl itself was refused, 2 if the session did not fail with tls, and
        // 0 otherwise.
        std::exit(!system_allows ? 1 : ours != UrlError::tls ? 2 : 0);
  };
  // 1: the system refused TLS 1.1 itself (the check proves nothing); 2: the session took it.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  ::unsetenv("OPENSSL_CONF");
  ::unlink(path);
}

// Cancelling at on_response ends with refused before any data. Cancelling at on_data with a
// 200000-byte body ends with refused before the whole body arrives.
TEST_F(UrlSessionTest, DelegateRefusalsEndTheExchange) {
  auto at_response = std::make_shared<Recorder>();
  at_response->answer_response = ResponseDisposition::cancel;
  run(get("/v1/app/me"), at_response);
  EXPECT_EQ(at_response->wait(), UrlError::refused);
  EXPECT_EQ(at_response->events(), (std::vector<std::string>{"response", "complete"}));

  auto at_data = std::make_shared<Recorder>();
  at_data->answer_data = DataDisposition::cancel;
  stand_in_->script({{"body", std::string(200000, 'y')}});
  run(get("/v1/app/me"), at_data);
  EXPECT_EQ(at_data->wait(), UrlError::refused);
  EXPECT_EQ(at_data->events(), (std::vector<std::string>{"response", "data", "complete"}));
  EXPECT_LT(at_data->body().size(), 200000u);
}

TEST_F(UrlSessionTest, CancelStopsAWaitingExchangeAtOnce) {
  // The service holds its answer for 10 s. The loop waits up to 2 s (200 × 10 ms) for the request
  // to be logged before cancelling.
  stand_in_->script({{"delay_ms", 10000}});
  auto recorder = std::make_shared<Recorder>();
  auto task = UrlTask::make(get("/v1/app/me", 30000), recorder);
  ASSERT_TRUE(task && task->resume());
  // Wait until the request is at the stand-in, then cancel.
  for (int i = 0; i < 200 && stand_in_->requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(stand_in_->requests().size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  task->cancel();
  // Well before the stand-in would answer (10 s).
  EXPECT_EQ(recorder->wait(5s), UrlError::cancelled);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Prints the measured time from cancel to completion; only the 5 s bound above is checked.
  std::printf("cancel to completion: %lld ms\n", static_cast<long long>(took.count()));
  // Only the completion reached the delegate, since no head had arrived.
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"complete"}));
  task->cancel();  // again, after completion: harmless
}

TEST_F(UrlSessionTest, CancelMidBodyAndBeforeStart) {
  stand_in_->script({{"body", std::string(5000, 'z')}, {"body_delay_ms", 10000}});
  auto mid_body = std::make_shared<Recorder>();
  auto task = UrlTask::make(get("/v1/app/me", 30000), mid_body);
  ASSERT_TRUE(task && task->resume());
  // Waits up to 5 s for a data chunk to reach the delegate, then cancels mid-body.
  for (int i = 0; i < 500 && !mid_body->saw("data"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(mid_body->saw("data"));
  task->cancel();
  EXPECT_EQ(mid_body->wait(5s), UrlError::cancelled);

  stand_in_->reset();
  auto early = std::make_shared<Recorder>();
  auto unstarted = UrlTask::make(get("/v1/app/me"), early);
  ASSERT_NE(unstarted, nullptr);
  // Cancelled before resume, the task still accepts one resume and completes with cancelled
  // without opening a connection. A second resume returns false.
  unstarted->cancel();
  EXPECT_TRUE(unstarted->resume());
  EXPECT_EQ(early->wait(5s), UrlError::cancelled);
  EXPECT_EQ(early->events(), (std::vector<std::string>{"complete"}));
  EXPECT_FALSE(unstarted->resume());  // once only
  EXPECT_TRUE(stand_in_->connections().empty());
}

TEST_F(UrlSessionTest, DroppingTheTaskCancelsButStillCompletes) {
  stand_in_->script({{"delay_ms", 10000}});
  auto recorder = std::make_shared<Recorder>();
  {
    // The task is destroyed at the end of the scope while the answer is pending. The recorder,
    // which it shares, still receives cancelled.
    auto task = UrlTask::make(get("/v1/app/me", 30000), recorder);
    ASSERT_TRUE(task && task->resume());
    for (int i = 0; i < 200 && stand_in_->requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(recorder->wait(5s), UrlError::cancelled);
}

TEST_F(UrlSessionTest, TheRequestTimeoutBoundsTheWholeExchange) {
  stand_in_->script({{"delay_ms", 5000}});
  // A 700 ms timeout against a 5000 ms delay ends as timeout.
  auto recorder = run(get("/v1/app/me", 700));
  EXPECT_EQ(recorder->wait(), UrlError::timeout);

  // A slow body counts too, not only a slow head.
  stand_in_->script({{"body", std::string(100, 'a')}, {"body_delay_ms", 5000}});
  auto slow_body = run(get("/v1/app/me", 700));
  EXPECT_EQ(slow_body->wait(), UrlError::timeout);
  // The head arrived before the limit, so the timeout also covers the body.
  EXPECT_TRUE(slow_body->saw("response"));
}

// Refused before anything is sent; needs no stand-in.
TEST(UrlSessionMake, RefusesMalformedRequests) {
  auto delegate = std::make_shared<Recorder>();
  auto base = [] {
    return UrlRequest{"https://api.zorvik.example/v1/app/me", "GET", {{"Accept", "application/json"}}, std::nullopt,
                      1000};
  };
  // The unchanged base request is accepted, so each case below fails only because of its one
  // change. A null delegate is refused.
  ASSERT_NE(UrlTask::make(base(), delegate), nullptr);
  EXPECT_EQ(UrlTask::make(base(), nullptr), nullptr);

  struct Case {
    const char* name;
    void (*change)(UrlRequest&);
  };
  // Each change breaks one rule: the scheme, a character in the URL, the method's spelling, a body
  // on GET, a zero timeout, a control or separator character in a field, or a field the session
  // sets itself.
  const Case cases[] = {
      {"plain http", [](UrlRequest& r) { r.url = "http://api.zorvik.example/v1/app/me"; }},
      {"other scheme", [](UrlRequest& r) { r.url = "ftp://api.zorvik.example/"; }},
      {"space in URL", [](UrlRequest& r) { r.url += " x"; }},
      {"lower-case method", [](UrlRequest& r) { r.method = "get"; }},
      {"unknown method", [](UrlRequest& r) { r.method = "PATCH"; }},
      {"GET with a body", [](UrlRequest& r) { r.body = "{}"; }},
      {"zero timeout", [](UrlRequest& r) { r.timeout_ms = 0; }},
      {"line break in a value", [](UrlRequest& r) { r.headers.push_back({"X-A", "1\r\nX-B: 2"}); }},
      {"NUL in a value", [](UrlRequest& r) { r.headers.push_back({"X-A", std::string("1\0" "2", 3)}); }},
      {"space in a name", [](UrlRequest& r) { r.headers.push_back({"X A", "1"}); }},
      {"colon in a name", [](UrlRequest& r) { r.headers.push_back({"X-A:", "1"}); }},
      {"empty name", [](UrlRequest& r) { r.headers.push_back({"", "1"}); }},
      {"own Content-Length", [](UrlRequest& r) { r.headers.push_back({"content-length", "2"}); }},
      {"own Host", [](UrlRequest& r) { r.headers.push_back({"Host", "elsewhere.example"}); }},
      {"Transfer-Encoding", [](UrlRequest& r) { r.headers.push_back({"Transfer-Encoding", "chunked"}); }},
      {"Expect", [](UrlRequest& r) { r.headers.push_back({"Expect", "100-continue"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UrlRequest request = base();
    c.change(request);
    EXPECT_EQ(UrlTask::make(request, delegate), nullptr);
  }
}

// The first `count` certificates of the system bundle, as PEM text.
std::string system_certificates(std::size_t count) {
  std::FILE* f = std::fopen("/etc/ssl/certs/ca-certificates.crt", "r");
  // A missing bundle file gives an empty text, which the callers' non-empty assertions catch.
  if (f == nullptr) return {};
  std::string text, line;
  char buffer[512];
  std::size_t found = 0;
  // Copies line by line until count END CERTIFICATE lines have been copied, so the text ends on a
  // whole certificate.
  while (found < count && std::fgets(buffer, sizeof buffer, f) != nullptr) {
    text += buffer;
    if (std::string_view(buffer).starts_with("-----END CERTIFICATE-----")) ++found;
  }
  std::fclose(f);
  return text;
}

std::size_t certificates_in(const zorvik::platform::TrustStore& store) {
  // A null store counts as zero certificates.
  return store ? static_cast<std::size_t>(sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get()))) : 0;
}

// The shared trust store holds what the bundle holds, is parsed again only
// when the bundle file changes, and trusts nothing once the bundle is gone.
TEST(SystemTrustStore, FollowsTheBundleFile) {
  const std::string one = system_certificates(1), two = system_certificates(2);
  ASSERT_FALSE(one.empty());
  char path[] = "/tmp/zorvik-trust-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto write = [&](const std::string& text) {
    std::FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write(one);
  // The first call parses the one-certificate file.
  const auto first = zorvik::platform::system_trust_store(path, nullptr);
  EXPECT_EQ(certificates_in(first), 1u);
  // While the file is unchanged, the same store comes back.
  EXPECT_EQ(zorvik::platform::system_trust_store(path, nullptr), first);  // not parsed again
  write(two);
  // After the file is rewritten with two certificates, a new store is returned.
  const auto second = zorvik::platform::system_trust_store(path, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(certificates_in(second), 2u);
  ::unlink(path);
  // A bundle that is gone gives a store that trusts nothing, never no check.
  const auto gone = zorvik::platform::system_trust_store(path, nullptr);
  // After the unlink the store is still not null, and it holds no certificate.
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(certificates_in(gone), 0u);
}

// Exchanges that ask while the store is being read (the read made at start
// still under way) wait for that read rather than reading the bundle again:
// every one gets the same store.
TEST(SystemTrustStore, IsReadOnceForCallersThatArriveTogether) {
  const std::string many = system_certificates(100);
  ASSERT_FALSE(many.empty());
  char path[] = "/tmp/zorvik-trust-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, many.data(), many.size()), static_cast<ssize_t>(many.size()));
  ::close(fd);
  constexpr int kCallers = 8;
  // The latch releases all eight callers at once. Every store must equal the first, which holds
  // all 100 certificates.
  std::latch together(kCallers);
  std::vector<zorvik::platform::TrustStore> got(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      together.arrive_and_wait();
      got[i] = zorvik::platform::system_trust_store(path, nullptr);
    });
  }
  for (auto& caller : callers) caller.join();
  ::unlink(path);
  EXPECT_EQ(certificates_in(got[0]), 100u);
  for (const auto& store : got) EXPECT_EQ(store, got[0]);
}

}  // namespace
