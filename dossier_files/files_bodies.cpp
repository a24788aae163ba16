/*
 * Checks the service's list and upload bodies: each is parsed strictly, must hold exactly its
 * expected keys and the current contract version, and passes its records through Metadata::from.
 * Any failed rule refuses the whole body. The list also checks its tier and limits and then drops
 * them.
 */
#include "dossier_files/files_bodies.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "common/strict_json.hpp"
#include "common/utf.hpp"

namespace zorvik::dossier_files::ZorvikDossierFiles {
namespace {

using json::Json;

// A list holding more documents than this is refused as a whole, not cut short.
constexpr std::size_t kMaxListed = 20;

// at() throws on a missing key, so both callers check the exact key set before calling this; a
// version that is not a string fails as_text and is refused.
bool contract(const Json& object) {
  const auto version = json::as_text(object.at("contractVersion"));
  return version && *version == contractVersion;
}

// A service limit: a number, never a boolean, whose value as a signed 64-bit
// integer (a fraction cut off) is above 0. A value beyond that integer range
// has no such reading and is refused.
bool positive_limit(const Json& value) noexcept {
  // A value such as 2^63 parses as unsigned but has no signed 64-bit reading, so it is refused.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    return v > 0 && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  if (value.is_number_integer()) return value.get<std::int64_t>() > 0;
  // A fraction counts by its cut-off integer: 0.5 reads as 0 and is refused, 1.9 reads as 1 and
  // passes; 2^63 itself is out of range, hence the strict upper bound.
  if (value.is_number_float()) {
    const double v = value.get<double>();
    return std::isfinite(v) && v >= 1.0 && v < 9223372036854775808.0;
  }
  return false;
}

}  // namespace

std::optional<std::vector<Metadata>> parseList(std::string_view body) {
  // The size limit is tested first, so an oversized body is refused before it is scanned or
  // parsed.
  if (body.size() > maximumListBytes || !utf::valid_utf8(body)) return std::nullopt;
  const auto value = json::parse_strict(body);
  if (!value || !value->is_object()) return std::nullopt;
  if (!json::has_exact_keys(*value, {"contractVersion", "documents", "tier", "limits"})) return std::nullopt;
  if (!contract(*value)) return std::nullopt;
  const auto tier = json::as_text(value->at("tier"));
  if (!tier || (*tier != "free" && *tier != "paid")) return std::nullopt;
  const Json& limits = value->at("limits");
  if (!json::has_exact_keys(limits, {"perDossier", "perOwner", "maxBytes", "totalBytes"})) return std::nullopt;
  for (const auto& [key, limit] : limits.items()) {
    if (!positive_limit(limit)) return std::nullopt;
  }
  const Json& documents = value->at("documents");
  if (!documents.is_array() || documents.size() > kMaxListed) return std::nullopt;
  std::vector<Metadata> records;
  records.reserve(documents.size());
  std::set<std::string_view> ids;
  for (const Json& element : documents) {
    auto record = Metadata::from(element);
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  // The ids are views into the records' strings, taken only after the vector is complete so that
  // no later growth can move those strings; one repeated id refuses the list.
  for (const Metadata& record : records) {
    if (!ids.insert(record.id).second) return std::nullopt;
  }
  return records;
}

std::optional<UploadReply> parse_upload_reply(std::string_view body) {
  const auto value = json::parse_strict(body);
  if (!value || !value->is_object()) return std::nullopt;
  if (!json::has_exact_keys(*value, {"contractVersion", "document", "duplicate"})) return std::nullopt;
  if (!contract(*value)) return std::nullopt;
  const Json& duplicate = value->at("duplicate");
  if (!duplicate.is_boolean()) return std::nullopt;
  auto document = Metadata::from(value->at("document"));
  if (!document) return std::nullopt;
  return UploadReply{std::move(*document), duplicate.get<bool>()};
}

}  // namespace zorvik::dossier_files::ZorvikDossierFiles
