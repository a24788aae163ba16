#include "platform/save_target.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace zorvik::platform {
namespace {

constexpr std::string_view kTextExtension = ".txt";

bool ends_with_text_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() < kTextExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kTextExtension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTextExtension[i]) return false;
  }
  return true;
}

Existing existing_at(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? Existing::folder : Existing::file;
  return errno == ENOENT ? Existing::none : Existing::file;
}

}  // namespace

SaveTarget save_target(const std::string& chosen) {
  if (!ends_with_text_extension(chosen)) {
    std::string longer = chosen + std::string(kTextExtension);
    if (existing_at(longer) == Existing::none) return {std::move(longer), Existing::none};
  }
  return {chosen, existing_at(chosen)};
}

}  // namespace zorvik::platform
