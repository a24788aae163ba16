#pragma once
// One HTTPS exchange over libcurl, in the shape of an ephemeral URL session
// with a data delegate: the native HTTP transport and the dossier-files
// transport perform their requests through it.
//
// Every exchange is on its own: a fresh easy handle and a fresh connection
// (never reused, never kept), no cookies, no cache, no proxy whatever the
// environment says, HTTPS only, no redirect followed, no content decoding,
// the system's certificate checks (peer and host name against the system CA
// bundle; no pinning) over TLS 1.2 or later, no client certificate and no
// HTTP authentication. Connecting may take at most 15 s; the whole exchange
// at most the request's own timeout, however long the service takes to answer
// within it. The response head is bounded (kMaxHeadFields fields,
// kMaxHeadBytes in all): a longer one ends the exchange.
//
// Start-up. start_url_sessions() sets the HTTP layer up once, on the main
// thread before any other thread exists; until it has succeeded no task is
// made. prepare_url_sessions() does ahead of the first exchange what it would
// otherwise pay for (tens of milliseconds): reading the trust store and
// setting OpenSSL's TLS client up; any thread, any time.
//
// Threads. Each exchange runs on a thread of its own, which makes every
// delegate call of that exchange, one at a time and in order (the serial
// delegate queue): on_redirect or on_response once, on_data for each chunk,
// and on_complete exactly once, last. cancel() may come from any thread; it
// never waits for the exchange (it may be called under a lock that the
// delegate takes), and the exchange stops within a few milliseconds, then
// reports on_complete(cancelled).
//
//   auto task = UrlTask::make(std::move(request), delegate);  // nullptr: malformed request
//   if (!task->resume()) { ... no callback will ever come ... }
//   ...
//   task->cancel();

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancelable_task.hpp"

namespace zorvik::platform {

// Sets the HTTP layer up for the process; true when it is ready. Call once,
// at start, on the main thread, before any other thread exists.
bool start_url_sessions() noexcept;

// Loads the system trust store that every exchange verifies against and
// readies the TLS library, so that the first exchange costs what later ones do.
void prepare_url_sessions() noexcept;

// The response head's bounds: header fields of the final head, and bytes of
// every head line received (status lines and informational heads included).
inline constexpr std::size_t kMaxHeadFields = 100;
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

struct HeaderField {
  std::string name;
  std::string value;

  friend bool operator==(const HeaderField&, const HeaderField&) = default;
};

// True when `a` and `b` are equal ignoring ASCII letter case.
bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept;

// The head of the final response (informational 1xx heads are skipped).
struct ResponseHead {
  int status = 0;
  // The URL the response answers, written out in full (no redirect is ever
  // followed, so it is the request's URL as the HTTP layer wrote it).
  std::string url;
  // Header fields in the order received; duplicates kept, names as written,
  // values without surrounding white space.
  std::vector<HeaderField> fields;
  // The announced body length, or nothing when the response does not say.
  std::optional<std::uint64_t> content_length;

  // The value of the first field named `name` (ASCII case ignored).
  std::optional<std::string_view> field(std::string_view name) const;
  // How many fields are named `name` (ASCII case ignored).
  std::size_t count(std::string_view name) const;
};

enum class ResponseDisposition { allow, cancel };
enum class DataDisposition { proceed, cancel };

// Why an exchange ended; `none` is a complete response that every delegate
// call allowed.
enum class UrlError {
  none,
  cancelled,    // cancel() was called
  redirect,     // the service answered 3xx (reported to on_redirect, not followed)
  refused,      // the delegate cancelled at on_response or on_data
  tls,          // TLS failed: certificate not trusted, wrong host name, handshake
  connect,      // the host could not be resolved or reached within 15 s
  timeout,      // the request's own timeout ran out
  transport,    // anything else: connection dropped, truncated body, malformed or oversized head
};

class UrlSessionDelegate {
 public:
  virtual ~UrlSessionDelegate() = default;
  // The service answered with a redirect; it is not followed and the
  // exchange ends with UrlError::redirect.
  virtual void on_redirect(const ResponseHead& head) noexcept = 0;
  // The final response's head; `cancel` ends the exchange (UrlError::refused).
  virtual ResponseDisposition on_response(const ResponseHead& head) noexcept = 0;
  // The next piece of the body, as received (never decoded); `cancel` ends
  // the exchange (UrlError::refused).
  virtual DataDisposition on_data(std::string_view chunk) noexcept = 0;
  // The exchange is over; the last call.
  virtual void on_complete(UrlError error) noexcept = 0;
};

struct UrlRequest {
  std::string url;     // https only
  std::string method;  // "GET", "POST", "PUT" or "DELETE"
  // Sent in this order. The session writes Host and, with a body,
  // Content-Length itself: those, Transfer-Encoding, Expect, Connection, TE
  // and Upgrade may not be given. Without an Accept field the HTTP layer
  // adds "Accept: */*"; nothing else is added (no User-Agent, no
  // Accept-Encoding, no default Content-Type).
  std::vector<HeaderField> headers;
  // Sent from memory with its exact Content-Length, at most once: a
  // transmission that would need it again fails instead. GET takes none.
  std::optional<std::string> body;
  std::uint64_t timeout_ms = 0;  // the whole exchange; 1 or more
};

class UrlTask final : public CancelableTask {
 public:
  // A task ready to start, or nullptr for a malformed request (not an
  // https URL, an unknown method, a body with GET, a zero timeout, a header
  // name that is not a token, a value with CR, LF or NUL, a field the
  // session writes itself) or before start_url_sessions() succeeded.
  static std::shared_ptr<UrlTask> make(UrlRequest request, std::shared_ptr<UrlSessionDelegate> delegate);

  ~UrlTask() override;  // cancels an exchange still running
  UrlTask(const UrlTask&) = delete;
  UrlTask& operator=(const UrlTask&) = delete;

  // Starts the exchange on its own thread (once; later calls answer false).
  // A task cancelled before it starts completes at once with `cancelled`.
  // False when no thread could be made: the delegate is then never called.
  bool resume() noexcept;

  // Asks the exchange to stop; it reports on_complete(cancelled) unless it
  // has already completed. Any thread, any number of times; never blocks on
  // the exchange.
  void cancel() noexcept override;

  struct Exchange;  // shared with the exchange's thread

 private:
  explicit UrlTask(std::shared_ptr<Exchange> exchange) noexcept;
  std::shared_ptr<Exchange> exchange_;
};

}  // namespace zorvik::platform
