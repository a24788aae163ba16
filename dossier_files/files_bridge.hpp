#pragma once
// ZorvikDossierFilesBridge: the gatekeeper between the zorvik_files_ entry
// points and the files engines. It admits one request at a time, under clock,
// identifier, session and capacity rules; keeps one engine per files session
// (at most four); writes the engine's result as the page's JSON text; and
// keeps a receipt that the command layer redeems (release) before the result
// counts.
//
//   auto request = FilesBridgeRequest::from(object, kFilesList);
//   bridge.start(std::move(*request), kFilesList, [](std::optional<std::string> text) { ... });
//   ...
//   if (bridge.release(id)) hand the text to the page;
//   bridge.cancel(id);            // burns the id, fails its operation
//   bridge.closeSession(session); // retires the session id, disposes its engine
//   bridge.close();               // final
//
// Request ids are single-use: an admitted id stays refused until 30 s after
// its expiry, a cancelled id never seen for maximumLifetime. A closed session
// id stays retired for its remaining life plus 30 s. When the table of ids or
// of retired sessions is full, a cancel or a session close stops every
// request for maximumLifetime. A clock fault or close() shuts the bridge for
// the life of the process; every close may come again, harmlessly.
//
// Threads: every call on the main thread (any other thread stops the
// process); the engines call back there. No lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dossier_files/expiring_ids.hpp"
#include "dossier_files/files_clock.hpp"
#include "dossier_files/files_core.hpp"
#include "dossier_files/files_network.hpp"
#include "dossier_files/files_request.hpp"
#include "platform/main_queue.hpp"
#include "platform/serial_queue.hpp"

namespace zorvik::dossier_files {

class ZorvikDossierFilesBridge {
 public:
  using Request = FilesBridgeRequest;
  // The result text, or nothing for every refusal and failure.
  using Completion = std::function<void(std::optional<std::string>)>;

  // The longest any id stays burnt or retired: an hour of session and 30 s.
  static constexpr std::uint64_t maximumLifetime = 3630000;
  static constexpr std::uint64_t kRetention = 30000;          // after an expiry
  static constexpr std::uint64_t kMaxSessionLife = 3600000;   // expiresAt at most this far ahead
  static constexpr std::size_t kMaxEngines = 4;
  static constexpr std::size_t kMaxIds = 65536;               // burnt request ids, retired sessions

  struct Platform {
    // The main queue; it must outlive the bridge and its engines.
    platform::MainQueue* main = nullptr;
    // The bridge's clock, also given to every engine.
    ZorvikDossierFiles::Clock clock = ZorvikDossierFiles::Clock::system();
    // Whether the app root page is loaded and active.
    std::function<bool()> page_active;
    // The network every engine is given.
    NetworkFactory network;
    // The io queue of each new engine; none: each engine makes its own.
    std::function<std::shared_ptr<platform::SerialQueue>()> io_queue;
  };

  explicit ZorvikDossierFilesBridge(Platform platform);
  ~ZorvikDossierFilesBridge();
  ZorvikDossierFilesBridge(const ZorvikDossierFilesBridge&) = delete;
  ZorvikDossierFilesBridge& operator=(const ZorvikDossierFilesBridge&) = delete;

  // Calls `completion` exactly once, on the main thread, possibly before
  // returning.
  void start(Request request, std::int32_t code, Completion completion);
  // Consumes the receipt of a delivered result: true while it is still valid.
  bool release(std::string_view id);
  void cancel(std::string_view id);
  void closeSession(std::string_view session);
  void close();

  bool closed() const noexcept { return closed_; }
  std::size_t engines() const noexcept { return cores_.size(); }

 private:
  struct Moment {
    std::uint64_t wall = 0;
    std::uint64_t mono = 0;
  };
  using Core = std::shared_ptr<ZorvikDossierFilesCore>;

  void require_main() const noexcept;
  std::optional<Moment> moment();
  void sweep(std::uint64_t mono);
  void dispatch(const Core& core, Request request, std::int32_t code, Completion completion);
  void finish(const std::string& id, const ZorvikDossierFiles::Session& session, std::int32_t code,
              const std::weak_ptr<ZorvikDossierFilesCore>& engine, ZorvikDossierFilesCore::Result result,
              const Completion& completion);

  const Platform platform_;
  platform::MainQueue& main_;
  // Held weakly by the engines' completions, which may outlive a bridge
  // that tests destroy.
  std::shared_ptr<ZorvikDossierFilesBridge*> alive_;

  bool closed_ = false;
  std::map<std::string, Core, std::less<>> cores_;
  std::map<std::string, ZorvikDossierFiles::Session, std::less<>> sessions_;
  ExpiringIds retired_;  // session ids, until a monotonic time
  std::optional<std::string> active_;
  ExpiringIds used_;     // burnt request ids, until a monotonic time
  std::map<std::string, Core, std::less<>> receipts_;
  std::uint64_t lastMono_ = 0;
  std::uint64_t quarantineUntil_ = 0;
};

}  // namespace zorvik::dossier_files
