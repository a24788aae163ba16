/*
 * Keeps HTTP header fields in a vector of name/value pairs, searched in order with names compared
 * by ASCII-only case folding. set and add both keep the name as first written; set replaces the
 * value and add appends to it. get answers a view into the stored value, which holds only until
 * the map next changes.
 */
#include "dossier_files/header_map.hpp"

namespace zorvik::dossier_files {
namespace {

// Only A to Z change; every other byte, including those of multi-byte UTF-8, passes through
// unchanged.
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

HeaderMap::Field* HeaderMap::find(std::string_view name) {
  for (auto& field : fields_) {
    if (equal_ignoring_case(field.first, name)) return &field;
  }
  return nullptr;
}

void HeaderMap::set(std::string_view name, std::string_view value) {
  if (Field* field = find(name)) {
    field->second = value;
  } else {
    fields_.emplace_back(std::string(name), std::string(value));
  }
}

void HeaderMap::add(std::string_view name, std::string_view value) {
  if (Field* field = find(name)) {
    // For example, add("Vary","Accept") then add("vary","Origin") leaves one field named "Vary"
    // holding "Accept, Origin".
    field->second += ", ";
    field->second += value;
  } else {
    fields_.emplace_back(std::string(name), std::string(value));
  }
}

std::optional<std::string_view> HeaderMap::get(std::string_view name) const {
  for (const auto& field : fields_) {
    if (equal_ignoring_case(field.first, name)) return std::string_view(field.second);
  }
  return std::nullopt;
}

}  // namespace zorvik::dossier_files
