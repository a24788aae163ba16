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
  // A value given as JSON text that its command has already checked whole;
  // a sink that can hand text on as it is overrides this.
  virtual void resolve_text(const std::string& json_text);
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
  // Resolves with a value written as JSON text, checked whole by the caller
  // (json::is_strict): it reaches the page without being parsed here.
  void resolve_text(std::string json_text);
  void reject(std::string message);

 private:
  std::unique_ptr<ReplySink> sink_;
  platform::MainQueue* main_queue_;
};

}  // namespace zorvik::shell
