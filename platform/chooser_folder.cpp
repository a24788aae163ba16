/*
 * Picks the chooser's start folder from three candidates, and keeps the folder of the last chosen
 * file in one process-wide string guarded by a mutex.
 */
#include "platform/chooser_folder.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <utility>

#include "common/immortal.hpp"

namespace zorvik::platform {
namespace {

bool is_folder(const char* path) {
  // stat follows links, so a link to a folder counts; relative, null or empty paths fail.
  if (path == nullptr || path[0] != '/') return false;
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

struct Memory {
  std::mutex lock;
  std::string folder;
};

Memory& memory() {
  static Immortal<Memory> kept;
  return kept.get();
}

}  // namespace

std::string chooser_start_folder(const char* last, const char* documents, const char* home) {
  for (const char* folder : {last, documents, home}) {
    if (is_folder(folder)) return folder;
  }
  return {};
}

void remember_chosen_file(std::string_view path) noexcept {
  try {
    const std::filesystem::path file(path);
    // A relative path, or one like "/" with no file name, leaves the memory unchanged.
    if (!file.is_absolute() || !file.has_filename()) return;
    std::string folder = file.parent_path().string();
    Memory& kept = memory();
    const std::lock_guard<std::mutex> hold(kept.lock);
    // The folder string is built before the lock is taken, so a failed allocation throws into the
    // catch and the previous folder stays.
    kept.folder = std::move(folder);
  } catch (...) {
  }
}

std::string last_chosen_folder() {
  Memory& kept = memory();
  const std::lock_guard<std::mutex> hold(kept.lock);
  return kept.folder;
}

}  // namespace zorvik::platform
