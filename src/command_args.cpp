/*
 * Implements each CommandArgs reader the same way: find looks the key up, a missing key gets the
 * missing text, a value of the wrong shape gets the invalid text, and otherwise the decoded value
 * is returned. Both texts name the command and the key, and invalid adds the reason.
 */
#include "src/command_args.hpp"

#include "common/strict_json.hpp"

namespace zorvik::commands {

// An argument value that is not an object makes every key read as missing, never as mistyped. The
// pointer points into args_, so it is only valid while that referenced JSON lives.
const nlohmann::json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string CommandArgs::missing(std::string_view key) const {
  return "command " + std::string(command_) + " missing required key " + std::string(key);
}

std::string CommandArgs::invalid(std::string_view key, std::string_view why) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + std::string(why);
}

Decoded<std::string> CommandArgs::text(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_string()) return std::unexpected(invalid(key, "expected a string"));
  return value->get<std::string>();
}

Decoded<bool> CommandArgs::boolean(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_boolean()) return std::unexpected(invalid(key, "expected a boolean"));
  return value->get<bool>();
}

Decoded<std::uint64_t> CommandArgs::unsigned64(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  const auto number = json::as_unsigned(*value);
  // The message spells out 2^64 - 1 in decimal.
  if (!number) return std::unexpected(invalid(key, "expected an integer from 0 to 18446744073709551615"));
  return *number;
}

Decoded<FilesOperation> CommandArgs::operation(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  // The name as a text, or as an object holding only the name, with null.
  std::string_view name;
  // Any other shape leaves name empty and falls through to the refusal below.
  if (value->is_string()) {
    name = value->get_ref<const std::string&>();
  } else if (value->is_object() && value->size() == 1 && value->begin().value().is_null()) {
    name = value->begin().key();
  }
  // The match is exact and case-sensitive, so "List" is refused.
  if (name == "list") return FilesOperation::List;
  if (name == "fetch") return FilesOperation::Fetch;
  if (name == "upload") return FilesOperation::Upload;
  return std::unexpected(invalid(key, "expected one of \"list\", \"fetch\", \"upload\""));
}

// Only the object type is checked here, and a copy is returned.
Decoded<nlohmann::json> CommandArgs::record(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_object()) return std::unexpected(invalid(key, "expected an object"));
  return *value;
}

// Any JSON value passes, null included, so the caller's decoder must refuse the shapes it does not
// read.
Decoded<nlohmann::json> CommandArgs::value(std::string_view key) const {
  const auto* found = find(key);
  if (found == nullptr) return std::unexpected(missing(key));
  return *found;
}

}  // namespace zorvik::commands
