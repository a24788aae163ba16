#pragma once
// A single-slot channel: one value, sent once, from one thread to another.
// Used where a command's native step runs on the main thread and its task
// waits for the outcome on a worker:
//
//   auto [sender, receiver] = platform::single_slot_channel<Outcome>();
//   main_queue.post([sender = std::make_shared<decltype(sender)>(std::move(sender))] {
//     if (!sender->send(step())) undo();        // the waiting side has gone
//   });
//   std::optional<Outcome> outcome = receiver.receive();  // nothing: dropped unsent
//
// Each side tells the other when it goes: a receiver learns that the sender
// was dropped without sending (the step never ran), and a sender learns that
// nobody waits any more (so it can undo what it did).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zorvik::platform {

namespace detail {
template <class T>
struct SlotState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool sent = false;  // the one value was sent (it may have been taken since)
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

template <class T>
class SlotSender {
 public:
  explicit SlotSender(std::shared_ptr<detail::SlotState<T>> state) : state_(std::move(state)) {}
  SlotSender(SlotSender&&) noexcept = default;
  SlotSender& operator=(SlotSender&&) = delete;
  SlotSender(const SlotSender&) = delete;
  SlotSender& operator=(const SlotSender&) = delete;
  ~SlotSender() { drop(); }

  // Sends the value; false when the receiver has gone (the value is dropped)
  // or a value was sent already. Safe from any thread.
  bool send(T value) {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_gone || state_->sent || state_->sender_gone) return false;
    state_->value.emplace(std::move(value));
    state_->sent = true;
    state_->changed.notify_all();
    return true;
  }

 private:
  void drop() noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->changed.notify_all();
  }
  std::shared_ptr<detail::SlotState<T>> state_;
};

template <class T>
class SlotReceiver {
 public:
  explicit SlotReceiver(std::shared_ptr<detail::SlotState<T>> state) : state_(std::move(state)) {}
  SlotReceiver(SlotReceiver&&) noexcept = default;
  SlotReceiver& operator=(SlotReceiver&&) = delete;
  SlotReceiver(const SlotReceiver&) = delete;
  SlotReceiver& operator=(const SlotReceiver&) = delete;
  ~SlotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
  }

  // Blocks until the value arrives (and takes it) or the sender is dropped
  // without sending (nothing). Once the value was taken, nothing, at once.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->sent || state_->sender_gone; });
    std::optional<T> out = std::move(state_->value);
    state_->value.reset();
    return out;
  }

 private:
  std::shared_ptr<detail::SlotState<T>> state_;
};

template <class T>
std::pair<SlotSender<T>, SlotReceiver<T>> single_slot_channel() {
  auto state = std::make_shared<detail::SlotState<T>>();
  return {SlotSender<T>(state), SlotReceiver<T>(state)};
}

}  // namespace zorvik::platform
