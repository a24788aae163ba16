/*
 * Works out which file a name chosen in the save panel stands for, adding ".txt" when needed, and
 * reports what lies at that path now so the panel can ask before replacing it.
 */
#include "platform/save_target.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace zorvik::platform {
namespace {

constexpr std::string_view kTextExtension = ".txt";

std::string_view base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A dot after the name's first character with something after it: ".notes"
// (a hidden file) and "nom." have none.
bool has_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

bool ends_with_text_extension(std::string_view name) {
  if (name.size() < kTextExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kTextExtension.size());
  // Only ASCII capitals are lowered, so "NOTE.TXT" matches.
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTextExtension[i]) return false;
  }
  return true;
}

// lstat does not follow links, so a link reports as a file even when it points to a folder.
Existing existing_at(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? Existing::folder : Existing::file;
  return errno == ENOENT ? Existing::none : Existing::file;
}

}  // namespace

SaveTarget save_target(const std::string& chosen) {
  const std::string_view name = base_name(chosen);
  // A name already ending in ".txt" is looked up once, as given.
  if (ends_with_text_extension(name)) return {chosen, existing_at(chosen)};
  std::string longer = chosen + std::string(kTextExtension);
  const Existing there = existing_at(longer);
  // For "nom.md" with nothing at "nom.md.txt", the answer is "nom.md.txt". With anything there,
  // the lookup falls through to "nom.md" as given.
  if (!has_extension(name) || there == Existing::none) return {std::move(longer), there};
  return {chosen, existing_at(chosen)};
}

}  // namespace zorvik::platform
