#pragma once
// ZorvikDossierFilesCore: the files engine of one signed-in files session.
// It lists a dossier's documents, fetches one into memory and uploads one,
// each as one HTTPS exchange through the network it is given, with exact
// checks of the response, and delivers exactly one result per call.
//
// Every operation is bounded by its timeout (at most 30 s, and never past the
// session's end), re-checks the session, the page and the clock at every
// step, and keeps a receipt once delivered, which the bridge redeems once
// (receiptAdmitted) before the result counts.
//
//   auto core = ZorvikDossierFilesCore::make(main_queue, {
//       .authority = [session] { return session; },
//       .documentActive = [] { return zorvik_http_context_active() == 1; },
//       .network = factory});
//   core->list(request_id, dossier_id, 30000, [](ZorvikDossierFilesCore::Result result) { ... });
//   ...
//   if (core->receiptAdmitted(request_id)) hand the result over;
//   core->dispose();   // final; operations in flight still get their one failure
//
// Threads. Every call, every handler and every completion is on the main
// thread (a call from another thread stops the process). Digests and JSON
// run on the engine's serial io queue, which hands each result back to the
// main queue. An engine stays alive until each of its operations has ended:
// its steps and network handlers hold it, so dropping the last outside
// reference never loses a completion.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dossier_files/files_clock.hpp"
#include "dossier_files/files_exchange.hpp"
#include "dossier_files/files_model.hpp"
#include "dossier_files/files_network.hpp"
#include "platform/main_queue.hpp"
#include "platform/serial_queue.hpp"
#include "transport/civil_clock.hpp"

namespace zorvik::dossier_files {

class ZorvikDossierFilesCore final : public std::enable_shared_from_this<ZorvikDossierFilesCore> {
 public:
  using Authority = std::function<std::optional<Session>()>;
  using DocumentActive = std::function<bool()>;
  using Result = std::expected<Output, Failure>;
  using Completion = std::function<void(Result)>;

  static constexpr std::uint64_t kMaxTimeoutMs = 30000;
  static constexpr std::size_t kMaxProducers = 4;        // operations not yet retired
  static constexpr std::size_t kMaxUsed = 65536;         // request ids an engine ever admits
  static constexpr std::size_t kMaxCancelBurns = 256;    // ids a cancel burns, admitted ones aside
  static constexpr std::uint64_t kClockMarginMs = 30000; // monotonic readings above 2^64-1-this fault
  static constexpr std::uint64_t kMaxExpiresAt = 9007199254740991ULL;  // 2^53 - 1
  static constexpr std::string_view kIoQueueLabel = "fr.ulvozorvik.zudor.dossier-files.io";

  struct Parameters {
    bool enabled = true;
    // The session the engine was made for; nothing when there is none.
    Authority authority;
    // Whether the app root page is loaded and active.
    DocumentActive documentActive;
    ZorvikDossierFiles::Clock clock = ZorvikDossierFiles::Clock::system();
    // Without a factory every exchange ends at once with false.
    NetworkFactory network;
    // None: the engine makes its own, labelled kIoQueueLabel.
    std::shared_ptr<platform::SerialQueue> ioQueue;
  };

  // `main` must outlive the engine and every job it posts.
  static std::shared_ptr<ZorvikDossierFilesCore> make(platform::MainQueue& main, Parameters parameters);

  // Each calls `completion` exactly once, on the main thread: at once when
  // the request is refused at admission, later otherwise.
  void list(std::string_view request_id, std::string_view dossier_id, std::uint64_t timeout_ms, Completion completion);
  void fetch(std::string_view request_id, std::string_view dossier_id, Metadata metadata, std::uint64_t timeout_ms,
             Completion completion);
  void upload(std::string_view request_id, std::string_view dossier_id, Upload upload, std::uint64_t timeout_ms,
              Completion completion);

  // Burns the id, drops its receipt and fails its operation.
  void cancel(std::string_view request_id);
  // Consumes the receipt of a delivered result: true while it is still valid.
  bool receiptAdmitted(std::string_view request_id);
  // Closes the engine for good; every operation in flight fails.
  void dispose();

  bool closed() const noexcept { return closed_; }
  // Operations whose exchange or io work has not ended yet.
  std::size_t running() const noexcept { return producers_.size(); }

  struct Operation;
  struct Token;  // keeps construction to make()
  ZorvikDossierFilesCore(const Token&, platform::MainQueue& main, Parameters parameters);
  ZorvikDossierFilesCore(const ZorvikDossierFilesCore&) = delete;
  ZorvikDossierFilesCore& operator=(const ZorvikDossierFilesCore&) = delete;

 private:
  using OperationPtr = std::shared_ptr<Operation>;

  struct Moment {
    std::uint64_t civil = 0;
    std::uint64_t mono = 0;
  };
  struct Receipt {
    Session session;
    std::uint64_t deadline = 0;
    std::uint64_t expires = 0;
  };

  void require_main() const noexcept;
  void admit(std::string_view request_id, std::string_view dossier_id, std::uint64_t timeout_ms,
             std::optional<Metadata> metadata, std::optional<Upload> upload, Completion completion);

  std::optional<Moment> moment();
  std::optional<Session> session(const std::optional<Session>& expected);
  bool valid(const OperationPtr& op);
  bool holds(const OperationPtr& op) const;
  void fail(const OperationPtr& op);
  void cleanup(const OperationPtr& op);
  void retire(const OperationPtr& op);

  void prepared(const OperationPtr& op);
  void start_exchange(const OperationPtr& op);
  bool received(const OperationPtr& op, const DossierResponse& head);
  bool appended(const OperationPtr& op, std::string_view chunk);
  void ended(const OperationPtr& op, bool completed);
  void delivered(const OperationPtr& op, Result result);

  platform::MainQueue& main_;
  const bool enabled_;
  const Authority authority_;
  const DocumentActive document_active_;
  const ZorvikDossierFiles::Clock clock_;
  const NetworkFactory network_;
  const std::shared_ptr<platform::SerialQueue> io_;

  bool closed_ = false;
  bool sampling_ = false;
  transport::CivilClock civil_{kClockMarginMs};
  std::map<std::string, OperationPtr, std::less<>> entries_;    // admitted, neither delivered nor failed
  std::map<std::string, OperationPtr, std::less<>> producers_;  // exchange or io work not yet ended
  std::set<std::string, std::less<>> used_;                     // never admitted again; never shrinks
  std::map<std::string, Receipt, std::less<>> receipts_;        // delivered, not yet released
};

}  // namespace zorvik::dossier_files
