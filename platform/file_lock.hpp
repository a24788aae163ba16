#pragma once
// An exclusive advisory lock on a file, shared by every process of the user
// that names the same file: held from acquire until the object is destroyed.
// Used where the system service offers no atomic "create if absent" and two
// processes must not both create.

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace zorvik::platform {

class FileLock {
 public:
  // Waits up to `bound` for the lock; nothing when the file cannot be opened
  // or the lock stays taken.
  static std::optional<FileLock> acquire(const std::string& path, std::chrono::milliseconds bound) noexcept;

  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) noexcept : fd_(fd) {}
  int fd_;
};

}  // namespace zorvik::platform
