#pragma once
// The answer to one command call. A Reply may travel to any thread; the
// answer itself is delivered on the main thread, exactly once. A Reply
// destroyed unanswered rejects the call, so the page never waits forever.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/main_queue.hpp"

namespace zorvik::shell {

// Where an answer ends up; called on the main thread only.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void resolve(const nlohmann::json& value) = 0;
  virtual void reject(const std::string& message) = 0;
};

class Reply {
 public:
  Reply(std::unique_ptr<ReplySink> sink, platform::MainQueue& main_queue);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) = delete;
  Reply(const Reply&) = delete;
  ~Reply();

  void resolve(nlohmann::json value);
  void reject(std::string message);

 private:
  std::unique_ptr<ReplySink> sink_;
  platform::MainQueue* main_queue_;
};

}  // namespace zorvik::shell
