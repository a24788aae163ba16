#pragma once
// The jobs waiting for the threads that serve them, and the loop those threads
// run: the worker pools serve one with many threads, a serial queue with one.
// The owner guards every field with `mutex`, posts by pushing onto `jobs` and
// waking a thread, and stops by setting `stopping` and waking them all.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace zorvik::platform {

struct JobQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::size_t idle = 0;   // serving threads waiting for a job
  bool stopping = false;  // no more posts; the threads end once `jobs` is empty

  // The loop of one serving thread: takes the oldest job and runs it off the
  // lock, until the queue is stopping with nothing left. Nothing escapes it: a
  // job reports its own failure (a packaged task stores it), and one that
  // throws is dropped. A job's captures are destroyed off the lock too, as
  // they may post to this queue's owner or hold its last owner.
  void serve();

  // Takes back the job just pushed, which no thread will run, and destroys it
  // after releasing `lock` (held on `mutex`), for the reason given above.
  void drop_newest(std::unique_lock<std::mutex>& lock);
};

}  // namespace zorvik::platform
