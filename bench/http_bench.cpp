// Requests per second and median latency of zorvik_http_request against the
// stand-in service, beside the same requests made by the curl command-line
// tool in the same run. Run it through bench/http-bench.sh (it needs
// tools/with-stand-in.sh). Prints figures only.
//
// The registry keeps every request id for 120 s and holds at most 256, so
// one run makes fewer than 256 requests through the driver.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <zorvik/build_constants.hpp>

#include "platform/clock.hpp"
#include "platform/url_session.hpp"
#include "tests/stand_in/stand_in_control.hpp"
#include "transport/zorvik_http.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const std::string kOrigin(zorvik::build::kServiceOrigin);
const std::string kBearer = "Bearer zvk_at_" + std::string(43, 'B');

std::string request_id() {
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

// One request through the driver; its latency in ms, or a negative value.
double driver_request() {
  const nlohmann::json record{{"requestId", request_id()}, {"path", "/v1/app/me"}, {"method", "GET"},
                              {"authorization", kBearer},   {"timeoutMs", 30000},  {"expiresAt", zorvik::platform::wall_ms() + 30000}};
  const std::string text = record.dump();
  const std::string id = record["requestId"];
  const auto start = Clock::now();
  char* answer = zorvik_http_request(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0);
  const bool ok = answer != nullptr && zorvik_http_release(id.c_str()) == 1;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  zorvik_http_free(answer);
  return ok ? ms : -1;
}

// The same request made by the curl tool (a process per request), trusting
// the test CA file alone or the system bundle (which, in the isolated run,
// holds the test CA too). Its latency in ms, or a negative value.
double curl_request(bool test_ca_only) {
  const char* ca = std::getenv("ZORVIK_STAND_IN_CA");
  std::vector<std::string> args{"curl",
                                "-sS",
                                "--fail-with-body",
                                "--noproxy",
                                "*",
                                "-o",
                                "/dev/null",
                                "--cacert",
                                test_ca_only && ca ? ca : "/etc/ssl/certs/ca-certificates.crt",
                                "-H",
                                "Accept: application/json",
                                "-H",
                                "Accept-Encoding: identity",
                                "-H",
                                "Cache-Control: no-store",
                                "-H",
                                "X-Zorvik-App: macos/1.2.3",
                                "-H",
                                "Authorization: " + kBearer,
                                kOrigin + "/v1/app/me"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

struct Figures {
  double per_second = 0;
  double median_ms = 0;
  int failures = 0;
};

// `total` requests made by `parallel` threads, each one after the other.
template <typename Request>
Figures measure(Request request, int total, int parallel) {
  std::vector<double> latencies;
  std::mutex mutex;
  int failures = 0;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < parallel; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < total / parallel; ++i) {
        const double ms = request();
        std::lock_guard lock(mutex);
        if (ms < 0) {
          ++failures;
        } else {
          latencies.push_back(ms);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Figures f;
  f.failures = failures;
  f.per_second = static_cast<double>(latencies.size()) / seconds;
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    const std::size_t n = latencies.size();
    f.median_ms = n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
  }
  return f;
}

}  // namespace

int main() {
  auto stand_in = zorvik::testing::StandIn::from_environment();
  if (!stand_in) {
    std::fprintf(stderr, "zorvik_bench_http: run it through bench/http-bench.sh (needs the stand-in)\n");
    return 2;
  }
  if (!zorvik::platform::start_url_sessions()) return 1;
  zorvik_http_navigation(1);
  zorvik_http_page(1, 1);
  zorvik_http_page(0, 1);
  if (zorvik_http_context_active() != 1) return 1;

  struct Case {
    const char* name;
    std::size_t body_bytes;
    int total;
    int parallel;
  };
  // Fewer than 256 driver requests in all (see the note at the top).
  const Case cases[] = {
      {"small body, sequential", 120, 100, 1},
      {"small body, 4 parallel", 120, 100, 4},
      {"512 KiB body, sequential", 512 * 1024, 20, 1},
      {"512 KiB body, 4 parallel", 512 * 1024, 20, 4},
  };
  std::printf("curl-ca: curl trusting the test CA file alone; curl-sys: curl with the system bundle,\n"
              "which zorvik_http_request verifies against (parsed once per process).\n\n");
  std::printf("%-26s %5s | %8s %8s | %9s %8s %6s | %10s %8s %6s\n", "GET /v1/app/me", "count", "zorvik/s", "median",
              "curl-ca/s", "median", "ratio", "curl-sys/s", "median", "ratio");
  for (const auto& c : cases) {
    stand_in->reset();
    const std::string body = "{\"pad\":\"" + std::string(c.body_bytes - 10, 'p') + "\"}";
    stand_in->script({{"route", "GET /v1/app/me"}, {"always", true}, {"body", body}});
    driver_request();  // warm-up: the trust store and resolver set-up of the process
    const Figures ours = measure(driver_request, c.total, c.parallel);
    const Figures curl_ca = measure([] { return curl_request(true); }, c.total, c.parallel);
    const Figures curl_sys = measure([] { return curl_request(false); }, c.total, c.parallel);
    auto ratio = [&](const Figures& other) { return other.per_second > 0 ? ours.per_second / other.per_second : 0.0; };
    std::printf("%-26s %5d | %8.1f %6.2fms | %9.1f %6.2fms %6.2f | %10.1f %6.2fms %6.2f\n", c.name, c.total,
                ours.per_second, ours.median_ms, curl_ca.per_second, curl_ca.median_ms, ratio(curl_ca),
                curl_sys.per_second, curl_sys.median_ms, ratio(curl_sys));
    if (ours.failures || curl_ca.failures || curl_sys.failures) {
      std::printf("  failures: zorvik %d, curl-ca %d, curl-sys %d\n", ours.failures, curl_ca.failures,
                  curl_sys.failures);
    }
  }
  std::printf("\nratio: zorvik requests per second / curl requests per second\n");
  return 0;
}
