// A 10 MiB document fetched through the request_zorvik_files command body
// (decoding, gate, bridge, engine, transport, result text, parse, release)
// against the stand-in service, beside its anchor in the same run: the same
// document downloaded in-process with libcurl, then its SHA-256. Prints the
// median times, their ratio and the peak extra memory of each side. Run it
// through bench/files-bench.sh (it needs tools/with-stand-in.sh).
//
// The process's initial thread runs the GLib main loop, as the program's
// does: the bridge and its engines live there. The measurements run on a
// worker thread.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <glib.h>
#include <nlohmann/json.hpp>
#include <zorvik/build_constants.hpp>

#include "common/base64.hpp"
#include "common/sha256.hpp"
#include "platform/clock.hpp"
#include "platform/url_session.hpp"
#include "src/dossier_files.hpp"
#include "tests/fakes/request_ids.hpp"
#include "tests/stand_in/stand_in_control.hpp"
#include "transport/zorvik_http.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr std::size_t kDocumentBytes = 10 * 1024 * 1024;
constexpr int kRuns = 7;
const std::string kOrigin(zorvik::build::kServiceOrigin);
const std::string kToken = "zvk_at_" + std::string(43, 'B');

// Resident and peak resident memory of this process, in KiB.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// The resident size in KiB, from /proc/self/statm.
long resident_kib() {
  static const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * page_kib;
}

// The highest resident size while it runs: the kernel's own peak (VmHWM) is
// only brought up to date when memory is unmapped, so a buffer that is
// freed to the heap would escape it; a sampler every 200 us does not.
class PeakSampler {
 public:
  PeakSampler() : thread_([this] {
    while (!stop_) {
      peak_ = std::max(peak_.load(), resident_kib());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }) {}
  long stop() {
    stop_ = true;
    thread_.join();
    return std::max({peak_.load(), resident_kib(), status_kib("VmHWM:")});
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// Gives freed memory back and restarts the kernel's peak from the current
// resident size; answers that size.
long memory_baseline() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return resident_kib();
}

struct Figures {
  std::vector<double> ms;
  long peak_extra_kib = 0;
  int failures = 0;

  double median() const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

template <typename Run>
void measure(Figures& figures, Run run) {
  const long before = memory_baseline();
  PeakSampler sampler;
  const auto start = Clock::now();
  const bool ok = run();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  figures.peak_extra_kib = std::max(figures.peak_extra_kib, sampler.stop() - before);
  if (ok) {
    figures.ms.push_back(ms);
  } else {
    ++figures.failures;
  }
}

// The command body, from its decoded arguments to the released result.
struct CommandSide {
  zorvik::shell::WindowRef window;
  std::string session = zorvik::testing::random_request_id();
  std::string client = zorvik::testing::random_request_id();
  std::uint64_t expires_at = zorvik::platform::wall_ms() + 3000000;
  std::string dossier;
  Json record;
  std::string digest;

  bool run() const {
    const Json input{{"requestId", zorvik::testing::random_request_id()}, {"sessionId", session},    {"documentId", client},
                     {"bearer", kToken},      {"expiresAt", expires_at}, {"timeoutMs", 30000},
                     {"dossierId", dossier},  {"metadata", record}};
    std::string error;
    const auto request = zorvik::files_commands::decode_files_request(input, error);
    if (!request) return false;
    const auto result = zorvik::files_commands::request(window, zorvik::commands::FilesOperation::Fetch, *request);
    return result && result->at("bytes").get_ref<const std::string&>().size() == (kDocumentBytes + 2) / 3 * 4;
  }
};

// The anchor: the same GET with libcurl into memory made ready for the whole
// document, then its digest. One easy handle for every run keeps the parsed
// CA store, as the program keeps its own, while each run still opens a fresh
// connection.
struct CurlSide {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{curl_easy_init(), &curl_easy_cleanup};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr, &curl_slist_free_all};
  std::string url;
  std::string digest;

  bool run() {
    std::string body;
    body.reserve(kDocumentBytes);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION,
                     +[](char* data, std::size_t size, std::size_t count, void* out) -> std::size_t {
                       static_cast<std::string*>(out)->append(data, size * count);
                       return size * count;
                     });
    if (curl_easy_perform(easy.get()) != CURLE_OK) return false;
    return zorvik::sha256_hex(body) == digest;
  }
};

struct Results {
  Figures ours;
  Figures anchor;
};

// Sets up a 10 MiB PDF in the stand-in and measures both sides, alternating.
bool bench(const zorvik::testing::StandIn& stand_in, int runs, Results& results) {
  std::string document = "%PDF-1.7\n";
  std::mt19937 random(7);
  while (document.size() < kDocumentBytes) document.push_back(static_cast<char>(random()));
  CommandSide command;
  command.dossier = zorvik::testing::random_request_id();
  command.record = stand_in.post("/documents", {{"dossierId", command.dossier},
                                                {"name", "bilan.pdf"},
                                                {"mime", "application/pdf"},
                                                {"body_base64", zorvik::base64::encode(document)}});
  command.digest = command.record.at("sha256");
  auto state = std::make_shared<zorvik::shell::WindowState>("main", "main");
  state->set_current_url("zorvk://localhost/");
  command.window = state;

  CurlSide curl;
  curl.url = kOrigin + "/v1/app/dossiers/" + command.dossier + "/documents?document=" +
             command.record.at("id").get<std::string>();
  curl.digest = command.digest;
  for (const std::string& field : {"Authorization: Bearer " + kToken, std::string("Accept: application/pdf"),
                                  std::string("Accept-Encoding: identity"), std::string("X-Zorvik-App: macos/1.2.3")}) {
    curl.headers.reset(curl_slist_append(curl.headers.release(), field.c_str()));
  }
  document = std::string();

  // Warm-up: the trust store, the resolver, the engine of the session.
  if (!command.run() || !curl.run()) {
    std::fprintf(stderr, "zorvik_bench_files: the warm-up fetch failed\n");
    return false;
  }
  for (int i = 0; i < runs; ++i) {
    measure(results.ours, [&] { return command.run(); });
    measure(results.anchor, [&] { return curl.run(); });
  }
  return true;
}

// As the program does: the HTTP layer set up on the initial thread, the page
// served, and the main loop on the initial thread while a worker measures.
bool run_with_main_loop(const zorvik::testing::StandIn& stand_in, int runs, Results& results) {
  if (!zorvik::platform::start_url_sessions()) return false;
  zorvik_http_navigation(1);
  zorvik_http_page(1, 1);
  zorvik_http_page(0, 1);
  if (zorvik_http_context_active() != 1) return false;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::atomic<bool> ok{false};
  std::thread worker([&] {
    try {
      ok = bench(stand_in, runs, results);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zorvik_bench_files: %s\n", e.what());
    }
    // From inside the loop, so a quit can never come before the loop runs.
    g_idle_add(
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop);
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  return ok;
}

// Memory, in a child process made before any thread. glibc keeps freed large
// buffers in its heaps once it has raised its mapping threshold, and a run
// that reuses them shows no growth at all; with a fixed threshold every large
// buffer comes from its own mapping and goes back when freed, so each run
// starts from the same resident size. Times are taken in the parent, with
// the allocator as the program has it.
std::optional<Results> memory_in_child(const zorvik::testing::StandIn& stand_in) {
  int channel[2];
  if (pipe(channel) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    close(channel[0]);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    Results results;
    const long figures[4] = {run_with_main_loop(stand_in, 3, results) ? 1L : 0L, results.ours.peak_extra_kib,
                             results.anchor.peak_extra_kib, results.ours.failures + results.anchor.failures};
    const bool written = write(channel[1], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    std::fflush(nullptr);
    _exit(written ? 0 : 1);
  }
  close(channel[1]);
  long figures[4] = {};
  const bool read_all = read(channel[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!read_all || figures[0] != 1 || figures[3] != 0) return std::nullopt;
  Results results;
  results.ours.peak_extra_kib = figures[1];
  results.anchor.peak_extra_kib = figures[2];
  return results;
}

}  // namespace

int main() {
  const auto stand_in = zorvik::testing::StandIn::from_environment();
  if (!stand_in) {
    std::fprintf(stderr, "zorvik_bench_files: run it through bench/files-bench.sh (needs the stand-in)\n");
    return 2;
  }
  const auto memory = memory_in_child(*stand_in);
  if (!memory) {
    std::fprintf(stderr, "zorvik_bench_files: the memory runs failed\n");
    return 1;
  }
  Results times;
  if (!run_with_main_loop(*stand_in, kRuns, times)) return 1;

  const double mib = static_cast<double>(kDocumentBytes) / (1024 * 1024);
  auto line = [&](const char* what, const Figures& time, const Figures& space) {
    std::printf("%-40s %8.1f ms %10.1f MiB (%.2fx the document)\n", what, time.median(),
                space.peak_extra_kib / 1024.0, space.peak_extra_kib / 1024.0 / mib);
  };
  std::printf("fetch of a %.0f MiB PDF from the stand-in: median of %d runs each, alternating;\n"
              "peak extra resident memory of the worst of 3 runs each\n\n",
              mib, kRuns);
  std::printf("%-40s %11s %16s\n", "", "time", "peak extra memory");
  line("request_zorvik_files body (fetch)", times.ours, memory->ours);
  line("libcurl download + SHA-256 (anchor)", times.anchor, memory->anchor);
  std::printf("\nratio (command / anchor): time %.2f, memory %.2fx the document\n"
              "goal: at most 1.5 in time, at most 4x the document in extra memory\n",
              times.anchor.median() > 0 ? times.ours.median() / times.anchor.median() : 0.0,
              memory->ours.peak_extra_kib / 1024.0 / mib);
  if (times.ours.failures || times.anchor.failures) {
    std::printf("failures: command %d, anchor %d\n", times.ours.failures, times.anchor.failures);
    return 1;
  }
  return 0;
}
