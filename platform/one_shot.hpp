#pragma once
// A one-slot channel: one value handed from one thread to another, once.
// The receiver learns when the sender went away without sending (a job that
// was dropped before it ran), so it never waits for a value that cannot come.
//
//   auto [sender, receiver] = OneShot<int>::make();
//   queue.post([sender = std::make_shared<OneShot<int>::Sender>(std::move(sender))] { sender->send(42); });
//   const std::optional<int> value = receiver.receive();   // nothing: the job was dropped
//
// A value that nobody receives is destroyed with the channel, so a value
// that owns something (a child process) must clean up in its destructor.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zorvik::platform {

template <class T>
class OneShot {
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool closed = false;  // sent, or the sender is gone
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    Sender(const Sender&) = delete;
    ~Sender() { close(); }
    // Hands the value over; only the first call counts.
    void send(T value) {
      if (!slot_) return;
      {
        std::lock_guard lock(slot_->mutex);
        if (slot_->closed) return;
        slot_->value = std::move(value);
        slot_->closed = true;
      }
      slot_->ready.notify_all();
    }

   private:
    void close() noexcept {
      if (!slot_) return;
      {
        std::lock_guard lock(slot_->mutex);
        slot_->closed = true;
      }
      slot_->ready.notify_all();
    }
    std::shared_ptr<Slot> slot_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    // Waits for the value; nothing when the sender went without sending.
    std::optional<T> receive() {
      std::unique_lock lock(slot_->mutex);
      slot_->ready.wait(lock, [&] { return slot_->closed; });
      return std::exchange(slot_->value, std::nullopt);
    }

   private:
    std::shared_ptr<Slot> slot_;
  };

  static std::pair<Sender, Receiver> make() {
    auto slot = std::make_shared<Slot>();
    return {Sender(slot), Receiver(slot)};
  }
};

}  // namespace zorvik::platform
