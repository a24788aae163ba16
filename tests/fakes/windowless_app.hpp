#pragma once
// An application with no windows, whose main queue the test runs by hand:
// for commands and bridges that never need a window, or that must cope with
// finding none.

#include <functional>
#include <string_view>

#include "platform/main_queue.hpp"
#include "platform/shell/shell.hpp"

namespace zorvik::testing {

class WindowlessApp final : public shell::App {
 public:
  platform::MainQueue& main_queue() noexcept override { return queue; }
  shell::ShellWindow* window(std::string_view) noexcept override { return nullptr; }
  shell::ShellWindow* create_window(const shell::WindowDefinition&) override { return nullptr; }
  bool set_window_background(shell::ShellWindow&, std::string_view) noexcept override { return false; }
  bool set_webview_background(shell::ShellWindow&, std::string_view) noexcept override { return false; }
  bool set_dark_theme(shell::ShellWindow&) noexcept override { return false; }
  bool show(shell::ShellWindow&) noexcept override { return false; }
  bool alert(shell::ShellWindow&, const shell::Alert&, std::function<void()>) noexcept override { return false; }
  void exit(int) noexcept override {}
  platform::ManualMainQueue queue;
};

}  // namespace zorvik::testing
