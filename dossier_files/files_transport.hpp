#pragma once
// The dossier-files transport: the last gate before the network. It lets
// exactly three exchanges through (GET of a dossier's document list, GET of
// one document, PUT of one new document), each on its own URL session (a
// fresh connection, no cookies, no credentials, no cache, no redirect
// followed), and hands the response head and the body to a files engine's
// handlers on the main queue.
//
//   NetworkFactory network = zorvikDossierFilesFoundationNetwork(main);
//   auto task = network(std::move(request), on_head, on_chunk, on_end);
//   task->cancel();   // on_end(false) still comes, once
//
// Every handler runs on the main thread, on a later turn of the main queue
// than the factory call. The exchange itself runs on the URL session's own
// thread, which waits for the main thread's answer to the head and to each
// piece of the body, so a refusal stops the exchange before anything more is
// read. Small reads are gathered into pieces of at least kGatheredChunkBytes
// (the last piece aside), so a document that arrives in small reads never
// meets the engine's limit on the number of chunks. The end is reported
// exactly once for every task: after a refusal, a redirect, a transport
// error, a timeout, a cancel, and also when no exchange could start.

#include <cstddef>
#include <functional>
#include <memory>

#include "dossier_files/files_network.hpp"
#include "platform/cancelable_task.hpp"
#include "platform/main_queue.hpp"
#include "platform/url_session.hpp"

namespace zorvik::dossier_files {

// Pieces of the body reach the engine in at least this many bytes, the last
// one aside: 10 MiB arrive in at most 40 pieces, far below the engine's 4096.
inline constexpr std::size_t kGatheredChunkBytes = 256 * 1024;

// The longest any exchange may take, whatever the request asks.
inline constexpr std::uint64_t kExchangeTimeoutMs = 30000;

// The allow-list: true only for a GET of the list (Accept "application/json")
// or of one document (Accept "application/pdf" or "text/plain") without a
// body, or a PUT of a new document (Accept "application/json", a body of 1 to
// 10485760 bytes typed "application/pdf" or "text/plain", an X-Document-Name
// of 1 to 1440 bytes without CR or LF), at the service origin's documents
// path of one dossier, with exactly the header fields those exchanges carry
// (names compared without regard to case), cookies off, the bearer access
// token, "Accept-Encoding: identity" and the app identification.
bool dedicatedRequest(const DossierUrlRequest& request);

// Starts one URL-session exchange that reports to `delegate`: answers the
// running task, or nothing when none could start (the delegate then never
// hears from it). The product starts libcurl exchanges (platform::UrlTask);
// tests start scripted ones.
using UrlSessionStarter = std::function<std::shared_ptr<platform::CancelableTask>(
    platform::UrlRequest, std::shared_ptr<platform::UrlSessionDelegate>)>;

// platform::UrlTask::make, then resume.
UrlSessionStarter url_sessions();

// On the main thread only. A request that passes dedicatedRequest starts an
// exchange through `sessions`; any other gets an inert task and its end
// (false) on a later turn of `main`, with no network activity.
std::shared_ptr<ZorvikDossierFilesNetworkTask> makeDossierTask(platform::MainQueue& main,
                                                               const UrlSessionStarter& sessions,
                                                               DossierUrlRequest request, ResponseHandler response,
                                                               DataHandler data, EndHandler end);

// The network every files engine of the program is given: makeDossierTask
// over `sessions` (by default the libcurl exchanges). `main` must outlive
// every exchange.
NetworkFactory zorvikDossierFilesFoundationNetwork(platform::MainQueue& main,
                                                   UrlSessionStarter sessions = url_sessions());

}  // namespace zorvik::dossier_files
