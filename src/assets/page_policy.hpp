#pragma once
// The content security policies sent with the HTML pages and with the scripts
// served from the embedded assets, and the placeholders the pages carry for
// per-load nonces.

#include <string_view>

namespace zorvik::assets {

// Scripts and styles from the page's own origin only (plus what the server
// adds per load: nonces, and the hashes of the shell's injected scripts),
// workers also from blob: URLs, no network connection of any kind (every
// outside exchange goes through the shell's commands), no plug-ins, no base
// element, no form submission, no frames.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; worker-src 'self' blob:; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; "
    "connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-src 'none'";

// The policy sent with every script. A dedicated worker started from a
// script's address (the PDF worker, which reads untrusted files) runs under
// its script's response headers, not under the page's policy; for a script
// loaded into a page the header has no effect. Imports from the origin only,
// no eval, no network connection of any kind, nothing else loaded. WebAssembly
// may be compiled: the PDF library's picture decoders are compiled in its
// worker.
inline constexpr std::string_view kScriptContentSecurityPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'none'; connect-src 'none'";

// Each occurrence of a placeholder in a served HTML page is replaced with a
// fresh nonce, which is added to the matching directive of the policy. The
// entry page carries the style placeholder in the nonce attribute of its
// first-paint <style> element (web/index.html).
inline constexpr std::string_view kStyleNoncePlaceholder = "__ZORVIK_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__ZORVIK_SCRIPT_NONCE__";

}  // namespace zorvik::assets
