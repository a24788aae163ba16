#include "platform/url_session.hpp"

#include "platform/trust_store.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvik::platform {

namespace {

constexpr long kConnectLimitMs = 15000;
// How long one wait for network activity may last when nothing wakes it; a
// cancel wakes it at once, so this only bounds a lost wake-up.
constexpr int kPollSliceMs = 1000;

char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_token_char(char c) noexcept {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Fields the session writes itself, or that would change how the exchange is
// framed or carried.
bool reserved_field(std::string_view name) noexcept {
  for (std::string_view reserved :
       {"Host", "Content-Length", "Transfer-Encoding", "Expect", "Connection", "TE", "Upgrade"}) {
    if (equal_ignoring_case(name, reserved)) return true;
  }
  return false;
}

bool well_formed(const UrlRequest& request) noexcept {
  if (request.url.rfind("https://", 0) != 0) return false;
  for (char c : request.url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  const std::string_view method = request.method;
  if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE") return false;
  if (method == "GET" && request.body) return false;
  if (request.timeout_ms == 0) return false;
  for (const auto& field : request.headers) {
    if (field.name.empty() || !std::all_of(field.name.begin(), field.name.end(), is_token_char)) return false;
    if (reserved_field(field.name)) return false;
    if (field.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  }
  return true;
}

std::atomic<bool> g_started{false};

UrlError error_of(CURLcode code) noexcept {
  switch (code) {
    case CURLE_OK:
      return UrlError::none;
    case CURLE_ABORTED_BY_CALLBACK:
      return UrlError::cancelled;
    case CURLE_OPERATION_TIMEDOUT:
      return UrlError::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return UrlError::connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return UrlError::tls;
    default:
      return UrlError::transport;
  }
}

struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> ResponseHead::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (equal_ignoring_case(f.name, name)) return std::string_view(f.value);
  }
  return std::nullopt;
}

std::size_t ResponseHead::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(fields.begin(), fields.end(), [&](const HeaderField& f) { return equal_ignoring_case(f.name, name); }));
}

struct UrlTask::Exchange {
  Exchange(UrlRequest r, std::shared_ptr<UrlSessionDelegate> d) : request(std::move(r)), delegate(std::move(d)) {}

  const UrlRequest request;
  const std::shared_ptr<UrlSessionDelegate> delegate;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> started{false};

  // The multi handle while the exchange runs, so a cancel can wake its wait.
  std::mutex multi_mutex;
  CURLM* multi = nullptr;

  // Touched only by the exchange's thread.
  CURL* easy = nullptr;
  ResponseHead head;
  bool head_done = false;
  std::size_t head_bytes = 0;         // every head line received so far
  UrlError verdict = UrlError::none;  // set when a callback ended the exchange
  std::size_t sent = 0;               // body bytes handed to the HTTP layer
  TrustStore trust;                   // the CA store every connection of the exchange uses

  void run() noexcept;
  UrlError perform() noexcept;
  bool configure(CURL* handle, curl_slist*& list) noexcept;
  std::size_t header_line(std::string_view line) noexcept;
  std::size_t data(std::string_view chunk) noexcept;

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) noexcept {
    return static_cast<Exchange*>(self)->header_line(std::string_view(data, size * count));
  }
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self) noexcept {
    return static_cast<Exchange*>(self)->data(std::string_view(data, size * count));
  }
  static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self) noexcept {
    auto& ex = *static_cast<Exchange*>(self);
    if (ex.cancelled.load()) return CURL_READFUNC_ABORT;
    const std::string& body = *ex.request.body;
    const std::size_t n = std::min(size * count, body.size() - ex.sent);
    std::memcpy(buffer, body.data() + ex.sent, n);
    ex.sent += n;
    return n;
  }
  // The body is never sent twice: a transmission that would need to rewind
  // it (a retry on another connection, an authentication round) fails.
  static int on_seek(void*, curl_off_t, int) noexcept { return CURL_SEEKFUNC_CANTSEEK; }
  // The connection's TLS context verifies against the shared system store
  // instead of a copy parsed for this connection alone.
  static CURLcode on_ssl_context(CURL*, void* context, void* store) noexcept {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
    return CURLE_OK;
  }
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    return static_cast<Exchange*>(self)->cancelled.load() ? 1 : 0;
  }
};

std::size_t UrlTask::Exchange::header_line(std::string_view line) noexcept {
  const std::size_t consumed = line.size();
  if (cancelled.load()) {
    verdict = UrlError::cancelled;
    return 0;
  }
  if (head_done) return consumed;  // trailer fields after a chunked body: not part of the head
  // A head without end (endless fields, endless informational heads) would
  // hold the exchange's memory without bound.
  head_bytes += consumed;
  if (head_bytes > kMaxHeadBytes) {
    verdict = UrlError::transport;
    return 0;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.rfind("HTTP/", 0) == 0) {  // a status line starts a new head
    head = ResponseHead{};
    return consumed;
  }
  if (!line.empty()) {
    if ((line.front() == ' ' || line.front() == '\t') && !head.fields.empty()) {
      // An obsolete folded line continues the previous field's value.
      auto& last = head.fields.back().value;
      last += ' ';
      last += trim(line);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      if (head.fields.size() == kMaxHeadFields) {
        verdict = UrlError::transport;
        return 0;
      }
      head.fields.push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
    }
    return consumed;
  }

  // The blank line: the head is complete.
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) {  // informational: the final head follows
    head = ResponseHead{};
    return consumed;
  }
  head.status = static_cast<int>(status);
  const char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) head.url = url;
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    head.content_length = static_cast<std::uint64_t>(length);
  }
  head_done = true;

  if (status >= 300 && status < 400) {
    delegate->on_redirect(head);
    verdict = UrlError::redirect;
    return 0;
  }
  if (delegate->on_response(head) != ResponseDisposition::allow) {
    verdict = UrlError::refused;
    return 0;
  }
  return consumed;
}

std::size_t UrlTask::Exchange::data(std::string_view chunk) noexcept {
  if (cancelled.load()) {
    verdict = UrlError::cancelled;
    return 0;
  }
  if (!head_done) {  // cannot happen with HTTP; refuse rather than deliver a body without a head
    verdict = UrlError::transport;
    return 0;
  }
  if (chunk.empty()) return 0;
  if (delegate->on_data(chunk) != DataDisposition::proceed) {
    verdict = UrlError::refused;
    return 0;
  }
  return chunk.size();
}

bool UrlTask::Exchange::configure(CURL* handle, curl_slist*& list) noexcept {
  const long timeout = static_cast<long>(std::min<std::uint64_t>(request.timeout_ms, LONG_MAX));
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK; };

  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_MAXREDIRS, 0L);
  // No proxy at all, whatever the environment's *_proxy variables say.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  // A fresh connection that is closed after this exchange, and no TLS
  // session carried over from an earlier one: nothing outlives the exchange.
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // The system's certificate checks against the system CA bundle: the
  // bundle and directory the HTTP layer would read, parsed once per process
  // (platform/trust_store.hpp) rather than for every connection.
  const char* bundle = nullptr;
  const char* directory = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle);
  curl_easy_getinfo(handle, CURLINFO_CAPATH, &directory);
  trust = system_trust_store(bundle, directory);
  if (!trust) return false;
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_CTX_FUNCTION, &Exchange::on_ssl_context);
  set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(trust.get()));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Whatever the system's TLS configuration would still allow.
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Bodies arrive as sent: never decoded, whatever Content-Encoding says.
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, std::min(kConnectLimitMs, timeout));
  // The whole exchange is bounded by the caller's timeout only: a service
  // that takes long to answer within it is not cut off.
  set(CURLOPT_TIMEOUT_MS, timeout);

  set(CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &Exchange::on_write);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &Exchange::on_progress);
  set(CURLOPT_XFERINFODATA, this);

  bool has_content_type = false;
  for (const auto& field : request.headers) {
    has_content_type = has_content_type || equal_ignoring_case(field.name, "Content-Type");
    // "Name;" is how the HTTP layer sends a field with an empty value.
    const std::string line = field.value.empty() ? field.name + ";" : field.name + ": " + field.value;
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
  }
  // Fields the HTTP layer would add by itself: no "Expect: 100-continue"
  // round, no default form content type.
  std::vector<const char*> removals{"Expect:"};
  if (request.body && !has_content_type) removals.push_back("Content-Type:");
  for (const char* removal : removals) {
    curl_slist* next = curl_slist_append(list, removal);
    if (next == nullptr) return false;
    list = next;
  }
  set(CURLOPT_HTTPHEADER, list);

  if (request.body) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    set(CURLOPT_READFUNCTION, &Exchange::on_read);
    set(CURLOPT_READDATA, this);
    set(CURLOPT_SEEKFUNCTION, &Exchange::on_seek);
    set(CURLOPT_SEEKDATA, this);
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    set(CURLOPT_HTTPGET, 1L);
    if (request.method != "GET") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return ok;
}

UrlError UrlTask::Exchange::perform() noexcept {
  std::unique_ptr<CURLM, MultiDeleter> multi_handle(curl_multi_init());
  std::unique_ptr<CURL, EasyDeleter> easy_handle(curl_easy_init());
  if (!multi_handle || !easy_handle) return UrlError::transport;
  easy = easy_handle.get();
  curl_slist* raw_list = nullptr;
  const bool configured = configure(easy, raw_list);
  std::unique_ptr<curl_slist, SlistDeleter> list(raw_list);
  if (!configured) return UrlError::transport;

  {
    std::lock_guard lock(multi_mutex);
    multi = multi_handle.get();
  }
  CURLcode result = CURLE_OK;
  bool finished = false;
  if (!cancelled.load() && curl_multi_add_handle(multi_handle.get(), easy) == CURLM_OK) {
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi_handle.get(), &running) != CURLM_OK) break;
      if (running == 0) {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_handle.get(), &queued)) {
          if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
            finished = true;
          }
        }
        break;
      }
      if (cancelled.load()) break;
      if (curl_multi_poll(multi_handle.get(), nullptr, 0, kPollSliceMs, nullptr) != CURLM_OK) break;
    }
    curl_multi_remove_handle(multi_handle.get(), easy);
  }
  {
    std::lock_guard lock(multi_mutex);
    multi = nullptr;
  }
  easy = nullptr;

  if (verdict != UrlError::none) return verdict;
  if (finished && result == CURLE_OK) return head_done ? UrlError::none : UrlError::transport;
  if (cancelled.load()) return UrlError::cancelled;
  return finished ? error_of(result) : UrlError::transport;
}

void UrlTask::Exchange::run() noexcept {
  const UrlError error = perform();  // handles released before the delegate hears the end
  // So is the exchange's share of the trust store: its last release takes
  // OpenSSL's locks, and once the delegate has heard the end nothing may
  // touch OpenSSL on this thread (the process may be tearing OpenSSL down).
  trust.reset();
  delegate->on_complete(error);
}

namespace {

// Makes OpenSSL set its TLS client up as a first connection would (its
// configuration, ciphers, groups, the key shares of a client hello): a
// handshake is begun over memory buffers and dropped once the hello is
// written. Nothing is sent anywhere.
void start_client_handshake() noexcept {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  if (!context) return;
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), &SSL_free);
  if (!ssl) return;
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (in == nullptr || out == nullptr) {
    BIO_free(in);
    BIO_free(out);
    return;
  }
  SSL_set_bio(ssl.get(), in, out);  // the connection owns them from here
  SSL_set_connect_state(ssl.get());
  SSL_do_handshake(ssl.get());  // writes the hello, then waits for an answer that never comes
  ERR_clear_error();
}

}  // namespace

bool start_url_sessions() noexcept {
  static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  g_started.store(started);
  return started;
}

void prepare_url_sessions() noexcept {
  if (!g_started.load()) return;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return;
  const char* bundle = nullptr;
  const char* directory = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &bundle);
  curl_easy_getinfo(easy.get(), CURLINFO_CAPATH, &directory);
  try {
    system_trust_store(bundle, directory);
  } catch (...) {
    // The first exchange then loads it itself.
  }
  start_client_handshake();
}

std::shared_ptr<UrlTask> UrlTask::make(UrlRequest request, std::shared_ptr<UrlSessionDelegate> delegate) {
  if (!g_started.load() || !delegate || !well_formed(request)) return nullptr;
  return std::shared_ptr<UrlTask>(new UrlTask(std::make_shared<Exchange>(std::move(request), std::move(delegate))));
}

UrlTask::UrlTask(std::shared_ptr<Exchange> exchange) noexcept : exchange_(std::move(exchange)) {}

UrlTask::~UrlTask() { cancel(); }

bool UrlTask::resume() noexcept {
  if (exchange_->started.exchange(true)) return false;
  try {
    // The thread owns the exchange (and through it the delegate) until the
    // delegate has heard the end, whoever drops the task meanwhile.
    std::thread([exchange = exchange_] { exchange->run(); }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

void UrlTask::cancel() noexcept {
  exchange_->cancelled.store(true);
  std::lock_guard lock(exchange_->multi_mutex);
  if (exchange_->multi != nullptr) curl_multi_wakeup(exchange_->multi);
}

}  // namespace zorvik::platform
