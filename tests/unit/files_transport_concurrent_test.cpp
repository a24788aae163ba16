// The files transport over a scripted URL session that calls its delegate
// from a thread of its own, as the libcurl session does: the head and the
// body reach the engine's handlers on the main thread, in pieces gathered
// to kGatheredChunkBytes, a refusal stops the exchange, and the end comes
// exactly once for every task.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dossier_files/files_exchange.hpp"
#include "dossier_files/files_transport.hpp"
#include "platform/main_queue.hpp"

namespace zorvik::dossier_files {
namespace {

using platform::DataDisposition;
using platform::ResponseDisposition;
using platform::UrlError;

// Tests the files transport against a scripted URL session whose delegate is called from a
// separate thread while the test thread pumps a manual main queue. makeDossierTask receives the
// request, a session starter that Sessions records, and three handlers for the head, each gathered
// body piece and the end. Seen notes what each handler got and whether any ran off the main
// thread. The cases check that pieces are gathered to at least kGatheredChunkBytes, that a refusal
// or cancel ends the exchange false, and that each task ends exactly once, never from inside the
// factory.
constexpr const char* kDossier = "11111111-2222-4333-8444-555555555555";

// The request asks for 45000 ms, but the first test expects the sent request to carry
// kExchangeTimeoutMs instead.
DossierUrlRequest list_request() {
  const Session session{"0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f", "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f",
                        "zvk_at_" + std::string(43, 'x'), 1, {std::string(ZorvikDossierFiles::scope)}};
  return build_request(FilesExchange::list(kDossier), session, nullptr, 45000);
}

class FakeTask final : public platform::CancelableTask {
 public:
  // Counts cancels so a test can check the transport cancelled its session task exactly once.
  void cancel() noexcept override { ++cancels; }
  std::atomic<int> cancels{0};
};

// The URL sessions the transport starts: what each was given.
struct Sessions {
  std::vector<platform::UrlRequest> requests;
  std::vector<std::shared_ptr<platform::UrlSessionDelegate>> delegates;
  std::vector<std::shared_ptr<FakeTask>> tasks;
  bool start = true;

  // Every request is recorded, even when start is false, in which case the starter returns nullptr
  // to play a session that could not start.
  UrlSessionStarter starter() {
    return [this](platform::UrlRequest request, std::shared_ptr<platform::UrlSessionDelegate> delegate)
               -> std::shared_ptr<platform::CancelableTask> {
      requests.push_back(std::move(request));
      if (!start) return nullptr;
      delegates.push_back(std::move(delegate));
      tasks.push_back(std::make_shared<FakeTask>());
      return tasks.back();
    };
  }
};

// What the engine's handlers saw, on which thread.
struct Seen {
  std::vector<std::size_t> pieces;
  std::string body;
  int heads = 0;
  std::vector<bool> ends;
  bool off_main = false;
  bool answer_head = true;
  // answer_piece receives the count of pieces delivered so far, including the current one.
  std::function<bool(std::size_t)> answer_piece = [](std::size_t) { return true; };
};

class FilesTransport : public ::testing::Test {
 public:
  std::shared_ptr<ZorvikDossierFilesNetworkTask> make(DossierUrlRequest request = list_request()) {
    return makeDossierTask(
        main_, sessions_.starter(), std::move(request),
        [this](const DossierResponse& head) {
          // off_main only ever turns true, so a single handler run on another thread fails the
          // check.
          seen_.off_main |= !main_.is_main_thread();
          ++seen_.heads;
          last_head_ = head;
          return seen_.answer_head;
        },
        [this](std::string_view piece) {
          seen_.off_main |= !main_.is_main_thread();
          seen_.pieces.push_back(piece.size());
          seen_.body.append(piece);
          return seen_.answer_piece(seen_.pieces.size());
        },
        [this](bool completed) {
          seen_.off_main |= !main_.is_main_thread();
          seen_.ends.push_back(completed);
        });
  }

  // Plays the session's part on a thread of its own while the test's thread
  // runs the main queue, until the session thread is done.
  void session(const std::function<void(platform::UrlSessionDelegate&)>& script) {
    // The script needs a started session, and it drives the newest delegate.
    ASSERT_FALSE(sessions_.delegates.empty());
    std::atomic<bool> done{false};
    // The delegate is captured by shared_ptr so it stays alive for the whole session thread.
    std::thread thread([&, delegate = sessions_.delegates.back()] {
      script(*delegate);
      done = true;
    });
    while (!done) {
      main_.pump();
      std::this_thread::yield();
    }
    thread.join();
    // This last pump delivers whatever the final delegate calls posted before the thread ended.
    main_.pump();
  }

  // Two Vary fields let the test check how a repeated field reads, and the 100000 content length
  // becomes the head's expected_length.
  static platform::ResponseHead head() {
    platform::ResponseHead h;
    h.status = 200;
    h.url = std::string(ZorvikDossierFiles::origin) + "/v1/app/dossiers/" + kDossier + "/documents";
    h.fields = {{"Cache-Control", "no-store"}, {"Vary", "a"}, {"Vary", "b"}};
    h.content_length = 100000;
    return h;
  }

  platform::ManualMainQueue main_;
  Sessions sessions_;
  Seen seen_;
  std::optional<DossierResponse> last_head_;
};

TEST_F(FilesTransport, HandsTheHeadAndGatheredPiecesToTheMainThread) {
  auto task = make();
  ASSERT_EQ(sessions_.requests.size(), 1u);
  const platform::UrlRequest& sent = sessions_.requests[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.timeout_ms, kExchangeTimeoutMs) << "never longer than 30 s";
  // A GET carries four fields and no body.
  EXPECT_EQ(sent.headers.size(), 4u);
  EXPECT_FALSE(sent.body);

  session([](platform::UrlSessionDelegate& d) {
    EXPECT_EQ(d.on_response(head()), ResponseDisposition::allow);
    const std::string small(100, 's');
    // These 3000 calls of 100 bytes make 300000 bytes, followed by one piece of 300000 bytes and
    // three single bytes.
    for (int i = 0; i < 3000; ++i) EXPECT_EQ(d.on_data(small), DataDisposition::proceed);
    EXPECT_EQ(d.on_data(std::string(300000, 'L')), DataDisposition::proceed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.on_data("t"), DataDisposition::proceed);
    d.on_complete(UrlError::none);
  });
  EXPECT_FALSE(seen_.off_main) << "every handler runs on the main thread";
  ASSERT_TRUE(last_head_);
  EXPECT_EQ(last_head_->headers.get("vary"), "a, b") << "a repeated field reads as its values joined";
  EXPECT_EQ(last_head_->expected_length, 100000u);
  EXPECT_EQ(seen_.body, std::string(300000, 's') + std::string(300000, 'L') + "ttt");
  ASSERT_GE(seen_.pieces.size(), 2u);
  // Every piece but the last holds at least kGatheredChunkBytes, and only the final one may be
  // short.
  for (std::size_t i = 0; i + 1 < seen_.pieces.size(); ++i) EXPECT_GE(seen_.pieces[i], kGatheredChunkBytes);
  EXPECT_EQ(seen_.ends, std::vector<bool>{true});
}

TEST_F(FilesTransport, ARefusalStopsTheExchangeAndEndsItOnce) {
  // A refused piece: nothing more reaches the engine, the exchange ends false.
  auto task = make();
  seen_.answer_piece = [](std::size_t) { return false; };
  session([](platform::UrlSessionDelegate& d) {
    EXPECT_EQ(d.on_response(head()), ResponseDisposition::allow);
    // A full kGatheredChunkBytes piece is handed over at once, and its refusal is returned as
    // cancel from that same data call.
    EXPECT_EQ(d.on_data(std::string(kGatheredChunkBytes, 'x')), DataDisposition::cancel);
    d.on_complete(UrlError::refused);
  });
  EXPECT_EQ(seen_.pieces.size(), 1u);
  EXPECT_EQ(seen_.ends, std::vector<bool>{false});

  // A refused head.
  seen_ = Seen{};
  seen_.answer_head = false;
  auto second = make();
  session([](platform::UrlSessionDelegate& d) {
    EXPECT_EQ(d.on_response(head()), ResponseDisposition::cancel);
    d.on_complete(UrlError::refused);
  });
  EXPECT_EQ(seen_.ends, std::vector<bool>{false});

  // The last, short piece refused when the session completes.
  seen_ = Seen{};
  auto third = make();
  seen_.answer_piece = [](std::size_t) { return false; };
  session([](platform::UrlSessionDelegate& d) {
    EXPECT_EQ(d.on_response(head()), ResponseDisposition::allow);
    // A short piece is held back, so this call proceeds. The piece reaches the handler only at
    // completion, where its refusal makes the end false.
    EXPECT_EQ(d.on_data("short"), DataDisposition::proceed);
    d.on_complete(UrlError::none);
  });
  EXPECT_EQ(seen_.pieces, std::vector<std::size_t>{5});
  EXPECT_EQ(seen_.ends, std::vector<bool>{false});
}

TEST_F(FilesTransport, ACancelEndsThroughTheSessionsCompletion) {
  auto task = make();
  // The cancel is passed on to the session task but does not end the exchange by itself.
  task->cancel();
  EXPECT_EQ(sessions_.tasks.back()->cancels, 1);
  main_.pump();
  EXPECT_TRUE(seen_.ends.empty()) << "the end waits for the session";
  session([](platform::UrlSessionDelegate& d) {
    d.on_complete(UrlError::cancelled);
    // Only the first completion counts, so ends keeps a single entry.
    d.on_complete(UrlError::none);  // a session that reports twice is heard once
  });
  EXPECT_EQ(seen_.ends, std::vector<bool>{false});

  // A redirect is not followed: it ends the exchange, false.
  seen_ = Seen{};
  auto redirected = make();
  session([](platform::UrlSessionDelegate& d) {
    auto moved = head();
    moved.status = 302;
    // A redirect never reaches the head handler, and the completion alone ends the exchange false.
    d.on_redirect(moved);
    d.on_complete(UrlError::redirect);
  });
  EXPECT_EQ(seen_.heads, 0);
  EXPECT_EQ(seen_.ends, std::vector<bool>{false});
}

TEST_F(FilesTransport, EndsRefusedAndUnstartedRequestsAfterTheFactoryReturns) {
  DossierUrlRequest refused = list_request();
  // An Accept that does not match a list request makes the factory refuse it before any session
  // starts.
  refused.headers.set("Accept", "application/pdf");
  auto inert = make(std::move(refused));
  EXPECT_TRUE(sessions_.requests.empty()) << "nothing reaches the network";
  // The end is posted to the main queue, so it arrives only when the queue is pumped.
  EXPECT_TRUE(seen_.ends.empty()) << "never from inside the factory";
  inert->cancel();
  main_.pump();
  EXPECT_EQ(seen_.ends, std::vector<bool>{false});

  seen_ = Seen{};
  sessions_.start = false;  // no exchange could start
  auto unstarted = make();
  EXPECT_TRUE(seen_.ends.empty());
  unstarted->cancel();
  main_.pump();
  // A second pump shows the end is not delivered twice.
  main_.pump();
  EXPECT_EQ(seen_.ends, std::vector<bool>{false});
}

}  // namespace
}  // namespace zorvik::dossier_files
