#pragma once
// The road every command whose native step blocks takes once its page-context
// gate and its own checks have passed: the step on the blocking pool, awaited;
// the gate again, since the page may have navigated while the step ran; then
// the release that lets the bridge's result count. Any failure answers
// nothing, and the command answers its feature's one error text.
//
//   if (!native_http::local(window)) return unavailable();
//   auto value = commands::blocking_step([record] { return exchange(record); },
//                                        [&] { return native_http::local(window); },
//                                        [&] { return zorvik_http_release(id.c_str()) == 1; });
//   if (!value) return unavailable();
//
// `step` answers its value in a std::optional, nothing for a failure; a step
// that throws counts as failed. The gate and the release run on the caller's
// thread, each only when everything before it passed.

#include <type_traits>
#include <utility>

#include "platform/worker_pool.hpp"

namespace zorvik::commands {

template <typename Step, typename Gate, typename Release>
std::invoke_result_t<Step> blocking_step(Step step, const Gate& gate, const Release& release) {
  auto value = platform::await_blocking(std::move(step));
  if (!value || !gate() || !release()) return {};
  return value;
}

// For a step whose result needs no release (the vault's).
template <typename Step, typename Gate>
std::invoke_result_t<Step> blocking_step(Step step, const Gate& gate) {
  return blocking_step(std::move(step), gate, [] { return true; });
}

}  // namespace zorvik::commands
