// The embedded web interface: perfect-hash lookup, the mapping of request
// paths to entries, content types, per-load nonces and the page policy, over a
// small fixture table (tests/fixtures/web-sample) and over the real table of
// the web build.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "src/assets/asset_server.hpp"
#include "src/assets/content_security_policy.hpp"
#include "src/assets/content_type.hpp"
#include "src/assets/decompress.hpp"
#include "src/assets/path_mapping.hpp"
#include "src/assets/perfect_hash.hpp"

namespace zorvik::assets::testing {
// Returns a reference into one table, so entries found in it can be compared by address.
const AssetTable& fixture_asset_table() noexcept;
}

namespace zorvik::assets {
namespace {

using testing::fixture_asset_table;

// Nonces 1, 2, 3, ... so that expected texts can be written out.
NonceSource counting_nonces() {
  // The counter sits in a shared_ptr so copies of the source share one count. Calls give 1, 2, 3,
  // ... and never return empty.
  auto next = std::make_shared<std::uint64_t>(0);
  return [next]() -> std::optional<std::uint64_t> { return ++*next; };
}

std::string bytes_of(const AssetTable& table, std::string_view path) {
  const AssetEntry* entry = find(table, path);
  // Missing or undecodable entries give marker strings instead of failing, so a mismatch shows in
  // the assertion message.
  if (entry == nullptr) return "<no entry " + std::string(path) + ">";
  return decompress(*entry).value_or("<damaged>");
}

std::string read_source_file(const std::string& relative) {
  // Read in binary mode, so bytes compare exactly; a file that cannot be opened gives an empty
  // string.
  std::ifstream in(std::string(ZORVIK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Spellings that differ from a stored path by a little: none may be found.
std::vector<std::string> near_misses(std::string_view path) {
  std::string p(path);
  // For "/a.js" these give "/a.jsx", "/a.js/", "//a.js", "/a.j", "a.js" and "/a.js" with a NUL
  // added; the upper-case and flipped forms below add "/A.JS" and "/a.jr". The path must not be
  // empty.
  std::vector<std::string> out = {p + "x", p + "/", "/" + p, p.substr(0, p.size() - 1), p.substr(1),
                                  p + std::string(1, '\0')};
  std::string upper = p;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Added only when different, since a path without letters would otherwise appear among the
  // misses although it must be found.
  if (upper != p) out.push_back(upper);
  std::string flipped = p;
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  out.push_back(flipped);
  return out;
}

std::string policy_directive(std::string_view policy, std::string_view name) {
  // Splits only at "; " and matches the name plus a space, case-sensitively. "default-src 'none';
  // script-src 'self'" with "script-src" gives "script-src 'self'", and an absent directive gives
  // an empty string.
  for (std::size_t start = 0; start < policy.size();) {
    std::size_t end = policy.find("; ", start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view d = policy.substr(start, end - start);
    if (d.starts_with(std::string(name) + " ")) return std::string(d);
    start = end + 2;
  }
  return {};
}

// --- perfect hash -----------------------------------------------------------

TEST(PerfectHash, PlacesEveryKeyOnItsOwnSlotAndFindsOnlyStoredPaths) {
  for (const std::size_t n : {1u, 2u, 3u, 28u, 97u, 600u}) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) names.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
    const std::vector<std::string_view> keys(names.begin(), names.end());
    const auto layout = phf::build(keys);
    ASSERT_TRUE(layout) << n;
    ASSERT_EQ(layout->slot_to_key.size(), n);
    // slot_to_key must be a permutation: n entries and n distinct values.
    EXPECT_EQ(std::set<std::size_t>(layout->slot_to_key.begin(), layout->slot_to_key.end()).size(), n);
    std::vector<AssetEntry> entries;
    // Entries are placed in slot order so each index matches the layout. They carry no bytes,
    // since only lookup is tested.
    for (const std::size_t k : layout->slot_to_key) entries.push_back({keys[k], {}, 0});
    const AssetTable table{layout->key, layout->displacements, entries, {}};
    for (const std::string_view key : keys) {
      const AssetEntry* e = find(table, key);
      ASSERT_NE(e, nullptr) << key;
      EXPECT_EQ(e->path, key);
      for (const std::string& miss : near_misses(key)) EXPECT_EQ(find(table, miss), nullptr) << miss;
    }
    // The same paths always give the same table, so builds are reproducible.
    const auto again = phf::build(keys);
    // A second build over the same keys must give the same key and the same slots.
    EXPECT_EQ(again->key, layout->key);
    EXPECT_EQ(again->slot_to_key, layout->slot_to_key);
  }
}

TEST(PerfectHash, RefusesDuplicatePathsAndServesNothingFromAnEmptyTable) {
  const std::vector<std::string_view> twice = {"/a.js", "/b.js", "/a.js"};
  EXPECT_FALSE(phf::build(twice));
  EXPECT_EQ(find(AssetTable{}, "/index.html"), nullptr);
  // An empty table serves nothing, not even a fallback page.
  EXPECT_FALSE(serve(AssetTable{}, "/", counting_nonces()));
}

TEST(FixtureTable, FindsEveryEntryAndNoNearMiss) {
  const AssetTable& table = fixture_asset_table();
  ASSERT_EQ(table.entries.size(), 9u);
  for (const AssetEntry& entry : table.entries) {
    // Compared by address: find returns a pointer to the table's own entry, not a copy.
    EXPECT_EQ(find(table, entry.path), &entry) << entry.path;
    for (const std::string& miss : near_misses(entry.path)) EXPECT_EQ(find(table, miss), nullptr) << miss;
  }
  // "" and "/" are not stored keys. Serving reaches /index.html through candidate_paths, not
  // through find.
  for (const char* absent : {"", "/", "index.html", "/favicon.ico", "/assets/", "/guide", "/notes/ete.txt"}) {
    EXPECT_EQ(find(table, absent), nullptr) << absent;
  }
}

// --- path mapping -----------------------------------------------------------

TEST(PathMapping, PercentDecodingTurnsIllFormedUtf8IntoReplacementCharacters) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"/a%2Fb%20c", "/a/b c"},
      {"/%c3%a9t%C3%A9", "/\xC3\xA9t\xC3\xA9"},
      {"/%F0%9F%90%9D", "/\xF0\x9F\x90\x9D"},     // a four-byte character
      {"/100%", "/100%"},                          // not an escape: kept
      {"/%4", "/%4"},
      {"/%zz%4g", "/%zz%4g"},
      {"/%00", std::string("/\0", 2)},
      {"/%FF", "/" + fffd},
      {"/\xFF", "/" + fffd},                       // raw bytes are checked too
      {"/%C3", "/" + fffd},                        // truncated at the end
      {"/%E2%82A", "/" + fffd + "A"},              // truncated, one replacement
      {"/%C0%AF", "/" + fffd + fffd},              // overlong form
      {"/%ED%A0%80", "/" + fffd + fffd + fffd},    // surrogate
      {"/%F4%90%80%80", "/" + fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"/%80%C3%A9", "/" + fffd + "\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
}

TEST(PathMapping, CandidatesFollowTheServingOrder) {
  using C = std::array<std::string, 4>;
  // The candidates are the path, the path plus ".html", the path plus "/index.html", and the entry
  // page last. An empty path becomes "/index.html" first, which gives the doubled forms.
  EXPECT_EQ(candidate_paths(""), (C{"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}));
  EXPECT_EQ(candidate_paths("/"), candidate_paths(""));
  EXPECT_EQ(candidate_paths("/guide/"), (C{"/guide", "/guide.html", "/guide/index.html", "/index.html"}));
  // Only one trailing "/" is dropped, and before decoding.
  EXPECT_EQ(candidate_paths("//")[0], "/");
  EXPECT_EQ(candidate_paths("/guide%2F")[0], "/guide/");
}

TEST(PathMapping, ServesTheEntryEachRequestMapsTo) {
  const AssetTable& table = fixture_asset_table();
  struct Case { const char* request; const char* entry; };
  // "/notes/%E9t%E9.txt" decodes to replacement characters, not to é, and "/about%2F" keeps its
  // decoded "/". Neither matches a stored entry, so both fall back to the entry page.
  const Case cases[] = {
      {"", "/index.html"},  // the app root page, with and without the final "/"
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/guide/index", "/guide/index.html"},
      {"/assets/index-T3stHash.js", "/assets/index-T3stHash.js"},
      {"/assets/index-T3stHash.js/", "/assets/index-T3stHash.js"},
      {"/assets/index%2DT3stHash.js", "/assets/index-T3stHash.js"},
      {"/notes/%C3%A9t%C3%A9.txt", "/notes/\xC3\xA9t\xC3\xA9.txt"},
      {"/empty.txt", "/empty.txt"},
      // No entry: the entry page.
      {"/favicon.ico", "/index.html"},
      {"/assets/index-T3stHash.js//", "/index.html"},
      {"/notes/%E9t%E9.txt", "/index.html"},
      {"/about%2F", "/index.html"},
      {"/../index.html", "/index.html"},
      {"/ASSETS/index-T3stHash.js", "/index.html"},
  };
  for (const Case& c : cases) {
    // A fresh nonce source per request makes the first nonce always 1, which is why the
    // placeholder is replaced with "1" below.
    const auto served = serve(table, c.request, counting_nonces());
    ASSERT_TRUE(served) << c.request;
    std::string expected = bytes_of(table, c.entry);
    if (std::string_view(c.entry).ends_with(".html")) {
      // Pages are served with their nonces filled in; compare the rest.
      const std::string placeholder(kStyleNoncePlaceholder);
      if (const auto at = expected.find(placeholder); at != std::string::npos) expected.replace(at, placeholder.size(), "1");
    }
    EXPECT_EQ(served->bytes, expected) << c.request;
    EXPECT_EQ(served->content_type, content_type_for(c.entry)) << c.request;
    // Pages carry the page policy, scripts the script policy, other files none.
    const std::string_view entry(c.entry);
    if (entry.ends_with(".html")) {
      ASSERT_TRUE(served->content_security_policy) << c.request;
      // Only the first 20 characters are compared, since nonces and script hashes change the rest
      // of a page's policy.
      EXPECT_TRUE(served->content_security_policy->starts_with(kContentSecurityPolicy.substr(0, 20))) << c.request;
    } else if (entry.ends_with(".js")) {
      EXPECT_EQ(served->content_security_policy, std::optional<std::string>(kScriptContentSecurityPolicy))
          << c.request;
    } else {
      EXPECT_FALSE(served->content_security_policy) << c.request;
    }
  }
}

TEST(ContentType, FollowsTheExtensionOfTheServedPath) {
  struct Case { const char* path; const char* type; };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-7BhvXyR0.js", "text/javascript; charset=utf-8"},
      {"/assets/index-dA3BGnRE.css", "text/css; charset=utf-8"},
      {"/fonts/OFL-LibreBaskerville.txt", "text/plain; charset=utf-8"},
      {"/zorvik-bee-mark.svg", "image/svg+xml"},
      {"/zorvik-app-endpoint-profile.json", "application/json"},
      {"/tessil-app-icon.png", "image/png"},
      {"/fonts/zorvik-point.woff2", "font/woff2"},
      {"/PAGE.HTML", "text/html; charset=utf-8"},
      {"/assets.js/file", "application/octet-stream"},  // the extension of the file, not of a folder
      {"/README", "application/octet-stream"},
      {"/archive.js.map", "application/octet-stream"},
  };
  // The type comes from the last path segment's extension, matched without regard to case.
  // ".js.map" and names without an extension get octet-stream.
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// --- nonces and the policy --------------------------------------------------

TEST(PagePolicy, BasePolicyIsTheFixedText) {
  // The exact size pins the text, so any edit to the policy must update this count.
  EXPECT_EQ(kContentSecurityPolicy.size(), 235u);
  // Without nonces or hashes the policy comes back as it was.
  EXPECT_EQ(page_policy(kContentSecurityPolicy, {}), kContentSecurityPolicy);
}

TEST(ScriptPolicy, AllowsOnlyOwnImportsAndWebAssembly) {
  // What a worker started from one of the scripts runs under: every source
  // list, as a browser reads the policy (a directive absent falls back to
  // default-src).
  EXPECT_EQ(policy_directive(kScriptContentSecurityPolicy, "default-src"), "default-src 'none'");
  EXPECT_EQ(policy_directive(kScriptContentSecurityPolicy, "script-src"), "script-src 'self' 'wasm-unsafe-eval'");
  EXPECT_EQ(policy_directive(kScriptContentSecurityPolicy, "worker-src"), "worker-src 'none'");
  EXPECT_EQ(policy_directive(kScriptContentSecurityPolicy, "connect-src"), "connect-src 'none'");
  EXPECT_EQ(page_policy(kScriptContentSecurityPolicy, {}), kScriptContentSecurityPolicy);  // nothing else
}

TEST(PagePolicy, AddsSelfOnlyWhenMissingAndCreatesAbsentDirectives) {
  const std::vector<std::string> nonces = {"7"};
  const std::vector<std::string_view> hashes = {"'sha256-AAAA'"};
  // The first call creates the absent script-src and style-src, each starting with 'self'. In the
  // second, "SCRIPT-SRC 'SELF'" is matched without regard to case and gets no second 'self'.
  // 'self' is appended to the style-src that lacked it, and the empty pieces from ";;" and the
  // final ";" are dropped with spacing normalised.
  EXPECT_EQ(page_policy("default-src 'none'", {nonces, nonces, hashes}),
            "default-src 'none'; script-src 'self' 'nonce-7' 'sha256-AAAA'; style-src 'self' 'nonce-7'");
  EXPECT_EQ(page_policy("  SCRIPT-SRC   'SELF' ;; style-src 'unsafe-inline';", {{}, nonces, hashes}),
            "script-src 'SELF' 'sha256-AAAA'; style-src 'unsafe-inline' 'self' 'nonce-7'");
}

TEST(PagePolicy, EntryPageGetsOneStyleNonceAndTheScriptHashes) {
  const AssetTable& table = fixture_asset_table();
  const auto served = serve(table, "/", counting_nonces());
  ASSERT_TRUE(served && served->content_security_policy);
  std::string script_src = "script-src 'self'";
  // One hash per page script, in table order, after 'self'.
  for (const PageScript& s : table.page_scripts) (script_src += ' ') += s.csp_hash;
  EXPECT_EQ(*served->content_security_policy,
            "default-src 'self'; " + script_src +
                "; worker-src 'self' blob:; style-src 'self' 'unsafe-inline' 'nonce-1'; "
                "img-src 'self' data: blob:; font-src 'self'; connect-src 'none'; object-src 'none'; "
                "base-uri 'none'; form-action 'none'; frame-src 'none'");
  // The style placeholder was replaced by nonce 1, and no "__ZORVIK_" placeholder text is left in
  // the page.
  EXPECT_NE(served->bytes.find("<style nonce=\"1\">html,body{background:#0D0E10;color-scheme:dark}</style>"),
            std::string::npos);
  EXPECT_EQ(served->bytes.find("__ZORVIK_"), std::string::npos);
}

TEST(PagePolicy, EveryPlaceholderGetsItsOwnNonceInPageOrder) {
  // The "/nonces" page holds two inline scripts and one style. Nonces are handed out in page
  // order, 1 and 2 for the scripts and 3 for the style.
  const auto served = serve(fixture_asset_table(), "/nonces", counting_nonces());
  ASSERT_TRUE(served && served->content_security_policy);
  EXPECT_NE(served->bytes.find("<script nonce=\"1\">window.first"), std::string::npos);
  EXPECT_NE(served->bytes.find("<script nonce=\"2\">window.second"), std::string::npos);
  EXPECT_NE(served->bytes.find("<style nonce=\"3\">"), std::string::npos);
  EXPECT_TRUE(policy_directive(*served->content_security_policy, "script-src")
                  .starts_with("script-src 'self' 'nonce-1' 'nonce-2' 'sha256-"));
  EXPECT_EQ(policy_directive(*served->content_security_policy, "style-src"),
            "style-src 'self' 'unsafe-inline' 'nonce-3'");
}

TEST(PagePolicy, TwoLoadsGetDifferentNoncesEachMatchingItsPolicy) {
  std::set<std::string> seen;
  for (int load = 0; load < 2; ++load) {
    // The real random source is used. Each nonce is decimal, 1 to 20 digits, the width of a 64-bit
    // value, and must match the one written into the page.
    const auto served = serve(fixture_asset_table(), "/", system_nonce);
    ASSERT_TRUE(served && served->content_security_policy);
    const std::string style = policy_directive(*served->content_security_policy, "style-src");
    const std::string prefix = "style-src 'self' 'unsafe-inline' 'nonce-";
    ASSERT_TRUE(style.starts_with(prefix) && style.ends_with("'")) << style;
    const std::string nonce = style.substr(prefix.size(), style.size() - prefix.size() - 1);
    EXPECT_TRUE(nonce.size() >= 1 && nonce.size() <= 20 && nonce.find_first_not_of("0123456789") == std::string::npos);
    EXPECT_NE(served->bytes.find("<style nonce=\"" + nonce + "\">"), std::string::npos);
    seen.insert(nonce);
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST(PagePolicyDeathTest, RandomSourceFailureEndsTheProcess) {
  // The threadsafe style runs the death-test child by re-running the test binary, instead of
  // forking a process that may hold threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const NonceSource broken = [] { return std::optional<std::uint64_t>{}; };
  // A page needs a nonce, so a source that gives none ends the process.
  EXPECT_DEATH(serve(fixture_asset_table(), "/", broken), "");
  // Files other than pages need no nonce.
  EXPECT_TRUE(serve(fixture_asset_table(), "/empty.txt", broken));
}

TEST(PageScripts, HashesAreTheSha256OfTheInjectedTexts) {
  const std::vector<std::string> names = {"channel.js", "window_drag.js", "drop_guard.js"};
  // Both tables must carry the same three scripts, in this order, each identical to its file on
  // disk.
  for (const AssetTable* table : {&fixture_asset_table(), &embedded_asset_table()}) {
    ASSERT_EQ(table->page_scripts.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const PageScript& s = table->page_scripts[i];
      EXPECT_EQ(s.name, names[i]);
      EXPECT_EQ(s.source, read_source_file("src/page_scripts/" + names[i]));
      guint8 digest[32];
      gsize length = sizeof digest;
      // SHA-256 through GLib, base64-encoded and quoted in the CSP hash-source form.
      GChecksum* sha = g_checksum_new(G_CHECKSUM_SHA256);
      g_checksum_update(sha, reinterpret_cast<const guchar*>(s.source.data()), static_cast<gssize>(s.source.size()));
      g_checksum_get_digest(sha, digest, &length);
      g_checksum_free(sha);
      EXPECT_EQ(s.csp_hash, "'sha256-" + base64::encode({reinterpret_cast<char*>(digest), length}) + "'");
    }
  }
  // page_scripts() must hand out the embedded table's own array: the same data pointer.
  EXPECT_EQ(page_scripts().data(), embedded_asset_table().page_scripts.data());
}

// --- damaged entries --------------------------------------------------------

TEST(DamagedEntry, CountsAsMissing) {
  // The good page's compressed bytes are reused below, paired with a size one short.
  const AssetEntry& good_page = *find(fixture_asset_table(), "/index.html");
  const std::vector<std::string_view> paths = {"/index.html", "/broken.js", "/short.js"};
  const auto layout = phf::build(paths);
  ASSERT_TRUE(layout);
  const std::string garbage = "\x1b\xff\x00\x12 not brotli";
  const AssetEntry by_path[] = {
      good_page,
      {"/broken.js", garbage, 40},
      // A valid stream whose recorded size is wrong is refused as well.
      {"/short.js", good_page.compressed, good_page.size - 1},
  };
  std::vector<AssetEntry> entries;
  // Entries are ordered by slot, as the layout requires.
  for (const std::size_t k : layout->slot_to_key) entries.push_back(by_path[k]);
  const AssetTable table{layout->key, layout->displacements, entries, {}};
  for (const char* request : {"/broken.js", "/short.js"}) {
    const auto served = serve(table, request, counting_nonces());
    ASSERT_TRUE(served) << request;
    // A damaged entry counts as missing, so the request falls back to the entry page and gets its
    // HTML type.
    EXPECT_EQ(served->content_type, "text/html; charset=utf-8") << request;
  }
  // When the entry page itself is damaged, nothing can be served.
  entries.assign(1, {"/index.html", garbage, 10});
  // A one-entry table built by hand, without phf::build.
  const Displacement one[] = {{0, 0}};
  const AssetTable broken_page{0, one, entries, {}};
  EXPECT_FALSE(serve(broken_page, "/", counting_nonces()));
  // "/missing.js" falls back to the damaged entry page, so it too serves nothing.
  EXPECT_FALSE(serve(broken_page, "/missing.js", counting_nonces()));
}

// --- the real table of the web build ----------------------------------------

TEST(EmbeddedTable, ServesTheWebBuild) {
  const AssetTable& table = embedded_asset_table();
  for (const AssetEntry& entry : table.entries) {
    EXPECT_EQ(find(table, entry.path), &entry) << entry.path;
    // Every entry of the build must decompress.
    EXPECT_TRUE(decompress(entry)) << entry.path;
  }
  ASSERT_NE(find(table, "/zorvik-bee-mark.svg"), nullptr);

  // The entry page carries the style placeholder exactly once, in its inline style.
  const std::string raw = bytes_of(table, "/index.html");
  const std::string marker = "<style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\">";
  ASSERT_NE(raw.find(marker), std::string::npos);
  // The first and last positions agree only when the placeholder occurs once.
  EXPECT_EQ(raw.find(kStyleNoncePlaceholder), raw.rfind(kStyleNoncePlaceholder));

  const auto page = serve("/");
  ASSERT_TRUE(page && page->content_security_policy);
  const std::string style = policy_directive(*page->content_security_policy, "style-src");
  // 7 is the length of "'nonce-". Subtracting 8 drops those 7 characters and the closing quote,
  // leaving the nonce alone.
  const std::string nonce = style.substr(style.rfind("'nonce-") + 7, style.size() - style.rfind("'nonce-") - 8);
  EXPECT_NE(page->bytes.find("<style nonce=\"" + nonce + "\">"), std::string::npos);

  // The main module, also with one "/" added at its end.
  const std::string src_attr = "<script type=\"module\" crossorigin src=\".";
  const auto at = page->bytes.find(src_attr);
  ASSERT_NE(at, std::string::npos);
  const std::size_t start = at + src_attr.size();
  // The src value starts with "." followed by the path, so the text taken after the "." is the
  // request path itself.
  const std::string module = page->bytes.substr(start, page->bytes.find('"', start) - start);
  ASSERT_TRUE(module.starts_with("/assets/index-") && module.ends_with(".js")) << module;
  // The module path with one "/" appended must serve the same bytes, type and policy.
  for (const std::string& request : {module, module + "/"}) {
    const auto script = serve(request);
    ASSERT_TRUE(script) << request;
    EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(script->bytes, bytes_of(table, module));
    EXPECT_EQ(script->content_security_policy, std::optional<std::string>(kScriptContentSecurityPolicy));
  }

  // Every script of the build, the PDF worker's among them, carries the script policy.
  bool pdf_worker = false;
  for (const AssetEntry& entry : table.entries) {
    if (!entry.path.ends_with(".js")) continue;
    pdf_worker = pdf_worker || entry.path.starts_with("/assets/pdf.worker-");
    const auto script = serve(entry.path);
    ASSERT_TRUE(script) << entry.path;
    EXPECT_EQ(script->content_security_policy, std::optional<std::string>(kScriptContentSecurityPolicy))
        << entry.path;
  }
  EXPECT_TRUE(pdf_worker);
}

}  // namespace
}  // namespace zorvik::assets
