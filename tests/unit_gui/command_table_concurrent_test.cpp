// The command table's road across threads: a task command runs on the async
// workers and its answer hops back to the main thread, exactly once, however
// many calls are in flight; an immediate command answers before the handler
// returns. Runs under ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_queue.hpp"
#include "platform/shell/reply.hpp"
#include "src/command_table.hpp"
#include "tests/fakes/windowless_app.hpp"

namespace zorvik::commands {
namespace {

// Answers by call number, with whether each came on the main thread.
struct Answers {
  std::mutex mutex;
  std::map<int, std::vector<std::string>> by_call;
  bool all_on_main = true;
};

class Sink final : public shell::ReplySink {
 public:
  Sink(Answers& answers, int call, platform::MainQueue& queue) : answers_(answers), call_(call), queue_(queue) {}
  void resolve(const nlohmann::json& value) override { note("value " + value.dump()); }
  void reject(const std::string& message) override { note("error " + message); }

 private:
  void note(std::string answer) {
    std::lock_guard lock(answers_.mutex);
    answers_.by_call[call_].push_back(std::move(answer));
    answers_.all_on_main = answers_.all_on_main && queue_.is_main_thread();
  }
  Answers& answers_;
  int call_;
  platform::MainQueue& queue_;
};

shell::Invocation invocation(testing::WindowlessApp& app, Answers& answers, int call, std::string command,
                             nlohmann::json args) {
  return shell::Invocation{std::move(command), std::move(args), nullptr,
                           shell::Reply(std::make_unique<Sink>(answers, call, app.queue), app.queue)};
}

TEST(CommandTable, TaskAnswersHopBackToTheMainThreadOnceEach) {
  testing::WindowlessApp app;
  Answers answers;
  constexpr int kCalls = 64;
  // A task whose arguments do not decode (refused on a worker) and one whose
  // gate fails (no calling window), in turns.
  for (int call = 0; call < kCalls; ++call) {
    auto inv = call % 2 == 0 ? invocation(app, answers, call, "request_zorvik_app", nlohmann::json::object())
                             : invocation(app, answers, call, "exchange_zorvik_token",
                                          {{"input", {{"requestId", "x"}, {"path", "/v1/app/oauth/token"},
                                                      {"method", "POST"}, {"timeoutMs", 1}, {"expiresAt", 1}}}});
    ASSERT_TRUE(handle(app, inv));
  }
  for (int turn = 0; turn < 5000; ++turn) {
    app.queue.pump();
    std::lock_guard lock(answers.mutex);
    if (answers.by_call.size() == kCalls) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  app.queue.pump();
  std::lock_guard lock(answers.mutex);
  ASSERT_EQ(answers.by_call.size(), static_cast<std::size_t>(kCalls));
  EXPECT_TRUE(answers.all_on_main);
  for (const auto& [call, seen] : answers.by_call) {
    ASSERT_EQ(seen.size(), 1u) << call;
    if (call % 2 == 0) {
      EXPECT_NE(seen[0].find("missing required key input"), std::string::npos) << seen[0];
    } else {
      EXPECT_EQ(seen[0], "error NATIVE_HTTP_UNAVAILABLE");
    }
  }
}

TEST(CommandTable, ImmediateCommandsAnswerBeforeTheHandlerReturns) {
  testing::WindowlessApp app;
  Answers answers;
  auto inv = invocation(app, answers, 0, "cancel_zorvik_http", {{"requestId", "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f"}});
  ASSERT_TRUE(handle(app, inv));
  {
    std::lock_guard lock(answers.mutex);
    EXPECT_EQ(answers.by_call[0], (std::vector<std::string>{"error NATIVE_HTTP_UNAVAILABLE"}));  // no window
  }
  auto unknown = invocation(app, answers, 1, "request_zorvik_ap", nlohmann::json::object());
  EXPECT_FALSE(handle(app, unknown));
}

}  // namespace
}  // namespace zorvik::commands
