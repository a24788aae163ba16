#pragma once
// A one-slot channel under the name the dossier-files bridge uses: the
// single-slot channel (platform/single_slot_channel.hpp) with a sender that
// does not say whether anyone received. One value handed from one thread to
// another, once; the receiver learns when the sender went away without
// sending (a job that was dropped before it ran), so it never waits for a
// value that cannot come.
//
//   auto [sender, receiver] = OneShot<int>::make();
//   queue.post([sender = std::make_shared<OneShot<int>::Sender>(std::move(sender))] { sender->send(42); });
//   const std::optional<int> value = receiver.receive();   // nothing: the job was dropped
//
// A value that nobody receives is destroyed by the sender, so a value that
// owns something (a child process) must clean up in its destructor.

#include <utility>

#include "platform/single_slot_channel.hpp"

namespace zorvik::platform {

template <class T>
class OneShot {
 public:
  class Sender {
   public:
    explicit Sender(SlotSender<T> slot) : slot_(std::move(slot)) {}
    // Hands the value over; only the first call counts.
    void send(T value) { slot_.send(std::move(value)); }

   private:
    SlotSender<T> slot_;
  };
  using Receiver = SlotReceiver<T>;

  static std::pair<Sender, Receiver> make() {
    auto [sender, receiver] = single_slot_channel<T>();
    return {Sender(std::move(sender)), std::move(receiver)};
  }
};

}  // namespace zorvik::platform
