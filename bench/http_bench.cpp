// zorvik_http_request against the stand-in service, beside its anchor in the
// same run: an in-process libcurl client that makes the same request with a
// fresh handle and a fresh connection each time, over TLS 1.2 or later,
// verifying against the same shared trust store. Both collect the whole body;
// ours also checks it and writes the NativeResponse text, which the anchor
// does not. Run it through bench/http-bench.sh (it needs
// tools/with-stand-in.sh). Prints figures only; with --json, one line of
// JSON with the medians instead of the table; with --first, one line of JSON
// with the first requests of the process only.
//
// The registry keeps every request id for 120 s and holds at most 256, so
// one run makes fewer than 256 requests through the driver.

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <zorvik/build_constants.hpp>

#include "platform/clock.hpp"
#include "platform/trust_store.hpp"
#include "platform/url_session.hpp"
#include "platform/worker_pool.hpp"
#include "tests/fakes/request_ids.hpp"
#include "tests/stand_in/stand_in_control.hpp"
#include "transport/zh_rules.hpp"
#include "transport/zorvik_http.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kOrigin(zorvik::build::kServiceOrigin);
const std::string kBearer = "Bearer zvk_at_" + std::string(43, 'B');

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One request through the driver, released as the command layer does; its
// latency in ms, or a negative value.
double driver_request(const std::string& path) {
  const nlohmann::json record{{"requestId", zorvik::testing::random_request_id()}, {"path", path},
                              {"method", "GET"},           {"authorization", kBearer},
                              {"timeoutMs", 30000},        {"expiresAt", zorvik::platform::wall_ms() + 30000}};
  const std::string text = record.dump();
  const std::string id = record["requestId"];
  const auto start = Clock::now();
  char* answer = zorvik_http_request(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0);
  const bool ok = answer != nullptr && zorvik_http_release(id.c_str()) == 1;
  const double ms = ms_since(start);
  zorvik_http_free(answer);
  return ok ? ms : -1;
}

// The anchor: the same request made in-process by libcurl, as a careful
// client would make it alone.
double libcurl_request(const std::string& path) {
  static const auto trust = [] {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(), &curl_easy_cleanup);
    const char* bundle = nullptr;
    const char* directory = nullptr;
    curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &directory);
    return zorvik::platform::system_trust_store(bundle, directory);
  }();
  const auto start = Clock::now();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  const std::string lines[] = {"Accept: application/json", "Accept-Encoding: identity", "Cache-Control: no-store",
                               "X-Zorvik-App: macos/1.2.3", "Authorization: " + kBearer};
  for (const auto& line : lines) headers.reset(curl_slist_append(headers.release(), line.c_str()));
  std::string body;
  const std::string url = kOrigin + path;
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, +[](CURL*, void* context, void* store) -> CURLcode {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
  });
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(trust.get()));
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  });
  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  const double ms = ms_since(start);
  return code == CURLE_OK && status == 200 && !body.empty() ? ms : -1;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

struct Figures {
  double ours_ms = 0;     // medians
  double anchor_ms = 0;
  double ours_mean_ms = 0;
  double anchor_mean_ms = 0;
  int failures = 0;
};

// `total` requests of each client by `parallel` threads, the two clients
// taking turns request by request so both meet the same machine.
Figures measure(const std::string& path, int total, int parallel) {
  std::vector<double> ours, anchor;
  std::mutex mutex;
  int failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < parallel; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < total / parallel; ++i) {
        const double a = driver_request(path);
        const double b = libcurl_request(path);
        std::lock_guard lock(mutex);
        if (a < 0 || b < 0) ++failures;
        if (a >= 0) ours.push_back(a);
        if (b >= 0) anchor.push_back(b);
      }
    });
  }
  for (auto& t : threads) t.join();
  return {median(ours), median(anchor), mean(ours), mean(anchor), failures};
}

}  // namespace

int main(int argc, char** argv) {
  const bool first_only = argc > 1 && std::strcmp(argv[1], "--first") == 0;
  const bool as_json = first_only || (argc > 1 && std::strcmp(argv[1], "--json") == 0);
  auto stand_in = zorvik::testing::StandIn::from_environment();
  if (!stand_in) {
    std::fprintf(stderr, "zorvik_bench_http: run it through bench/http-bench.sh (needs the stand-in)\n");
    return 2;
  }
  if (!zorvik::platform::start_url_sessions()) return 1;
  // As the program does at start, on the blocking pool; its page asks only
  // once loaded, long after this is done.
  zorvik::platform::blocking_pool()
      .submit([] {
        zorvik::platform::prepare_url_sessions();
        zorvik::transport::ZHPrepareRules();
      })
      .wait();
  zorvik_http_navigation(1);
  zorvik_http_page(1, 1);
  zorvik_http_page(0, 1);
  if (zorvik_http_context_active() != 1) return 1;

  struct Case {
    const char* name;
    const char* key;
    const char* path;  // the largest answers are allowed on the dossiers path only
    std::size_t body_bytes;
    int total;
    int parallel;
  };
  // Fewer than 256 driver requests in all (see the note at the top).
  const Case cases[] = {
      {"small, sequential", "small", "/v1/app/me", 120, 60, 1},
      {"small, 4 parallel", "small_parallel", "/v1/app/me", 120, 60, 4},
      {"512 KiB, sequential", "512k", "/v1/app/me", 512 * 1024, 30, 1},
      {"512 KiB, 4 parallel", "512k_parallel", "/v1/app/me", 512 * 1024, 28, 4},
      {"16 MB, sequential", "16m", "/v1/app/dossiers", 15999000, 8, 1},
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // The first two requests of the process, before any case; then the anchor's.
  {
    stand_in->script({{"route", "GET /v1/app/me"}, {"always", true}, {"body", "{\"pad\":\"p\"}"}});
    const double ours_first = driver_request("/v1/app/me");
    const double ours_second = driver_request("/v1/app/me");
    const double anchor_first = libcurl_request("/v1/app/me");
    const double anchor_second = libcurl_request("/v1/app/me");
    out["first"] = {{"ours_first_ms", ours_first},
                    {"ours_second_ms", ours_second},
                    {"anchor_first_ms", anchor_first},
                    {"anchor_second_ms", anchor_second}};
  }
  if (first_only) {
    std::printf("%s\n", out["first"].dump().c_str());
    return 0;
  }
  if (!as_json) {
    std::printf("GET, answer body of each size; median latency in ms. anchor: in-process libcurl, fresh\n"
                "handle and connection per request, same trust store. ratio: ours / anchor.\n\n");
    std::printf("%-22s %5s | %9s %9s %6s\n", "case", "count", "ours", "anchor", "ratio");
  }
  for (const auto& c : cases) {
    stand_in->reset();
    const std::string body = "{\"pad\":\"" + std::string(c.body_bytes - 10, 'p') + "\"}";
    stand_in->script({{"route", std::string("GET ") + c.path}, {"always", true}, {"body", body}});
    const Figures f = measure(c.path, c.total, c.parallel);
    const double ratio = f.anchor_ms > 0 ? f.ours_ms / f.anchor_ms : 0.0;
    out[c.key] = {{"name", c.name},       {"ours_ms", f.ours_ms},           {"anchor_ms", f.anchor_ms},
                  {"ratio", ratio},        {"ours_mean_ms", f.ours_mean_ms}, {"anchor_mean_ms", f.anchor_mean_ms},
                  {"failures", f.failures}};
    if (!as_json) {
      std::printf("%-22s %5d | %7.2fms %7.2fms %5.2fx%s\n", c.name, c.total, f.ours_ms, f.anchor_ms, ratio,
                  f.failures ? "  (failures)" : "");
    }
  }
  if (as_json) {
    std::printf("%s\n", out.dump().c_str());
  } else {
    const auto& f = out["first"];
    std::printf("\nThe first request of the process (small answer) and the second, ms:\n"
                "  ours   %7.2f  %7.2f\n  anchor %7.2f  %7.2f\n",
                f["ours_first_ms"].get<double>(), f["ours_second_ms"].get<double>(),
                f["anchor_first_ms"].get<double>(), f["anchor_second_ms"].get<double>());
  }
  return 0;
}
