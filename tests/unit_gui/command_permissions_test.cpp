/*
 * Checks the permission table and settings that build_app_context produces. The table admits a
 * call by comparing the command name byte for byte and looking at the caller's origin, which is
 * its window label, its web view label and whether its page is local. Program commands and the
 * window-drag command obey different label rules. The app's identity, its one main window and the
 * sizes of its security policy and capability list are pinned too.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/app_context.hpp"
#include "src/command_table.hpp"

namespace zorvik {
namespace {

TEST(CommandPermissions, TableHasTheNineteenCommandsAndTheWindowDrag) {
  const auto context = build_app_context();
  const auto& rows = context.permissions->rows();
  // The table holds 20 rows, which are the 19 program commands plus plugin:window|start_dragging.
  ASSERT_EQ(rows.size(), 20u);
  ASSERT_EQ(commands::rows().size(), 19u);
  for (const auto& command : commands::rows()) {
    const std::string name(command.name);
    EXPECT_TRUE(context.permissions->admits(name, {"main", "main", true})) << name;
    // Only the web view "main" admits a program command; the window label does not.
    EXPECT_FALSE(context.permissions->admits(name, {"main", "other", true})) << name;
  }
}

TEST(CommandPermissions, Decisions) {
  const auto context = build_app_context();
  const auto& table = *context.permissions;
  struct Case {
    const char* command;
    shell::CallOrigin origin;
    bool admitted;
  };
  // A program command needs the web view label main, in that exact case, and a local page. The
  // drag command takes main as either label but still needs a local page. Other plugin commands
  // have no row and are refused.
  const Case cases[] = {
      {"request_zorvik_app", {"main", "main", true}, true},
      {"request_zorvik_app", {"main", "main", false}, false},    // a remote page, even in "main"
      {"request_zorvik_app", {"main-2", "main-2", true}, false},
      {"request_zorvik_app", {"Main", "Main", true}, false},     // letter case counts
      {"request_zorvik_app", {"other", "main", true}, true},     // the web view's label decides
      {"Request_zorvik_app", {"main", "main", true}, false},     // names compare byte for byte
      {"request_zorvik_ap", {"main", "main", true}, false},
      {"plugin:window|start_dragging", {"main", "main", true}, true},
      {"plugin:window|start_dragging", {"main", "other", true}, true},   // by the window
      {"plugin:window|start_dragging", {"other", "main", true}, true},   // by the web view
      {"plugin:window|start_dragging", {"other", "other", true}, false},
      {"plugin:window|start_dragging", {"main", "main", false}, false},
      {"plugin:window|close", {"main", "main", true}, false},
      {"plugin:window|internal_toggle_maximize", {"main", "main", true}, false},
      {"plugin:event|listen", {"main", "main", true}, false},
      {"", {"main", "main", true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.admits(c.command, c.origin), c.admitted)
        << c.command << " from " << c.origin.window_label << "/" << c.origin.webview_label << " local "
        << c.origin.local;
  }
}

TEST(AppContext, IdentityWindowAndPolicy) {
  const auto context = build_app_context();
  EXPECT_EQ(context.identity.product_name, "ZORVIK");
  EXPECT_EQ(context.identity.version.major, 1);
  EXPECT_EQ(context.identity.version.minor, 2);
  EXPECT_EQ(context.identity.version.patch, 3);
  EXPECT_EQ(context.identity.identifier, "fr.ulvozorvik.zudor");
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& main = context.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.width, 1100);
  EXPECT_EQ(main.height, 780);
  EXPECT_EQ(main.min_width, 360);
  EXPECT_EQ(main.min_height, 520);
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.overlay_title_bar);
  EXPECT_EQ(main.url, "zorvk://localhost/");
  // Only the lengths of the policy string and the capability list are checked, so an edit to
  // either passes unless it changes the size.
  EXPECT_EQ(context.content_security_policy.size(), 235u);
  EXPECT_EQ(context.capabilities.size(), 9u);
}

}  // namespace
}  // namespace zorvik
