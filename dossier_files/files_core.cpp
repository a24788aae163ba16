#include "dossier_files/files_core.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "dossier_files/files_gate.hpp"
#include "transport/zh_rules.hpp"

namespace zorvik::dossier_files {
namespace {

using namespace ZorvikDossierFiles;

std::unexpected<Failure> unavailable() { return std::unexpected(Failure::unavailable); }

ZorvikDossierFilesCore::Result result_of(std::optional<Output> output) {
  if (!output) return unavailable();
  return std::move(*output);
}

}  // namespace

struct ZorvikDossierFilesCore::Token {};

// One admitted request. Every field but `gate` is the main thread's; the io
// steps get copies of what they read.
struct ZorvikDossierFilesCore::Operation {
  std::string id;
  Session session;
  FilesExchange exchange;       // method, URL, Accept, success status, body limit
  std::uint64_t timeout = 0;    // ms, from admission
  std::uint64_t deadline = 0;   // monotonic ms
  std::uint64_t expires = 0;    // civil wall ms
  std::optional<Metadata> metadata;  // fetch
  std::optional<Upload> upload;      // upload
  bool memory = false;               // fetch: the body is the result
  std::shared_ptr<Gate> gate;
  Completion callback;
  std::shared_ptr<ZorvikDossierFilesNetworkTask> network;
  bool timer = false;            // the timeout is armed (a main-queue job that checks this)
  bool response = false;         // a head was accepted
  int status = 0;
  std::uint64_t bytes = 0;
  std::uint64_t chunks = 0;
  std::optional<std::uint64_t> expectedLength;
  std::string list;              // the body received so far
  bool networkFinished = true;   // false from the exchange's start until its end
  bool workerFinished = false;   // the io work is over
  bool cleanupQueued = false;
  bool preparing = true;         // the preparation round trip has not returned
  bool failed = false;
  bool notified = false;         // the completion was called or is settled
};

std::shared_ptr<ZorvikDossierFilesCore> ZorvikDossierFilesCore::make(platform::MainQueue& main,
                                                                     Parameters parameters) {
  return std::make_shared<ZorvikDossierFilesCore>(Token{}, main, std::move(parameters));
}

ZorvikDossierFilesCore::ZorvikDossierFilesCore(const Token&, platform::MainQueue& main, Parameters parameters)
    : main_(main),
      enabled_(parameters.enabled),
      authority_(std::move(parameters.authority)),
      document_active_(std::move(parameters.documentActive)),
      clock_(std::move(parameters.clock)),
      network_(std::move(parameters.network)),
      io_(parameters.ioQueue ? std::move(parameters.ioQueue)
                             : std::make_shared<platform::ThreadSerialQueue>(std::string(kIoQueueLabel))) {}

void ZorvikDossierFilesCore::require_main() const noexcept {
  // The engine's state has no lock: any other thread is a programming error.
  if (!main_.is_main_thread()) std::abort();
}

// ---- Admission ----

void ZorvikDossierFilesCore::list(std::string_view request_id, std::string_view dossier_id, std::uint64_t timeout_ms,
                                  Completion completion) {
  admit(request_id, dossier_id, timeout_ms, std::nullopt, std::nullopt, std::move(completion));
}

void ZorvikDossierFilesCore::fetch(std::string_view request_id, std::string_view dossier_id, Metadata metadata,
                                   std::uint64_t timeout_ms, Completion completion) {
  admit(request_id, dossier_id, timeout_ms, std::move(metadata), std::nullopt, std::move(completion));
}

void ZorvikDossierFilesCore::upload(std::string_view request_id, std::string_view dossier_id, Upload upload,
                                    std::uint64_t timeout_ms, Completion completion) {
  admit(request_id, dossier_id, timeout_ms, std::nullopt, std::move(upload), std::move(completion));
}

void ZorvikDossierFilesCore::admit(std::string_view request_id, std::string_view dossier_id, std::uint64_t timeout_ms,
                                   std::optional<Metadata> metadata, std::optional<Upload> upload,
                                   Completion completion) {
  require_main();
  auto refuse = [&] {
    if (completion) completion(unavailable());
  };
  // Refusals before the id is burnt: the same id may come again.
  if (!enabled_ || closed_) return refuse();
  if (!uuid(request_id) || !uuid(dossier_id)) return refuse();
  if (timeout_ms < 1 || timeout_ms > kMaxTimeoutMs) return refuse();
  if (used_.contains(request_id)) return refuse();
  if (used_.size() >= kMaxUsed) return refuse();
  if (producers_.size() >= kMaxProducers) return refuse();
  // From here on the id can never be admitted again by this engine.
  used_.emplace(request_id);
  const auto current = session(std::nullopt);
  if (!current) return refuse();
  const auto now = moment();
  if (!now) return refuse();
  if (!(now->civil < current->expires_at) || current->expires_at > kMaxExpiresAt) return refuse();
  const std::uint64_t timeout = std::min(timeout_ms, current->expires_at - now->civil);

  auto op = std::make_shared<Operation>();
  op->id = std::string(request_id);
  op->session = *current;
  if (upload) {
    op->exchange = FilesExchange::upload(dossier_id);
  } else if (metadata) {
    op->exchange = FilesExchange::fetch(dossier_id, *metadata);
  } else {
    op->exchange = FilesExchange::list(dossier_id);
  }
  op->timeout = timeout;
  op->deadline = now->mono + timeout;
  op->expires = now->civil + timeout;
  op->memory = metadata.has_value();
  op->metadata = std::move(metadata);
  op->upload = std::move(upload);
  op->gate = std::make_shared<Gate>(clock_.mono, now->mono + timeout);
  op->callback = std::move(completion);
  entries_.emplace(op->id, op);
  producers_.emplace(op->id, op);

  // The timer holds neither the engine nor the operation: both outlive it
  // while the operation runs, and it has nothing to do once they are gone.
  // Cancelling it disarms the operation's flag; the job still runs, harmlessly.
  std::weak_ptr<ZorvikDossierFilesCore> weak_self = weak_from_this();
  std::weak_ptr<Operation> weak_op = op;
  op->timer = true;
  main_.post_after(std::chrono::milliseconds(timeout), [weak_self, weak_op] {
    const auto self = weak_self.lock();
    const auto timed_out = weak_op.lock();
    if (self && timed_out && timed_out->timer) self->fail(timed_out);
  });

  // Preparation: one round trip through the io queue before the exchange.
  const bool queued = io_->post([self = shared_from_this(), op, gate = op->gate]() mutable {
    (void)gate->check();
    platform::MainQueue& main = self->main_;
    main.post([self = std::move(self), op = std::move(op)] { self->prepared(op); });
  });
  if (!queued) {
    // No io work can run: the operation ends now with its one failure, and
    // has nothing on the io queue to wait for.
    op->preparing = false;
    op->cleanupQueued = true;
    op->workerFinished = true;
    fail(op);
  }
}

// ---- Checks ----

std::optional<ZorvikDossierFilesCore::Moment> ZorvikDossierFilesCore::moment() {
  if (closed_ || sampling_) {
    dispose();
    return std::nullopt;
  }
  sampling_ = true;
  const std::uint64_t wall = reading(clock_.wall);
  const std::uint64_t mono = reading(clock_.mono);
  // The civil clock refuses a monotonic reading that goes back, one within
  // the margin of 2^64 (so 2^64 - 1, no reading, too) and an overflowing sum.
  const auto step = closed_ || wall == unreadable ? transport::CivilClock::Step{}
                                                  : civil_.step(false, wall, mono, [](std::uint64_t) {});
  if (!step) {
    dispose();
    sampling_ = false;
    return std::nullopt;
  }
  sampling_ = false;
  return Moment{step.civil, mono};
}

std::optional<Session> ZorvikDossierFilesCore::session(const std::optional<Session>& expected) {
  if (!enabled_ || closed_ || sampling_) return std::nullopt;
  sampling_ = true;
  bool active = false;
  std::optional<Session> current;
  try {
    active = document_active_ && document_active_();
    if (authority_) current = authority_();
  } catch (...) {
    active = false;
  }
  sampling_ = false;
  if (closed_ || !active || !current) return std::nullopt;
  if (!uuid(current->identity) || !uuid(current->document) || !transport::ZHAccessToken(current->bearer) ||
      !current->scopes.contains(std::string(scope))) {
    return std::nullopt;
  }
  if (expected && *expected != *current) return std::nullopt;
  return current;
}

bool ZorvikDossierFilesCore::holds(const OperationPtr& op) const {
  const auto it = entries_.find(op->id);
  return it != entries_.end() && it->second == op;
}

bool ZorvikDossierFilesCore::valid(const OperationPtr& op) {
  if (!holds(op)) return false;
  if (!session(op->session)) return false;
  const auto now = moment();
  if (!now) return false;
  if (!(now->civil < op->expires) || !(now->mono < op->deadline)) return false;
  // The clock step may have closed the engine.
  return holds(op) && !closed_;
}

// ---- Ending ----

void ZorvikDossierFilesCore::fail(const OperationPtr& op) {
  if (holds(op)) {
    entries_.erase(op->id);
    op->failed = true;
    op->gate->close();
    op->timer = false;
    if (op->network) op->network->cancel();
    cleanup(op);
  }
  retire(op);
}

void ZorvikDossierFilesCore::cleanup(const OperationPtr& op) {
  if (op->cleanupQueued || op->preparing) return;
  op->cleanupQueued = true;
  // The io queue is serial: this returns only after every io step already
  // queued for the operation (the preparation or the finish worker) has run.
  const bool queued = io_->post([self = shared_from_this(), op]() mutable {
    platform::MainQueue& main = self->main_;
    main.post([self = std::move(self), op = std::move(op)] {
      op->workerFinished = true;
      self->retire(op);
    });
  });
  // Refused, the queue has no thread and so no step of the operation queued:
  // its io work is over. Every caller retires the operation next.
  if (!queued) op->workerFinished = true;
}

void ZorvikDossierFilesCore::retire(const OperationPtr& op) {
  if (!op->networkFinished || !op->workerFinished) return;
  const auto it = producers_.find(op->id);
  if (it == producers_.end() || it->second != op) return;
  producers_.erase(it);
  if (op->failed && !op->notified) {
    op->notified = true;
    auto callback = std::move(op->callback);
    if (callback) callback(unavailable());
  }
}

// ---- The exchange ----

void ZorvikDossierFilesCore::prepared(const OperationPtr& op) {
  op->preparing = false;
  if (valid(op)) {
    start_exchange(op);
  } else {
    cleanup(op);
    fail(op);
  }
}

void ZorvikDossierFilesCore::start_exchange(const OperationPtr& op) {
  if (!valid(op)) return fail(op);
  DossierUrlRequest request =
      build_request(op->exchange, op->session, op->upload ? &*op->upload : nullptr, op->timeout);
  op->networkFinished = false;

  // The handlers hold the engine: it must live to report this operation's
  // end, whoever else lets it go. The operation itself stays in `producers`
  // until that end, so a weak hold on it is enough.
  const auto self = shared_from_this();
  std::weak_ptr<Operation> weak_op = op;
  ResponseHandler on_response = [self, weak_op](const DossierResponse& head) {
    const auto live = weak_op.lock();
    return live && self->received(live, head);
  };
  DataHandler on_data = [self, weak_op](std::string_view chunk) {
    const auto live = weak_op.lock();
    return live && self->appended(live, chunk);
  };
  EndHandler on_end = [self, weak_op](bool completed) {
    if (const auto live = weak_op.lock()) self->ended(live, completed);
  };

  std::shared_ptr<ZorvikDossierFilesNetworkTask> task;
  try {
    if (network_) task = network_(std::move(request), on_response, on_data, on_end);
  } catch (...) {
    task = nullptr;
  }
  if (!task) {
    // No exchange could start: its end is reported as a refused one would be.
    main_.post([on_end] { on_end(false); });
    task = std::make_shared<ZorvikDossierRefusedTask>();
  }
  if (holds(op)) {
    op->network = task;
  } else {
    task->cancel();
  }
  if (!valid(op)) fail(op);
}

bool ZorvikDossierFilesCore::received(const OperationPtr& op, const DossierResponse& head) {
  const auto keep = op->network;  // the task outlives this call, whatever fail() drops
  if (!valid(op) || op->networkFinished || op->response) {
    fail(op);
    return false;
  }
  const auto announced = accept_head(op->exchange, head);
  if (!announced) {
    fail(op);
    return false;
  }
  op->expectedLength = announced->announced;
  // A document announces its exact size (checked against its record): room
  // for it is made once, rather than by copies as the body grows.
  if (op->memory && op->expectedLength) op->list.reserve(*op->expectedLength);
  op->status = head.status;
  op->response = true;
  return true;
}

bool ZorvikDossierFilesCore::appended(const OperationPtr& op, std::string_view chunk) {
  const auto keep = op->network;
  if (!valid(op) || op->networkFinished || !op->response ||
      !chunk_fits(op->chunks, op->bytes, chunk.size(), op->exchange.limit)) {
    fail(op);
    return false;
  }
  op->chunks += 1;
  op->bytes += chunk.size();
  op->list.append(chunk);
  if (valid(op)) return true;
  fail(op);
  return false;
}

void ZorvikDossierFilesCore::ended(const OperationPtr& op, bool completed) {
  const auto keep = op->network;
  if (op->networkFinished) return;
  op->networkFinished = true;
  const bool whole = !op->expectedLength || *op->expectedLength == op->bytes;
  if (valid(op) && completed && op->response && whole) {
    // The finish worker reads only copies and the gate; the body moves to it.
    UploadEcho echo;
    if (op->upload) echo = {op->upload->sha256, op->upload->mime, op->upload->data.size()};
    const bool queued = io_->post([self = shared_from_this(), op, gate = op->gate, kind = op->exchange.kind,
                                   status = op->status, body = std::move(op->list), metadata = op->metadata,
                                   echo = std::move(echo)]() mutable {
      Result result = unavailable();
      if (gate->check()) {
        switch (kind) {
          case FilesOperationKind::upload:
            result = result_of(finish_upload(status, echo, body));
            break;
          case FilesOperationKind::fetch:
            result = metadata ? result_of(finish_fetch(*metadata, std::move(body))) : unavailable();
            break;
          case FilesOperationKind::list:
            result = result_of(finish_list(body));
            break;
        }
        // A cancel or a timeout during the checks wins over their result.
        if (result && !gate->check()) result = unavailable();
      }
      platform::MainQueue& main = self->main_;
      main.post([self = std::move(self), op = std::move(op), result = std::move(result)]() mutable {
        self->delivered(op, std::move(result));
      });
    });
    if (!queued) fail(op);
  } else {
    fail(op);
  }
  retire(op);
}

void ZorvikDossierFilesCore::delivered(const OperationPtr& op, Result result) {
  if (!result || !valid(op)) return fail(op);
  entries_.erase(op->id);
  op->workerFinished = true;
  op->timer = false;
  op->network.reset();  // the exchange has ended; nothing to cancel
  op->notified = true;
  retire(op);
  receipts_.insert_or_assign(op->id, Receipt{op->session, op->deadline, op->expires});
  auto callback = std::move(op->callback);
  if (callback) callback(std::move(result));
}

// ---- Receipts, cancel, dispose ----

bool ZorvikDossierFilesCore::receiptAdmitted(std::string_view request_id) {
  require_main();
  const auto it = receipts_.find(request_id);
  if (it == receipts_.end()) return false;
  const Receipt receipt = std::move(it->second);
  receipts_.erase(it);
  if (!session(receipt.session)) return false;
  const auto now = moment();
  if (!now) return false;
  return now->civil < receipt.expires && now->mono < receipt.deadline && !closed_;
}

void ZorvikDossierFilesCore::cancel(std::string_view request_id) {
  require_main();
  if (!uuid(request_id) || closed_) return;
  if (const auto it = receipts_.find(request_id); it != receipts_.end()) receipts_.erase(it);
  if (used_.size() < kMaxCancelBurns) used_.emplace(request_id);
  if (const auto it = entries_.find(request_id); it != entries_.end()) {
    const OperationPtr op = it->second;
    fail(op);
  }
}

void ZorvikDossierFilesCore::dispose() {
  require_main();
  if (closed_) return;
  closed_ = true;
  receipts_.clear();
  std::vector<OperationPtr> admitted;
  for (const auto& [id, op] : entries_) admitted.push_back(op);
  for (const auto& op : admitted) fail(op);
  std::vector<OperationPtr> running;
  for (const auto& [id, op] : producers_) running.push_back(op);
  for (const auto& op : running) {
    if (op->network) op->network->cancel();
    op->gate->close();
  }
}

}  // namespace zorvik::dossier_files
