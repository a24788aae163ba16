#pragma once
// Which file a name chosen in the save panel stands for. Plain-text files end
// in ".txt": a name given without it gets it, unless something already has
// that longer name (the user never confirmed replacing it); the name then
// stays as given. The answer also says what is there now, so the panel can
// ask before anything is replaced.

#include <string>

namespace zorvik::platform {

enum class Existing {
  none,    // nothing by that name
  file,    // something that is not a folder (a file, a link, ...): replacing it needs the user's word
  folder,  // a folder: never replaced (the write fails on it)
};

struct SaveTarget {
  std::string path;
  Existing existing = Existing::none;
};

// `chosen` is an absolute path. An entry that cannot be looked at counts as
// a file, so a name that cannot be checked is never taken as free.
SaveTarget save_target(const std::string& chosen);

}  // namespace zorvik::platform
