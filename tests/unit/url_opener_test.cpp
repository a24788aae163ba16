// The URL opener starts the real code path: `gio` is looked up through PATH,
// where this test puts a stand-in first that records how it was started.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/url_opener.hpp"

namespace zorvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A descriptor the program holds open without close-on-exec.
constexpr int kHeldDescriptor = 57;

// The script writes each argument, where descriptors 0 to 2 point, and whether descriptor 57 is
// open, all into started.log beside itself. It then exits with the number stored in the status
// file.
constexpr const char* kStandIn = R"SH(#!/bin/sh
here=$(dirname "$0")
stdin=$(readlink /proc/$$/fd/0)
stdout=$(readlink /proc/$$/fd/1)
stderr=$(readlink /proc/$$/fd/2)
{
  for arg in "$@"; do printf 'arg %s\n' "$arg"; done
  printf 'stdin %s\nstdout %s\nstderr %s\n' "$stdin" "$stdout" "$stderr"
  [ -e /proc/$$/fd/57 ] && printf 'leaked 57\n'
} > "$here/started.log"
exit "$(cat "$here/status")"
)SH";

class UrlOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the process id and put first on PATH, so open_url finds this gio
    // before any installed one.
    folder_ = fs::temp_directory_path() / ("zorvik-opener-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    std::ofstream(folder_ / "gio") << kStandIn;
    // owner_all gives the owner execute permission, which the script needs in order to be started.
    fs::permissions(folder_ / "gio", fs::perms::owner_all);
    status(0);
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to a fixed list, so the restore in TearDown still has a value to
    // set.
    saved_path_ = path != nullptr ? path : "/usr/bin:/bin";
    ::setenv("PATH", (folder_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(folder_);
  }
  void status(int value) { std::ofstream(folder_ / "status") << value; }
  std::string started() {
    std::ifstream log(folder_ / "started.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
  }

  fs::path folder_;
  std::string saved_path_;
};

TEST_F(UrlOpenerTest, StartsGioOpenWithTheUrlAfterTheOptionsEnd) {
  // The descriptor is opened without O_CLOEXEC and duplicated onto 57, the number the script
  // checks. Both stay open while the child is started and are closed only afterwards.
  const int held = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(held, 0);
  ASSERT_EQ(::dup2(held, kHeldDescriptor), kHeldDescriptor);
  auto child = open_url("--help");
  ::close(held);
  ::close(kHeldDescriptor);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(child->wait(), 0) << "a second wait answers the same";
  EXPECT_EQ(started(),
            "arg open\narg --\narg --help\n"
            "stdin /dev/null\nstdout /dev/null\nstderr /dev/null\n")
      << "a URL that looks like an option stays an argument; no descriptor of the program leaks";
}

TEST_F(UrlOpenerTest, ExitStatusIsTheChildsOwn) {
  status(3);
  auto child = open_url("https://www.legifrance.gouv.fr/");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(), 3);
  // The shell kills itself with SIGKILL, so it has no exit status and wait answers nullopt.
  auto killed = spawn_quiet({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->wait(), std::nullopt) << "ended by a signal: no exit status";
}

TEST_F(UrlOpenerTest, AProgramNotFoundIsNotStarted) {
  EXPECT_EQ(spawn_quiet({"zorvik-no-such-program"}), nullptr);
  EXPECT_EQ(spawn_quiet({}), nullptr);
  // An unknown program, an empty argument list and a name containing an embedded NUL are all
  // refused.
  EXPECT_EQ(spawn_quiet({std::string("gi\0o", 4)}), nullptr);
}

// The child handle is destroyed without a wait. The loop below polls the pid's /proc entry for up
// to 5 s, and its disappearance shows the child was waited for anyway.
TEST_F(UrlOpenerTest, AChildNobodyWaitsForIsStillReaped) {
  pid_t pid = 0;
  {
    auto child = open_url("https://www.legifrance.gouv.fr/");
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  // A zombie keeps its /proc entry until it is waited for.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (fs::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "reaped without its owner";
}

}  // namespace
}  // namespace zorvik::platform
