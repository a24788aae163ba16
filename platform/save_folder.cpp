/*
 * Picks the save panel's starting folder from two candidates: documents first, else home, else an
 * empty string.
 */
#include "platform/save_folder.hpp"

#include <sys/stat.h>

namespace zorvik::platform {
namespace {

bool is_folder(const char* path) {
  // Relative paths are refused, and stat follows links.
  if (path == nullptr || path[0] != '/') return false;
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string save_start_folder(const char* documents, const char* home) {
  if (is_folder(documents)) return documents;
  if (is_folder(home)) return home;
  return {};
}

}  // namespace zorvik::platform
