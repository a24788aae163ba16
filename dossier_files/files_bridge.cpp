/*
 * Admits the page's files requests on the main thread, one at a time, and keeps one engine per
 * session identity, created on its first request and reused while the session matches exactly.
 * Request ids are burnt in used_ until after their expiry, closed identities wait in retired_, and
 * receipts_ records which engine produced each delivered text until the page releases it. Every
 * entry point reads both clocks through moment(), and a clock fault closes the whole bridge.
 * Completions hold only weak references, so those arriving after the bridge is gone answer
 * nothing.
 */
#include "dossier_files/files_bridge.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "common/utf.hpp"

namespace zorvik::dossier_files {
namespace {

using namespace ZorvikDossierFiles;

// A missing probe, or one that throws, counts as a no, so a failing page check refuses instead of
// admitting.
bool ask(const std::function<bool()>& probe) noexcept {
  try {
    return probe && probe();
  } catch (...) {
    return false;
  }
}

}  // namespace

ZorvikDossierFilesBridge::ZorvikDossierFilesBridge(Platform platform)
    : platform_(std::move(platform)), main_(*platform_.main), alive_(std::make_shared<ZorvikDossierFilesBridge*>(this)) {}

ZorvikDossierFilesBridge::~ZorvikDossierFilesBridge() {
  // Completions still to come find the bridge gone and answer nothing.
  alive_.reset();
  for (auto& [identity, core] : cores_) core->dispose();
}

void ZorvikDossierFilesBridge::require_main() const noexcept {
  // The bridge's state has no lock: any other thread is a programming error.
  if (!main_.is_main_thread()) std::abort();
}

// ---- Clock and tables ----

std::optional<ZorvikDossierFilesBridge::Moment> ZorvikDossierFilesBridge::moment() {
  const std::uint64_t wall = reading(platform_.clock.wall);
  const std::uint64_t mono = reading(platform_.clock.mono);
  // The margin keeps every deadline sum below from overflowing.
  constexpr std::uint64_t kHighest = std::numeric_limits<std::uint64_t>::max() - maximumLifetime;
  // An unreadable clock, a monotonic reading that goes backwards, or one too high for the later
  // sums ends the bridge; once close() has set closed_, start, finish and release give nothing.
  if (wall == unreadable || mono == unreadable || mono < lastMono_ || mono > kHighest) {
    close();
    return std::nullopt;
  }
  lastMono_ = mono;
  return Moment{wall, mono};
}

void ZorvikDossierFilesBridge::sweep(std::uint64_t mono) {
  // The active request's id stays burnt while it runs; a receipt whose id has left used_ is
  // dropped too, so no receipt outlives its burnt id.
  used_.sweep(mono, [&](std::string_view id) { return id == active_; });
  retired_.sweep(mono);
  std::erase_if(receipts_, [&](const auto& entry) { return !used_.contains(entry.first); });
}

// ---- Admission ----

void ZorvikDossierFilesBridge::start(Request request, std::int32_t code, Completion completion) {
  require_main();
  auto refuse = [&] {
    if (completion) completion(std::nullopt);
  };
  if (closed_) return refuse();
  const auto now = moment();
  if (!now) return refuse();  // a clock fault has just closed the bridge
  sweep(now->mono);
  const Session& session = request.session;
  // A refusal here leaves the id unburnt.
  if (!ask(platform_.page_active)) return refuse();
  if (active_) return refuse();  // one request at a time
  if (now->mono < quarantineUntil_) return refuse();
  // A full id table refuses every new request rather than evicting an id that is still burnt.
  if (used_.contains(request.id) || used_.size() >= kMaxIds) return refuse();
  if (retired_.contains(session.identity)) return refuse();
  // The expiry must lie strictly after the wall clock and at most kMaxSessionLife ahead: with wall
  // 1000, an expires_at of 1000 is refused.
  if (!(now->wall < session.expires_at) || session.expires_at - now->wall > kMaxSessionLife) return refuse();
  if (cores_.size() >= kMaxEngines && !cores_.contains(session.identity)) return refuse();

  // Burnt until 30 s after the request's expiry, whatever happens next.
  used_.set(request.id, now->mono + (session.expires_at - now->wall) + kRetention);
  // Set before dispatch, so finish recognises the request even when the engine completes it
  // synchronously.
  active_ = request.id;

  Core core;
  if (const auto found = cores_.find(session.identity); found != cores_.end()) {
    const auto known = sessions_.find(session.identity);
    if (known == sessions_.end() || known->second != session) {
      // Another bearer, client or expiry under a live session id: that
      // session ends here.
      const std::string identity = session.identity;
      // The id stays burnt; closeSession retires the identity, drops its receipts and disposes its
      // engine, and clearing active_ lets the next request start.
      closeSession(identity);
      active_.reset();
      return refuse();
    }
    core = found->second;
  } else {
    ZorvikDossierFilesCore::Parameters parameters;
    parameters.enabled = true;
    // The engine sees the session captured at admission, never a later one.
    parameters.authority = [session]() -> std::optional<Session> { return session; };
    parameters.documentActive = platform_.page_active;
    parameters.clock = platform_.clock;
    parameters.network = platform_.network;
    if (platform_.io_queue) parameters.ioQueue = platform_.io_queue();
    core = ZorvikDossierFilesCore::make(main_, std::move(parameters));
    cores_.emplace(session.identity, core);
    sessions_.emplace(session.identity, session);
  }
  dispatch(core, std::move(request), code, std::move(completion));
}

void ZorvikDossierFilesBridge::dispatch(const Core& core, Request request, std::int32_t code,
                                        Completion completion) {
  // Weak references: a bridge that is gone answers nothing, and a disposed engine leaves no
  // receipt behind.
  std::weak_ptr<ZorvikDossierFilesBridge*> alive = alive_;
  std::weak_ptr<ZorvikDossierFilesCore> engine = core;
  auto done = [alive, engine, code, id = request.id, session = request.session,
               completion](ZorvikDossierFilesCore::Result result) {
    if (const auto self = alive.lock()) {
      (*self)->finish(id, session, code, engine, std::move(result), completion);
    } else if (completion) {
      completion(std::nullopt);
    }
  };
  switch (code) {
    case kFilesList:
      core->list(request.id, request.dossier, request.timeout, std::move(done));
      return;
    case kFilesFetch:
      if (request.metadata) {
        core->fetch(request.id, request.dossier, std::move(*request.metadata), request.timeout, std::move(done));
        return;
      }
      break;
    case kFilesUpload:
      if (request.upload) {
        core->upload(request.id, request.dossier, std::move(*request.upload), request.timeout, std::move(done));
        return;
      }
      break;
    default:
      break;
  }
  // An unknown code or a missing payload fails at once, and finish still clears active_.
  finish(request.id, request.session, code, engine, std::unexpected(Failure::unavailable), completion);
}

void ZorvikDossierFilesBridge::finish(const std::string& id, const Session& session, std::int32_t code,
                                      const std::weak_ptr<ZorvikDossierFilesCore>& engine,
                                      ZorvikDossierFilesCore::Result result, const Completion& completion) {
  std::optional<std::string> text;
  const auto known = sessions_.find(session.identity);
  // Text goes out only while the bridge is open, the page active, this request still the active
  // one and its session still the registered one.
  if (!closed_ && ask(platform_.page_active) && active_ == id && known != sessions_.end() &&
      known->second == session && result) {
    text = files_result_text(std::move(*result), code);
    // Whatever the service sent, the session's token never reaches the page.
    if (text && (!utf::valid_utf8(*text) || contains_ignoring_case(*text, session.bearer))) text.reset();
    const auto core = engine.lock();
    // An engine that is already gone means no receipt, so the text is withheld too: every
    // delivered text has a receipt.
    if (text && core) {
      receipts_.insert_or_assign(id, core);
    } else {
      text.reset();
    }
  }
  // Checked against the id so that a late completion does not clear a newer request.
  if (active_ == id) active_.reset();
  if (completion) completion(std::move(text));
}

// ---- Release, cancel, close ----

bool ZorvikDossierFilesBridge::release(std::string_view id) {
  require_main();
  const auto found = receipts_.find(id);
  if (found == receipts_.end()) return false;
  const Core core = std::move(found->second);
  receipts_.erase(found);  // consumed, whatever follows
  // The receipt is already consumed, so a second release of the same id returns false.
  if (closed_ || !ask(platform_.page_active)) return false;
  return core->receiptAdmitted(id);
}

void ZorvikDossierFilesBridge::cancel(std::string_view id) {
  require_main();
  if (const auto found = receipts_.find(id); found != receipts_.end()) receipts_.erase(found);
  if (const auto now = moment()) {
    sweep(now->mono);
    // A cancelled id is burnt for maximumLifetime so that it can never start later; when the table
    // is full, every start waits out the quarantine instead.
    if (!used_.contains(id)) {
      if (used_.size() >= kMaxIds) {
        quarantineUntil_ = std::max(quarantineUntil_, now->mono + maximumLifetime);
      } else {
        used_.set(id, now->mono + maximumLifetime);
      }
    }
  }
  // An engine's cancel may end an operation at once: work on a copy.
  std::vector<Core> engines;
  for (const auto& [identity, core] : cores_) engines.push_back(core);
  for (const auto& core : engines) core->cancel(id);
}

void ZorvikDossierFilesBridge::closeSession(std::string_view identity) {
  require_main();
  if (closed_) return;
  const auto now = moment();
  if (!now) return;
  sweep(now->mono);
  if (retired_.contains(identity)) return;
  const auto known = sessions_.find(identity);
  if (retired_.size() < kMaxIds) {
    std::uint64_t remaining = kMaxSessionLife;  // never used: as long as any session may live
    if (known != sessions_.end()) {
      const std::uint64_t expires = known->second.expires_at;
      // With wall 1000 and expires_at 4000, the identity stays retired for 3000 plus kRetention.
      remaining = now->wall < expires ? std::min(expires - now->wall, kMaxSessionLife) : 0;
    }
    retired_.set(identity, now->mono + remaining + kRetention);
  } else {
    quarantineUntil_ = std::max(quarantineUntil_, now->mono + maximumLifetime);
  }
  if (known != sessions_.end()) sessions_.erase(known);
  const auto found = cores_.find(identity);
  if (found == cores_.end()) return;
  const Core core = std::move(found->second);
  cores_.erase(found);
  std::erase_if(receipts_, [&](const auto& entry) { return entry.second == core; });
  core->dispose();
}

void ZorvikDossierFilesBridge::close() {
  require_main();
  if (closed_) return;
  closed_ = true;
  // A moved-from map is valid but unspecified, hence the clear; the engines are disposed only
  // after every table is empty.
  auto engines = std::move(cores_);
  cores_.clear();
  sessions_.clear();
  receipts_.clear();
  for (auto& [identity, core] : engines) core->dispose();
}

}  // namespace zorvik::dossier_files
