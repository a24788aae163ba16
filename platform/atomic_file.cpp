#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/random.hpp"

namespace zorvik::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return fd_; }
  // Closes now and reports whether the close succeeded (a late write error
  // of some file systems shows only here).
  bool close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Puts the finished temporary file under `name` without ever replacing what
// is there: renameat2's no-replace mode, or on a file system without it a
// hard link (which fails on an existing name too) and the removal of the
// temporary name.
bool place_without_replacing(int dir, const char* temporary, const char* name) noexcept {
  if (::renameat2(dir, temporary, dir, name, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(dir, temporary, dir, name, 0) != 0) return false;
  ::unlinkat(dir, temporary, 0);
  return true;
}

// The file a confirmed replacement takes the place of keeps its permissions:
// a file only its owner could read stays so. Nothing to keep for a new name,
// or for anything that is not a plain file (a link is replaced, not followed).
bool keep_permissions(int dir, const char* name, int file) noexcept {
  struct stat existing {};
  if (::fstatat(dir, name, &existing, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(existing.st_mode)) return true;
  return ::fchmod(file, existing.st_mode & 0777) == 0;
}

}  // namespace

bool write_file_atomically(const std::string& path, std::string_view bytes, bool replace) noexcept {
  try {
    const auto slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string::npos) return false;
    const std::string name = path.substr(slash + 1);
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (name.empty() || name == "." || name == "..") return false;

    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return false;

    // A fixed-length hidden name, so a long chosen name cannot push it past
    // the file system's limit.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      const auto salt = random_u64();
      if (!salt) return false;
      char text[40];
      std::snprintf(text, sizeof text, ".zorvik-%016" PRIx64 ".tmp", *salt);
      temporary = text;
      fd = ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    Fd file(fd);

    // The permissions are set before any byte is written.
    bool placed = (!replace || keep_permissions(dir.get(), name.c_str(), file.get())) &&
                  write_all(file.get(), bytes) && ::fsync(file.get()) == 0 && file.close();
    if (placed) {
      placed = replace ? ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) == 0
                       : place_without_replacing(dir.get(), temporary.c_str(), name.c_str());
    }
    if (!placed) {
      ::unlinkat(dir.get(), temporary.c_str(), 0);
      return false;
    }
    // The new name itself survives a power cut once the folder is flushed.
    ::fsync(dir.get());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace zorvik::platform
