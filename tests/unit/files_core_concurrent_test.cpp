// The files engine with its own io thread: digests and parsing run there
// while the main thread goes on, cancels and disposes; the gate is the only
// state both touch.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/sha256.hpp"
#include "dossier_files/files_core.hpp"
#include "platform/main_queue.hpp"
#include "tests/unit/dossier_files_fakes.hpp"

namespace zorvik::dossier_files {
namespace {

using namespace std::chrono_literals;
using json::Json;
using testing::FakeFilesClock;
using testing::ScriptedExchange;
using testing::ScriptedNetwork;
using Result = ZorvikDossierFilesCore::Result;

// Dossier id used by every call in this file; it is in UUID form so admission accepts it.
constexpr const char* kDossier = "11111111-2222-4333-8444-555555555555";

// Builds a distinct request id per call: 36 characters plus the terminator fit in 37 bytes, and
// %012d zero-pads n, so id(7) ends in "000000000007".
std::string id(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

using testing::good_head;

// A minimal list body that every round answers with, so each race differs only in timing.
const std::string kListBody =
    R"({"contractVersion":"0.1-documents-draft","documents":[],"tier":"free",)"
    R"("limits":{"perDossier":1,"perOwner":1,"maxBytes":1,"totalBytes":1}})";

// The engine here gets no ioQueue, so it works on its own io thread while the test pumps only the
// main queue.
class FilesCoreThreads : public ::testing::Test {
 public:
  // network_ is declared after main_, so it is built with a ready queue before the body creates
  // the engine.
  FilesCoreThreads() : network_(main_) {
    core_ = ZorvikDossierFilesCore::make(
        main_, {.authority =
                    [] {
                      return ZorvikDossierFiles::Session{"0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f",
                                                         "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f",
                                                         "zvk_at_" + std::string(43, 'Z'),
                                                         FakeFilesClock::kStartWall + 3600000,
                                                         {std::string(ZorvikDossierFiles::scope)}};
                    },
                .documentActive = [] { return true; },
                .clock = clock_.clock(),
                .network = network_.factory()});  // the engine's own io thread
  }

  // Pumps the main queue until `done` holds; false after 20 s.
  template <class Done>
  bool pump_until(Done done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      // Sleeps only when a pump ran nothing, so the loop waits for io-thread work without
      // spinning.
      if (main_.pump() == 0) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // on_main stays true only if every completion ran on the main thread.
  struct Calls {
    std::vector<Result> results;
    bool on_main = true;
  };
  // The lambda keeps `calls` by reference, so each test waits for its completions before that
  // variable goes out of scope.
  ZorvikDossierFilesCore::Completion record(Calls& calls) {
    return [this, &calls](Result r) {
      calls.on_main = calls.on_main && main_.is_main_thread();
      calls.results.push_back(std::move(r));
    };
  }

  platform::ManualMainQueue main_;
  FakeFilesClock clock_;
  ScriptedNetwork network_;
  std::shared_ptr<ZorvikDossierFilesCore> core_;
};

TEST_F(FilesCoreThreads, ALargestDocumentInTheMostChunksIsCheckedOffTheMainThread) {
  std::string pdf = "%PDF-1.7\n";
  // Pads the body to 10485760 bytes with 'x'.
  pdf.resize(10485760, 'x');
  Metadata document;
  document.id = "66666666-7777-4888-9999-aaaaaaaaaaaa";
  document.name = "acte.pdf";
  document.kind = "decision";
  document.mime = "application/pdf";
  document.size_bytes = static_cast<std::int64_t>(pdf.size());
  // The record's digest is of the whole body, so the finish worker's check passes only if every
  // chunk arrives intact and in order.
  document.sha256 = *sha256_hex(pdf);
  document.created_at = "2024-01-02T03:04:05.006Z";
  Calls calls;
  core_->fetch(id(1), kDossier, document, 30000, record(calls));
  // The exchange starts after io-thread preparation, so the test must pump until it appears.
  ASSERT_TRUE(pump_until([&] { return !network_.exchanges.empty(); }));
  auto& exchange = network_.last();
  ASSERT_TRUE(exchange.respond(good_head(exchange.request)));
  // 10485760 / 4096 = 2560 bytes per chunk, so the loop sends exactly 4096 chunks.
  const std::size_t chunk = pdf.size() / 4096;
  for (std::size_t at = 0; at < pdf.size(); at += chunk) ASSERT_TRUE(exchange.send(std::string_view(pdf).substr(at, chunk)));
  exchange.complete();
  ASSERT_TRUE(pump_until([&] { return !calls.results.empty(); }));
  ASSERT_EQ(calls.results.size(), 1u);
  ASSERT_TRUE(calls.results[0]);
  EXPECT_EQ(std::get<MemoryOutput>(*calls.results[0]).bytes, pdf);
  EXPECT_TRUE(calls.on_main);
  EXPECT_TRUE(core_->receiptAdmitted(id(1)));
}

TEST_F(FilesCoreThreads, CancelsRacingTheFinishWorkerEachEndInOneFailure) {
  // Fifty rounds give the cancel many chances to land at different points in the finish worker.
  for (int round = 0; round < 50; ++round) {
    Calls calls;
    core_->list(id(round), kDossier, 30000, record(calls));
    // Each round adds one exchange, so round r waits for r + 1 of them.
    ASSERT_TRUE(pump_until([&] { return network_.exchanges.size() == static_cast<std::size_t>(round + 1); }));
    auto& exchange = network_.last();
    ASSERT_TRUE(exchange.respond(good_head(exchange.request)));
    ASSERT_TRUE(exchange.send(kListBody));
    exchange.complete();           // the worker starts on the io thread...
    core_->cancel(id(round));      // ...while the main thread closes its gate
    ASSERT_TRUE(pump_until([&] { return core_->running() == 0; }));
    // After the count reaches zero, one more pump runs anything still queued on the main thread
    // before the results are counted.
    main_.pump();
    ASSERT_EQ(calls.results.size(), 1u);
    // Whichever side wins the race, the cancelled call must end in a failure and leave no receipt.
    EXPECT_FALSE(calls.results[0]);
    EXPECT_FALSE(core_->receiptAdmitted(id(round)));
  }
}

TEST_F(FilesCoreThreads, DisposeAndReleaseWhileWorkersRun) {
  std::weak_ptr<ZorvikDossierFilesCore> watch = core_;
  std::vector<Calls> calls(4);
  for (int n = 0; n < 4; ++n) core_->list(id(n), kDossier, 30000, record(calls[n]));
  ASSERT_TRUE(pump_until([&] { return network_.exchanges.size() == 4; }));
  // The first three finish, and the fourth is left mid-exchange when the engine is disposed.
  for (int n = 0; n < 3; ++n) {
    auto& exchange = *network_.exchanges[n];
    ASSERT_TRUE(exchange.respond(good_head(exchange.request)));
    ASSERT_TRUE(exchange.send(kListBody));
    exchange.complete();
  }
  core_->dispose();
  // After the test drops its owner, only running operations can keep the engine alive.
  core_.reset();
  ASSERT_TRUE(pump_until([&] {
    for (const auto& c : calls) {
      if (c.results.empty()) return false;
    }
    return true;
  }));
  for (const auto& c : calls) {
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_FALSE(c.results[0]);
  }
  // The scripted exchanges are dropped and the queue pumped, and then the engine is expected to
  // have been freed.
  network_.exchanges.clear();
  main_.pump();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zorvik::dossier_files
