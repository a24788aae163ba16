#include "src/citation_browser.hpp"

#include <memory>

#include "outside_pages/citation_destination.hpp"
#include "platform/single_slot_channel.hpp"
#include "platform/url_opener.hpp"
#include "platform/worker_pool.hpp"
#include "src/command_bodies.hpp"
#include "src/feature_errors.hpp"
#include "src/native_http.hpp"

namespace zorvik::citation_browser {
namespace {

using Child = std::unique_ptr<platform::ChildProcess>;

std::unexpected<std::string> unavailable() { return std::unexpected(std::string(errors::kCitation)); }

// The main-thread step: the URL and the gate again, then the submission,
// which starts the opener under the registry lock. A null child is a refusal.
Child submit(const shell::WindowRef& window, CitationBrowserState& state, const std::string& url,
             const std::string& request_id, std::uint64_t expires_at) {
  if (!outside_pages::destination(url) || !native_http::local(window)) return nullptr;
  auto locked = state.lock();
  if (!locked) return nullptr;
  const auto wall = outside_pages::now();
  const auto mono = state.mono();
  if (!wall || !mono) return nullptr;
  return locked->registry().submit_civil(request_id, expires_at, *wall, *mono, [&url] { return platform::open_url(url); });
}

// The child's exit status, waited for on the blocking pool; true for 0.
bool exited_normally(Child child) {
  return platform::await_blocking([child = std::move(child)] { return child->wait() == 0; });
}

}  // namespace

std::expected<bool, std::string> open(shell::App& app, const shell::WindowRef& window,
                                      const std::shared_ptr<CitationBrowserState>& state, const std::string& url,
                                      const std::string& request_id, std::uint64_t expires_at) {
  // 1. to 3.
  if (!native_http::local(window) || !outside_pages::destination(url)) return unavailable();
  const auto wall = outside_pages::now();
  if (!wall || !outside_pages::request(request_id, expires_at, *wall)) return unavailable();
  // 4. Admission; a refusal registers nothing.
  {
    auto locked = state->lock();
    if (!locked) return unavailable();
    const auto admitted_wall = outside_pages::now();
    const auto mono = state->mono();
    if (!admitted_wall || !mono || !locked->registry().admit_civil(request_id, expires_at, *admitted_wall, *mono)) {
      return unavailable();
    }
  }

  // 5. to 7. From here every path ends with finish.
  bool opened = false;
  try {
    auto [sender, receiver] = platform::single_slot_channel<Child>();
    auto slot = std::make_shared<platform::SlotSender<Child>>(std::move(sender));
    app.main_queue().post([slot, window, state, url, request_id, expires_at] {
      // A child nobody receives any more is reaped on the blocking pool as it goes.
      slot->send(submit(window, *state, url, request_id, expires_at));
    });
    auto outcome = receiver.receive();
    opened = outcome && *outcome && exited_normally(std::move(*outcome));
  } catch (...) {
    opened = false;  // the main-thread step could not be scheduled
  }

  // 8. The page may have navigated while the opener ran.
  const bool gate = static_cast<bool>(native_http::local(window));
  auto locked = state->lock();
  if (!locked) return unavailable();
  bool released = false;
  if (opened && gate) {
    const auto release_wall = outside_pages::now();
    const auto mono = state->mono();
    released = release_wall && mono && locked->registry().release_civil(request_id, expires_at, *release_wall, *mono);
  }
  // An unreadable clock here counts as a clock fault, which closes the registry.
  locked->registry().finish(request_id, state->mono().value_or(transport::CivilClock::kMax));
  // 9.
  if (!released) return unavailable();
  return true;
}

std::expected<void, std::string> cancel(const shell::WindowRef& window, CitationBrowserState& state,
                                        const std::string& request_id) {
  if (!native_http::local(window)) return unavailable();
  auto locked = state.lock();
  if (!locked) return unavailable();
  const auto wall = outside_pages::now();
  const auto mono = state.mono();
  if (!wall || !mono || !locked->registry().cancel(request_id, *wall, *mono)) return unavailable();
  return {};
}

}  // namespace zorvik::citation_browser

namespace zorvik::commands::bodies {
namespace {

// The citation state is read after the window and before the keys.
Decoded<std::shared_ptr<CitationBrowserState>> citation_state(Call& call, std::string_view command) {
  auto state = call.app.state<CitationBrowserState>();
  if (!state) return std::unexpected("state not managed for command `" + std::string(command) + "`");
  return state;
}

}  // namespace

Outcome open_zorvik_citation(Call& call) {
  auto state = citation_state(call, "open_zorvik_citation");
  if (!state) return std::unexpected(std::move(state.error()));
  auto url = call.args.text("url");
  if (!url) return std::unexpected(std::move(url.error()));
  auto request_id = call.args.text("requestId");
  if (!request_id) return std::unexpected(std::move(request_id.error()));
  auto expires_at = call.args.unsigned64("expiresAt");
  if (!expires_at) return std::unexpected(std::move(expires_at.error()));
  auto opened = citation_browser::open(call.app, call.window, *state, *url, *request_id, *expires_at);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return true;
}

Outcome cancel_zorvik_citation(Call& call) {
  auto state = citation_state(call, "cancel_zorvik_citation");
  if (!state) return std::unexpected(std::move(state.error()));
  auto request_id = call.args.text("requestId");
  if (!request_id) return std::unexpected(std::move(request_id.error()));
  auto cancelled = citation_browser::cancel(call.window, **state, *request_id);
  if (!cancelled) return std::unexpected(std::move(cancelled.error()));
  return nullptr;
}

}  // namespace zorvik::commands::bodies
