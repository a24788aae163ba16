#pragma once
// The network a files engine drives: one HTTPS exchange per operation,
// started through a factory the engine is given, so the product hands it the
// dossier-files transport and tests a scripted network.
//
//   auto task = network(std::move(request),
//                       [](const DossierResponse& head) { return accept(head); },
//                       [](std::string_view chunk) { return keep(chunk); },
//                       [](bool completed) { finish(completed); });
//   ...
//   task->cancel();   // the exchange still reports its end, with false
//
// Contract of a factory and its task:
// - it is called on the main thread, and every handler is called there, on a
//   later turn of the main queue, never from inside the factory call;
// - `response` is called at most once, before any `data`; a handler that
//   answers false stops the exchange;
// - `end` is called exactly once, last: true only when the exchange completed
//   without a transport error and nothing was refused; a refused request, a
//   redirect, a timeout and a cancelled exchange all end with false;
// - the engine may drop its last reference to the task from inside a
//   handler: the task keeps itself and its handlers alive while it calls one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dossier_files/header_map.hpp"
#include "platform/cancelable_task.hpp"

namespace zorvik::dossier_files {

// The URL request of one exchange, as the engine builds it.
struct DossierUrlRequest {
  std::string url;
  std::string method;                  // "GET" or "PUT"
  HeaderMap headers;
  std::optional<std::string> body;     // an upload's bytes; nothing for GET
  std::uint64_t timeout_ms = 0;
  bool reload_ignoring_cache = true;   // never answered from a local cache
  bool handle_cookies = false;         // no cookie is sent or kept
};

// The head of the response, as the HTTP layer reports it.
struct DossierResponse {
  std::optional<std::string> url;  // the URL it answers, written out in full
  int status = 0;
  HeaderMap headers;               // a repeated field reads as its values joined by ", "
  // The body length the HTTP layer derives from the head; nothing when unknown.
  std::optional<std::uint64_t> expected_length;
};

// A running exchange as the engine holds it: it can only be cancelled.
using ZorvikDossierFilesNetworkTask = platform::CancelableTask;

// The task of an exchange that never started (a request the transport
// refused, or no factory at all): its end (false) is already on the main
// queue, so cancelling it has nothing to stop.
class ZorvikDossierRefusedTask final : public ZorvikDossierFilesNetworkTask {
 public:
  void cancel() noexcept override {}
};

using ResponseHandler = std::function<bool(const DossierResponse&)>;
using DataHandler = std::function<bool(std::string_view)>;
using EndHandler = std::function<void(bool)>;

using NetworkFactory = std::function<std::shared_ptr<ZorvikDossierFilesNetworkTask>(
    DossierUrlRequest, ResponseHandler, DataHandler, EndHandler)>;

}  // namespace zorvik::dossier_files
