#pragma once
// Which file a name chosen in the save panel stands for. Plain-text files end
// in ".txt" (any letter case), and the rule depends on what the name ends in:
// - ".txt": the name as given;
// - no extension at all ("nom"): always "nom.txt", the file the user means;
//   when it exists, the panel asks whether to replace it, as for a name typed
//   in full;
// - another extension ("nom.md"): "nom.md.txt", unless something already has
//   that longer name (the user never thought of it); the name then stays as
//   given.
// The answer also says what is there now, so the panel can ask before
// anything is replaced.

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
