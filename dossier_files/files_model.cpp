/*
 * Checks the feature's JSON records field by field and builds Metadata or Upload only when every
 * field passes. Small text predicates and document_size serve both builders, and
 * content_matches_type ties a declared type to actual bytes. Upload::from also checks the Base64
 * length, then the decoded size and the SHA-256, before it checks the name's suffix and the
 * content. Fields are assigned only after every check, so a builder answers a complete record or
 * nothing.
 */
#include "dossier_files/files_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/base64.hpp"
#include "common/request_id.hpp"
#include "common/sha256.hpp"
#include "common/utf.hpp"

namespace zorvik::dossier_files::ZorvikDossierFiles {
namespace {

using json::Json;

// Both limits are in UTF-16 units, as normalized counts them.
constexpr std::size_t kNameMaxUnits = 120;
constexpr std::size_t kDescriptionMaxUnits = 200;
// A kind must equal one of these byte for byte, so "Contrat" fails.
constexpr std::array<std::string_view, 5> kKinds = {"contrat", "courrier", "decision", "preuve", "autre"};

// The Unicode White_Space property. Every space separator, the line and
// paragraph separators and U+0009-U+000D and U+0085 are in it, so refusing
// all of it but U+0020 also refuses any such character at either end.
bool white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool one_of_types(std::string_view mime) noexcept { return mime == kPdfType || mime == kTextType; }

// The name, lower-cased, ends with `suffix` (ASCII). No other character
// lower-cases to one of the ASCII letters of ".pdf" or ".txt", so comparing
// the last bytes ignoring ASCII case is the whole test.
bool ends_with_lowered(std::string_view name, std::string_view suffix) noexcept {
  // "Report.PDF" ends with ".pdf" here. A name shorter than the suffix never does.
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Year 100 is divisible by 4 and by 100 but not by 400, so it is not a leap year and its February
// has 28 days.
bool leap_year(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int year, int month) noexcept {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12. canonical_instant tests that before it calls, so kDays is only indexed
  // with 0 to 11.
  return month == 2 && leap_year(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

const Json* member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string_view> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? json::as_text(*value) : std::nullopt;
}

}  // namespace

bool uuid(std::string_view text) noexcept { return is_request_id(text); }

bool normalized(std::string_view text, std::size_t maximum) noexcept {
  // Ill-formed UTF-8 fails here, before anything is counted.
  const auto chars = utf::scalars(text);
  if (!chars) return false;
  std::size_t units = 0;
  // A character above U+FFFF takes a surrogate pair, so one emoji uses 2 of the maximum while "é"
  // uses 1.
  for (char32_t c : *chars) units += c > 0xFFFF ? 2 : 1;
  if (units > maximum) return false;
  for (std::size_t i = 0; i < chars->size(); ++i) {
    const char32_t c = (*chars)[i];
    if (c <= 0x1F || c == 0x7F) return false;
    if (white_space(c) && c != 0x20) return false;
    // A space fails at the start, at the end, or when the next character is also a space. "a b"
    // passes, while " a", "a " and "a  b" fail.
    if (c == 0x20 && (i == 0 || i + 1 == chars->size() || (*chars)[i + 1] == 0x20)) return false;
  }
  return true;
}

bool document_name(std::string_view text) noexcept {
  // normalized lets the empty text through, so it is refused here. The two separator tests keep
  // any path separator of either kind out of a name.
  return normalized(text, kNameMaxUnits) && !text.empty() && text != "." && text != ".." &&
         text.find('/') == std::string_view::npos && text.find('\\') == std::string_view::npos;
}

bool canonical_instant(std::string_view text) noexcept {
  // "YYYY-MM-DDTHH:MM:SS.mmmZ": 24 characters, digits everywhere but here.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = text[i];
    // Each 'd' position must be a digit and every other position its exact character, so "T", the
    // separators and the final "Z" are fixed.
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  auto number = [&](std::size_t at, std::size_t width) {
    int v = 0;
    // The shape check has made every read position a digit, so v stays within 0 to 9999.
    for (std::size_t i = 0; i < width; ++i) v = v * 10 + (text[at + i] - '0');
    return v;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  // Fixed widths and "Z" leave one way to write each instant; what remains is
  // whether the instant exists.
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month) && hour <= 23 &&
         minute <= 59 && second <= 59;
}

bool digest(std::string_view text) noexcept {
  // Upper-case hex fails, so a digest has a single accepted spelling.
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<std::int64_t> document_size(const Json& value) noexcept {
  // nlohmann keeps booleans apart from numbers, so is_number() never sees one.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    // Zero and anything above maximumBytes fail. Within that range, the cast to int64 keeps the
    // value.
    if (v >= 1 && v <= static_cast<std::uint64_t>(maximumBytes)) return static_cast<std::int64_t>(v);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 1 && v <= maximumBytes) return v;
    return std::nullopt;
  }
  if (value.is_number_float()) {
    // Range before conversion: a double beyond the integer range has no value.
    const double v = value.get<double>();
    // 12.0 passes as 12, 12.5 fails the trunc test, and the infinities and NaN fail isfinite.
    if (!std::isfinite(v) || std::trunc(v) != v) return std::nullopt;
    if (!(v >= 1.0) || !(v <= static_cast<double>(maximumBytes))) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  return std::nullopt;
}

bool content_matches_type(std::string_view mime, std::string_view bytes) noexcept {
  constexpr std::string_view kPdfMagic = "%PDF-";
  if (mime == kPdfType) return bytes.starts_with(kPdfMagic);
  if (mime == kTextType) {
    // Plain text may not start with the PDF signature, so no content passes as both types.
    return utf::valid_utf8(bytes) && bytes.find('\0') == std::string_view::npos && !bytes.starts_with(kPdfMagic);
  }
  return false;
}

std::optional<Metadata> Metadata::from(const Json& object) {
  // After the exact key check, every member lookup below finds its key, so the sizeBytes
  // dereference reads a present value.
  if (!json::has_exact_keys(object, {"id", "name", "kind", "description", "mime", "sizeBytes", "sha256", "createdAt"})) {
    return std::nullopt;
  }
  Metadata record;
  const auto id = text_member(object, "id");
  if (!id || !uuid(*id)) return std::nullopt;
  const auto name = text_member(object, "name");
  if (!name || !document_name(*name)) return std::nullopt;
  const auto kind = text_member(object, "kind");
  if (!kind || std::find(kKinds.begin(), kKinds.end(), *kind) == kKinds.end()) return std::nullopt;
  const auto description = text_member(object, "description");
  if (!description || !normalized(*description, kDescriptionMaxUnits)) return std::nullopt;
  const auto mime = text_member(object, "mime");
  if (!mime || !one_of_types(*mime)) return std::nullopt;
  const auto size = document_size(*member(object, "sizeBytes"));
  if (!size) return std::nullopt;
  const auto sha = text_member(object, "sha256");
  if (!sha || !digest(*sha)) return std::nullopt;
  const auto created = text_member(object, "createdAt");
  if (!created || !canonical_instant(*created)) return std::nullopt;
  // Assignment waits until every field has passed, so a failing object never yields a partly
  // filled record.
  record.id = *id;
  record.name = *name;
  record.kind = *kind;
  record.description = *description;
  record.mime = *mime;
  record.size_bytes = *size;
  record.sha256 = *sha;
  record.created_at = *created;
  return record;
}

json::Json Metadata::json() const {
  // sizeBytes is written from the int64 field as a JSON integer, never as a float.
  return Json{{"id", id},           {"name", name},           {"kind", kind},
              {"description", description}, {"mime", mime}, {"sizeBytes", size_bytes},
              {"sha256", sha256},   {"createdAt", created_at}};
}

std::optional<Upload> Upload::from(const Json& object, std::string_view base64) {
  if (!json::has_exact_keys(object, {"name", "mime", "sizeBytes", "sha256"})) return std::nullopt;
  const auto name = text_member(object, "name");
  if (!name || !document_name(*name)) return std::nullopt;
  const auto mime = text_member(object, "mime");
  if (!mime || !one_of_types(*mime)) return std::nullopt;
  const auto sha = text_member(object, "sha256");
  if (!sha || !digest(*sha)) return std::nullopt;
  const auto size = document_size(*member(object, "sizeBytes"));
  if (!size) return std::nullopt;
  // Padded Base64 of exactly `size` bytes; cheap, so it runs before decoding.
  const auto expected_length = 4 * ((static_cast<std::uint64_t>(*size) + 2) / 3);
  if (base64.size() != expected_length) return std::nullopt;
  auto data = base64::decode_canonical(base64);
  if (!data || data->size() != static_cast<std::uint64_t>(*size)) return std::nullopt;
  const auto actual = sha256_hex(*data);
  // The decoded bytes must hash to the declared digest before any type check runs.
  if (!actual || *actual != *sha) return std::nullopt;
  // The suffix must agree with the declared type, so a PDF named "x.txt" fails.
  const std::string_view suffix = *mime == kPdfType ? ".pdf" : ".txt";
  if (!ends_with_lowered(*name, suffix) || !content_matches_type(*mime, *data)) return std::nullopt;
  return Upload{std::string(*name), std::string(*mime), std::string(*sha), std::move(*data)};
}

}  // namespace zorvik::dossier_files::ZorvikDossierFiles
