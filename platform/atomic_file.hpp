#pragma once
// Saving a whole file so that it is never seen half-written: the bytes go to
// a new temporary file in the same folder, are flushed to the disk, and the
// temporary file is then renamed onto the chosen name in one step. A write
// that fails or is interrupted leaves the chosen name as it was (at worst a
// hidden temporary file stays beside it).
//
//   if (!platform::write_file_atomically("/home/u/notes.txt", text, /*replace=*/false)) fail();

#include <string>
#include <string_view>

namespace zorvik::platform {

// `path` must be absolute. With `replace` false an existing entry at `path`
// is never replaced, even one that appears while the bytes are written: the
// write fails instead. With `replace` true a file at `path` is replaced (a
// folder never is), and the new file keeps the permissions of the plain file
// it replaces. True once the new content is in place under `path`.
bool write_file_atomically(const std::string& path, std::string_view bytes, bool replace) noexcept;

}  // namespace zorvik::platform
