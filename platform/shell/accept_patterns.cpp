/*
 * Splits an accept list at commas, trims each token, turns each plain extension into a
 * case-insensitive glob, and keeps the distinct ones in first-seen order.
 */
#include "platform/shell/accept_patterns.hpp"

#include <algorithm>

namespace zorvik::shell {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// "*.[pP][dD][fF]" for ".pdf"; empty when the token is no plain extension.
std::string pattern_of(std::string_view token) {
  if (token.size() < 2 || token.front() != '.') return {};
  std::string pattern = "*.";
  for (char c : token.substr(1)) {
    if (is_letter(c)) {
      pattern += '[';
      pattern += lower(c);
      pattern += upper(c);
      pattern += ']';
    } else if (is_digit(c)) {
      pattern += c;
    } else {
      return {};
    }
  }
  return pattern;
}

}  // namespace

std::vector<std::string> accept_patterns(std::string_view accept) {
  std::vector<std::string> patterns;
  while (true) {
    const auto comma = accept.find(',');
    std::string pattern = pattern_of(trimmed(accept.substr(0, comma)));
    // Tokens differing only in case, such as ".pdf" and ".PDF", give the same pattern, which is
    // kept once.
    if (!pattern.empty() && std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) {
      patterns.push_back(std::move(pattern));
    }
    // The last token has no comma after it; an empty list still runs once and yields nothing.
    if (comma == std::string_view::npos) break;
    accept.remove_prefix(comma + 1);
  }
  return patterns;
}

}  // namespace zorvik::shell
