#pragma once
// Jobs run by threads of the queue's own: the worker pools serve one with
// many threads, a serial queue with one. A job runs on a thread other than
// its poster's; with one thread, in the order posted.
//
//   JobQueue queue(1, system_threads());
//   if (!queue.post([result = ..., &main] { main.post(...); })) fail_now();
//
// A thread is made when a job arrives and no thread is idle, up to the
// queue's cap, and kept until the queue is destroyed, so the count follows
// the peak of concurrent work. Nothing escapes a job: it reports its own
// failure (a packaged task stores it), and one that throws is dropped.

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/thread_maker.hpp"

namespace zorvik::platform {

class JobQueue {
 public:
  // Served by at most `max_threads` threads (at least one); `threads` makes
  // them and must outlive the queue.
  JobQueue(std::size_t max_threads, ThreadMaker& threads);
  // Stops taking jobs, lets the threads run what is queued, and joins them.
  // Destroyed from one of its own jobs (the job held its last owner), that
  // job's thread is left to finish the queue alone.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Queues `job`; false once the queue is stopping, or when no thread serves
  // it and none can be made: the job is then dropped, unrun, on the caller's
  // thread. When a thread cannot be made beside others, the job waits for
  // one of them.
  [[nodiscard]] bool post(std::function<void()> job);

  // True when nothing is queued and no job is running.
  bool idle();

 private:
  struct State;  // shared with the serving threads
  std::shared_ptr<State> state_;
};

}  // namespace zorvik::platform
