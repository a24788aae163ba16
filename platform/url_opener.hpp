#pragma once
// Opening a page in the user's default browser: the URL is handed to the
// desktop's default handler by a child process, `gio open -- URL`, with `gio`
// found through PATH. The child's standard streams are on /dev/null and it is
// always waited for, by its owner or, once dropped, by a blocking-pool job, so
// no zombie is ever left behind. Callers rely only on the child starting and
// on its exit status; which browser shows the page is the desktop's affair.
//
//   auto child = platform::open_url("https://www.example.fr/page");
//   if (!child) return refuse;                  // could not be started
//   const auto status = child->wait();          // blocks: a worker, never the main thread
//   if (status != 0) return refuse;

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::platform {

class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) noexcept : pid_(pid) {}
  // Reaps the child if nobody waited for it: the wait goes to the blocking
  // pool, so dropping a child never blocks the caller.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Blocks until the child has exited, once; later calls answer the same.
  // Its exit status, or nothing when it was ended by a signal or could not
  // be waited for.
  std::optional<int> wait() noexcept;

  pid_t pid() const noexcept { return pid_; }

 private:
  const pid_t pid_;
  bool reaped_ = false;
  std::optional<int> status_;
};

// Starts argv[0] (found through PATH) with its arguments, standard input,
// output and error on /dev/null, no other descriptor inherited, default signal
// handling and an empty signal mask. Nothing when it cannot be started
// (including a program not found).
std::unique_ptr<ChildProcess> spawn_quiet(const std::vector<std::string>& argv) noexcept;

// `gio open -- <url>`. The "--" keeps a URL from ever being read as an option.
std::unique_ptr<ChildProcess> open_url(std::string_view url) noexcept;

}  // namespace zorvik::platform
