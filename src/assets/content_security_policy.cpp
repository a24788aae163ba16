/*
 * Adds per-load sources to a policy string. parse splits it on ";" into directives with lowercased
 * names, and add_sources finds or appends script-src and style-src and extends their lists.
 * page_policy then writes the list back out, keeping the directive order and every existing
 * source.
 */
#include "src/assets/content_security_policy.hpp"

#include <algorithm>
#include <vector>

namespace zorvik::assets {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::vector<Directive> parse(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    const std::size_t end = policy.find(';');
    std::vector<std::string> words = split_words(policy.substr(0, end));
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    // Empty segments, such as those from ";;" or a trailing ";", are dropped rather than kept as
    // nameless directives.
    if (words.empty()) continue;
    // Only the name is lowercased. Sources keep their case, which is why the 'self' test
    // lowercases each one.
    Directive d{ascii_lower(std::move(words.front())), {}};
    d.sources.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
    directives.push_back(std::move(d));
  }
  return directives;
}

Directive& directive(std::vector<Directive>& directives, std::string_view name) {
  // Directive names are case-insensitive; a browser honours the first of two
  // with the same name, so that is the one extended.
  const auto it = std::find_if(directives.begin(), directives.end(),
                               [&](const Directive& d) { return d.name == name; });
  if (it != directives.end()) return *it;
  return directives.emplace_back(Directive{std::string(name), {}});
}

void add_sources(std::vector<Directive>& directives, std::string_view name,
                 std::span<const std::string> nonces, std::span<const std::string_view> hashes) {
  // With nothing to add, the directive is left untouched, and an absent one is not created.
  if (nonces.empty() && hashes.empty()) return;
  Directive& d = directive(directives, name);
  const bool has_self = std::any_of(d.sources.begin(), d.sources.end(),
                                    [](const std::string& s) { return ascii_lower(s) == "'self'"; });
  // A newly appended directive starts empty, so without this it would admit only the nonces and
  // hashes, not the origin's own files.
  if (!has_self) d.sources.emplace_back("'self'");
  for (const std::string& nonce : nonces) d.sources.push_back("'nonce-" + nonce + "'");
  for (const std::string_view hash : hashes) d.sources.emplace_back(hash);
}

}  // namespace

std::string page_policy(std::string_view base, const PolicyAdditions& additions) {
  std::vector<Directive> directives = parse(base);
  add_sources(directives, "script-src", additions.script_nonces, additions.script_hashes);
  add_sources(directives, "style-src", additions.style_nonces, {});
  std::string out;
  for (const Directive& d : directives) {
    // For example, base "script-src 'self'" with nonce "7" and no hashes or style nonces gives
    // "script-src 'self' 'nonce-7'".
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) (out += ' ') += s;
  }
  return out;
}

}  // namespace zorvik::assets
