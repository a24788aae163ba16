#pragma once
// Well-formed request ids for tests and benchmarks: the n-th lower-case
// version-4 UUID, so a test can make as many as a table holds, or a random
// one where ids must not repeat across runs against the same service.

#include <cstdio>
#include <mutex>
#include <random>
#include <string>

namespace zorvik::testing {

inline std::string nth_request_id(unsigned n) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

// Callable from any thread.
inline std::string random_request_id() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  std::string id(36, '0');
  for (auto& c : id) c = "0123456789abcdef"[random() % 16];
  id[8] = id[13] = id[18] = id[23] = '-';
  id[14] = '4';
  id[19] = "89ab"[random() % 4];
  return id;
}

}  // namespace zorvik::testing
