#pragma once
// The 19 commands the page may call: each row's name, whether it is answered
// at once on the main thread or run as a task on the async workers, and its
// body. A body reads its own keys (in the row's order, through CommandArgs)
// and answers a value or a text: the shell's refusal or its feature's error.

#include <expected>
#include <optional>
#include <type_traits>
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

// What a body answers on success: a JSON value, or JSON text that the body
// has checked whole (json::is_strict), which reaches the page as it is. A
// service answer of megabytes is then neither parsed nor written out again
// on its way.
class Value {
 public:
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Value> && std::is_constructible_v<nlohmann::json, T &&>)
  Value(T&& value) : json_(std::forward<T>(value)) {}  // NOLINT: implicit, as a JSON value would be
  static Value checked_text(std::string text) {
    Value value(nullptr);
    value.text_ = std::move(text);
    return value;
  }

  // The text when the value was given as checked text.
  const std::optional<std::string>& text() const noexcept { return text_; }
  // The value (when it was not given as text).
  const nlohmann::json& json() const noexcept { return json_; }
  std::optional<std::string>& text() noexcept { return text_; }
  nlohmann::json& json() noexcept { return json_; }

 private:
  nlohmann::json json_;
  std::optional<std::string> text_;
};

using Outcome = std::expected<Value, std::string>;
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
