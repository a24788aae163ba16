#pragma once
// The command permission table: which command may be called from which
// window or web view, from which origin. The shell checks it before it reads
// anything else of a call; a command without a row never reaches the program.

#include <string>
#include <string_view>
#include <vector>

namespace zorvik::shell {

// A window or web-view label pattern. Labels are compared exactly (byte for
// byte, letter case included); no row of this program needs wildcards.
class LabelPattern {
 public:
  explicit LabelPattern(std::string label) : label_(std::move(label)) {}
  bool matches(std::string_view label) const noexcept { return label == label_; }

 private:
  std::string label_;
};

struct CommandPermission {
  std::string command;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  bool local_only = true;  // every row: only pages served from the app's own scheme
};

struct CallOrigin {
  std::string_view window_label;
  std::string_view webview_label;
  bool local;  // the calling page is served from the application's own scheme
};

class PermissionTable {
 public:
  explicit PermissionTable(std::vector<CommandPermission> rows) : rows_(std::move(rows)) {}
  // Admitted when the command has a row, the origin suits the row, and the web
  // view's label matches one of its web-view patterns or the window's label
  // one of its window patterns (web-view patterns first).
  bool admits(std::string_view command, const CallOrigin& origin) const noexcept;
  const std::vector<CommandPermission>& rows() const noexcept { return rows_; }

 private:
  std::vector<CommandPermission> rows_;
};

// The refusal text for a call the table does not admit; it names the command.
std::string refusal_not_allowed(std::string_view command);

}  // namespace zorvik::shell
