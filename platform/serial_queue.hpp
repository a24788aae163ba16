#pragma once
// A serial queue: jobs run one at a time, in the order they were posted, on
// a thread other than the poster's. A files engine does its slow work (body
// digests, JSON) on one and hands every result back to the main queue.
//
//   ThreadSerialQueue io("fr.ulvozorvik.zudor.dossier-files.io");
//   if (!io.post([result = ..., &main] { main.post(...); })) fail_now();
//
// Tests that want every step in their own hands use ManualSerialQueue and
// pump it where they choose.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "platform/job_queue.hpp"
#include "platform/thread_maker.hpp"

namespace zorvik::platform {

class SerialQueue {
 public:
  virtual ~SerialQueue() = default;
  // Queues `job`; it runs after every job posted before it has finished.
  // False when it cannot run (the queue is going, or has no thread to run
  // it on): the job is then dropped, on the caller's thread, unrun.
  [[nodiscard]] virtual bool post(std::function<void()> job) = 0;
};

// One thread of its own, started with the first job and kept until the queue
// is destroyed. A job that throws is dropped; the next one still runs. When
// no thread can be made, the post that needed it fails.
class ThreadSerialQueue final : public SerialQueue {
 public:
  // `threads` must outlive the queue.
  // Its destruction runs what is queued, then ends the thread. Destroyed from
  // one of its own jobs (the job held the last owner), the thread is left to
  // finish alone.
  explicit ThreadSerialQueue(std::string label, ThreadMaker& threads = system_threads())
      : label_(std::move(label)), queue_(1, threads) {}

  bool post(std::function<void()> job) override { return queue_.post(std::move(job)); }
  const std::string& label() const noexcept { return label_; }

 private:
  const std::string label_;
  JobQueue queue_;
};

// A queue a test drives by hand, from any one thread at a time.
class ManualSerialQueue final : public SerialQueue {
 public:
  bool post(std::function<void()> job) override;  // always queues
  // Runs the oldest job; false when none is queued.
  bool run_one();
  // Runs every job queued so far (and those they queue); returns how many ran.
  std::size_t pump();
  std::size_t pending();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
};

}  // namespace zorvik::platform
