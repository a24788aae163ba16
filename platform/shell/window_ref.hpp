#pragma once
// What a command sees of the window it was invoked from. WebKit objects are
// main-thread only, so the labels and a copy of the page URL that the main
// thread keeps current are shared here, readable on any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zorvik::shell {

class WindowState {
 public:
  WindowState(std::string window_label, std::string webview_label)
      : window_label_(std::move(window_label)), webview_label_(std::move(webview_label)) {}

  const std::string& window_label() const noexcept { return window_label_; }
  const std::string& webview_label() const noexcept { return webview_label_; }

  // The web view's whole URL as last seen by the main thread; nothing before
  // the view has one or after it is gone.
  std::optional<std::string> current_url() const {
    std::lock_guard lock(mutex_);
    return url_;
  }
  void set_current_url(std::optional<std::string> url) {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
  }

 private:
  const std::string window_label_;
  const std::string webview_label_;
  mutable std::mutex mutex_;
  std::optional<std::string> url_;
};

using WindowRef = std::shared_ptr<const WindowState>;

}  // namespace zorvik::shell
