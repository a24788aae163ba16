// The files engine with a scripted network, a clock the test sets and both
// queues pumped by hand: admission, the timer, the exchange checks, receipts,
// cancel and dispose, and in every case exactly one completion.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "common/sha256.hpp"
#include "dossier_files/files_core.hpp"
#include "platform/main_queue.hpp"
#include "platform/serial_queue.hpp"
#include "tests/unit/dossier_files_fakes.hpp"

namespace zorvik::dossier_files {
namespace {

using json::Json;
using testing::FakeFilesClock;
using testing::ScriptedExchange;
using testing::ScriptedNetwork;
using Result = ZorvikDossierFilesCore::Result;

constexpr const char* kDossier = "11111111-2222-4333-8444-555555555555";
const std::string kBearer = "zvk_at_" + std::string(43, 'Z');

// A fresh request id for each call: "00000000-0000-4000-8000-<n>".
std::string id(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

Metadata record_of(const std::string& bytes, const char* mime = "text/plain") {
  Metadata m;
  m.id = "66666666-7777-4888-9999-aaaaaaaaaaaa";
  m.name = "notes.txt";
  m.kind = "autre";
  m.mime = mime;
  m.size_bytes = static_cast<std::int64_t>(bytes.size());
  m.sha256 = *sha256_hex(bytes);
  m.created_at = "2024-01-02T03:04:05.006Z";
  return m;
}

std::string list_body(int documents = 1) {
  Json items = Json::array();
  for (int i = 0; i < documents; ++i) {
    Metadata m = record_of("doc" + std::to_string(i));
    m.id = id(900 + i);
    items.push_back(m.json());
  }
  return Json{{"contractVersion", "0.1-documents-draft"},
              {"documents", items},
              {"tier", "paid"},
              {"limits", {{"perDossier", 20}, {"perOwner", 100}, {"maxBytes", 10485760}, {"totalBytes", 1 << 30}}}}
      .dump();
}

using testing::good_head;

// Every completion of one call, as it arrives. The log outlives the test's
// own variable: an operation a test leaves running ends at tear-down.
struct Calls {
  std::shared_ptr<std::vector<Result>> log = std::make_shared<std::vector<Result>>();
  std::vector<Result>& results = *log;
  ZorvikDossierFilesCore::Completion completion() {
    return [log = log](Result r) { log->push_back(std::move(r)); };
  }
  bool one_failure() const { return results.size() == 1 && !results[0].has_value(); }
  bool one_success() const { return results.size() == 1 && results[0].has_value(); }
};

class FilesCore : public ::testing::Test {
 public:
  FilesCore() : network_(main_) {
    session_ = ZorvikDossierFiles::Session{"0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f",
                                           "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f", kBearer,
                                           FakeFilesClock::kStartWall + 3600000,
                                           {std::string(ZorvikDossierFiles::scope)}};
    core_ = make();
  }
  // An engine lives until its exchanges end: end any a test left running.
  ~FilesCore() override {
    for (auto& exchange : network_.exchanges) {
      exchange->defer_end = false;
      exchange->cancel();
    }
    drive();
  }

  std::shared_ptr<ZorvikDossierFilesCore> make(bool enabled = true, std::shared_ptr<platform::SerialQueue> io = {}) {
    return ZorvikDossierFilesCore::make(
        main_, {.enabled = enabled,
                .authority = [this] { return session_; },
                .documentActive = [this] { return active_; },
                .clock = clock_.clock(),
                .network = network_.factory(),
                .ioQueue = io ? std::move(io) : io_});
  }

  // Runs both queues until neither has anything left.
  void drive() {
    while (main_.pump() + io_->pump() > 0) {
    }
  }
  // Time passes for the clock and the main queue's timers alike.
  void advance(std::uint64_t ms) {
    clock_.advance(ms);
    main_.advance(ms);
    drive();
  }

  // Admits a list and runs it up to the started exchange.
  ScriptedExchange& start_list(Calls& calls, int n, std::uint64_t timeout = 30000) {
    core_->list(id(n), kDossier, timeout, calls.completion());
    drive();
    EXPECT_TRUE(calls.results.empty());
    return network_.last();
  }
  void answer(ScriptedExchange& exchange, const std::string& body, int status = 200) {
    ASSERT_TRUE(exchange.respond(good_head(exchange.request, status)));
    ASSERT_TRUE(exchange.send(body));
    exchange.complete();
    drive();
  }

  platform::ManualMainQueue main_;
  std::shared_ptr<platform::ManualSerialQueue> io_ = std::make_shared<platform::ManualSerialQueue>();
  FakeFilesClock clock_;
  ScriptedNetwork network_;
  std::optional<ZorvikDossierFiles::Session> session_;
  bool active_ = true;
  std::shared_ptr<ZorvikDossierFilesCore> core_;
};

// ---- The three operations ----

TEST_F(FilesCore, ListDeliversOnceAndItsReceiptIsAdmittedOnce) {
  Calls calls;
  auto& exchange = start_list(calls, 1);
  EXPECT_EQ(exchange.request.method, "GET");
  EXPECT_EQ(exchange.request.url, std::string("https://api.zorvik.example/v1/app/dossiers/") + kDossier + "/documents");
  EXPECT_EQ(exchange.request.timeout_ms, 30000u);
  ASSERT_TRUE(exchange.respond(good_head(exchange.request)));
  const std::string body = list_body(3);
  // Chunks as they come; the body is judged once whole.
  ASSERT_TRUE(exchange.send(body.substr(0, 10)));
  ASSERT_TRUE(exchange.send(body.substr(10)));
  exchange.complete();
  EXPECT_TRUE(calls.results.empty());  // the finish worker runs on the io queue first
  drive();
  ASSERT_TRUE(calls.one_success());
  EXPECT_EQ(std::get<ListOutput>(*calls.results[0]).records.size(), 3u);
  EXPECT_EQ(core_->running(), 0u);
  EXPECT_TRUE(core_->receiptAdmitted(id(1)));
  EXPECT_FALSE(core_->receiptAdmitted(id(1)));
  EXPECT_EQ(exchange.cancels, 0);
}

TEST_F(FilesCore, FetchAndUploadDeliverTheirOutputs) {
  const std::string pdf = "%PDF-1.7\n" + std::string(5000, 'x');
  Calls fetched;
  core_->fetch(id(1), kDossier, record_of(pdf, "application/pdf"), 30000, fetched.completion());
  drive();
  auto& get = network_.last();
  EXPECT_EQ(get.request.headers.get("Accept"), "application/pdf");
  auto head = good_head(get.request);
  head.headers.set("Content-Length", std::to_string(pdf.size()));
  ASSERT_TRUE(get.respond(head));
  for (std::size_t at = 0; at < pdf.size(); at += 1000) ASSERT_TRUE(get.send(pdf.substr(at, 1000)));
  get.complete();
  drive();
  ASSERT_TRUE(fetched.one_success());
  EXPECT_EQ(std::get<MemoryOutput>(*fetched.results[0]).bytes, pdf);

  const std::string text = "Compte rendu";
  auto upload = ZorvikDossierFiles::Upload::from(
      Json{{"name", "compte rendu.txt"}, {"mime", "text/plain"}, {"sizeBytes", text.size()}, {"sha256", *sha256_hex(text)}},
      base64::encode(text));
  ASSERT_TRUE(upload);
  Calls uploaded;
  core_->upload(id(2), kDossier, *upload, 30000, uploaded.completion());
  drive();
  auto& put = network_.last();
  EXPECT_EQ(put.request.method, "PUT");
  EXPECT_EQ(put.request.body, text);
  EXPECT_EQ(put.request.headers.get("X-Document-Name"), "compte%20rendu.txt");
  Metadata stored = record_of(text);
  stored.name = "compte rendu.txt";
  answer(put, Json{{"contractVersion", "0.1-documents-draft"}, {"document", stored.json()}, {"duplicate", false}}.dump(),
         201);
  ASSERT_TRUE(uploaded.one_success());
  EXPECT_EQ(std::get<UploadedOutput>(*uploaded.results[0]), (UploadedOutput{stored, false}));
}

// ---- Admission ----

TEST_F(FilesCore, RefusalsBeforeTheIdIsBurntLeaveItUsable) {
  struct Case {
    const char* what;
    std::string request;
    const char* dossier;
    std::uint64_t timeout;
  };
  const Case cases[] = {
      {"timeout 0", id(1), kDossier, 0},
      {"timeout 30001", id(2), kDossier, 30001},
      {"request id in upper case", "0000000A-0000-4000-8000-000000000003", kDossier, 1000},
      {"dossier id not a UUID", id(4), "dossier", 1000},
  };
  for (const auto& c : cases) {
    Calls calls;
    core_->list(c.request, c.dossier, c.timeout, calls.completion());
    EXPECT_TRUE(calls.one_failure()) << c.what;  // at once, before any queue runs
  }
  EXPECT_TRUE(network_.exchanges.empty());
  // The same ids with usable values are admitted: nothing was burnt.
  for (int n : {1, 2}) {
    Calls calls;
    start_list(calls, n, n == 1 ? 1 : 30000);
    EXPECT_TRUE(calls.results.empty());
  }
  drive();
}

TEST_F(FilesCore, RefusalsAfterTheIdIsBurnt) {
  struct Case {
    const char* what;
    std::function<void(FilesCore&)> spoil;
  };
  const std::vector<Case> cases = {
      {"no session", [](FilesCore& t) { t.session_.reset(); }},
      {"page not active", [](FilesCore& t) { t.active_ = false; }},
      {"refresh-token prefix", [](FilesCore& t) { t.session_->bearer = "zvk_rt_" + std::string(43, 'Z'); }},
      {"42 characters after the prefix", [](FilesCore& t) { t.session_->bearer.pop_back(); }},
      {"a character outside the token alphabet", [](FilesCore& t) { t.session_->bearer.back() = '+'; }},
      {"scope missing", [](FilesCore& t) { t.session_->scopes = {"app:dossiers:read"}; }},
      {"session id not a UUID", [](FilesCore& t) { t.session_->identity = "session"; }},
      {"session ended", [](FilesCore& t) { t.session_->expires_at = t.clock_.wall(); }},
      {"session end at 2^53", [](FilesCore& t) { t.session_->expires_at = 9007199254740992ULL; }},
      {"unreadable wall clock", [](FilesCore& t) { t.clock_.set_wall_unreadable(true); }},
  };
  int n = 100;
  for (const auto& c : cases) {
    core_ = make();
    const auto saved = session_;
    c.spoil(*this);
    Calls refused;
    core_->list(id(n), kDossier, 1000, refused.completion());
    EXPECT_TRUE(refused.one_failure()) << c.what;
    // Put right again, the same id stays refused; a new one is admitted
    // unless the clock fault has closed the engine.
    session_ = saved;
    active_ = true;
    clock_.set_wall_unreadable(false);
    Calls again;
    core_->list(id(n), kDossier, 1000, again.completion());
    EXPECT_TRUE(again.one_failure()) << c.what;
    Calls fresh;
    core_->list(id(n + 1), kDossier, 1000, fresh.completion());
    EXPECT_EQ(fresh.results.empty(), !core_->closed()) << c.what;
    drive();
    n += 2;
  }
  EXPECT_TRUE(core_->closed());  // the last case was a clock fault
}

TEST_F(FilesCore, AnIdIsNeverAdmittedTwice) {
  Calls delivered;
  answer(start_list(delivered, 1), list_body());
  ASSERT_TRUE(delivered.one_success());
  Calls failed;
  auto& second = start_list(failed, 2);
  second.complete(false);
  drive();
  ASSERT_TRUE(failed.one_failure());
  for (int n : {1, 2}) {
    Calls again;
    core_->list(id(n), kDossier, 1000, again.completion());
    EXPECT_TRUE(again.one_failure());
  }
}

TEST_F(FilesCore, FourOperationsNotYetRetiredHoldEveryFurtherOne) {
  std::vector<Calls> calls(4);
  for (int n = 0; n < 4; ++n) start_list(calls[n], n);
  // The first fails, but its exchange has not reported its end: it still counts.
  core_->cancel(id(0));
  Calls fifth;
  core_->list(id(10), kDossier, 1000, fifth.completion());
  EXPECT_TRUE(fifth.one_failure());
  // Its end arrives (the cancelled exchange reports it), the slot frees, and
  // the refused id was never burnt.
  drive();
  EXPECT_TRUE(calls[0].one_failure());
  Calls retry;
  start_list(retry, 10);
  EXPECT_TRUE(retry.results.empty());
}

TEST_F(FilesCore, AFullTableOfIdsRefusesEveryNewOne) {
  // Ids burnt by refused admissions fill the table without any exchange.
  session_.reset();
  for (int n = 0; n < 65536; ++n) core_->list(id(n), kDossier, 1000, nullptr);
  session_ = ZorvikDossierFiles::Session{"0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f", "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f",
                                         kBearer, FakeFilesClock::kStartWall + 3600000,
                                         {std::string(ZorvikDossierFiles::scope)}};
  Calls calls;
  core_->list(id(70000), kDossier, 1000, calls.completion());
  EXPECT_TRUE(calls.one_failure());
  EXPECT_TRUE(network_.exchanges.empty());
}

// ---- Time ----

TEST_F(FilesCore, TheTimeoutNeverOutlivesTheSession) {
  session_->expires_at = clock_.wall() + 5000;
  Calls calls;
  auto& exchange = start_list(calls, 1, 30000);
  EXPECT_EQ(exchange.request.timeout_ms, 5000u);
  advance(4999);
  EXPECT_EQ(exchange.cancels, 0);
  EXPECT_TRUE(calls.results.empty());
  advance(1);
  EXPECT_EQ(exchange.cancels, 1);
  // The failure is reported once the exchange has ended and the clean-up
  // round trip through the io queue has returned.
  EXPECT_TRUE(exchange.ended());
  EXPECT_TRUE(calls.one_failure());
  EXPECT_EQ(core_->running(), 0u);
}

TEST_F(FilesCore, ATimeoutDuringTheExchangeWaitsForItsEnd) {
  Calls calls;
  auto& exchange = start_list(calls, 1, 1000);
  ASSERT_TRUE(exchange.respond(good_head(exchange.request)));
  exchange.defer_end = true;
  advance(1000);  // the timer fires; the clean-up round trip returns
  EXPECT_EQ(exchange.cancels, 1);
  EXPECT_TRUE(calls.results.empty());
  EXPECT_EQ(core_->running(), 1u);  // still counted until the exchange ends
  exchange.complete(false);
  drive();
  EXPECT_TRUE(calls.one_failure());
  EXPECT_EQ(core_->running(), 0u);
}

TEST_F(FilesCore, ATimeoutDuringTheFinishWorkerWins) {
  {
    Calls calls;
    auto& exchange = start_list(calls, 1, 1000);
    ASSERT_TRUE(exchange.respond(good_head(exchange.request)));
    ASSERT_TRUE(exchange.send(list_body()));
    exchange.complete();
    EXPECT_EQ(io_->pending(), 1u);  // the finish worker, not yet run
    clock_.advance(1000);           // the timer: the operation fails, its gate closes
    main_.advance(1000);
    main_.pump();
    EXPECT_EQ(io_->pending(), 2u);  // the worker, then the clean-up round trip
    drive();
    EXPECT_TRUE(calls.one_failure());
    EXPECT_FALSE(core_->receiptAdmitted(id(1)));
  }
  {
    // The clock passes the deadline while the worker runs its checks: its
    // second look at the gate fails, and so does the delivery.
    Calls calls;
    auto& exchange = start_list(calls, 2, 1000);
    ASSERT_TRUE(exchange.respond(good_head(exchange.request)));
    ASSERT_TRUE(exchange.send(list_body()));
    exchange.complete();
    clock_.jump_mono_after(1, 1000);
    drive();
    EXPECT_TRUE(calls.one_failure());
    EXPECT_FALSE(core_->receiptAdmitted(id(2)));
  }
}

TEST_F(FilesCore, TheCivilClockFollowsAWallClockSetForwardButNotBack) {
  session_->expires_at = clock_.wall() + 600000;
  Calls back;
  auto& first = start_list(back, 1);
  clock_.shift_wall(-3600000);  // an hour back: the engine keeps counting from its anchor
  answer(first, list_body());
  EXPECT_TRUE(back.one_success());
  clock_.shift_wall(3600000);
  Calls forward;
  auto& second = start_list(forward, 2);
  clock_.shift_wall(3600000);  // an hour forward: past the session's end
  EXPECT_FALSE(second.respond(good_head(second.request)));
  drive();
  EXPECT_TRUE(forward.one_failure());
  EXPECT_FALSE(core_->closed());
}

TEST_F(FilesCore, MonotonicReadingsNearTheTopOrGoingBackCloseTheEngine) {
  clock_.set_mono(18446744073709521615ULL - 40000);  // 2^64-1-30000 is the last good reading
  Calls first;
  start_list(first, 1);
  clock_.set_mono(18446744073709521615ULL);
  Calls second;
  start_list(second, 2);  // admitted at exactly the last good reading
  EXPECT_TRUE(second.results.empty());
  EXPECT_FALSE(core_->closed());
  clock_.set_mono(18446744073709521616ULL);
  Calls third;
  core_->list(id(3), kDossier, 1000, third.completion());
  EXPECT_TRUE(third.one_failure());
  EXPECT_TRUE(core_->closed());
  drive();
  EXPECT_TRUE(first.one_failure());  // the fault failed everything in flight
  EXPECT_TRUE(second.one_failure());

  core_ = make();
  clock_.set_mono(1000000);
  Calls running;
  auto& exchange = start_list(running, 4);
  clock_.set_mono(999999);  // one millisecond back
  EXPECT_FALSE(exchange.respond(good_head(exchange.request)));
  drive();
  EXPECT_TRUE(core_->closed());
  EXPECT_TRUE(running.one_failure());
}

// ---- Session and page at every step ----

TEST_F(FilesCore, SessionAndPageAreCheckedAtEveryStep) {
  Calls changed;
  auto& first = start_list(changed, 1);
  session_->bearer = "zvk_at_" + std::string(43, 'Y');  // renewed: not the session it was admitted with
  EXPECT_FALSE(first.respond(good_head(first.request)));
  drive();
  EXPECT_TRUE(changed.one_failure());
  session_->bearer = kBearer;

  Calls inactive;
  auto& second = start_list(inactive, 2);
  ASSERT_TRUE(second.respond(good_head(second.request)));
  active_ = false;
  EXPECT_FALSE(second.send(list_body()));
  drive();
  EXPECT_TRUE(inactive.one_failure());
  active_ = true;

  // A receipt is not admitted while the page is not active.
  Calls delivered;
  answer(start_list(delivered, 3), list_body());
  ASSERT_TRUE(delivered.one_success());
  active_ = false;
  EXPECT_FALSE(core_->receiptAdmitted(id(3)));
  active_ = true;
  EXPECT_FALSE(core_->receiptAdmitted(id(3)));  // consumed by the refused call
}

TEST_F(FilesCore, AReceiptIsAdmittedOnlyWithinItsTimeoutWindow) {
  Calls calls;
  answer(start_list(calls, 1, 2000), list_body());
  ASSERT_TRUE(calls.one_success());
  advance(2000);
  EXPECT_FALSE(core_->receiptAdmitted(id(1)));
  Calls cancelled;
  answer(start_list(cancelled, 2), list_body());
  core_->cancel(id(2));
  EXPECT_FALSE(core_->receiptAdmitted(id(2)));
}

// ---- Exchange checks ----

TEST_F(FilesCore, RefusedHeadsAndBodiesFailOnce) {
  const std::string text = "bonjour";
  struct Case {
    const char* what;
    bool fetch;
    std::function<void(ScriptedExchange&)> run;
  };
  const std::vector<Case> cases = {
      {"no nosniff", false, [](ScriptedExchange& e) {
         auto head = good_head(e.request);
         head.headers = {};
         head.headers.add("Cache-Control", "no-store");
         head.headers.add("Referrer-Policy", "no-referrer");
         head.headers.add("Content-Type", "application/json");
         EXPECT_FALSE(e.respond(head));
       }},
      {"Content-Length other than the record's size", true, [&](ScriptedExchange& e) {
         auto head = good_head(e.request);
         head.headers.set("Content-Length", std::to_string(text.size() - 1));
         EXPECT_FALSE(e.respond(head));
       }},
      {"body shorter than its Content-Length", false, [](ScriptedExchange& e) {
         auto head = good_head(e.request);
         const std::string body = list_body();
         head.headers.set("Content-Length", std::to_string(body.size() + 1));
         ASSERT_TRUE(e.respond(head));
         ASSERT_TRUE(e.send(body));
         e.complete();
       }},
      {"digest mismatch", true, [&](ScriptedExchange& e) {
         ASSERT_TRUE(e.respond(good_head(e.request)));
         ASSERT_TRUE(e.send("bonjouR"));
         e.complete();
       }},
      {"a list body over 65536 bytes", false, [](ScriptedExchange& e) {
         ASSERT_TRUE(e.respond(good_head(e.request)));
         ASSERT_TRUE(e.send(std::string(65536, ' ')));
         EXPECT_FALSE(e.send(" "));
       }},
      {"a body that is not a list", false, [](ScriptedExchange& e) {
         ASSERT_TRUE(e.respond(good_head(e.request)));
         ASSERT_TRUE(e.send("{}"));
         e.complete();
       }},
      {"a transport error", false, [](ScriptedExchange& e) {
         ASSERT_TRUE(e.respond(good_head(e.request)));
         ASSERT_TRUE(e.send(list_body()));
         e.complete(false);
       }},
      {"an end without a head", false, [](ScriptedExchange& e) { e.complete(); }},
      {"a chunk before the head", false, [](ScriptedExchange& e) { EXPECT_FALSE(e.send("x")); }},
  };
  int n = 1;
  for (const auto& c : cases) {
    Calls calls;
    if (c.fetch) {
      core_->fetch(id(n), kDossier, record_of(text), 30000, calls.completion());
    } else {
      core_->list(id(n), kDossier, 30000, calls.completion());
    }
    drive();
    auto& exchange = network_.last();
    c.run(exchange);
    drive();
    EXPECT_TRUE(calls.one_failure()) << c.what;
    EXPECT_EQ(exchange.end_calls, 1) << c.what;
    EXPECT_FALSE(core_->receiptAdmitted(id(n))) << c.what;
    EXPECT_EQ(core_->running(), 0u) << c.what;
    ++n;
  }
}

TEST_F(FilesCore, WithoutANetworkEveryExchangeEndsAsRefused) {
  auto core = ZorvikDossierFilesCore::make(
      main_, {.authority = [this] { return session_; }, .documentActive = [] { return true; },
              .clock = clock_.clock(), .ioQueue = io_});
  Calls calls;
  core->list(id(1), kDossier, 1000, calls.completion());
  drive();
  EXPECT_TRUE(calls.one_failure());
  EXPECT_EQ(core->running(), 0u);
}

// ---- Cancel and dispose ----

TEST_F(FilesCore, CancelBetweenHeadAndBody) {
  Calls calls;
  auto& exchange = start_list(calls, 1);
  ASSERT_TRUE(exchange.respond(good_head(exchange.request)));
  core_->cancel(id(1));
  EXPECT_EQ(exchange.cancels, 1);
  EXPECT_FALSE(exchange.send(list_body()));  // the stopped transport passes nothing more on
  drive();
  EXPECT_TRUE(calls.one_failure());
  Calls again;
  core_->list(id(1), kDossier, 1000, again.completion());
  EXPECT_TRUE(again.one_failure());
}

TEST_F(FilesCore, CancelOfAnIdNeverSeenBurnsItWhileFewerThan256AreBurnt) {
  core_->cancel(id(1));
  core_->cancel("not-an-id");
  Calls calls;
  core_->list(id(1), kDossier, 1000, calls.completion());
  EXPECT_TRUE(calls.one_failure());
  for (int n = 2; n <= 255; ++n) core_->cancel(id(n));  // 255 burnt now
  core_->cancel(id(300));                               // the 256th
  core_->cancel(id(301));                               // not burnt
  Calls burnt;
  core_->list(id(300), kDossier, 1000, burnt.completion());
  EXPECT_TRUE(burnt.one_failure());
  Calls admitted;
  start_list(admitted, 301);
  EXPECT_TRUE(admitted.results.empty());
  drive();
}

// The states an operation can be in when the engine is disposed.
enum class State { preparing, exchanging, head_accepted, finishing, failed_not_retired, delivered };

TEST_F(FilesCore, DisposeInEveryStateGivesOneCompletion) {
  for (State state : {State::preparing, State::exchanging, State::head_accepted, State::finishing,
                      State::failed_not_retired, State::delivered}) {
    core_ = make();
    Calls calls;
    core_->list(id(1), kDossier, 30000, calls.completion());
    if (state != State::preparing) {
      drive();
      auto& exchange = network_.last();
      if (state == State::failed_not_retired) core_->cancel(id(1));
      if (state == State::head_accepted || state == State::finishing || state == State::delivered) {
        ASSERT_TRUE(exchange.respond(good_head(exchange.request)));
      }
      if (state == State::finishing || state == State::delivered) {
        ASSERT_TRUE(exchange.send(list_body()));
        exchange.complete();
      }
      if (state == State::delivered) drive();
    }
    core_->dispose();
    core_->dispose();
    drive();
    ASSERT_EQ(calls.results.size(), 1u) << static_cast<int>(state);
    EXPECT_EQ(calls.results[0].has_value(), state == State::delivered) << static_cast<int>(state);
    EXPECT_FALSE(core_->receiptAdmitted(id(1)));
    EXPECT_EQ(core_->running(), 0u);
    Calls later;
    core_->list(id(2), kDossier, 1000, later.completion());
    EXPECT_TRUE(later.one_failure());
  }
}

TEST_F(FilesCore, DisposeWithTwoOperationsInFlight) {
  Calls first;
  Calls second;
  start_list(first, 1);
  auto& other = start_list(second, 2);
  ASSERT_TRUE(other.respond(good_head(other.request)));
  core_->dispose();
  EXPECT_TRUE(first.results.empty());  // each waits for its exchange's end
  drive();
  EXPECT_TRUE(first.one_failure());
  EXPECT_TRUE(second.one_failure());
}

// ---- Lifetime ----

TEST_F(FilesCore, AnEngineLetGoMidOperationStillReportsIt) {
  // Disposed and let go by the bridge while two exchanges run: both still
  // report their one failure, which is what frees the bridge's request slot.
  std::weak_ptr<ZorvikDossierFilesCore> watch = core_;
  Calls first;
  auto& exchange = start_list(first, 1);
  Calls second;
  start_list(second, 2);
  core_->dispose();
  core_.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_FALSE(exchange.respond(good_head(exchange.request)));
  drive();
  EXPECT_TRUE(first.one_failure());
  EXPECT_TRUE(second.one_failure());
  network_.exchanges.clear();
  EXPECT_TRUE(watch.expired());  // nothing keeps it once its operations have ended

  // Not disposed: the result still arrives after the last outside owner let go.
  core_ = make();
  watch = core_;
  Calls success;
  auto& running = start_list(success, 3);
  core_.reset();
  answer(running, list_body());
  EXPECT_TRUE(success.one_success());
  network_.exchanges.clear();
  EXPECT_TRUE(watch.expired());
}

// Takes its first `accepted` jobs into the fixture's manual queue and
// refuses the rest, as a queue that could make no thread does.
class RationedQueue final : public platform::SerialQueue {
 public:
  RationedQueue(std::shared_ptr<platform::ManualSerialQueue> inner, int accepted)
      : inner_(std::move(inner)), accepted_(accepted) {}
  bool post(std::function<void()> job) override {
    if (accepted_ == 0) return false;
    --accepted_;
    return inner_->post(std::move(job));
  }

 private:
  std::shared_ptr<platform::ManualSerialQueue> inner_;
  int accepted_;
};

// Whichever io step is refused (the preparation, the finish worker, or the
// clean-up after a cancel), the operation ends with its one failure and
// nothing is left running.
TEST_F(FilesCore, AnOperationWhoseIoWorkIsRefusedStillEndsOnce) {
  struct Row {
    const char* name;
    int accepted;
    bool cancel;  // mid-exchange, rather than answered
  };
  int n = 100;
  for (const Row row : {Row{"preparation refused", 0, false}, Row{"finish worker refused", 1, false},
                        Row{"clean-up after a cancel refused", 1, true}}) {
    SCOPED_TRACE(row.name);
    auto core = make(true, std::make_shared<RationedQueue>(io_, row.accepted));
    Calls calls;
    const std::string request = id(++n);
    const auto exchanges = network_.exchanges.size();
    core->list(request, kDossier, 30000, calls.completion());
    drive();
    ASSERT_EQ(network_.exchanges.size(), exchanges + (row.accepted > 0 ? 1 : 0));
    if (row.accepted > 0) {
      EXPECT_TRUE(calls.results.empty());
      if (row.cancel) {
        core->cancel(request);
        drive();
      } else {
        answer(network_.last(), list_body());
      }
    }
    EXPECT_TRUE(calls.one_failure());
    EXPECT_EQ(core->running(), 0u);
    EXPECT_FALSE(core->receiptAdmitted(request));
  }
}

TEST(FilesCoreThreads, CallsOffTheMainThreadStopTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        platform::ManualMainQueue main;
        auto core = ZorvikDossierFilesCore::make(main, {.ioQueue = std::make_shared<platform::ManualSerialQueue>()});
        std::thread([&] { core->cancel("00000000-0000-4000-8000-000000000001"); }).join();
      },
      "");
}

}  // namespace
}  // namespace zorvik::dossier_files
