#include "platform/url_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/worker_pool.hpp"

extern char** environ;

namespace zorvik::platform {
namespace {

// Blocks until `pid` has exited; its exit status, or nothing.
std::optional<int> reap(pid_t pid) noexcept {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result != pid || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

class SpawnSettings {
 public:
  SpawnSettings() noexcept {
    ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    if (!ok_) return;
    actions_ready_ = true;
    ok_ = ::posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    attributes_ready_ = true;
    for (int fd = 0; fd <= 2; ++fd) {
      const int mode = fd == 0 ? O_RDONLY : O_WRONLY;
      ok_ = ok_ && ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", mode, 0) == 0;
    }
    // The program's own descriptors (sockets, the web view's pipes) are none
    // of the opener's business, nor of the browser it may start.
    ok_ = ok_ && ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ok_ = ok_ && ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
          ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnSettings() {
    if (actions_ready_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ready_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  bool ok() const noexcept { return ok_; }
  const posix_spawn_file_actions_t* actions() const noexcept { return &actions_; }
  const posix_spawnattr_t* attributes() const noexcept { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_ready_ = false;
  bool attributes_ready_ = false;
  bool ok_ = false;
};

}  // namespace

ChildProcess::~ChildProcess() {
  if (reaped_) return;
  const pid_t pid = pid_;
  auto job = [pid] { reap(pid); };
  try {
    if (blocking_pool().post(job)) return;
    std::thread(job).detach();
  } catch (...) {
    // No thread at all: the process is ending, and its children go with it.
  }
}

std::optional<int> ChildProcess::wait() noexcept {
  if (!reaped_) {
    status_ = reap(pid_);
    reaped_ = true;
  }
  return status_;
}

std::unique_ptr<ChildProcess> spawn_quiet(const std::vector<std::string>& argv) noexcept {
  try {
    if (argv.empty()) return nullptr;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
      if (arg.find('\0') != std::string::npos) return nullptr;
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    SpawnSettings settings;
    if (!settings.ok()) return nullptr;
    pid_t pid = 0;
    // glibc reports a failed exec (a program not found) as the error here.
    if (::posix_spawnp(&pid, args[0], settings.actions(), settings.attributes(), args.data(), environ) != 0) {
      return nullptr;
    }
    try {
      return std::make_unique<ChildProcess>(pid);
    } catch (...) {
      reap(pid);  // out of memory: never leave it unreaped
      return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<ChildProcess> open_url(std::string_view url) noexcept {
  try {
    return spawn_quiet({"gio", "open", "--", std::string(url)});
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zorvik::platform
