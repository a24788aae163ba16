#pragma once
// The request driver behind zorvik_http_request (transport/zorvik_http.h)
// and the delegate of its URL session.
//
// zorvik_http_request reads and validates the request (zh_rules.hpp), admits
// it into ZHShared(), sends it over a URL session of its own
// (platform/url_session.hpp), waits in 50 ms slices with the registry lock
// free, and returns the NativeResponse text. ZHDelegate is that session's
// delegate: it refuses redirects, accepts only an expected response, bounds
// the body and records the completion, each under the registry lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url_session.hpp"
#include "transport/zh_registry.hpp"
#include "transport/zh_rules.hpp"

namespace zorvik::transport {

// Statuses delivered to the page: 200, 202 and 400 to 599; 201 only to a
// POST of "/v1/app/dossiers" (`url` is the full request URL).
bool ZHStatusAccepted(std::int64_t status, std::string_view url, std::string_view method) noexcept;

// Content-Type given once and matching, whole and ignoring case,
// application/json(\s*;\s*charset=utf-8)? — no other parameter.
bool ZHContentTypeAccepted(const platform::ResponseHead& head) noexcept;

// Content-Encoding absent, or given once as "identity" (any case).
bool ZHContentEncodingAccepted(const platform::ResponseHead& head) noexcept;

// Every check of a response head but the entry's validity: status, exact
// URL, type, encoding, announced length at most `max`.
bool ZHResponseAccepted(const platform::ResponseHead& head, std::string_view url, std::string_view method,
                        std::size_t max) noexcept;

// The header fields of a request, in the order they are sent: Accept,
// Accept-Encoding, Cache-Control, X-Zorvik-App (app mode only), then
// Authorization, Idempotency-Key and If-Match when present, and with a body
// its Content-Type (the session writes Content-Length).
std::vector<platform::HeaderField> ZHRequestFields(const ZHRequest& request);

// The NativeResponse text: requestId, url, status, redirected (false),
// contentType ("application/json"), bodyBase64, bodyBytes; compact, with
// forward slashes written as they are, so a body that passes every check
// always fits the result-text limit. Written straight into a NUL-terminated
// buffer from the C allocator (for zorvik_http_free); null when the text
// would be `limit` bytes or longer, or memory runs out.
char* ZHResponseText(std::string_view request_id, std::string_view url, std::int64_t status, std::string_view body,
                     std::size_t limit) noexcept;

// Makes the URL task of one exchange: platform::UrlTask::make for the
// program; tests hand in makers that fail.
using ZHTaskMaker = std::function<std::shared_ptr<platform::UrlTask>(
    platform::UrlRequest, std::shared_ptr<platform::UrlSessionDelegate>)>;

// zorvik_http_request with the exchange made by `make_task`; the entry point
// passes UrlTask::make.
char* ZHPerformRequest(const std::uint8_t* bytes, std::size_t length, std::uint8_t token,
                       const ZHTaskMaker& make_task) noexcept;

// The delegate of one request's URL session. Every callback takes the
// registry lock while it touches the entry.
class ZHDelegate final : public platform::UrlSessionDelegate {
 public:
  ZHDelegate(ZHRegistry& registry, std::shared_ptr<ZHEntry> entry) noexcept
      : registry_(registry), entry_(std::move(entry)) {}

  void on_redirect(const platform::ResponseHead& head) noexcept override;
  platform::ResponseDisposition on_response(const platform::ResponseHead& head) noexcept override;
  platform::DataDisposition on_data(std::string_view chunk) noexcept override;
  void on_complete(platform::UrlError error) noexcept override;

 private:
  ZHRegistry& registry_;
  const std::shared_ptr<ZHEntry> entry_;
};

}  // namespace zorvik::transport
