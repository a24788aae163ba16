/*
 * Answers a request from an asset table: serve tries the candidate paths in order and returns the
 * first entry that decompresses. HTML pages pass through html_page, which swaps each nonce
 * placeholder for a fresh nonce and builds that load's policy. Scripts get the fixed script
 * policy, and other files none.
 */
#include "src/assets/asset_server.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/random.hpp"
#include "src/assets/content_security_policy.hpp"
#include "src/assets/content_type.hpp"
#include "src/assets/decompress.hpp"
#include "src/assets/page_policy.hpp"
#include "src/assets/path_mapping.hpp"

namespace zorvik::assets {
namespace {

// Both tests match on the type's prefix, so the charset suffix in the type strings does not affect
// them.
bool is_html(std::string_view path) { return content_type_for(path).starts_with("text/html"); }
bool is_script(std::string_view path) { return content_type_for(path).starts_with("text/javascript"); }

// An empty source and a failed draw are handled alike: both end the process rather than serve a
// page without its nonces.
std::string fresh_nonce(const NonceSource& nonces) {
  const std::optional<std::uint64_t> value = nonces ? nonces() : std::nullopt;
  if (!value) std::abort();
  return std::to_string(*value);
}

// Replaces each occurrence of `placeholder` with its own fresh nonce, in page
// order, and records the nonces.
std::string fill_nonces(std::string_view page, std::string_view placeholder,
                        const NonceSource& nonces, std::vector<std::string>& made) {
  std::string out;
  out.reserve(page.size());
  // The search runs on the remaining input, never on the output, so an inserted nonce is never
  // scanned. For "x P y P" with placeholder P, out becomes "x N1 y N2" and made holds N1 and N2.
  for (std::size_t at = page.find(placeholder); at != std::string_view::npos;
       at = page.find(placeholder)) {
    out.append(page.substr(0, at));
    made.push_back(fresh_nonce(nonces));
    out += made.back();
    page.remove_prefix(at + placeholder.size());
  }
  out.append(page);
  return out;
}

ServedAsset html_page(const AssetTable& table, std::string_view path, std::string page,
                      const NonceSource& nonces) {
  std::vector<std::string> script_nonces;
  std::vector<std::string> style_nonces;
  // Script placeholders are filled first, then style ones. Each kind's nonces go to its own
  // directive, and a page without placeholders leaves both vectors empty.
  page = fill_nonces(page, kScriptNoncePlaceholder, nonces, script_nonces);
  page = fill_nonces(page, kStyleNoncePlaceholder, nonces, style_nonces);
  std::vector<std::string_view> hashes;
  hashes.reserve(table.page_scripts.size());
  for (const PageScript& script : table.page_scripts) hashes.push_back(script.csp_hash);
  std::string policy = page_policy(kContentSecurityPolicy, {script_nonces, style_nonces, hashes});
  return {std::move(page), std::string(content_type_for(path)), std::move(policy)};
}

}  // namespace

std::optional<std::uint64_t> system_nonce() noexcept { return platform::random_u64(); }

std::optional<ServedAsset> serve(const AssetTable& table, std::string_view request_path,
                                 const NonceSource& nonces) {
  // candidate_paths yields four paths, so at most four distinct entries are recorded here.
  const AssetEntry* tried[4] = {};
  std::size_t tried_count = 0;
  for (const std::string& candidate : candidate_paths(request_path)) {
    const AssetEntry* entry = find(table, candidate);
    if (entry == nullptr) continue;
    // The entry page is the last candidate and may also have been the first.
    if (std::find(tried, tried + tried_count, entry) != tried + tried_count) continue;
    tried[tried_count++] = entry;
    std::optional<std::string> bytes = decompress(*entry);
    if (!bytes) continue;  // a damaged entry counts as missing
    if (is_html(entry->path)) return html_page(table, entry->path, std::move(*bytes), nonces);
    std::optional<std::string> policy;
    if (is_script(entry->path)) policy.emplace(kScriptContentSecurityPolicy);
    return ServedAsset{std::move(*bytes), std::string(content_type_for(entry->path)), std::move(policy)};
  }
  // Reached only when no candidate, the entry page included, has an entry that decompresses.
  return std::nullopt;
}

}  // namespace zorvik::assets
