#pragma once
// The shell's reading of a command's argument object: keys are read one by
// one, in the command's order; a missing key or a value that does not decode
// refuses the call with the shell's own text, naming the command and the key.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/files_operation.hpp"

namespace zorvik::commands {

template <typename T>
using Decoded = std::expected<T, std::string>;

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  Decoded<std::string> text(std::string_view key) const;
  Decoded<bool> boolean(std::string_view key) const;
  // A JSON integer 0..2^64-1: no fraction, no exponent, no sign, no boolean.
  Decoded<std::uint64_t> unsigned64(std::string_view key) const;
  // "list", "fetch" or "upload": the text, or an object of that one key with null.
  Decoded<FilesOperation> operation(std::string_view key) const;
  // A record argument; its own feature checks its contents.
  Decoded<nlohmann::json> record(std::string_view key) const;
  // Any value, for records whose own decoder reads more than one shape.
  Decoded<nlohmann::json> value(std::string_view key) const;

  std::string missing(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view why) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace zorvik::commands
