#include "dossier_files/files_transport.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "dossier_files/files_constants.hpp"
#include "dossier_files/files_model.hpp"
#include "platform/single_slot_channel.hpp"
#include "transport/zh_rules.hpp"

namespace zorvik::dossier_files {
namespace {

using namespace ZorvikDossierFiles;

constexpr std::string_view kJson = "application/json";
constexpr std::size_t kMaxDocumentNameBytes = 1440;

// What follows the origin: "/v1/app/dossiers/<uuid>/documents", optionally
// with "?document=<uuid>". Nothing else: no port, no user, no fragment, no
// trailing slash, no upper-case digit.
bool documents_path(std::string_view rest) {
  constexpr std::string_view kDossiers = "/v1/app/dossiers/";
  constexpr std::string_view kDocuments = "/documents";
  constexpr std::string_view kQuery = "?document=";
  constexpr std::size_t kUuid = 36;
  if (!rest.starts_with(kDossiers)) return false;
  rest.remove_prefix(kDossiers.size());
  if (rest.size() < kUuid || !uuid(rest.substr(0, kUuid))) return false;
  rest.remove_prefix(kUuid);
  if (!rest.starts_with(kDocuments)) return false;
  rest.remove_prefix(kDocuments.size());
  if (rest.empty()) return true;
  if (!rest.starts_with(kQuery)) return false;
  rest.remove_prefix(kQuery.size());
  return uuid(rest);
}

bool document_type(std::string_view type) { return type == kPdfType || type == kTextType; }

platform::UrlRequest url_request(DossierUrlRequest request) {
  platform::UrlRequest out;
  out.url = std::move(request.url);
  out.method = std::move(request.method);
  for (const auto& [name, value] : request.headers.fields()) out.headers.push_back({name, value});
  out.body = std::move(request.body);
  out.timeout_ms = request.timeout_ms == 0 ? kExchangeTimeoutMs : std::min(request.timeout_ms, kExchangeTimeoutMs);
  return out;
}

DossierResponse dossier_response(const platform::ResponseHead& head) {
  DossierResponse out;
  if (!head.url.empty()) out.url = head.url;
  out.status = head.status;
  for (const auto& field : head.fields) out.headers.add(field.name, field.value);
  out.expected_length = head.content_length;
  return out;
}

// One exchange as the engine sees it. Every member is the main thread's:
// the session's own thread reaches it only through main-queue jobs.
class ZorvikDossierFoundationTask final : public ZorvikDossierFilesNetworkTask,
                                          public std::enable_shared_from_this<ZorvikDossierFoundationTask> {
 public:
  ZorvikDossierFoundationTask(platform::MainQueue& main, ResponseHandler response, DataHandler data, EndHandler end)
      : main_(main), response_(std::move(response)), data_(std::move(data)), end_(std::move(end)) {}

  void start(const UrlSessionStarter& sessions, platform::UrlRequest request);

  // Stops the exchange; its end (false) comes through the session's completion.
  void cancel() noexcept override {
    if (!main_.is_main_thread()) {
      try {
        main_.post([self = shared_from_this()] { self->cancel(); });
      } catch (...) {
      }
      return;
    }
    if (task_) task_->cancel();
  }

  // The response head: true to go on receiving the body.
  bool head(const DossierResponse& response) {
    if (finished_ || refused_ || !response_ || !response_(response)) {
      refused_ = true;
      return false;
    }
    return true;
  }

  // One piece of the body: true to go on. After a refusal nothing more
  // reaches the engine.
  bool piece(std::string_view bytes) {
    if (finished_ || refused_ || !data_ || !data_(bytes)) {
      refused_ = true;
      if (task_) task_->cancel();
      return false;
    }
    return true;
  }

  // The session's completion; only the first counts. The end is true only
  // for an exchange that completed without a transport error and in which
  // nothing was refused.
  void complete(bool completed) {
    if (finished_) return;
    finished_ = true;
    // The handlers go with the end: nothing calls them again, and the engine
    // they hold need not wait for this object to go.
    auto end = std::move(end_);
    response_ = nullptr;
    data_ = nullptr;
    if (end) end(completed && !refused_);
    task_.reset();
  }

 private:
  platform::MainQueue& main_;
  ResponseHandler response_;
  DataHandler data_;
  EndHandler end_;
  std::shared_ptr<platform::CancelableTask> task_;  // the running exchange; none once it completed
  bool finished_ = false;
  bool refused_ = false;
};

// The URL session's delegate, called on the session's own thread. It asks
// the main thread about the head and each gathered piece and waits for the
// answer; it reports the completion without waiting. It holds the task until
// the session lets it go, after the completion.
class SessionDelegate final : public platform::UrlSessionDelegate {
 public:
  SessionDelegate(platform::MainQueue& main, std::shared_ptr<ZorvikDossierFoundationTask> task)
      : main_(main), task_(std::move(task)) {
    pending_.reserve(kGatheredChunkBytes + 16 * 1024);
  }

  // Not followed: the exchange ends with a redirect error, so its end is false.
  void on_redirect(const platform::ResponseHead&) noexcept override {}

  platform::ResponseDisposition on_response(const platform::ResponseHead& head) noexcept override {
    try {
      const DossierResponse response = dossier_response(head);
      const bool go_on = ask([&task = *task_, &response] { return task.head(response); });
      return go_on ? platform::ResponseDisposition::allow : platform::ResponseDisposition::cancel;
    } catch (...) {
      return platform::ResponseDisposition::cancel;
    }
  }

  platform::DataDisposition on_data(std::string_view chunk) noexcept override {
    try {
      if (pending_.empty() && chunk.size() >= kGatheredChunkBytes) {
        return hand_over(chunk) ? platform::DataDisposition::proceed : platform::DataDisposition::cancel;
      }
      pending_.append(chunk);
      if (pending_.size() < kGatheredChunkBytes) return platform::DataDisposition::proceed;
      const bool go_on = hand_over(pending_);
      pending_.clear();
      return go_on ? platform::DataDisposition::proceed : platform::DataDisposition::cancel;
    } catch (...) {
      return platform::DataDisposition::cancel;
    }
  }

  void on_complete(platform::UrlError error) noexcept override {
    bool completed = error == platform::UrlError::none;
    try {
      // The last piece, shorter than the others, before the end.
      if (completed && !pending_.empty()) completed = hand_over(pending_);
      pending_ = std::string();
      main_.post([task = task_, completed] { task->complete(completed); });
    } catch (...) {
      // Without memory for one job the end cannot be reported; nothing else
      // can be done from here.
    }
  }

 private:
  bool hand_over(std::string_view bytes) {
    return ask([&task = *task_, bytes] { return task.piece(bytes); });
  }

  // Runs `question` on the main thread and waits for its answer. A job the
  // main queue drops unrun answers false. The job reads this thread's data,
  // which stays in place until the answer (or the drop) has come.
  template <typename Question>
  bool ask(Question question) {
    auto [sender, receiver] = platform::single_slot_channel<bool>();
    // Only the job holds the sender, so a dropped job ends the wait.
    main_.post([keep = task_, question,
                answer_to = std::make_shared<platform::SlotSender<bool>>(std::move(sender))] {
      bool answer = false;
      try {
        answer = question();
      } catch (...) {
        answer = false;
      }
      answer_to->send(answer);
    });
    return receiver.receive().value_or(false);
  }

  platform::MainQueue& main_;
  const std::shared_ptr<ZorvikDossierFoundationTask> task_;
  std::string pending_;  // body bytes not yet handed over
};

void ZorvikDossierFoundationTask::start(const UrlSessionStarter& sessions, platform::UrlRequest request) {
  std::shared_ptr<platform::CancelableTask> running;
  try {
    if (sessions) running = sessions(std::move(request), std::make_shared<SessionDelegate>(main_, shared_from_this()));
  } catch (...) {
    running = nullptr;
  }
  if (running) {
    task_ = std::move(running);
    return;
  }
  // No exchange started: its end is reported as a failed one would be.
  main_.post([self = shared_from_this()] { self->complete(false); });
}

}  // namespace

bool dedicatedRequest(const DossierUrlRequest& request) {
  const std::string_view method = request.method;
  if (method != "GET" && method != "PUT") return false;
  if (request.handle_cookies) return false;
  const std::string_view url = request.url;
  if (!url.starts_with(origin) || !documents_path(url.substr(origin.size()))) return false;

  const HeaderMap& headers = request.headers;
  const auto authorization = headers.get("Authorization");
  if (!authorization || !authorization->starts_with("Bearer ") ||
      !transport::ZHAccessToken(authorization->substr(7))) {
    return false;
  }
  if (headers.get("Accept-Encoding") != std::optional<std::string_view>("identity")) return false;
  const std::string app = "macos/" + std::string(ZorvikAppBuildProfile::appVersion);
  if (headers.get("X-Zorvik-App") != std::optional<std::string_view>(app)) return false;
  const auto accept = headers.get("Accept");
  if (!accept || (*accept != kJson && !document_type(*accept))) return false;

  std::set<std::string> names;
  for (const auto& [name, value] : headers.fields()) names.insert(lowered(name));
  if (names.size() != headers.size()) return false;  // one field per name
  const bool list_url = url.ends_with("/documents");

  if (method == "GET") {
    if (request.body) return false;
    if (names != std::set<std::string>{"authorization", "accept", "accept-encoding", "x-zorvik-app"}) return false;
    return list_url ? *accept == kJson : *accept != kJson;
  }
  if (!list_url || *accept != kJson) return false;
  if (names != std::set<std::string>{"authorization", "accept", "accept-encoding", "x-zorvik-app", "content-type",
                                     "x-document-name"}) {
    return false;
  }
  if (!request.body || request.body->empty() ||
      request.body->size() > static_cast<std::size_t>(maximumBytes)) {
    return false;
  }
  if (!document_type(headers.get("Content-Type").value_or(""))) return false;
  const auto name = headers.get("X-Document-Name");
  return name && !name->empty() && name->size() <= kMaxDocumentNameBytes &&
         name->find_first_of("\r\n") == std::string_view::npos;
}

UrlSessionStarter url_sessions() {
  return [](platform::UrlRequest request,
            std::shared_ptr<platform::UrlSessionDelegate> delegate) -> std::shared_ptr<platform::CancelableTask> {
    auto task = platform::UrlTask::make(std::move(request), std::move(delegate));
    if (!task || !task->resume()) return nullptr;
    return task;
  };
}

std::shared_ptr<ZorvikDossierFilesNetworkTask> makeDossierTask(platform::MainQueue& main,
                                                               const UrlSessionStarter& sessions,
                                                               DossierUrlRequest request, ResponseHandler response,
                                                               DataHandler data, EndHandler end) {
  if (!dedicatedRequest(request)) {
    // Reported on a later turn, never from inside this call.
    main.post([end = std::move(end)] {
      if (end) end(false);
    });
    return std::make_shared<ZorvikDossierRefusedTask>();
  }
  auto task = std::make_shared<ZorvikDossierFoundationTask>(main, std::move(response), std::move(data), std::move(end));
  task->start(sessions, url_request(std::move(request)));
  return task;
}

NetworkFactory zorvikDossierFilesFoundationNetwork(platform::MainQueue& main, UrlSessionStarter sessions) {
  return [&main, sessions = std::move(sessions)](DossierUrlRequest request, ResponseHandler response,
                                                 DataHandler data, EndHandler end) {
    return makeDossierTask(main, sessions, std::move(request), std::move(response), std::move(data),
                           std::move(end));
  };
}

}  // namespace zorvik::dossier_files
