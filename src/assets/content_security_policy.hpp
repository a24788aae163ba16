#pragma once
// Builds the policy header of one HTML page: the base policy with the page's
// nonces and the injected scripts' hashes added to their directives.

#include <span>
#include <string>
#include <string_view>

namespace zorvik::assets {

struct PolicyAdditions {
  std::span<const std::string> script_nonces;     // page order
  std::span<const std::string> style_nonces;      // page order
  std::span<const std::string_view> script_hashes;  // "'sha256-...'" expressions
};

// Splits `base` into its directives and, for script-src (when there is at
// least one script nonce or hash) and style-src (when there is at least one
// style nonce): adds 'self' when the directive lacks it, then "'nonce-N'" for
// each nonce, then (script-src only) the hashes. A directive that is absent is
// appended. The result lists the directives in their original order, joined
// with "; ".
std::string page_policy(std::string_view base, const PolicyAdditions& additions);

}  // namespace zorvik::assets
