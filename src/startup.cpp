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

#include <glib.h>

#include "platform/end_signals.hpp"
#include "platform/in_flight_wait.hpp"
#include "platform/secret_service_keychain.hpp"
#include "platform/url_session.hpp"
#include "platform/worker_pool.hpp"
#include "outside_pages/citation_browser_state.hpp"
#include "src/app_context.hpp"
#include "src/command_table.hpp"
#include "src/main_window.hpp"
#include "src/packaged_context.hpp"
#include "transport/zh_rules.hpp"
#include "vault/session_vault.hpp"

namespace zorvik {
namespace {

constexpr std::size_t kContextStackBytes = 8u << 20;  // 8 MiB
constexpr std::string_view kBackground = "#0D0E10";
// How long work still in flight may take once every bridge is closed; it
// normally ends within one 50 ms wait of its driver.
constexpr auto kInFlightBound = std::chrono::seconds(5);
// How long a write of the session record may take over the keyring: it reads
// the record, adds it under the keyring's lock file (the lock's wait and the
// add each bounded) and, when one exists, replaces it: four bounds in a row.
constexpr auto kRecordChangeBound = 4 * platform::SecretServiceKeychain::kDefaultBound + std::chrono::seconds(1);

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

// Once the window exists and its page is loading. What the first service
// request would otherwise set up on its way (the system's trust store, the
// TLS library, the request rules' patterns) is made ready on the blocking pool
// while WebKit starts its processes, long before the page can ask; a request
// that still comes first waits for the trust store rather than reading it
// again. Not before the shell runs, as the shell first clears variables from
// the environment, which no other thread may be reading then.
// Dark before visible: background on the window, then (only if that worked)
// on the web view, then the theme, then show. Errors are dropped; a failed
// step does not stop the ones after it.
void setup(shell::App& app) {
  platform::blocking_pool().post([] {
    platform::prepare_url_sessions();
    transport::ZHPrepareRules();
  });
  shell::ShellWindow* window = app.window(kMainLabel);
  if (window == nullptr) return;
  if (app.set_window_background(*window, kBackground)) app.set_webview_background(*window, kBackground);
  app.set_dark_theme(*window);
  app.show(*window);
}

// The person is told in the window they were using, then the program ends;
// without a window to tell it in, it ends at once.
void tell_page_ended(shell::App& app) noexcept {
  const auto end = [&app] { app.exit(kWebProcessEndedStatus); };
  shell::ShellWindow* window = app.window(kMainLabel);
  try {
    if (window != nullptr &&
        app.alert(*window, {kWebProcessEndedTitle, kWebProcessEndedText, kWebProcessEndedButton}, end)) {
      return;
    }
  } catch (...) {
    // No memory for the message's texts: the end goes ahead without it.
  }
  end();
}

void on_window_event(shell::App& app, const shell::WindowEvent& event) {
  if (event.window_label != kMainLabel) return;
  switch (event.kind) {
    case shell::WindowEventKind::Destroyed:
      packaged_context::close_native_bridges(app);
      break;
    case shell::WindowEventKind::WebProcessEnded:
      // The page is gone and the window would stay blank with every native
      // feature still open behind it. The user's work is in the page's
      // storage, which the next start reads again.
      packaged_context::close_native_bridges(app);
      std::fprintf(stderr, "%s\n", kWebProcessEndedNotice);
      // Not from inside the web view's own signal: WebKit still uses the view
      // once its handlers have run, so the window is destroyed just after.
      app.main_queue().post([&app] { tell_page_ended(app); });
      break;
    case shell::WindowEventKind::CloseRequested:
      break;  // left to the shell: the window is destroyed, which tears down
  }
}

bool all_work_done() { return platform::async_workers().idle() && platform::blocking_pool().idle(); }

void run_pending_main_loop_work() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// After the loop. Every window is destroyed, so the bridges are closed and
// the work still in flight ends within a wait slice or two; it finishes here,
// its replies included, while the App it may still use exists. A write of
// the session record under way is waited for as long as it may take: the
// page may have just stored a refresh token the service rotated. Work that
// outlives the bound (a native call that ignores its cancel) must not reach
// an App that is gone, nor hold the process: it ends here and now.
void finish_in_flight_work(shell::App&, int status) {
  platform::wait_for_work_in_flight({kInFlightBound, kRecordChangeBound}, all_work_done,
                                    [] { return vault::session_vault().changing(); }, run_pending_main_loop_work);
  run_pending_main_loop_work();
  if (!all_work_done()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
}

}  // namespace

int run_zorvik(const std::function<void(shell::Builder&)>& extend) {
  // Before any thread exists, so that every thread and every process started
  // from here has them blocked (platform/end_signals.hpp). Without the thread
  // that takes them, they keep their default.
  platform::take_end_signals();
  shell::Builder builder;
  builder.plugin(packaged_context::make_plugin());
  builder.manage(std::make_shared<CitationBrowserState>());
  builder.on_window_event(on_window_event);
  builder.invoke_handler(commands::handle);
  builder.setup(setup);
  builder.before_exit(finish_in_flight_work);
  if (extend) extend(builder);

  // The HTTP layer is set up once, here, before any thread of ours exists.
  platform::start_url_sessions();

  ContextBuild build;
  if (auto status = build_context(build)) return *status;
  return builder.run(shell_config(*build.context), kStartFailureNotice, kStartFailureStatus);
}

}  // namespace zorvik
