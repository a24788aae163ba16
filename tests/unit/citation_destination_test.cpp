// Which legislation pages the citation opener may open, and the request's
// id and time window.

#include <gtest/gtest.h>

#include <string>

#include "outside_pages/citation_destination.hpp"

namespace zorvik::outside_pages {
namespace {

// These are the two accepted origins, with www and without; every path kind is tried under both.
const std::string kWww = "https://www.legifrance.gouv.fr/";
const std::string kBare = "https://legifrance.gouv.fr/";

TEST(CitationDestination, EachPathKindWithAndWithoutADate) {
  // Each path prefix is paired with the identifier kind it must carry; the identifier is that kind
  // followed by twelve digits.
  const std::pair<const char*, const char*> kinds[] = {
      {"codes/article_lc/", "LEGIARTI"}, {"codes/texte_lc/", "LEGITEXT"}, {"jorf/id/", "JORFTEXT"},
      {"jorf/article_jo/", "JORFARTI"},  {"juri/id/", "JURITEXT"},        {"ceta/id/", "CETATEXT"},
      {"cons/id/", "CONSTEXT"},
  };
  for (const auto& [prefix, kind] : kinds) {
    for (const auto& origin : {kWww, kBare}) {
      const std::string page = origin + prefix + kind + "000006419283";
      // A page with no date comes back unchanged.
      EXPECT_EQ(destination(page), page) << page;
      // Only acceptance is checked for a dated page, not the string returned.
      EXPECT_TRUE(destination(page + "/2024-02-29")) << page << " with a date";
      EXPECT_FALSE(destination(page + "/")) << page << " with a bare slash";
      EXPECT_FALSE(destination(page + "?a=1")) << page << " with a query";
      EXPECT_FALSE(destination(page + "#x")) << page << " with a fragment";
    }
    // A prefix with another kind's identifier.
    const char* other = std::string(kind) == "LEGIARTI" ? "LEGITEXT" : "LEGIARTI";
    // LEGIARTI is swapped for LEGITEXT and every other kind for LEGIARTI, so codes/texte_lc/ gets
    // LEGIARTI and is refused.
    EXPECT_FALSE(destination(kWww + prefix + other + "000006419283")) << prefix << other;
  }
}

TEST(CitationDestination, RefusesEverythingElse) {
  const std::string article = "codes/article_lc/LEGIARTI000006419283";
  const std::string refused[] = {
      "http://www.legifrance.gouv.fr/" + article,
      "https://www.legifrance.gouv.fr.example.org/" + article,
      "https://LEGIFRANCE.gouv.fr/" + article,
      "https://www.example.org/" + article,
      "https://legifrance.gouv.fr:443/" + article,
      kWww + "codes/article_lc/LEGIARTI00000641928",    // 11 digits
      kWww + "codes/article_lc/LEGIARTI0000064192830",  // 13 digits
      kWww + "codes/article_lc/LEGIARTI00000641928A",   // a letter among the digits
      kWww + "codes/article_lc/legiarti000006419283",
      kWww + article + "/2024-02-29/",               // a second slash
      kWww + article + "/2024-02-29/x",
      kWww + article + "//2024-02-29",
      kWww + article + "\n",
      kWww + article + "/2024-02-2\xc3\xa9",         // a non-ASCII byte
      kWww + "codes/article_lc/",
      kWww,
      "",
  };
  for (const auto& url : refused) EXPECT_FALSE(destination(url)) << url;
  const std::string page = kWww + article;
  // The page is padded with slashes to exactly kMaxUrlBytes + 1 bytes.
  EXPECT_FALSE(destination(page + std::string(kMaxUrlBytes + 1 - page.size(), '/'))) << "2049 bytes";
}

TEST(CitationDestination, CalendarDates) {
  struct Case {
    const char* date;
    bool accepted;
  };
  // The cases follow the Gregorian leap rule: 2024 is a leap year, 1900 as a century is not, and
  // 2000, divisible by 400, is. Years 0000 and 9999 are both accepted, and the format must be
  // exactly four digits, two digits and two digits joined by hyphens.
  const Case cases[] = {
      {"2024-02-29", true},  {"2023-02-29", false}, {"1900-02-29", false}, {"2000-02-29", true},
      {"2024-02-30", false}, {"2024-04-31", false}, {"2024-12-31", true},  {"2024-13-01", false},
      {"2024-00-10", false}, {"2024-01-00", false}, {"0000-01-01", true},  {"9999-12-31", true},
      {"2024-1-01", false},  {"2024/01/01", false}, {"20240101", false},   {"2024-01-01 ", false},
      {"+024-01-01", false}, {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(civil_date(c.date), c.accepted) << c.date;
    // The same dates are tried as a suffix on a juri page, so destination must apply the same
    // calendar rule as civil_date.
    EXPECT_EQ(destination(kBare + "juri/id/JURITEXT000046829261/" + c.date).has_value(), c.accepted) << c.date;
  }
}

TEST(CitationDestination, RequestIdAndWindow) {
  const std::string id = "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f";
  // Times are in milliseconds. The expiry must be strictly after now and at most 15000 later, so
  // now+1 to now+15000 is accepted and now, now-1 and now+15001 are refused.
  constexpr std::uint64_t now = 1700000000000ULL;
  EXPECT_FALSE(request(id, now, now)) << "expiresAt equal to now";
  EXPECT_TRUE(request(id, now + 1, now));
  EXPECT_TRUE(request(id, now + 15000, now));
  EXPECT_FALSE(request(id, now + 15001, now));
  EXPECT_FALSE(request(id, now - 1, now));
  EXPECT_FALSE(request("0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F", now + 1, now));
  EXPECT_FALSE(request(id.substr(1), now + 1, now));
  // Index 19 is the variant digit in the UUID layout; 'c' lies outside 8 to b, and the id is
  // refused.
  EXPECT_FALSE(request(std::string(id).replace(19, 1, 1, 'c'), now + 1, now));
}

}  // namespace
}  // namespace zorvik::outside_pages
