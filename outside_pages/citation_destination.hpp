#pragma once
// Which pages the citation opener may open: pages of the official French
// legislation site, in a closed list of shapes, tested byte by byte.
//
//   https://www.<site>/codes/article_lc/LEGIARTI000006419283
//   https://<site>/jorf/id/JORFTEXT000000886460/2024-02-29
//
// The site's host is a build constant (config/build_constants.json).

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvik::outside_pages {

inline constexpr std::size_t kMaxUrlBytes = 2048;
// How far ahead an opening's expiresAt may lie.
inline constexpr std::uint64_t kCitationWindowMs = 15000;

// The URL unchanged when it is allowed: ASCII only, at most 2048 bytes, the
// site's https origin (with or without "www.") and "/", then one of seven path
// prefixes with its own identifier kind and 12 decimal digits, then
// optionally "/" and a real calendar date (YYYY-MM-DD); nothing else, no
// query, no fragment. Nothing when it is not.
std::optional<std::string_view> destination(std::string_view url) noexcept;

// Exactly 10 bytes, YYYY-MM-DD, a month 1 to 12 and a day that month has
// (29 February only in leap years of the Gregorian rule); years 0000 to 9999.
bool civil_date(std::string_view text) noexcept;

// A lower-case version-4 UUID of 36 bytes, and now < expiresAt <= now + 15000.
bool request(std::string_view request_id, std::uint64_t expires_at, std::uint64_t now) noexcept;

// The wall clock in ms since 1970; nothing before 1970.
std::optional<std::uint64_t> now() noexcept;

}  // namespace zorvik::outside_pages
