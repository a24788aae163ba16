#pragma once
// HTTP header fields by name, the name's letter case ignored, as a URL
// request and an HTTP response keep them: one value per name, the name kept
// as first written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::dossier_files {

// True when `a` and `b` are equal ignoring ASCII letter case.
bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept;

// `text` with ASCII letters lower-cased.
std::string lowered(std::string_view text);

class HeaderMap {
 public:
  using Field = std::pair<std::string, std::string>;

  // Sets the value of `name`, replacing any earlier one.
  void set(std::string_view name, std::string_view value);
  // Adds a value; a name given twice holds both, joined by ", ", as a
  // repeated response field is read.
  void add(std::string_view name, std::string_view value);

  std::optional<std::string_view> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }
  std::size_t size() const noexcept { return fields_.size(); }
  const std::vector<Field>& fields() const noexcept { return fields_; }

 private:
  Field* find(std::string_view name);
  std::vector<Field> fields_;
};

}  // namespace zorvik::dossier_files
