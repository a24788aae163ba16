#include <gtest/gtest.h>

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
