/*
 * Decides whether a URL may be opened as a citation, using exact byte checks against the
 * legislation host and a fixed table of path prefixes. It also checks a request's id and expiry
 * window against the wall clock. destination reads the URL left to right: length and ASCII, then
 * origin, prefix and identifier, then an optional date that civil_date checks.
 */
#include "outside_pages/citation_destination.hpp"

#include <string>

#include <zorvik/build_constants.hpp>

#include "common/request_id.hpp"
#include "platform/clock.hpp"

namespace zorvik::outside_pages {
namespace {

struct PathKind {
  std::string_view prefix;
  std::string_view kind;  // the identifier's eight upper-case letters
};

// Tried in this order; the first prefix the path starts with decides.
constexpr PathKind kPathKinds[] = {
    {"codes/article_lc/", "LEGIARTI"}, {"codes/texte_lc/", "LEGITEXT"}, {"jorf/id/", "JORFTEXT"},
    {"jorf/article_jo/", "JORFARTI"},  {"juri/id/", "JURITEXT"},        {"ceta/id/", "CETATEXT"},
    {"cons/id/", "CONSTEXT"},
};

// The 20 bytes are the kind's eight letters followed by the 12 digits, as in LEGIARTI000006419283;
// only the last 12 are checked as digits.
constexpr std::size_t kIdentifierBytes = 20;
constexpr std::size_t kIdentifierDigits = 12;

const std::string& origin_with_www() {
  static const std::string origin = "https://www." + std::string(build::kLegislationHost) + "/";
  return origin;
}
const std::string& origin_without_www() {
  static const std::string origin = "https://" + std::string(build::kLegislationHost) + "/";
  return origin;
}

bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool digits(std::string_view text) noexcept {
  for (char c : text) {
    if (!digit(c)) return false;
  }
  return true;
}

// Only called on text that digits() accepted, at most four bytes long, so the value stays below
// 10000.
unsigned number(std::string_view text) noexcept {
  unsigned value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap_year(unsigned year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool civil_date(std::string_view text) noexcept {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const auto year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
  if (!digits(year) || !digits(month) || !digits(day)) return false;
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned m = number(month), d = number(day);
  // The month is checked before it indexes kDays, so 00 or 13 cannot read outside the table.
  if (m < 1 || m > 12) return false;
  const unsigned last = m == 2 && leap_year(number(year)) ? 29 : kDays[m - 1];
  return d >= 1 && d <= last;
}

std::optional<std::string_view> destination(std::string_view url) noexcept {
  if (url.size() > kMaxUrlBytes) return std::nullopt;
  for (char c : url) {
    // Any byte with the high bit set refuses the URL, so no multi-byte encoding passes.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  std::string_view rest;
  if (url.starts_with(origin_with_www())) {
    rest = url.substr(origin_with_www().size());
  } else if (url.starts_with(origin_without_www())) {
    rest = url.substr(origin_without_www().size());
  } else {
    return std::nullopt;
  }
  const PathKind* path = nullptr;
  for (const auto& candidate : kPathKinds) {
    if (rest.starts_with(candidate.prefix)) {
      path = &candidate;
      break;
    }
  }
  if (path == nullptr) return std::nullopt;
  rest.remove_prefix(path->prefix.size());
  const auto slash = rest.find('/');
  // With no slash the identifier runs to the end; a query or fragment after it makes it longer
  // than 20 bytes, and the URL is refused.
  const std::string_view identifier = rest.substr(0, slash);
  if (identifier.size() != kIdentifierBytes || !identifier.starts_with(path->kind) ||
      !digits(identifier.substr(kIdentifierBytes - kIdentifierDigits))) {
    return std::nullopt;
  }
  // Everything after the slash must be exactly a date, so a trailing slash or an extra segment
  // fails.
  if (slash != std::string_view::npos && !civil_date(rest.substr(slash + 1))) return std::nullopt;
  return url;
}

bool request(std::string_view request_id, std::uint64_t expires_at, std::uint64_t now) noexcept {
  // now < expires_at is tested first, so expires_at - now cannot wrap; with now 1000, an
  // expires_at of 16000 passes and 16001 fails.
  return is_request_id(request_id) && now < expires_at && expires_at - now <= kCitationWindowMs;
}

std::optional<std::uint64_t> now() noexcept {
  const std::uint64_t wall = platform::wall_ms();
  // A zero reading counts as no clock.
  if (wall == 0) return std::nullopt;
  return wall;
}

}  // namespace zorvik::outside_pages
