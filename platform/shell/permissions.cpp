/*
 * Decides whether a named command call is admitted from a given window and web view, and words its
 * refusal.
 */
#include "platform/shell/permissions.hpp"

#include <algorithm>

namespace zorvik::shell {

bool PermissionTable::admits(std::string_view command, const CallOrigin& origin) const noexcept {
  for (const auto& row : rows_) {
    // Only the first row naming the command decides; later duplicate rows are never consulted.
    if (row.command != command) continue;
    if (row.local_only && !origin.local) return false;
    const auto match = [](const std::vector<LabelPattern>& patterns, std::string_view label) {
      return std::any_of(patterns.begin(), patterns.end(),
                         [&](const LabelPattern& p) { return p.matches(label); });
    };
    return match(row.webviews, origin.webview_label) || match(row.windows, origin.window_label);
  }
  // A command with no row is refused.
  return false;
}

std::string refusal_not_allowed(std::string_view command) {
  return "command " + std::string(command) + " not allowed";
}

}  // namespace zorvik::shell
