// Time to serve embedded files: the largest one (lookup + decompression into
// a fresh buffer) and the entry page (plus nonces and the policy), as the
// scheme handler does on every request. Prints the median, the fastest and
// the slowest of many runs.
//
// zorvik_bench_serve [runs]   (default 200)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/assets/asset_server.hpp"

namespace {

using zorvik::assets::AssetEntry;

void measure(const char* label, std::string_view request, const AssetEntry& entry, int runs) {
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(runs));
  std::size_t served_bytes = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto served = zorvik::assets::serve(request);
    const auto stop = std::chrono::steady_clock::now();
    if (!served) {
      std::fprintf(stderr, "%.*s: not served\n", static_cast<int>(request.size()), request.data());
      std::exit(1);
    }
    served_bytes = served->bytes.size();
    micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%-14s %-48.*s %9zu bytes (%zu stored)  median %9.1f us  min %9.1f us  max %9.1f us\n", label,
              static_cast<int>(request.size()), request.data(), served_bytes, entry.compressed.size(), micros[micros.size() / 2],
              micros.front(), micros.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const auto& table = zorvik::assets::embedded_asset_table();
  const auto largest = std::max_element(table.entries.begin(), table.entries.end(),
                                        [](const AssetEntry& a, const AssetEntry& b) { return a.size < b.size; });
  if (largest == table.entries.end()) return 1;
  std::printf("%zu runs each; %zu embedded files\n", static_cast<std::size_t>(runs), table.entries.size());
  measure("largest file", largest->path, *largest, runs);
  if (const AssetEntry* page = zorvik::assets::find(table, "/index.html")) measure("entry page", "/", *page, runs);
  return 0;
}
