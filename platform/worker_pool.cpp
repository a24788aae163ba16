/*
 * Gives the process its two pools, each made on first use: 64 and 256 threads at most.
 */
#include "platform/worker_pool.hpp"

namespace zorvik::platform {

WorkerPool& async_workers() {
  static WorkerPool pool(64);
  return pool;
}

WorkerPool& blocking_pool() {
  static WorkerPool pool(256);
  return pool;
}

}  // namespace zorvik::platform
