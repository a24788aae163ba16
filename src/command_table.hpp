#pragma once
// The 19 commands the page may call: each row's name, whether it is answered
// at once on the main thread or run as a task on the async workers, and its
// body. A body reads its own keys (in the row's order, through CommandArgs)
// and answers a value or a text: the shell's refusal or its feature's error.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell/shell.hpp"
#include "src/command_args.hpp"

namespace zorvik::commands {

enum class Kind { Immediate, Task };

struct Call {
  shell::App& app;
  const shell::WindowRef& window;
  const CommandArgs& args;
};

using Outcome = std::expected<nlohmann::json, std::string>;
using Body = Outcome (*)(Call&);

struct Row {
  std::string_view name;
  Kind kind;
  Body body;
};

std::span<const Row> rows();

// The shell's command handler: false for a name outside the table.
bool handle(shell::App& app, shell::Invocation& invocation);

}  // namespace zorvik::commands
