// The dossier-files records and their strict builders: the document record
// and the document to upload, accepted and refused side by side.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/base64.hpp"
#include "common/sha256.hpp"
#include "dossier_files/files_model.hpp"

namespace zorvik::dossier_files::ZorvikDossierFiles {
namespace {

using json::Json;

// Tests the strict builders of the dossier-files records. Metadata::from reads a record that must
// hold exactly eight keys and writes it back unchanged, and Upload::from checks a declared name,
// type, size and digest against base64 bytes. One valid record is changed a single key at a time
// through with, and each case table pairs the changed object with whether it is still accepted.
// Text lengths are counted in UTF-16 units, control characters and Unicode spaces are refused, and
// creation times must be real instants in one fixed form.
Json record() {
  return Json::parse(R"({
    "id": "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f",
    "name": "Contrat de bail.pdf",
    "kind": "contrat",
    "description": "Signé le 3 mars",
    "mime": "application/pdf",
    "sizeBytes": 2048,
    "sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "createdAt": "2024-03-03T10:15:30.123Z"
  })");
}

Json with(const char* key, Json value) {
  Json object = record();
  object[key] = std::move(value);
  return object;
}

// Concatenates n copies of unit, so a two-byte unit repeated 120 times yields 240 bytes but 120
// UTF-16 units.
std::string repeat(std::size_t n, std::string_view unit) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// One table case: a label printed on failure, the object to build from, and whether the build
// should succeed.
struct Case {
  const char* what;
  Json object;
  bool accepted;
};

TEST(Metadata, BuildsTheRecordFromItsEightKeys) {
  const auto built = Metadata::from(record());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->id, "0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f");
  EXPECT_EQ(built->name, "Contrat de bail.pdf");
  EXPECT_EQ(built->size_bytes, 2048);
  EXPECT_EQ(built->created_at, "2024-03-03T10:15:30.123Z");
  // The record writes back to the object it was read from.
  EXPECT_EQ(built->json(), record());
  // Building again from the written object yields an equal record.
  EXPECT_EQ(Metadata::from(built->json()), built);
}

TEST(Metadata, KeysAndSizes) {
  // A ninth key and a missing key are both refused, so a record needs exactly its eight keys.
  Json ninth = record();
  ninth["extra"] = 1;
  Json missing = record();
  missing.erase("description");
  // Size must be a whole number from 1 to 10485760: 12.0 counts as whole, while 12.5, booleans,
  // text, null and out-of-range values do not. The id and digest must be lower case, a digest has
  // exactly 64 hex digits, and a type takes no parameters.
  const Case cases[] = {
      {"ninth key", ninth, false},
      {"missing key", missing, false},
      {"not an object", Json::array(), false},
      {"size 12.0", with("sizeBytes", 12.0), true},
      {"size 1", with("sizeBytes", 1), true},
      {"size 10485760", with("sizeBytes", 10485760), true},
      {"size true", with("sizeBytes", true), false},
      {"size as text", with("sizeBytes", "12"), false},
      {"size 0", with("sizeBytes", 0), false},
      {"size -1", with("sizeBytes", -1), false},
      {"size 12.5", with("sizeBytes", 12.5), false},
      {"size 10485761", with("sizeBytes", 10485761), false},
      {"size 1e300", with("sizeBytes", 1e300), false},
      {"size 2^64-1", with("sizeBytes", UINT64_MAX), false},
      {"size null", with("sizeBytes", nullptr), false},
      {"id in upper case", with("id", "0F8C2D1E-3B4A-4C5D-8E6F-7A8B9C0D1E2F"), false},
      {"id as number", with("id", 7), false},
      {"sha256 in upper case", with("sha256", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"), false},
      {"sha256 of 63 digits", with("sha256", repeat(63, "a")), false},
      {"sha256 of 65 digits", with("sha256", repeat(65, "a")), false},
      {"kind autre", with("kind", "autre"), true},
      {"kind in capitals", with("kind", "Contrat"), false},
      {"kind outside the five", with("kind", "facture"), false},
      {"text type", with("mime", "text/plain"), true},
      {"type with a parameter", with("mime", "text/plain; charset=utf-8"), false},
      {"type as array", with("mime", Json::array({"application/pdf"})), false},
  };
  // Each failing case reports its label.
  for (const auto& c : cases) EXPECT_EQ(Metadata::from(c.object).has_value(), c.accepted) << c.what;
}

TEST(Metadata, NameAndDescriptionTextRules) {
  // The character is 4 bytes in UTF-8 but 2 UTF-16 units, so 118 letters plus it make 120 units
  // and pass, while 119 plus it make 121 and fail.
  const std::string astral = "\xf0\x9f\x93\x84";  // U+1F4C4: two UTF-16 units
  // A name has at most 120 units and is neither empty, "." nor "..". It has no slash or backslash,
  // no leading, trailing or doubled space, and no control or Unicode space character. A
  // description may be empty but is held to 200 units and the same character rules.
  const Case cases[] = {
      {"120 units", with("name", repeat(120, "a")), true},
      {"121 units", with("name", repeat(121, "a")), false},
      {"118 + one astral character", with("name", repeat(118, "a") + astral), true},
      {"119 + one astral character", with("name", repeat(119, "a") + astral), false},
      {"120 accented letters (240 bytes)", with("name", repeat(120, "\xc3\xa9")), true},
      {"single spaces", with("name", "a b c.pdf"), true},
      {"three dots", with("name", "..."), true},
      {"empty", with("name", ""), false},
      {"dot", with("name", "."), false},
      {"dot dot", with("name", ".."), false},
      {"slash", with("name", "a/b.pdf"), false},
      {"backslash", with("name", "a\\b.pdf"), false},
      {"leading space", with("name", " a.pdf"), false},
      {"trailing space", with("name", "a.pdf "), false},
      {"two spaces", with("name", "a  b.pdf"), false},
      {"tab", with("name", "a\tb.pdf"), false},
      {"line feed at the end", with("name", "a.pdf\n"), false},
      {"NUL", with("name", std::string("a\0b", 3)), false},
      {"DEL", with("name", "a\x7f"), false},
      {"no-break space", with("name", "a\xc2\xa0" "b"), false},
      {"next line U+0085", with("name", "a\xc2\x85" "b"), false},
      {"line separator", with("name", "a\xe2\x80\xa8" "b"), false},
      {"ideographic space", with("name", "a\xe3\x80\x80" "b"), false},
      {"narrow no-break space", with("name", "a\xe2\x80\xaf" "b"), false},
      {"empty description", with("description", ""), true},
      {"200-unit description", with("description", repeat(200, "d")), true},
      {"201-unit description", with("description", repeat(201, "d")), false},
      {"description ending in a space", with("description", "note "), false},
      {"description with a line break", with("description", "ligne\nligne"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Metadata::from(c.object).has_value(), c.accepted) << c.what;
}

TEST(Metadata, CreatedAtIsARealInstantInCanonicalForm) {
  struct Instant {
    const char* text;
    bool accepted;
  };
  // Only the form YYYY-MM-DDTHH:MM:SS.mmmZ is accepted, with exactly three fraction digits,
  // upper-case T and Z, and ASCII digits. The date must exist under the Gregorian leap rules, and
  // hour 24 and second 60 are refused.
  const Instant cases[] = {
      {"2024-02-29T23:59:59.000Z", true},   // leap year
      {"2000-02-29T00:00:00.000Z", true},   // divisible by 400
      {"0000-02-29T00:00:00.000Z", true},   // year 0 is a leap year
      {"0000-01-01T00:00:00.000Z", true},
      {"9999-12-31T23:59:59.999Z", true},
      {"2024-04-30T12:00:00.000Z", true},
      {"2023-02-29T12:00:00.000Z", false},  // not a leap year
      {"1900-02-29T12:00:00.000Z", false},  // divisible by 100, not by 400
      {"2024-02-30T12:00:00.000Z", false},  // 30 February
      {"2024-04-31T12:00:00.000Z", false},
      {"2024-13-01T12:00:00.000Z", false},
      {"2024-00-10T12:00:00.000Z", false},
      {"2024-01-00T12:00:00.000Z", false},
      {"2024-01-31T24:00:00.000Z", false},  // hour 24
      {"2024-01-31T23:60:00.000Z", false},
      {"2024-06-30T23:59:60.000Z", false},  // leap second
      {"2024-01-31T12:00:00.000+00:00", false},
      {"2024-01-31T12:00:00Z", false},      // no fraction
      {"2024-01-31T12:00:00.0Z", false},
      {"2024-01-31T12:00:00.0000Z", false},
      {"2024-01-31t12:00:00.000z", false},
      {"2024-01-31 12:00:00.000Z", false},
      {"+2024-01-31T12:00:00.000Z", false},
      {"2024-01-31T12:00:00.000Z\n", false},
      {"２024-01-31T12:00:00.000Z", false},  // a full-width digit
  };
  // canonical_instant and Metadata::from agree on every case.
  for (const auto& c : cases) {
    EXPECT_EQ(canonical_instant(c.text), c.accepted) << c.text;
    EXPECT_EQ(Metadata::from(with("createdAt", c.text)).has_value(), c.accepted) << c.text;
  }
  // A number is refused even if it could be read as a time, so createdAt must be a string.
  EXPECT_FALSE(Metadata::from(with("createdAt", 1709460930123)));
}

// ---- Upload ----

struct Document {
  std::string name;
  std::string mime;
  std::string bytes;
};

// The declared object holds four keys, with size and digest taken from the bytes, so a correct
// declaration matches its base64 exactly.
Json declared(const Document& d) {
  return Json{{"name", d.name}, {"mime", d.mime}, {"sizeBytes", d.bytes.size()}, {"sha256", *sha256_hex(d.bytes)}};
}

TEST(Upload, KeepsTheCheckedDocument) {
  // The .PDF extension is accepted in upper case, and the type and extension need only agree
  // without regard to case.
  const Document pdf{"Rapport.PDF", "application/pdf", "%PDF-1.7\nbody"};
  const auto built = Upload::from(declared(pdf), base64::encode(pdf.bytes));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->name, "Rapport.PDF");
  EXPECT_EQ(built->mime, "application/pdf");
  EXPECT_EQ(built->sha256, *sha256_hex(pdf.bytes));
  // data holds the decoded bytes, not the base64 text.
  EXPECT_EQ(built->data, pdf.bytes);
}

TEST(Upload, RefusesWhatDoesNotMatchItsBytes) {
  const Document text{"notes.txt", "text/plain", "a"};  // one byte: "YQ=="
  const Json one = declared(text);
  Json twelve_point_zero = declared({"n.txt", "text/plain", "hello world!"});
  // A size of 12.0 is still the whole number 12 and matches the 12 bytes.
  twelve_point_zero["sizeBytes"] = 12.0;
  Json size_true = one;
  size_true["sizeBytes"] = true;
  Json size_two = one;
  size_two["sizeBytes"] = 2;
  Json fifth_key = one;
  fifth_key["kind"] = "autre";
  Json other_digest = one;
  other_digest["sha256"] = *sha256_hex("b");
  struct UploadCase {
    const char* what;
    Json object;
    std::string base64;
    bool accepted;
  };
  // Base64 must use the standard alphabet with padding and no line breaks, and must be canonical,
  // so "YR==", which leaves unused bits set, is refused. The type and extension must agree, and a
  // PDF must begin with "%PDF-". Text must be UTF-8 with no NUL and must not begin with "%PDF-",
  // and only text/plain and application/pdf are accepted.
  const UploadCase cases[] = {
      {"one byte, four characters", one, "YQ==", true},
      {"12.0 as the size", twelve_point_zero, base64::encode("hello world!"), true},
      {"padding left out", one, "YQ", false},
      {"unused bits set (not canonical)", one, "YR==", false},
      {"line break", one, "YQ==\n", false},
      {"line break inside", declared({"n.txt", "text/plain", "abcd"}), "YWJj\nZA==", false},
      {"URL-safe alphabet", declared({"n.txt", "text/plain", "\xfb\xff"}), "-_8=", false},
      {"size true", size_true, "YQ==", false},
      {"size larger than the bytes", size_two, "YQ==", false},
      {"fifth key", fifth_key, "YQ==", false},
      {"digest of other bytes", other_digest, "YQ==", false},
      {"PDF named .txt", declared({"rapport.txt", "application/pdf", "%PDF-1.4"}), base64::encode("%PDF-1.4"), false},
      {"PDF without its magic", declared({"rapport.pdf", "application/pdf", "PDF-1.4"}), base64::encode("PDF-1.4"), false},
      {"text named .pdf", declared({"notes.pdf", "text/plain", "bonjour"}), base64::encode("bonjour"), false},
      {"text named .TXT", declared({"NOTES.TXT", "text/plain", "bonjour"}), base64::encode("bonjour"), true},
      {"text that begins with %PDF-", declared({"n.txt", "text/plain", "%PDF-1.4"}), base64::encode("%PDF-1.4"), false},
      {"text with a NUL", declared({"n.txt", "text/plain", std::string("a\0b", 3)}), base64::encode(std::string("a\0b", 3)), false},
      {"text not UTF-8", declared({"n.txt", "text/plain", "caf\xe9"}), base64::encode("caf\xe9"), false},
      {"accented UTF-8 text", declared({"été.txt", "text/plain", "caf\xc3\xa9"}), base64::encode("caf\xc3\xa9"), true},
      {"name with a slash", declared({"a/b.txt", "text/plain", "x"}), base64::encode("x"), false},
      {"other type", declared({"a.md", "text/markdown", "x"}), base64::encode("x"), false},
  };
  // Each failing case reports its label.
  for (const auto& c : cases) EXPECT_EQ(Upload::from(c.object, c.base64).has_value(), c.accepted) << c.what;
}

}  // namespace
}  // namespace zorvik::dossier_files::ZorvikDossierFiles
