#pragma once
// A property the fuzz targets hold the code to: a failure is a crash that
// libFuzzer reports with its input.

#include <cstdio>
#include <cstdlib>

#define ZORVIK_FUZZ_CHECK(condition)                                                   \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)
