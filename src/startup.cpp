#include "src/startup.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <glib.h>

#include "platform/worker_pool.hpp"
#include "outside_pages/citation_browser_state.hpp"
#include "src/app_context.hpp"
#include "src/command_table.hpp"
#include "src/packaged_context.hpp"

namespace zorvik {
namespace {

constexpr std::size_t kContextStackBytes = 8u << 20;  // 8 MiB
constexpr std::string_view kMainLabel = "main";
constexpr std::string_view kBackground = "#0D0E10";

struct ContextBuild {
  std::optional<AppContext> context;
  std::string failure;
};

void* build_context_thread(void* arg) {
  auto* build = static_cast<ContextBuild*>(arg);
  try {
    build->context = build_app_context();
  } catch (const std::exception& e) {
    build->failure = e.what();
  } catch (...) {
    build->failure = "unknown failure";
  }
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it; the
// main thread does nothing else meanwhile. Answers the exit status on failure.
std::optional<int> build_context(ContextBuild& build) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_context_thread, &build);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    return kStartFailureStatus;
  }
  pthread_join(thread, nullptr);
  if (!build.context) {
    std::fprintf(stderr, "application context thread failed: %s\n", build.failure.c_str());
    std::fprintf(stderr, "the generated application context failed during creation\n");
    return kStartFailureStatus;
  }
  return std::nullopt;
}

// Dark before visible: background on the window, then (only if that worked)
// on the web view, then the theme, then show. Errors are dropped; a failed
// step does not stop the ones after it.
void setup(shell::App& app) {
  shell::ShellWindow* window = app.window(kMainLabel);
  if (window == nullptr) return;
  if (app.set_window_background(*window, kBackground)) app.set_webview_background(*window, kBackground);
  app.set_dark_theme(*window);
  app.show(*window);
}

void on_window_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.window_label != kMainLabel) return;
  if (event.kind == shell::WindowEventKind::Destroyed) packaged_context::close_native_bridges(app);
}

// After the loop: the bridges are closed, so work still in flight ends
// quickly; let it finish (its main-thread steps included) before the App goes.
void finish_in_flight_work(shell::App&) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!platform::async_workers().idle() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace

int run_zorvik(const std::function<void(shell::Builder&)>& extend) {
  shell::Builder builder;
  builder.plugin(packaged_context::make_plugin());
  builder.manage(std::make_shared<CitationBrowserState>());
  builder.on_window_event(on_window_event);
  builder.invoke_handler(commands::handle);
  builder.setup(setup);
  builder.before_exit(finish_in_flight_work);
  if (extend) extend(builder);

  ContextBuild build;
  if (auto status = build_context(build)) return *status;
  const int status = builder.run(shell_config(*build.context), kStartFailureNotice, kStartFailureStatus);
  // Work that outlived the window (a native call that ignores its cancel)
  // must not hold the process: the pools would wait for it at exit.
  if (!platform::async_workers().idle() || !platform::blocking_pool().idle()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace zorvik
