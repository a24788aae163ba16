#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_queue.hpp"
#include "platform/shell/reply.hpp"

namespace zorvik::shell {
namespace {

struct Record {
  std::vector<std::string> answers;
  std::vector<bool> on_main;
};

class RecordingSink final : public ReplySink {
 public:
  RecordingSink(Record& record, platform::MainQueue& queue) : record_(record), queue_(queue) {}
  void resolve(const nlohmann::json& value) override { note("resolve " + value.dump()); }
  void reject(const std::string& message) override { note("reject " + message); }

 private:
  void note(std::string answer) {
    record_.answers.push_back(std::move(answer));
    record_.on_main.push_back(queue_.is_main_thread());
  }
  Record& record_;
  platform::MainQueue& queue_;
};

TEST(Reply, AnswersOnceOnTheMainThread) {
  platform::ManualMainQueue queue;
  Record record;
  {
    Reply reply(std::make_unique<RecordingSink>(record, queue), queue);
    reply.resolve(nlohmann::json{{"a", 1}});
    reply.reject("late");  // a second answer is dropped
  }
  EXPECT_EQ(record.answers, (std::vector<std::string>{R"(resolve {"a":1})"}));
}

TEST(Reply, FromAWorkerTheAnswerWaitsForTheMainThread) {
  platform::ManualMainQueue queue;
  Record record;
  Reply reply(std::make_unique<RecordingSink>(record, queue), queue);
  std::thread worker([&] { reply.reject("NATIVE_HTTP_UNAVAILABLE"); });
  worker.join();
  EXPECT_TRUE(record.answers.empty());
  EXPECT_EQ(queue.pump(), 1u);
  EXPECT_EQ(record.answers, (std::vector<std::string>{"reject NATIVE_HTTP_UNAVAILABLE"}));
  EXPECT_EQ(record.on_main, (std::vector<bool>{true}));
}

// Checked JSON text travels as it is to a sink that takes text; a sink that
// does not is given the value it holds.
TEST(Reply, TextReachesTheSinkAsItIs) {
  struct TextSink final : ReplySink {
    explicit TextSink(std::vector<std::string>& seen) : seen_(seen) {}
    void resolve(const nlohmann::json& value) override { seen_.push_back("value " + value.dump()); }
    void resolve_text(const std::string& text) override { seen_.push_back("text " + text); }
    void reject(const std::string& message) override { seen_.push_back("reject " + message); }
    std::vector<std::string>& seen_;
  };
  platform::ManualMainQueue queue;
  std::vector<std::string> seen;
  std::thread worker([&] { Reply(std::make_unique<TextSink>(seen), queue).resolve_text(R"({"b":1, "a":2})"); });
  worker.join();
  queue.pump();
  EXPECT_EQ(seen, (std::vector<std::string>{R"(text {"b":1, "a":2})"}));

  Record record;
  Reply(std::make_unique<RecordingSink>(record, queue), queue).resolve_text(R"({"b":1})");
  EXPECT_EQ(record.answers, (std::vector<std::string>{R"(resolve {"b":1})"}));
}

// A queue whose post waits until the main thread has run the job, as happens
// when the main loop is quicker than the worker that posted.
class HandOverQueue final : public platform::MainQueue {
 public:
  void post(std::function<void()> job) override {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    changed_.notify_all();
    changed_.wait(lock, [&] { return jobs_.empty() && !running_; });
  }
  void post_after(std::chrono::milliseconds, std::function<void()> job) override { post(std::move(job)); }
  bool is_main_thread() const noexcept override { return std::this_thread::get_id() == main_; }
  // Runs one job posted from elsewhere, on the calling (main) thread.
  void run_one() {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
      running_ = true;
    }
    job();
    job = nullptr;  // the job and what it holds go here, on the main thread
    std::lock_guard lock(mutex_);
    running_ = false;
    changed_.notify_all();
  }

 private:
  const std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
};

// A sink holds WebKit's reply, which only the main thread may release: it
// must end there even when the worker that answered is the slower one.
TEST(Reply, TheSinkEndsOnTheMainThreadWhoeverIsSlower) {
  struct EndSink final : ReplySink {
    EndSink(platform::MainQueue& queue, std::vector<bool>& ended_on_main) : queue_(queue), ended_(ended_on_main) {}
    ~EndSink() override { ended_.push_back(queue_.is_main_thread()); }
    void resolve(const nlohmann::json&) override {}
    void reject(const std::string&) override {}
    platform::MainQueue& queue_;
    std::vector<bool>& ended_;
  };
  HandOverQueue queue;
  std::vector<bool> ended_on_main;
  const std::function<void(Reply&)> answers[] = {
      [](Reply& r) { r.resolve(nullptr); },
      [](Reply& r) { r.resolve_text("null"); },
      [](Reply& r) { r.reject("NATIVE_HTTP_UNAVAILABLE"); },
      [](Reply&) {},  // dropped unanswered
  };
  for (const auto& answer : answers) {
    std::thread worker([&] {
      Reply reply(std::make_unique<EndSink>(queue, ended_on_main), queue);
      answer(reply);
    });
    queue.run_one();
    worker.join();
  }
  EXPECT_EQ(ended_on_main, (std::vector<bool>{true, true, true, true}));
}

TEST(Reply, DroppedUnansweredRejectsSoThePageNeverWaitsForever) {
  platform::ManualMainQueue queue;
  Record record;
  std::thread worker([&] { Reply reply(std::make_unique<RecordingSink>(record, queue), queue); });
  worker.join();
  queue.pump();
  ASSERT_EQ(record.answers.size(), 1u);
  EXPECT_EQ(record.answers[0].rfind("reject ", 0), 0u);

  // A moved-from reply does not answer a second time.
  Record moved;
  {
    Reply first(std::make_unique<RecordingSink>(moved, queue), queue);
    Reply second(std::move(first));
    second.resolve(nullptr);
  }
  EXPECT_EQ(moved.answers, (std::vector<std::string>{"resolve null"}));
}

}  // namespace
}  // namespace zorvik::shell
