#include "platform/shell/reply.hpp"

namespace zorvik::shell {
namespace {

constexpr const char* kUnanswered = "command ended without an answer";

// The sink as the job posted to the main thread holds it: the job is its one
// owner, so the sink (and WebKit's reply within it, which only the main
// thread may release) ends on the main thread, however quickly the job runs
// there and however late the posting worker returns.
std::shared_ptr<ReplySink> to_main(std::unique_ptr<ReplySink> sink) { return std::shared_ptr<ReplySink>(std::move(sink)); }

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
  main_queue_->post([sink = to_main(std::move(sink_)), value = std::move(value)] { sink->resolve(value); });
}

void Reply::resolve_text(std::string json_text) {
  if (!sink_) return;
  if (main_queue_->is_main_thread()) {
    auto sink = std::move(sink_);
    sink->resolve_text(json_text);
    return;
  }
  main_queue_->post([sink = to_main(std::move(sink_)), text = std::move(json_text)] { sink->resolve_text(text); });
}

void Reply::reject(std::string message) {
  if (!sink_) return;
  if (main_queue_->is_main_thread()) {
    auto sink = std::move(sink_);
    sink->reject(message);
    return;
  }
  main_queue_->post([sink = to_main(std::move(sink_)), message = std::move(message)] { sink->reject(message); });
}

}  // namespace zorvik::shell
