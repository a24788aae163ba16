#pragma once
// What the shell's scheme handler calls: the response for a request under the
// application's own scheme, served from the embedded asset table.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/assets/asset_table.hpp"
#include "src/assets/page_policy.hpp"  // kContentSecurityPolicy, the nonce placeholders

namespace zorvik::assets {

struct ServedAsset {
  std::string bytes;         // the file, decompressed (HTML pages with their nonces filled in)
  std::string content_type;  // from the served entry's extension
  // The Content-Security-Policy header value: the page policy with this
  // load's nonces for HTML pages, the script policy for scripts (what a worker
  // started from the script runs under), none for other files.
  std::optional<std::string> content_security_policy;
};

// Eight random bytes read as an unsigned 64-bit integer, or nothing when the
// random source failed.
using NonceSource = std::function<std::optional<std::uint64_t>()>;

// The system's random source (getrandom).
std::optional<std::uint64_t> system_nonce() noexcept;

// Serves `request_path`, the path of the request's URL (no query, no
// fragment; "" or "/" for the app root page), from the embedded table. A path
// without an entry, or whose entry does not decompress, is answered with the
// entry page; nothing only when the entry page itself cannot be served.
// Every HTML page gets fresh nonces: a failure of the random source is fatal
// to the process (std::abort), as a page without its nonces would be served
// with a predictable or missing policy. Safe to call from any thread.
std::optional<ServedAsset> serve(std::string_view request_path);

// The same over any table and nonce source (tests, benchmarks).
std::optional<ServedAsset> serve(const AssetTable& table, std::string_view request_path,
                                 const NonceSource& nonces);

// The scripts the shell injects into every page, in injection order, exactly
// as hashed into the policy: inject these texts unchanged.
std::span<const PageScript> page_scripts() noexcept;

}  // namespace zorvik::assets
