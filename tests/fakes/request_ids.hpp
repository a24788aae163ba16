#pragma once
// Distinct, well-formed request ids for tests: the n-th lower-case version-4
// UUID, so a test can make as many as a table holds.

#include <cstdio>
#include <string>

namespace zorvik::testing {

inline std::string nth_request_id(unsigned n) {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

}  // namespace zorvik::testing
