#pragma once
// The citation commands: open_zorvik_citation opens one allowed page of the
// legislation site in the default browser, once, within its time window;
// cancel_zorvik_citation cancels an opening or bars an id not seen yet.
// Every failure is "CITATION_UNAVAILABLE".

#include <cstdint>
#include <expected>
#include <string>

#include "outside_pages/citation_browser_state.hpp"
#include "platform/shell/shell.hpp"

namespace zorvik::citation_browser {

// The road of one opening: gate, URL, id and window, admission (a worker);
// the opener started on the main thread; its exit awaited on the blocking
// pool; gate again, release and finish. True, or the error.
std::expected<bool, std::string> open(shell::App& app, const shell::WindowRef& window,
                                      const std::shared_ptr<CitationBrowserState>& state, const std::string& url,
                                      const std::string& request_id, std::uint64_t expires_at);

std::expected<void, std::string> cancel(const shell::WindowRef& window, CitationBrowserState& state,
                                        const std::string& request_id);

}  // namespace zorvik::citation_browser
