#include "src/app_context.hpp"

#include <charconv>
#include <stdexcept>
#include <string>

#include <zorvik/build_constants.hpp>

#include "src/assets/asset_server.hpp"
#include "src/command_table.hpp"
#include "src/main_window.hpp"

namespace zorvik {
namespace {

AppVersion parse_version(std::string_view text) {
  AppVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || (i < 2 && (next == end || *next != '.')) || (i == 2 && next != end)) {
      throw std::runtime_error("malformed application version");
    }
    p = next + 1;
  }
  return v;
}

std::shared_ptr<const shell::PermissionTable> permission_table() {
  std::vector<shell::CommandPermission> rows;
  // One row per command of the program: the web view "main" only.
  for (const auto& command : commands::rows()) {
    rows.push_back({std::string(command.name), {}, {shell::LabelPattern(std::string(kMainLabel))}, true});
  }
  // The shell's window drag: the window or the web view "main".
  rows.push_back({std::string(kStartDraggingCommand),
                  {shell::LabelPattern(std::string(kMainLabel))},
                  {shell::LabelPattern(std::string(kMainLabel))},
                  true});
  return std::make_shared<const shell::PermissionTable>(std::move(rows));
}

}  // namespace

AppContext build_app_context() {
  AppContext context;
  context.identity = AppIdentity{build::kProductName,    build::kAppVersion, parse_version(build::kAppVersion),
                                 build::kAppIdentifier,  build::kAppDescription, "ZORVIK",
                                 "zorvik-apps"};
  shell::WindowDefinition main;
  main.label = std::string(kMainLabel);
  main.title = std::string(build::kProductName);
  main.width = 1100;
  main.height = 780;
  main.min_width = 360;
  main.min_height = 520;
  main.visible = false;  // the setup hook shows it once it is dark
  main.overlay_title_bar = true;
  // The entry page is opened at the app root page itself, not at "/index.html".
  main.url = std::string(build::kAppRootUrl) + "/";
  context.windows.push_back(std::move(main));
  context.content_security_policy = assets::kContentSecurityPolicy;
  context.capabilities = {"citation-browser", "native-http",    "mac-authorization",
                          "native-text-export", "dossier-files", "local-data-key",
                          "window-drag",      "account-deletion", "tessil-app"};
  context.permissions = permission_table();
  context.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                   "icons/icon.ico"};
  return context;
}

shell::ShellConfig shell_config(const AppContext& context) {
  shell::ShellConfig config;
  config.application_id = std::string(context.identity.identifier);
  config.product_name = std::string(context.identity.product_name);
  config.scheme = std::string(build::kAppScheme);
  config.data_folder = std::string(build::kDataFolder);
  config.windows = context.windows;
  config.permissions = context.permissions;
  for (const auto& script : assets::page_scripts()) config.page_scripts.push_back({script.name, script.source});
  // The page's documents picker accepts these files; the file chooser it opens offers them.
  config.file_field_accept = std::string(build::kDocumentPickerAccept);
  // The page answers the request before its window goes under these names.
  config.end_request = {std::string(build::kFinishWritesEvent), std::string(build::kWritesHandedEvent)};
  // The page is served to the web view "main" alone.
  config.serve = [](const shell::WebViewInfo& view, std::string_view path) -> std::optional<shell::SchemeResponse> {
    if (!is_main(view.window_label, view.webview_label)) return std::nullopt;
    auto served = assets::serve(path);
    if (!served) return std::nullopt;
    return shell::SchemeResponse{std::move(served->bytes), std::move(served->content_type),
                                 std::move(served->content_security_policy)};
  };
  return config;
}

}  // namespace zorvik
