#include "platform/shell/reply.hpp"

namespace zorvik::shell {
namespace {

constexpr const char* kUnanswered = "command ended without an answer";

}  // namespace

void ReplySink::resolve_text(const std::string& json_text) {
  auto value = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return reject("unreadable command result");
  resolve(value);
}

Reply::Reply(std::unique_ptr<ReplySink> sink, platform::MainQueue& main_queue)
    : sink_(std::move(sink)), main_queue_(&main_queue) {}

Reply::Reply(Reply&& other) noexcept : sink_(std::move(other.sink_)), main_queue_(other.main_queue_) {}

Reply::~Reply() {
  if (sink_) reject(kUnanswered);
}

// On the main thread the answer goes out at once (immediate commands answer
// before their handler returns); elsewhere it hops to the main thread.
void Reply::resolve(nlohmann::json value) {
  if (!sink_) return;
  if (main_queue_->is_main_thread()) {
    auto sink = std::move(sink_);
    sink->resolve(value);
    return;
  }
  std::shared_ptr<ReplySink> sink(std::move(sink_));
  main_queue_->post([sink, value = std::move(value)] { sink->resolve(value); });
}

void Reply::resolve_text(std::string json_text) {
  if (!sink_) return;
  if (main_queue_->is_main_thread()) {
    auto sink = std::move(sink_);
    sink->resolve_text(json_text);
    return;
  }
  std::shared_ptr<ReplySink> sink(std::move(sink_));
  main_queue_->post([sink, text = std::move(json_text)] { sink->resolve_text(text); });
}

void Reply::reject(std::string message) {
  if (!sink_) return;
  if (main_queue_->is_main_thread()) {
    auto sink = std::move(sink_);
    sink->reject(message);
    return;
  }
  std::shared_ptr<ReplySink> sink(std::move(sink_));
  main_queue_->post([sink, message = std::move(message)] { sink->reject(message); });
}

}  // namespace zorvik::shell
