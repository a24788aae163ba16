// The files bridge over real files engines, a scripted network, a clock the
// test sets and both queues pumped by hand: admission one at a time,
// single-use request ids, sessions and their engines, the result texts,
// receipts, the leak guard, quarantine and close.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/sha256.hpp"
#include "dossier_files/files_bridge.hpp"
#include "platform/main_queue.hpp"
#include "platform/serial_queue.hpp"
#include "tests/unit/dossier_files_fakes.hpp"

namespace zorvik::dossier_files {
namespace {

using json::Json;
using testing::FakeFilesClock;
using testing::good_head;
using testing::ScriptedExchange;
using testing::ScriptedNetwork;
using Bridge = ZorvikDossierFilesBridge;

// Drives ZorvikDossierFilesBridge over real files engines, with a FakeFilesClock, a
// ScriptedNetwork whose exchanges the test answers, and main and I/O queues that drive() pumps
// until both are idle. A test builds a page request with object(), and start() decodes it with
// FilesBridgeRequest::from and hands it to the bridge, with a completion that records into an
// Answer. serve() then answers the network's last exchange. A delivered result leaves a receipt
// that release(id) redeems; cancel, closeSession and close end work early. The bridge reads page_,
// the clock and io_ through the Platform lambdas, so a change to page_ or a clock advance is seen
// on its next call.
constexpr const char* kDossier = "11111111-2222-4333-8444-555555555555";
// One hour in milliseconds. A session expiry more than this far ahead is refused, and exactly this
// far is accepted.
constexpr std::uint64_t kHour = 3600000;
// 50 characters, the bearer form that FilesBridgeRequest::from accepts.
const std::string kBearer = "zvk_at_" + std::string(43, 'Z');

// "00000000-0000-4000-8000-<n>" for request ids, "5e5..." for sessions.
std::string id(int n) {
  // 36 characters plus the NUL, with n zero-padded to 12 digits, so every n below 10^12 gives a
  // distinct lower-case id.
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}
std::string session_id(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "5e550000-0000-4000-a000-%012d", n);
  return text;
}

// The size and the SHA-256 are computed from `bytes`, so a fetch served with those same bytes
// matches its record. The name follows the mime: notes.txt for text/plain, otherwise acte.pdf.
Json record_json(const std::string& bytes, const char* mime = "text/plain", const char* description = "") {
  return Json{{"id", "66666666-7777-4888-9999-aaaaaaaaaaaa"},
              {"name", std::string(mime) == "text/plain" ? "notes.txt" : "acte.pdf"},
              {"kind", "preuve"},
              {"description", description},
              {"mime", mime},
              {"sizeBytes", bytes.size()},
              {"sha256", *sha256_hex(bytes)},
              {"createdAt", "2024-02-29T23:59:59.000Z"}};
}

// A list body with the given records; the limits are set high enough not to refuse these tests'
// records.
std::string list_body(const std::vector<Json>& records) {
  return Json{{"contractVersion", "0.1-documents-draft"},
              {"documents", records},
              {"tier", "free"},
              {"limits", {{"perDossier", 20}, {"perOwner", 100}, {"maxBytes", 10485760}, {"totalBytes", 1 << 30}}}}
      .dump();
}

// What one start answered: nothing yet, or its text (nothing: refused).
struct Answer {
  // Shared, so the completion handed to the bridge and every copy of this Answer see the same log.
  std::shared_ptr<std::vector<std::optional<std::string>>> log =
      std::make_shared<std::vector<std::optional<std::string>>>();
  // The completion captures the shared log by value, so it stays valid when the bridge calls it
  // after start() has returned its Answer.
  Bridge::Completion completion() {
    return [log = log](std::optional<std::string> text) { log->push_back(std::move(text)); };
  }
  // Refused means exactly one call, carrying nothing. A second call would make the log longer, so
  // a result delivered twice reads as neither refused nor text.
  bool refused() const { return log->size() == 1 && !log->front(); }
  bool pending() const { return log->empty(); }
  std::optional<std::string> text() const { return log->size() == 1 ? log->front() : std::nullopt; }
};

class FilesBridge : public ::testing::Test {
 public:
  // network_ takes main_ by reference; main_ is declared first, so it exists by then. The bridge
  // is built last, once all the Platform parts exist.
  FilesBridge() : network_(main_) { bridge_ = make(); }
  // Cancels every exchange and drains both queues, then destroys the bridge and drains again, so
  // work queued by the cancels and by the bridge's teardown runs while the queues and the network
  // still exist.
  ~FilesBridge() override {
    for (auto& exchange : network_.exchanges) exchange->cancel();
    drive();
    bridge_.reset();
    drive();
  }

  // The page lambda reads page_ at each call and the I/O lambda hands out the shared io_, so tests
  // can change both after the bridge is built.
  std::unique_ptr<Bridge> make() {
    return std::make_unique<Bridge>(Bridge::Platform{&main_, clock_.clock(), [this] { return page_; },
                                                     network_.factory(), [this] { return io_; }});
  }

  void drive() {
    // Work on one queue can post to the other, so the loop runs until a pass over both runs
    // nothing.
    while (main_.pump() + io_->pump() > 0) {
    }
  }
  // Moves the fake clock and the main queue's timers by the same amount, so deadlines on the queue
  // fire in step with what the bridge reads from the clock.
  void advance(std::uint64_t ms) {
    clock_.advance(ms);
    main_.advance(ms);
    drive();
  }

  // The request object of the page, for session `s`. A session keeps the
  // expiry it was first given (an hour from then) unless given a new one.
  Json object(int n, int s = 1, std::optional<std::uint64_t> expires_in = std::nullopt) {
    // The first request of a session, or one given expires_in, sets that session's expiry. Later
    // requests reuse it, so repeated calls do not push a session's expiry forward.
    if (expires_in || !expiry_.contains(s)) expiry_[s] = clock_.wall() + expires_in.value_or(kHour);
    return Json{{"requestId", id(n)},
                {"sessionId", session_id(s)},
                {"documentId", "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"},
                {"bearer", kBearer},
                {"expiresAt", expiry_[s]},
                {"timeoutMs", 30000},
                {"dossierId", kDossier}};
  }

  // Drains before returning, so a refusal made on any queue is already in the Answer. A request
  // that from() refuses fails the test and leaves the Answer pending.
  Answer start(const Json& request_object, std::int32_t code = kFilesList) {
    Answer answer;
    auto request = FilesBridgeRequest::from(request_object, code);
    EXPECT_TRUE(request.has_value()) << request_object.dump();
    if (request) bridge_->start(std::move(*request), code, answer.completion());
    drive();
    return answer;
  }

  // The service answers the last exchange with `body`.
  void serve(const std::string& body, int status = 200) {
    // Answers with a valid head for the request as sent (200 by default), then the body, then
    // completes the exchange and drains, so the result is delivered before serve returns.
    ScriptedExchange& exchange = network_.last();
    ASSERT_TRUE(exchange.respond(good_head(exchange.request, status)));
    ASSERT_TRUE(exchange.send(body));
    exchange.complete();
    drive();
  }

  // A list for session `s`, answered with no documents: its text.
  std::optional<std::string> listed(int n, int s = 1, std::optional<std::uint64_t> expires_in = std::nullopt) {
    // An answer that came before any service reply is a refusal, so nothing is served and nothing
    // is returned.
    Answer answer = start(object(n, s, expires_in));
    if (!answer.pending()) return std::nullopt;
    serve(list_body({}));
    return answer.text();
  }

  platform::ManualMainQueue main_;
  std::shared_ptr<platform::ManualSerialQueue> io_ = std::make_shared<platform::ManualSerialQueue>();
  FakeFilesClock clock_;
  ScriptedNetwork network_;
  bool page_ = true;
  std::map<int, std::uint64_t> expiry_;  // each session's expiresAt
  std::unique_ptr<Bridge> bridge_;
};

TEST_F(FilesBridge, DeliversEachResultAsCompactSortedJsonOnceReleased) {
  // A list: records with their keys sorted, "/" written as it is.
  Answer list = start(object(1));
  // The description holds a "/" that must come through unescaped.
  serve(list_body({record_json("abc", "text/plain", "copie 1/2")}));
  ASSERT_TRUE(list.text());
  // Record keys are sorted alphabetically, createdAt first and sizeBytes last.
  const std::string record =
      R"({"createdAt":"2024-02-29T23:59:59.000Z","description":"copie 1/2","id":"66666666-7777-4888-9999-aaaaaaaaaaaa",)"
      R"("kind":"preuve","mime":"text/plain","name":"notes.txt","sha256":")" +
      *sha256_hex("abc") + R"(","sizeBytes":3})";
  EXPECT_EQ(*list.text(), R"({"attachments":[)" + record + "]}");
  // The first release redeems the receipt for id 1.
  EXPECT_TRUE(bridge_->release(id(1)));
  EXPECT_FALSE(bridge_->release(id(1))) << "a receipt is redeemed once";

  // A fetch: the bytes in padded Base64.
  const std::string pdf("%PDF-1.7\n\xff\x00 binary", 17);
  Json fetch = object(2);
  fetch["metadata"] = record_json(pdf, "application/pdf");
  Answer fetched = start(fetch, kFilesFetch);
  // The service sends the raw bytes; the result carries them as padded Base64 under "bytes".
  serve(pdf);
  EXPECT_EQ(fetched.text(), R"({"bytes":")" + base64::encode(pdf) + R"("})");
  EXPECT_TRUE(bridge_->release(id(2)));

  // An upload: the stored record and whether it was there already.
  const std::string text = "Bonjour";
  Json upload = object(3);
  // The declaration has 4 keys; its sizeBytes and sha256 must describe the decoded bytes, and the
  // name may differ in case from the stored record's.
  upload["upload"] = {{"name", "Notes.TXT"}, {"mime", "text/plain"}, {"sizeBytes", 7}, {"sha256", *sha256_hex(text)}};
  upload["bytes"] = base64::encode(text);
  Answer uploaded = start(upload, kFilesUpload);
  // What goes over the network is the decoded bytes, not the Base64 text.
  EXPECT_EQ(network_.last().request.body, text);
  serve(Json{{"contractVersion", "0.1-documents-draft"}, {"document", record_json(text)}, {"duplicate", true}}.dump());
  ASSERT_TRUE(uploaded.text());
  // Only the ends are checked; the sorted layout of a record is checked by the list above.
  EXPECT_TRUE(uploaded.text()->starts_with(R"({"document":{"createdAt":)"));
  EXPECT_TRUE(uploaded.text()->ends_with(R"(},"duplicate":true})"));
  EXPECT_TRUE(bridge_->release(id(3)));
}

TEST_F(FilesBridge, AdmitsOneRequestAtATimeAndEachIdOnce) {
  Answer first = start(object(1));
  ASSERT_TRUE(first.pending());
  // While id 1 is in flight, a second request is refused at once without reaching the network.
  EXPECT_TRUE(start(object(2)).refused()) << "one request at a time";
  serve(list_body({}));
  ASSERT_TRUE(first.text());
  EXPECT_TRUE(listed(2)) << "the refused id was not burnt";

  // Released or not, an id is refused until 30 s after its expiry.
  EXPECT_TRUE(bridge_->release(id(1)));
  EXPECT_TRUE(start(object(1)).refused());
  // Session 3 expires 60000 ms from now, so id 4 stays burnt until 90000 ms from now. At 89999 ms
  // it is still refused; one ms later it is accepted under a fresh session 2.
  Answer soon = start(object(4, 3, 60000));
  serve(list_body({}));
  ASSERT_TRUE(soon.text());
  advance(60000 + 29999);
  EXPECT_TRUE(start(object(4, 2)).refused());
  advance(1);
  EXPECT_TRUE(listed(4, 2)) << "forgotten once its time has passed";

  // A failed request burns its id too.
  Answer failed = start(object(5));
  // The exchange fails, and the request ends with nothing.
  network_.last().complete(false);
  drive();
  EXPECT_TRUE(failed.refused());
  EXPECT_TRUE(start(object(5)).refused());
}

TEST_F(FilesBridge, BoundsTheSessionExpiry) {
  // An expiry equal to the current time counts as already expired, so it must lie strictly ahead.
  EXPECT_TRUE(start(object(1, 1, 0)).refused()) << "already expired";
  EXPECT_TRUE(start(object(2, 2, kHour + 1)).refused()) << "more than an hour ahead";
  EXPECT_TRUE(listed(3, 3)) << "exactly an hour ahead";
  // Id 1 was refused under session 1 above, yet it is usable now: only an admitted request burns
  // its id.
  EXPECT_TRUE(listed(1, 4)) << "refused ids were not burnt";
}

TEST_F(FilesBridge, CancelBurnsAnUnknownIdAndFailsARunningOne) {
  // An id never seen is burnt for maximumLifetime from the cancel: one ms short it is refused, and
  // at the full time it is free.
  bridge_->cancel(id(1));
  advance(Bridge::maximumLifetime - 1);
  EXPECT_TRUE(start(object(1)).refused());
  advance(1);
  EXPECT_TRUE(listed(1));

  // Cancelling a burnt id does not extend its time.
  Answer running = start(object(2, 2, 60000));
  // The cancel reaches the running request: its exchange is stopped and it ends with nothing.
  bridge_->cancel(id(2));
  drive();
  EXPECT_TRUE(running.refused()) << "the running request ends with nothing";
  EXPECT_TRUE(network_.last().stopped());
  // 90000 is the 60000 ms expiry plus 30000, the earliest moment id 2 is free again.
  advance(90000);
  EXPECT_TRUE(listed(2, 3)) << "kept 30 s after its expiry, not for the cancel's hour";
  // A cancel between delivery and release drops the receipt.
  ASSERT_TRUE(listed(3, 3));
  // Cancelling after delivery removes the receipt, so release then finds nothing.
  bridge_->cancel(id(3));
  EXPECT_FALSE(bridge_->release(id(3)));
}

TEST_F(FilesBridge, KeepsAtMostFourSessionsAndEndsOneThatChanges) {
  for (int s = 1; s <= 4; ++s) ASSERT_TRUE(listed(s, s));
  // A fifth session is refused; id 5 is not burnt, since it is admitted later.
  EXPECT_TRUE(start(object(5, 5)).refused()) << "a fifth session";
  EXPECT_TRUE(listed(6, 4)) << "one of the four";
  // One engine per live session.
  EXPECT_EQ(bridge_->engines(), 4u);

  // Another bearer under a live session id: refused, the session ends.
  Json changed = object(7, 2);
  // A different bearer under session 2 ends that session and retires its id, freeing a place for
  // session 5.
  changed["bearer"] = "zvk_at_" + std::string(43, 'Y');
  EXPECT_TRUE(start(changed).refused());
  EXPECT_EQ(bridge_->engines(), 3u);
  EXPECT_TRUE(start(object(8, 2)).refused()) << "the session id is retired";
  EXPECT_TRUE(listed(5, 5)) << "its place is free";
  EXPECT_TRUE(start(object(7, 5)).refused()) << "the changed request's id stays burnt";
}

TEST_F(FilesBridge, RetiresAClosedSessionForItsRemainingLife) {
  struct Case {
    const char* what;
    int session;
    std::optional<std::uint64_t> expires_in;  // nothing: never used
    std::uint64_t wait;                       // before the close
    std::uint64_t retired_for;
  };
  // The retirement after closeSession: a never-used session, for maximumLifetime; a live one,
  // until its expiry plus 30000 (600000 + 30000); an expired one, for a flat 30000 from the close,
  // even though its expiry of +1000 fell 1000 ms before it.
  const Case cases[] = {
      {"never used", 1, std::nullopt, 0, Bridge::maximumLifetime},
      {"live", 2, 600000, 0, 600000 + 30000},
      {"expired", 3, 1000, 2000, 30000},
  };
  // Counts up so that each request uses an id not yet burnt.
  int n = 0;
  for (const auto& c : cases) {
    if (c.expires_in) {
      ASSERT_TRUE(listed(++n, c.session, c.expires_in)) << c.what;
    }
    advance(c.wait);
    bridge_->closeSession(session_id(c.session));
    advance(c.retired_for - 1);
    // One ms before the retirement ends, a request with a fresh hour of expiry is refused.
    EXPECT_TRUE(start(object(++n, c.session, kHour)).refused()) << c.what;
    advance(1);
    EXPECT_TRUE(listed(++n, c.session)) << c.what << ": usable again once its time has passed";
    bridge_->closeSession(session_id(c.session));
  }
}

TEST_F(FilesBridge, ClosingASessionMidRequestEndsItAndDropsItsReceipts) {
  ASSERT_TRUE(listed(1));
  Answer running = start(object(2));
  // Closing the session ends its running request with nothing and drops the receipt already
  // delivered for id 1.
  bridge_->closeSession(session_id(1));
  drive();
  EXPECT_TRUE(running.refused());
  EXPECT_FALSE(bridge_->release(id(1)));
  // Another session is admitted right after, so the close also freed the one-at-a-time slot.
  EXPECT_TRUE(listed(3, 2)) << "the next request of another session";
}

TEST_F(FilesBridge, NeverDeliversTheBearer) {
  Answer answer = start(object(1));
  // The token, in other letter case, inside a record the service lists.
  std::string shouted = kBearer;
  // Upper-cases every letter of the bearer, so only a match that ignores case finds it.
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  serve(list_body({record_json("abc", "text/plain", shouted.c_str())}));
  // The result text contains the bearer, ignoring case, so it is withheld: the request ends with
  // nothing.
  EXPECT_TRUE(answer.refused());
  EXPECT_FALSE(bridge_->release(id(1))) << "no receipt was kept";
}

TEST_F(FilesBridge, ReleaseNeedsThePageAndTheOperationsWindow) {
  ASSERT_TRUE(listed(1));
  // Release is refused while no page is there.
  page_ = false;
  EXPECT_FALSE(bridge_->release(id(1)));
  page_ = true;
  ASSERT_TRUE(listed(2));
  // 30000 ms is the request's timeoutMs; from then on its receipt can no longer be redeemed.
  advance(30000);
  EXPECT_FALSE(bridge_->release(id(2))) << "after the operation's timeout";
  page_ = false;
  EXPECT_TRUE(start(object(3)).refused()) << "no page, no request";
}

TEST_F(FilesBridge, ClosesForGoodOnCloseAndOnAClockGoingBack) {
  Answer running = start(object(1));
  // A second close does nothing more.
  bridge_->close();
  bridge_->close();
  drive();
  EXPECT_TRUE(running.refused()) << "the request in flight ends";
  EXPECT_TRUE(start(object(2)).refused());
  EXPECT_FALSE(bridge_->release(id(1)));
  // After close, closeSession and cancel do nothing.
  bridge_->closeSession(session_id(1));
  bridge_->cancel(id(3));

  // A fresh bridge on the same clock and queues, to test a monotonic clock going back.
  auto other = make();
  bridge_.swap(other);
  ASSERT_TRUE(listed(4));
  // The monotonic clock goes back 1 ms; the next start sees it and closes the bridge.
  clock_.set_mono(clock_.mono() - 1);
  EXPECT_TRUE(start(object(5)).refused());
  EXPECT_TRUE(bridge_->closed());
  clock_.advance(10);
  EXPECT_TRUE(start(object(6)).refused()) << "closed for good";
  // The closed first bridge is put back; `other` holds the second one and is destroyed when the
  // test ends.
  bridge_.swap(other);
}

TEST_F(FilesBridge, AFullTableOfIdsQuarantinesOnCancel) {
  // Ids burnt by cancels, each for the longest lifetime.
  for (int n = 0; n < 65536; ++n) bridge_->cancel(id(100000 + n));
  EXPECT_TRUE(start(object(1)).refused()) << "the table is full";
  advance(1000);
  // The cancel at 1000 ms finds the table full, so the bridge enters a quarantine lasting
  // maximumLifetime from this moment.
  bridge_->cancel(id(2));  // one more unknown id: quarantine
  // At maximumLifetime from the start, the first cancels have lapsed, but the quarantine still
  // refuses. It ends at 1000 + maximumLifetime, after 999 more ms and then 1.
  advance(Bridge::maximumLifetime - 1000);
  EXPECT_TRUE(start(object(1, 1, kHour)).refused()) << "the burnt ids are gone, the quarantine is not";
  advance(999);
  EXPECT_TRUE(start(object(1, 1, kHour)).refused());
  advance(1);
  EXPECT_TRUE(listed(1, 1, kHour));
}

TEST_F(FilesBridge, RefusesRequestsOutsideTheirRules) {
  // A valid list request; each case changes one key of it.
  Json base = object(1);
  auto with = [&](const char* key, Json value) {
    Json changed = base;
    changed[key] = std::move(value);
    return changed;
  };
  auto without = [&](const char* key) {
    Json changed = base;
    changed.erase(key);
    return changed;
  };
  Json pdf_record = record_json("%PDF-1.4", "application/pdf");
  Json ninth = pdf_record;
  ninth["x"] = 1;
  struct Case {
    const char* what;
    Json object;
    std::int32_t code;
  };
  // Integers must be whole: 1.5, true and "100" are refused for timeoutMs. Code 1 is not an
  // operation, and a bearer with the zvk_rt_ prefix is refused.
  const Case refused[] = {
      {"a list with a record", with("metadata", pdf_record), kFilesList},
      {"a list without its dossier", without("dossierId"), kFilesList},
      {"an extra key", with("handle", ""), kFilesList},
      {"a fetch without its record", base, kFilesFetch},
      {"code 1", base, 1},
      {"timeout 30001", with("timeoutMs", 30001), kFilesList},
      {"timeout 0", with("timeoutMs", 0), kFilesList},
      {"timeout 1.5", with("timeoutMs", 1.5), kFilesList},
      {"timeout true", with("timeoutMs", true), kFilesList},
      {"timeout as a text", with("timeoutMs", "100"), kFilesList},
      {"expiry 2^53", with("expiresAt", 9007199254740992ULL), kFilesList},
      {"a refresh token", with("bearer", "zvk_rt_" + std::string(43, 'Z')), kFilesList},
      {"an upper-case session id", with("sessionId", "5E550000-0000-4000-A000-000000000001"), kFilesList},
      {"a record with a ninth key", with("metadata", ninth), kFilesFetch},
      {"a record as a text", with("metadata", "x"), kFilesFetch},
  };
  for (const auto& c : refused) EXPECT_FALSE(FilesBridgeRequest::from(c.object, c.code)) << c.what;
  EXPECT_TRUE(FilesBridgeRequest::from(with("timeoutMs", 30000), kFilesList));
  // A whole number written as 12.0 is accepted.
  EXPECT_TRUE(FilesBridgeRequest::from(with("timeoutMs", 12.0), kFilesList)) << "integral, as a number";
  EXPECT_TRUE(FilesBridgeRequest::from(with("metadata", pdf_record), kFilesFetch));

  // An upload is decoded and checked against what it declares.
  Json upload = base;
  upload["upload"] = {{"name", "a.txt"}, {"mime", "text/plain"}, {"sizeBytes", 2}, {"sha256", *sha256_hex("hi")}};
  upload["bytes"] = base64::encode("hi");
  // The Base64 text is decoded, and its SHA-256 and length are checked against the declaration.
  const auto built = FilesBridgeRequest::from(upload, kFilesUpload);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->upload->data, "hi");
  // The session built for an upload holds only the read scope.
  EXPECT_EQ(built->session.scopes, std::set<std::string>{"app:dossiers:files:read"});
  upload["bytes"] = base64::encode("ho");
  // "ho" has another digest than the one declared, so the request is refused.
  EXPECT_FALSE(FilesBridgeRequest::from(upload, kFilesUpload)) << "another digest";
  upload["bytes"] = 12;
  EXPECT_FALSE(FilesBridgeRequest::from(upload, kFilesUpload)) << "bytes that are not a text";
}

TEST(FilesResultText, BelongsToItsOperationAndStaysWithinItsLimit) {
  // The output kind must match the operation code, or no text is made.
  EXPECT_FALSE(files_result_text(MemoryOutput{"x"}, kFilesList));
  EXPECT_FALSE(files_result_text(ListOutput{}, kFilesFetch));
  EXPECT_EQ(files_result_text(ListOutput{}, kFilesList), R"({"attachments":[]})");
  // The largest fetch, 10485760 bytes, becomes 13981016 Base64 characters plus the 12 characters
  // of {"bytes":""}.
  const std::string largest(10485760, '\x7f');
  const auto text = files_result_text(MemoryOutput{largest}, kFilesFetch);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 13981016u + 12u);
  EXPECT_LE(text->size(), kMaxFetchResultBytes);

  // Case is ignored on both sides, and a needle longer than the text is not found.
  EXPECT_TRUE(contains_ignoring_case("..ZVK_AT_Ab..", "zvk_at_aB"));
  EXPECT_FALSE(contains_ignoring_case("zvk_at_a", "zvk_at_ab"));
}

}  // namespace
}  // namespace zorvik::dossier_files
