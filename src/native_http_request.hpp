#pragma once
// The pure part of the service commands: the
// NativeRequest record as the shell decodes it from a command's `input`, the
// command-layer limits, and the compact text the command hands to the
// transport. No GTK and no transport here: native_http::execute and the gate
// build on these.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvik::native_http {

// The request record; fields in the order of its keys, which is also the
// order in which it is written again for the transport.
struct NativeRequest {
  std::string request_id;                      // requestId
  std::string path;                            // path
  std::string method;                          // method
  std::optional<std::string> authorization;    // authorization: absent or null is nothing
  std::optional<std::string> idempotency_key;  // idempotencyKey
  std::optional<std::string> if_match;         // ifMatch
  std::optional<std::string> body;             // body
  std::uint64_t timeout_ms = 0;                // timeoutMs
  std::uint64_t expires_at = 0;                // expiresAt

  friend bool operator==(const NativeRequest&, const NativeRequest&) = default;
};

// The nine keys, in order.
inline constexpr std::string_view kNativeRequestKeys[] = {
    "requestId", "path", "method", "authorization", "idempotencyKey",
    "ifMatch", "body", "timeoutMs", "expiresAt"};

// Decodes `input` with the shell decoder's settings: an object holding only
// the nine keys (requestId, path, method required texts; authorization,
// idempotencyKey, ifMatch, body absent, null or text; timeoutMs, expiresAt
// required integers from 0 to 2^64 - 1, never a fraction, an exponent, a
// negative number, a text or a boolean), or an array of exactly nine values
// in key order. On failure answers nothing and sets `error` to a short
// description naming the key (the shell words its own refusal around it).
std::optional<NativeRequest> decode_native_request(const nlohmann::json& input, std::string& error);

// A dossiers path, tested byte by byte: "/v1/app/dossiers" exactly, or
// "/v1/app/dossiers/" and a lower-case version-4 UUID (16 or 53 bytes).
bool dossiers_path(std::string_view path) noexcept;

// Exactly 36 bytes and no NUL byte: limit 1, and step 2 of cancel_zorvik_http.
bool request_id_bytes(std::string_view request_id) noexcept;

// The command-layer limits 1 to 5 (UTF-8 bytes): requestId 36
// bytes without NUL; path <= 256, method <= 6; authorization <= 80,
// idempotencyKey <= 128, ifMatch <= 80; body <= 160000 on a dossiers path,
// else <= 20000 (token mode included); expiresAt <= 2^53 - 1; timeoutMs 1 to
// 120000.
bool within_limits(const NativeRequest& request) noexcept;

// Limit 6: the written record is at most 1000000 bytes on a dossiers path,
// else at most 131072.
std::size_t request_text_limit(std::string_view path) noexcept;

// The record as compact JSON in key order, absent optional values left out,
// numbers as plain integers; nothing when the text passes
// request_text_limit(path) or cannot be written (a text that is not UTF-8).
std::optional<std::string> encode_native_request(const NativeRequest& request);

// Step 5 of native_http::execute: the transport's answer must be strictly
// shorter than this (up to its NUL): 22000000 on a dossiers path, else 1500000.
std::size_t answer_text_limit(std::string_view path) noexcept;

}  // namespace zorvik::native_http
