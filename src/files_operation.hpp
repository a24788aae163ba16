#pragma once
// The operation request_zorvik_files names: its `operation` argument.

namespace zorvik::commands {

enum class FilesOperation { List, Fetch, Upload };

}  // namespace zorvik::commands
