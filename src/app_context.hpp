#pragma once
// The one record that tells the shell what this application is: identity,
// the window "main", the page policy, the capabilities and the command
// permission table. Built once at start, read-only afterwards; the embedded
// assets are referred to where they lie in the program.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/shell/permissions.hpp"
#include "platform/shell/shell.hpp"

namespace zorvik {

struct AppVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct AppIdentity {
  std::string_view product_name;
  std::string_view version_text;
  AppVersion version;
  std::string_view identifier;
  std::string_view description;
  std::string_view authors;
  std::string_view package_name;
};

struct AppContext {
  AppIdentity identity;
  std::vector<shell::WindowDefinition> windows;
  std::string_view content_security_policy;
  std::vector<std::string_view> capabilities;
  std::shared_ptr<const shell::PermissionTable> permissions;
  std::vector<std::string_view> icons;
};

// Fills the context from the program's constants; throws only on a fault of
// the program itself (a malformed constant).
AppContext build_app_context();

// What the shell is handed to run this context.
shell::ShellConfig shell_config(const AppContext& context);

// The window-drag command of the shell, admitted for the window "main".
inline constexpr std::string_view kStartDraggingCommand = "plugin:window|start_dragging";

}  // namespace zorvik
