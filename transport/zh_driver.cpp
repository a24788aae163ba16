// zorvik_http_request: one service request from start to end on the calling
// thread (a blocking-pool worker), and ZHDelegate, its URL session's delegate.

#include "transport/zh_driver.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>
#include <zorvik/build_constants.hpp>

#include "common/base64.hpp"
#include "common/utf.hpp"
#include "platform/worker_pool.hpp"
#include "transport/zh_limits.hpp"
#include "transport/zorvik_http.h"

namespace zorvik::transport {

namespace {

using platform::DataDisposition;
using platform::HeaderField;
using platform::ResponseDisposition;
using platform::ResponseHead;
using platform::UrlError;

constexpr auto kWaitSlice = std::chrono::milliseconds(50);

bool ascii_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool starts_ignoring_case(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && platform::equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

std::string service_url(std::string_view path) {
  std::string url(build::kServiceOrigin);
  url += path;
  return url;
}

// An abandoned request stays in flight until its exchange really completes;
// a utility job waits for that and finishes it, so the limit of four counts
// it. False when no job could be started.
bool finish_later(ZHRegistry& registry, std::shared_ptr<ZHEntry> entry) noexcept {
  auto job = [&registry, entry] {
    auto guard = registry.lock();
    while (!entry->done) registry.wait_wake(guard, *entry);
    registry.finish(guard, *entry, registry.now(guard).mono);
  };
  try {
    if (platform::blocking_pool().post(job)) return true;
    std::thread(job).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool ZHStatusAccepted(std::int64_t status, std::string_view url, std::string_view method) noexcept {
  if (status == 200 || status == 202) return true;
  if (status == 201) return method == "POST" && url == service_url("/v1/app/dossiers");
  return status >= 400 && status <= 599;
}

bool ZHContentTypeAccepted(const ResponseHead& head) noexcept {
  if (head.count("Content-Type") != 1) return false;
  std::string_view type = *head.field("Content-Type");
  constexpr std::string_view kJson = "application/json";
  if (!starts_ignoring_case(type, kJson)) return false;
  type.remove_prefix(kJson.size());
  if (type.empty()) return true;
  while (!type.empty() && ascii_space(type.front())) type.remove_prefix(1);
  if (type.empty() || type.front() != ';') return false;
  type.remove_prefix(1);
  while (!type.empty() && ascii_space(type.front())) type.remove_prefix(1);
  return platform::equal_ignoring_case(type, "charset=utf-8");
}

bool ZHContentEncodingAccepted(const ResponseHead& head) noexcept {
  const std::size_t count = head.count("Content-Encoding");
  if (count == 0) return true;
  return count == 1 && platform::equal_ignoring_case(*head.field("Content-Encoding"), "identity");
}

bool ZHResponseAccepted(const ResponseHead& head, std::string_view url, std::string_view method,
                        std::size_t max) noexcept {
  return ZHStatusAccepted(head.status, url, method) && head.url == url && ZHContentTypeAccepted(head) &&
         ZHContentEncodingAccepted(head) && (!head.content_length || *head.content_length <= max);
}

std::vector<HeaderField> ZHRequestFields(const ZHRequest& request) {
  std::vector<HeaderField> fields{
      {"Accept", "application/json"}, {"Accept-Encoding", "identity"}, {"Cache-Control", "no-store"}};
  if (!request.token) fields.push_back({"X-Zorvik-App", "macos/" + std::string(build::kAppVersion)});
  if (request.authorization) fields.push_back({"Authorization", *request.authorization});
  if (request.idempotency_key) fields.push_back({"Idempotency-Key", *request.idempotency_key});
  if (request.if_match) fields.push_back({"If-Match", *request.if_match});
  if (request.body) {
    fields.push_back({"Content-Type", request.token ? "application/x-www-form-urlencoded" : "application/json"});
  }
  return fields;
}

char* ZHResponseText(std::string_view request_id, std::string_view url, std::int64_t status, std::string_view body,
                     std::size_t limit) noexcept {
  try {
    nlohmann::json record = nlohmann::json::object();
    record["requestId"] = request_id;
    record["url"] = url;
    record["status"] = status;
    record["redirected"] = false;
    record["contentType"] = "application/json";
    record["bodyBytes"] = static_cast<std::uint64_t>(body.size());
    // nlohmann writes "/" unescaped: escaping it could push a body within its
    // limit over the result-text limit. The Base64 text, the one large value,
    // is written after the writer's output, straight into the result: its
    // alphabet needs no escaping, and passing 21 MB through the writer or
    // through intermediate copies cost more than the exchange itself.
    std::string head = record.dump();
    head.pop_back();  // the closing brace
    head += ",\"bodyBase64\":\"";
    constexpr std::string_view kTail = "\"}";
    const std::size_t length = head.size() + base64::encoded_length(body.size()) + kTail.size();
    if (length >= limit) return nullptr;
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (text == nullptr) return nullptr;
    char* end = std::copy(head.begin(), head.end(), text);
    end = base64::encode_to(body, end);
    end = std::copy(kTail.begin(), kTail.end(), end);
    *end = '\0';
    return text;
  } catch (...) {
    return nullptr;
  }
}

void ZHDelegate::on_redirect(const ResponseHead&) noexcept {
  try {
    auto guard = registry_.lock();
    entry_->failed = true;  // never followed: `redirected` is always false
  } catch (...) {
  }
}

ResponseDisposition ZHDelegate::on_response(const ResponseHead& head) noexcept {
  try {
    auto guard = registry_.lock();
    ZHEntry& entry = *entry_;
    if (!registry_.valid(guard, entry, registry_.now(guard))) {
      entry.failed = true;
      return ResponseDisposition::cancel;
    }
    entry.status = head.status;
    if (!ZHResponseAccepted(head, entry.url, entry.method, entry.max)) {
      entry.failed = true;
      return ResponseDisposition::cancel;
    }
    // The buffer is sized from the announced length (at most `max`) rather
    // than reserved at `max` for every request: a dossiers request would
    // otherwise hold 16 MB before a byte arrives.
    if (head.content_length) entry.bytes.reserve(static_cast<std::size_t>(*head.content_length));
    return ResponseDisposition::allow;
  } catch (...) {
    return ResponseDisposition::cancel;
  }
}

DataDisposition ZHDelegate::on_data(std::string_view chunk) noexcept {
  try {
    auto guard = registry_.lock();
    ZHEntry& entry = *entry_;
    if (entry.failed || !registry_.valid(guard, entry, registry_.now(guard)) ||
        chunk.size() > entry.max - std::min(entry.max, entry.bytes.size())) {
      entry.failed = true;
      return DataDisposition::cancel;  // the session then ends the exchange
    }
    entry.bytes.append(chunk);
    return DataDisposition::proceed;
  } catch (...) {
    return DataDisposition::cancel;
  }
}

void ZHDelegate::on_complete(UrlError error) noexcept {
  try {
    auto guard = registry_.lock();
    entry_->done = true;
    if (error != UrlError::none) entry_->failed = true;
    entry_->wake.release();
    registry_.condition().notify_all();
  } catch (...) {
  }
}

namespace {

// Everything after admission; the lock is held on entry and on return.
// Never throws, and whatever happens the entry gives its slot back: at once
// when no exchange is running (none was made, none could start, or it has
// completed), else once the running exchange completes.
char* perform(ZHRegistry& registry, ZHRegistry::Guard& guard, const std::shared_ptr<ZHEntry>& entry,
              const ZHRequest& request, const ZHLimits& limits, const ZHTaskMaker& make_task) noexcept {
  std::shared_ptr<platform::UrlTask> task;
  bool running = false;  // an exchange was started: it will report its completion
  char* text = nullptr;
  try {
    entry->max = limits.response_max;
    entry->url = service_url(request.path);
    entry->method = request.method;

    platform::UrlRequest exchange{entry->url, request.method, ZHRequestFields(request), request.body,
                                  request.timeout_ms};
    task = make_task(std::move(exchange), std::make_shared<ZHDelegate>(registry, entry));
    if (!task) {
      entry->failed = true;
    } else {
      entry->task = task;
      if (!registry.valid(guard, *entry, registry.now(guard))) {
        // Started cancelled, so it reports its completion at once and the
        // entry can be finished.
        entry->cancelled = true;
        task->cancel();
      }
      running = task->resume();
      if (!running) entry->failed = true;
    }

    // The registry lock is free during each wait; a cancel, a close, the
    // deadline or the expiry ends the wait within one slice.
    while (running && !entry->done && !entry->failed && registry.valid(guard, *entry, registry.now(guard))) {
      registry.wait_wake(guard, *entry, kWaitSlice);
    }

    if (running && entry->done && !entry->failed && registry.valid(guard, *entry, registry.now(guard)) &&
        !entry->bytes.empty()) {
      // The exchange is over, so nothing writes the body any more; it is
      // taken out (finish would drop it) and the text is made with the lock
      // free: for a 16 MB body that takes some 20 ms, during which cancels,
      // page hooks and other requests would otherwise wait. Validity is
      // checked again once the lock is back.
      std::string body;
      body.swap(entry->bytes);
      const std::string identifier = entry->identifier, url = entry->url;
      const std::int64_t status = entry->status;
      guard.unlock();
      try {
        if (utf::valid_utf8(body)) text = ZHResponseText(identifier, url, status, body, limits.result_text);
      } catch (...) {
        std::free(text);
        text = nullptr;
      }
      guard.lock();
    }
  } catch (...) {
    if (!guard.owns_lock()) guard.lock();
    std::free(text);
    text = nullptr;
  }

  try {
    if (task) task->cancel();
    if (text != nullptr && !registry.valid(guard, *entry, registry.now(guard))) {
      std::free(text);
      text = nullptr;
    }
    entry->ready = text != nullptr;
    if (!running || entry->done) {
      registry.finish(guard, *entry, registry.now(guard).mono);
    } else {
      entry->cancelled = true;
      if (!finish_later(registry, entry)) {
        // No thread to hand it to: wait here for the cancelled exchange.
        while (!entry->done) registry.wait_wake(guard, *entry);
        registry.finish(guard, *entry, registry.now(guard).mono);
      }
    }
    if (text != nullptr && !registry.release(guard, request.request_id, /*consume=*/false)) {
      std::free(text);
      text = nullptr;
      entry->ready = false;
    }
  } catch (...) {
    std::free(text);
    text = nullptr;
    entry->ready = false;
  }
  return text;
}

}  // namespace

char* ZHPerformRequest(const std::uint8_t* bytes, std::size_t length, std::uint8_t token,
                       const ZHTaskMaker& make_task) noexcept {
  try {
    if (bytes == nullptr || length > kRequestTextMax) return nullptr;
    const bool token_mode = token == 1;
    const std::string_view text(reinterpret_cast<const char*>(bytes), length);
    const auto request = ZHReadRequest(text, token_mode);
    if (!request) return nullptr;
    // The body limit of this mode and path, in UTF-8 bytes and UTF-16 units.
    // Checked before admission: it depends on nothing the registry holds.
    const ZHLimits limits = ZHLimitsFor(token_mode, request->path);
    if (request->body) {
      const auto units = zorvik::utf::utf16_length(*request->body);
      if (!units || *units > limits.request_body || request->body->size() > limits.request_body) return nullptr;
    }

    ZHRegistry& registry = ZHShared();
    auto guard = registry.lock();
    const auto entry = registry.admit(guard, *request, registry.now(guard));
    if (!entry) return nullptr;
    return perform(registry, guard, entry, *request, limits, make_task);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zorvik::transport

extern "C" char* zorvik_http_request(const uint8_t* bytes, size_t length, uint8_t token) noexcept {
  static const zorvik::transport::ZHTaskMaker make_task = &zorvik::platform::UrlTask::make;
  return zorvik::transport::ZHPerformRequest(bytes, length, token, make_task);
}
