// The text-export bridge over test clocks, a hand-pumped main queue, a save
// panel the test answers, and a writer the test can hold. Each save runs on
// its own thread, as on the blocking pool, while the test thread plays the
// main thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/main_queue.hpp"
#include "platform/worker_pool.hpp"
#include "tests/fakes/fake_clock.hpp"
#include "tests/fakes/request_ids.hpp"
#include "text_export/zt_registry.hpp"

namespace zorvik::text_export {
namespace {

using namespace std::chrono_literals;
using platform::SaveLocation;
using platform::SavePanelAnswer;
using platform::SaveResponse;

// The wall time the fake clock starts at. Expiries are built as kWall plus an offset in ms, so an
// offset of 60000 puts the expiry 60 s after the fake civil time.
constexpr std::uint64_t kWall = 1700000000000ULL;
// kId and kOtherId differ only in their first character. They are two distinct, well-formed ids,
// so a second request can be admitted or refused beside the first.
const std::string kId = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
const std::string kOtherId = "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
// The filename every request carries. Its UUID differs from the request id, and the panel is
// expected to propose exactly this name.
const std::string kFile = "zorvik-reponse-2b8c2d1e-3b4a-4c5d-9e6f-7a8b9c0d1e2f.txt";

// A panel the test answers. cancel() answers `cancel` at once, as the
// product's panel does.
class TestPanel final : public platform::SavePanel {
 public:
  // name keeps what the factory was asked to propose, so tests can check it.
  explicit TestPanel(std::string name) : name(std::move(name)) {}
  // Stores the handler for a later answer() and reports begin_result, which lets a test make the
  // panel fail to show.
  bool begin(std::function<void(SavePanelAnswer)> handler) override {
    handler_ = std::move(handler);
    begun = true;
    return begin_result;
  }
  // Marks cancelled so a test can see that the registry closed the panel, then answers cancel
  // through the stored handler. If the panel was already answered, the handler is empty and
  // nothing is called.
  void cancel() noexcept override {
    cancelled = true;
    answer({SaveResponse::cancel, std::nullopt});
  }
  void answer(SavePanelAnswer result) {
    // The handler is moved out and cleared before it is called. Each panel therefore delivers at
    // most one answer, even if the handler calls cancel() on this same panel.
    auto handler = std::move(handler_);
    handler_ = nullptr;
    if (handler) handler(std::move(result));
  }
  const std::string name;
  // Copied from the factory when the panel is made, so it applies to one save's panel.
  bool begin_result = true;
  bool begun = false;
  bool cancelled = false;

 private:
  std::function<void(SavePanelAnswer)> handler_;
};

// The factory keeps panels in creation order, so wait_panel(index) can find the panel of the nth
// save. refuse makes make() return null, playing a panel that cannot be made.
class TestPanels final : public platform::SavePanelFactory {
 public:
  std::shared_ptr<platform::SavePanel> make(std::string_view name) override {
    if (refuse) return nullptr;
    auto panel = std::make_shared<TestPanel>(std::string(name));
    panel->begin_result = begin_result;
    made.push_back(panel);
    return panel;
  }
  std::vector<std::shared_ptr<TestPanel>> made;
  bool refuse = false;
  bool begin_result = true;
};

// Records writes; can hold a write until the test lets it go.
class TestWriter {
 public:
  // The write is recorded and started_ is signalled before the hold is checked. wait_started() can
  // therefore return while a held write is still inside this call. The return value is read from
  // succeed only after the hold is lifted.
  bool write(const SaveLocation& location, std::string_view bytes) {
    std::unique_lock lock(mutex_);
    writes.push_back({location.path, std::string(bytes)});
    started_ = true;
    changed_.notify_all();
    // The predicate rechecks hold_ under the mutex, so a let_go() that lands between hold() and
    // this wait is not missed.
    changed_.wait(lock, [&] { return !hold_; });
    return succeed;
  }
  // Must be called before the save reaches the writer; a write already past its wait is not held.
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // hold_ is cleared under the lock and the waiters are woken after it is released.
  void let_go() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    changed_.notify_all();
  }
  // started_ is never reset, so this waits only for the first write made through this writer.
  void wait_started() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  // Returns a copy taken under the lock, a stable snapshot even while a writer thread may still
  // append.
  std::vector<std::pair<std::string, std::string>> written() {
    std::lock_guard lock(mutex_);
    return writes;
  }
  // Atomic because the test thread sets it while a writer thread reads it.
  std::atomic<bool> succeed{true};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> writes;
  bool hold_ = false;
  bool started_ = false;
};

// byteLength is text.size(), the UTF-8 byte count. The default text counts 12 bytes for 9
// characters, since é takes 2 bytes and ✓ takes 3.
std::string request_text(const std::string& id, std::uint64_t expires_at, const std::string& text = "Réponse ✓") {
  nlohmann::json request = {{"requestId", id},
                            {"filename", kFile},
                            {"mimeType", "text/plain;charset=utf-8"},
                            {"encoding", "utf-8"},
                            {"text", text},
                            {"byteLength", text.size()},
                            {"expiresAt", expires_at}};
  return request.dump();
}

class ZTRegistryTest : public ::testing::Test {
 protected:
  // The registry is built from a fake clock, a hand-pumped main queue, the test panel factory, a
  // two-thread worker pool, a write callback that forwards to writer_, and a page-context callback
  // that reads context_. registry_ is declared last, so every member it takes a reference to or
  // calls is constructed before it.
  ZTRegistryTest()
      : registry_(ZTPlatform{clock_, main_, panels_, writers_,
                             [this](const SaveLocation& location, std::string_view bytes) {
                               return writer_.write(location, bytes);
                             },
                             [this] { return context_.load(); }}) {}

  // Runs a save on its own thread, as the blocking pool would.
  std::future<std::optional<std::string>> start(const std::string& text) {
    // std::launch::async gives the save a real thread. The returned future blocks in its
    // destructor until the save ends, so a test must answer or end every save it starts.
    return std::async(std::launch::async, [this, text] {
      // text is captured by value, so the bytes stay alive for the whole save even after the
      // caller's string is gone.
      return registry_.save(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    });
  }
  // The expiry is kWall plus ahead_ms, not the clock's current wall reading. Tests that have
  // advanced the clock build the request with clock_.wall() instead.
  std::future<std::optional<std::string>> start(const std::string& id, std::uint64_t ahead_ms) {
    return start(request_text(id, kWall + ahead_ms));
  }

  // Plays the main thread until `done` holds (or 5 s pass).
  template <class Done>
  bool pump_until(Done done) {
    // The 5 s limit is real steady time, independent of the fake clock, so this loop ends even
    // when the awaited state never comes.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      // Each pass first runs the main-thread work that save threads have posted, then checks done.
      // It then sleeps 1 ms so those threads can post more.
      main_.pump();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  std::shared_ptr<TestPanel> wait_panel(std::size_t index = 0) {
    // index is the position of the wanted panel among those made in this test. The panel counts
    // only once begin() has run, so its handler is already set when the test answers it. Returns
    // null if no such panel appears within 5 s.
    if (!pump_until([&] { return panels_.made.size() > index && panels_.made[index]->begun; })) return nullptr;
    return panels_.made[index];
  }
  std::optional<std::string> finish(std::future<std::optional<std::string>>& save) {
    // Pumping lets the main-thread work that the save waits on run, such as showing, answering or
    // closing the panel. get() then gives the save's JSON or nullopt.
    pump_until([&] { return save.wait_for(0ms) == std::future_status::ready; });
    return save.get();
  }
  // The entry under `id` is finished (its panel answered or the writer done).
  bool finished(const std::string& id) {
    return pump_until([&] {
      // Each poll takes the registry lock and reads the entry through that guard, so its fields
      // are never read unlocked.
      auto guard = registry_.lock();
      const auto entry = registry_.find(guard, id);
      return entry && entry->finished;
    });
  }

  // Expiry and purge times in these tests move only when a test calls advance() or sets mono_ms,
  // never with real time.
  zorvik::testing::FakeClock clock_{kWall, 50000};
  platform::ManualMainQueue main_;
  TestPanels panels_;
  platform::WorkerPool writers_{2};
  TestWriter writer_;
  // Read through the registry's context callback. false plays a page context that is no longer
  // active.
  std::atomic<bool> context_{true};
  ZTRegistry registry_;
};

// The exact JSON a save returns when the panel answers cancel.
const std::optional<std::string> kCancelled = R"({"status":"cancelled"})";

TEST_F(ZTRegistryTest, SavedTextIsWrittenThenReleasedOnce) {
  auto save = start(kId, 60000);
  auto panel = wait_panel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->name, kFile) << "the panel proposes the request's name";
  panel->answer({SaveResponse::ok, SaveLocation{"/tmp/out.txt", false}});
  const std::string text = "Réponse ✓";
  // bytesWritten is the text's byte count, 12 here, not its 9 characters.
  EXPECT_EQ(finish(save), R"({"bytesWritten":)" + std::to_string(text.size()) + R"(,"status":"saved"})");
  EXPECT_EQ(writer_.written(), (std::vector<std::pair<std::string, std::string>>{{"/tmp/out.txt", text}}));
  // release hands out the finished result once; the second call finds nothing to give.
  EXPECT_TRUE(registry_.release(kId.c_str()));
  EXPECT_FALSE(registry_.release(kId.c_str())) << "released once";
  // The id stays refused while remembered.
  auto again = start(kId, 60000);
  // The id is refused without any panel being made, so get() needs no pumping.
  EXPECT_EQ(again.get(), std::nullopt);
}

TEST_F(ZTRegistryTest, DismissedPanelIsAnAnswer) {
  auto save = start(kId, 60000);
  auto panel = wait_panel();
  ASSERT_TRUE(panel);
  // A cancel from the user is a complete outcome. Its result can still be released once, unlike
  // the endings below, where release gives false.
  panel->answer({SaveResponse::cancel, std::nullopt});
  EXPECT_EQ(finish(save), kCancelled);
  EXPECT_TRUE(writer_.written().empty());
  EXPECT_TRUE(registry_.release(kId.c_str()));
  EXPECT_FALSE(registry_.release(kId.c_str()));
}

TEST_F(ZTRegistryTest, PanelEndingOtherwiseOrFailingGivesNothing) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::optional<SavePanelAnswer> answer;
  };
  // Cases with an answer get that answer on their panel. Cases without one either lose the page
  // context while the panel is open (the else branch below) or never get a panel at all (refused
  // or not shown).
  const std::vector<Case> cases = {
      {"another response", nullptr, SavePanelAnswer{SaveResponse::other, std::nullopt}},
      {"a chosen place that is not a local file", nullptr, SavePanelAnswer{SaveResponse::ok, std::nullopt}},
      {"a failed write", [this] { writer_.succeed = false; },
       SavePanelAnswer{SaveResponse::ok, SaveLocation{"/tmp/x.txt", true}}},
      {"a page context lost while the panel was open", nullptr, std::nullopt},
      {"a panel that cannot be made", [this] { panels_.refuse = true; }, std::nullopt},
      {"a panel that cannot be shown", [this] { panels_.begin_result = false; }, std::nullopt},
  };
  std::uint64_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every switch is reset first, so one case's arrange does not leak into the next.
    writer_.succeed = true;
    panels_.refuse = false;
    panels_.begin_result = true;
    context_ = true;
    if (c.arrange) c.arrange();
    // n runs 0 to 5 over the six cases, so the appended counter stays one digit and each id stays
    // well-formed and distinct.
    const std::string id = "00000000-0000-4000-8000-00000000000" + std::to_string(n++);
    // before is the number of panels already made, so wait_panel(before) finds this case's panel.
    const std::size_t before = panels_.made.size();
    auto save = start(id, 60000);
    if (c.answer) {
      auto panel = wait_panel(before);
      ASSERT_TRUE(panel);
      panel->answer(*c.answer);
    } else if (!panels_.refuse && panels_.begin_result) {
      auto panel = wait_panel(before);
      ASSERT_TRUE(panel);
      context_ = false;
      panel->answer({SaveResponse::ok, SaveLocation{"/tmp/x.txt", false}});
    }
    EXPECT_EQ(finish(save), std::nullopt);
    // The context is restored before finished() and release(), since release is refused without
    // one. A false release then reflects the entry, not the context.
    context_ = true;
    EXPECT_TRUE(finished(id));
    EXPECT_FALSE(registry_.release(id.c_str()));
    // The next save is admitted: nothing stayed active.
    auto guard = registry_.lock();
    // A null active entry means no save holds the single slot.
    EXPECT_EQ(registry_.active(guard), nullptr);
  }
}

TEST_F(ZTRegistryTest, AdmissionWindowAndRefusalsRegisterNothing) {
  // The expiry must lie after the civil time and at most 120 s ahead.
  struct Case {
    std::uint64_t ahead;
    bool admitted;
  };
  int n = 0;
  // With ahead 0 the expiry equals the civil time and is refused. 120001 is one ms over the limit
  // and is refused. 120000, exactly at the limit, and 1, just after now, are admitted.
  for (const Case c : {Case{0, false}, Case{120001, false}, Case{120000, true}, Case{1, true}}) {
    SCOPED_TRACE(c.ahead);
    const std::string id = "00000000-0000-4000-9000-00000000000" + std::to_string(n++);
    const std::size_t before = panels_.made.size();
    auto save = start(request_text(id, clock_.wall() + c.ahead));
    if (c.admitted) {
      auto panel = wait_panel(before);
      ASSERT_TRUE(panel);
      panel->answer({SaveResponse::cancel, std::nullopt});
      EXPECT_EQ(finish(save), kCancelled);
    } else {
      // A refusal returns without any pumping, so it happens on the save thread before any
      // main-thread work.
      EXPECT_EQ(save.get(), std::nullopt);
      auto guard = registry_.lock();
      EXPECT_EQ(registry_.find(guard, id), nullptr) << "a refusal registers nothing";
    }
  }
  // The main thread, an inactive page context, and lengths out of range.
  const std::string text = request_text(kId, kWall + 60000);
  // This call alone runs on the test thread, which plays the main thread; every other save runs on
  // its own thread.
  EXPECT_EQ(registry_.save(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), std::nullopt)
      << "the main thread runs the panel: a save there could never end";
  context_ = false;
  EXPECT_EQ(start(text).get(), std::nullopt);
  context_ = true;
  // Null data with a non-zero length is refused, as is a zero length with valid data.
  EXPECT_EQ(std::async(std::launch::async, [&] { return registry_.save(nullptr, 10); }).get(), std::nullopt);
  EXPECT_EQ(std::async(std::launch::async, [&] {
              return registry_.save(reinterpret_cast<const std::uint8_t*>(text.data()), 0);
            }).get(),
            std::nullopt);
  EXPECT_EQ(std::async(std::launch::async, [&] {
              return registry_.save(reinterpret_cast<const std::uint8_t*>(text.data()), 6295553);
            }).get(),
            std::nullopt)
      << "refused on its length before anything is read";
  auto guard = registry_.lock();
  // None of the refused calls above left an entry under kId.
  EXPECT_EQ(registry_.find(guard, kId), nullptr);
}

TEST_F(ZTRegistryTest, OneSaveAtATime) {
  auto first = start(kId, 60000);
  auto panel = wait_panel();
  ASSERT_TRUE(panel);
  // The second save is refused without pumping, while the first panel is still open and is not
  // cancelled.
  EXPECT_EQ(start(kOtherId, 60000).get(), std::nullopt) << "refused at once while the first is open";
  EXPECT_FALSE(panel->cancelled) << "the first goes on";
  panel->answer({SaveResponse::cancel, std::nullopt});
  EXPECT_EQ(finish(first), kCancelled);
  // A third id, distinct from both. Once the first save has finished the slot is free, so this
  // save gets panel index 1.
  auto third = start("2f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f", 60000);
  auto next = wait_panel(1);
  ASSERT_TRUE(next);
  next->answer({SaveResponse::cancel, std::nullopt});
  EXPECT_EQ(finish(third), kCancelled);
}

TEST_F(ZTRegistryTest, NoAnswerBeforeTheExpiryClosesThePanel) {
  auto save = start(kId, 30000);
  auto panel = wait_panel();
  ASSERT_TRUE(panel);
  // Advancing 30000 ms reaches the expiry, kWall + 30000. The registry then cancels the panel, and
  // unlike a user's cancel the save returns nullopt.
  clock_.advance(30000);
  EXPECT_EQ(finish(save), std::nullopt);
  EXPECT_TRUE(panel->cancelled) << "the panel closed by itself";
  ASSERT_TRUE(finished(kId));
  EXPECT_FALSE(registry_.release(kId.c_str()));
  // Refused for 120 s after the entry finished, then forgotten.
  clock_.advance(119999);
  EXPECT_EQ(start(request_text(kId, clock_.wall() + 60000)).get(), std::nullopt);
  clock_.advance(1);
  auto again = start(request_text(kId, clock_.wall() + 60000));
  // Index 1, because this test's first panel is index 0.
  auto next = wait_panel(1);
  ASSERT_TRUE(next) << "the id is accepted once its tombstone is purged";
  next->answer({SaveResponse::cancel, std::nullopt});
  EXPECT_EQ(finish(again), kCancelled);
}

TEST_F(ZTRegistryTest, ResultIsLostToAReleaseAfterItsTimeOrAfterACancel) {
  auto save = start(kId, 30000);
  wait_panel()->answer({SaveResponse::cancel, std::nullopt});
  EXPECT_EQ(finish(save), kCancelled);
  // The cancelled result was never released, yet once its expiry has passed release gives false.
  clock_.advance(30000);
  EXPECT_FALSE(registry_.release(kId.c_str())) << "after its expiry";

  // The expiry is taken from clock_.wall(), since the clock has already moved 30000 ms.
  auto other = start(request_text(kOtherId, clock_.wall() + 30000));
  wait_panel(1)->answer({SaveResponse::cancel, std::nullopt});
  EXPECT_EQ(finish(other), kCancelled);
  // cancel on a finished entry returns true and voids its result.
  EXPECT_TRUE(registry_.cancel(kOtherId.c_str()));
  EXPECT_FALSE(registry_.release(kOtherId.c_str())) << "a cancel voids a finished result";
}

TEST_F(ZTRegistryTest, CancelWhileWritingEndsTheSaveWithNothing) {
  // The hold is set before the save starts, so the write blocks inside the writer after it has
  // been recorded.
  writer_.hold();
  auto save = start(kId, 60000);
  wait_panel()->answer({SaveResponse::ok, SaveLocation{"/tmp/out.txt", false}});
  // Waiting for the write to begin makes the cancel below hit an entry in its writing state.
  writer_.wait_started();
  EXPECT_TRUE(registry_.cancel(kId.c_str()));
  EXPECT_EQ(finish(save), std::nullopt) << "the save does not wait for the writer";
  {
    auto guard = registry_.lock();
    const auto entry = registry_.find(guard, kId);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->writing);
    EXPECT_FALSE(entry->finished) << "only the writer finishes a writing entry";
    EXPECT_NE(registry_.active(guard), nullptr);
  }
  // The slot stays taken until the writer returns, even though the save has already ended.
  EXPECT_EQ(start(kOtherId, 60000).get(), std::nullopt) << "still busy while the writer runs";
  writer_.let_go();
  ASSERT_TRUE(finished(kId));
  auto guard = registry_.lock();
  // After let_go the writer's return finishes the entry, and the earlier cancel leaves it no
  // result.
  EXPECT_FALSE(registry_.find(guard, kId)->result);
  EXPECT_EQ(registry_.active(guard), nullptr);
}

TEST_F(ZTRegistryTest, TombstonesBarIdsAndFillTheTable) {
  EXPECT_FALSE(registry_.cancel(nullptr));
  // An upper-case id, one with a trailing newline and one missing its first character are all
  // refused, and none becomes a tombstone.
  EXPECT_FALSE(registry_.cancel("0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"));
  EXPECT_FALSE(registry_.cancel((kId + "\n").c_str()));
  EXPECT_FALSE(registry_.cancel(kId.substr(1).c_str()));
  EXPECT_TRUE(registry_.cancel(kId.c_str())) << "an id never seen becomes a tombstone";
  EXPECT_EQ(start(kId, 60000).get(), std::nullopt) << "a tombstoned id is refused";

  // Ids 1 to 255 plus kId make 256 entries.
  for (unsigned i = 1; i < 256; ++i) ASSERT_TRUE(registry_.cancel(zorvik::testing::nth_request_id(i).c_str())) << i;
  EXPECT_FALSE(registry_.cancel(kOtherId.c_str())) << "256 entries held: no new tombstone";
  EXPECT_TRUE(registry_.cancel(kId.c_str())) << "an entry already held is cancelled again";
  EXPECT_EQ(start(kOtherId, 60000).get(), std::nullopt) << "the table is full";
  // After 120000 ms every one of the 256 tombstones is purged.
  clock_.advance(120000);
  auto save = start(request_text(kOtherId, clock_.wall() + 60000));
  // Index 0, since no panel was made earlier in this test.
  auto panel = wait_panel();
  ASSERT_TRUE(panel) << "tombstones are purged after 120 s";
  panel->answer({SaveResponse::cancel, std::nullopt});
  EXPECT_EQ(finish(save), kCancelled);
}

TEST_F(ZTRegistryTest, CloseIsFinalAndClosesTheOpenPanel) {
  auto save = start(kId, 60000);
  auto panel = wait_panel();
  ASSERT_TRUE(panel);
  // Called from the test thread while the save waits on its panel. Closing cancels the panel, and
  // the save returns nullopt.
  registry_.close();
  EXPECT_EQ(finish(save), std::nullopt);
  EXPECT_TRUE(panel->cancelled);
  EXPECT_EQ(start(kOtherId, 60000).get(), std::nullopt);
  EXPECT_FALSE(registry_.cancel(kOtherId.c_str()));
  EXPECT_FALSE(registry_.release(kId.c_str()));
  // A second close leaves the registry closed.
  registry_.close();
  auto guard = registry_.lock();
  EXPECT_TRUE(registry_.closed(guard));
}

TEST_F(ZTRegistryTest, ClockFaultsCloseTheRegistry) {
  EXPECT_TRUE(registry_.cancel(kId.c_str()));
  // The monotonic reading moves back 1 ms, and the next call that reads it closes the registry.
  clock_.mono_ms -= 1;
  EXPECT_FALSE(registry_.cancel(kOtherId.c_str())) << "a monotonic reading going back";
  {
    auto guard = registry_.lock();
    EXPECT_TRUE(registry_.closed(guard));
  }
  // Moving the reading forward again does not reopen it.
  clock_.mono_ms += 10;
  EXPECT_FALSE(registry_.cancel(kOtherId.c_str())) << "closed for good";
}

TEST_F(ZTRegistryTest, ClockNearTheTopOfTheRangeClosesTheRegistry) {
  // 2^64 - 120001 is the last reading accepted.
  clock_.mono_ms = transport::CivilClock::kMax - ZTRegistry::kClockMarginMs;
  // At the last accepted reading a cancel still works.
  EXPECT_TRUE(registry_.cancel(kId.c_str()));
  clock_.mono_ms += 1;
  // kId is already held here, and a held id is otherwise cancelled again with true. The false
  // result comes from the closing, not from the id.
  EXPECT_FALSE(registry_.cancel(kId.c_str()));
  auto guard = registry_.lock();
  EXPECT_TRUE(registry_.closed(guard));
}

TEST_F(ZTRegistryTest, InactivePageContextRefusesCancelAndRelease) {
  context_ = false;
  EXPECT_FALSE(registry_.cancel(kId.c_str()));
  EXPECT_FALSE(registry_.release(kId.c_str()));
  registry_.close();  // needs no page context
  auto guard = registry_.lock();
  EXPECT_TRUE(registry_.closed(guard));
  // The refused cancel left no tombstone, and close leaves the table empty.
  EXPECT_EQ(registry_.size(guard), 0u);
}

}  // namespace
}  // namespace zorvik::text_export
