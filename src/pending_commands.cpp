// Commands whose feature is not built yet. Each still reads its keys exactly
// as its row says (so the shell's refusals are already the final ones), then
// answers its feature's error text.

#include "src/command_bodies.hpp"
#include "src/feature_errors.hpp"

// Reads one key; a refusal ends the body there, so keys are read strictly in
// order and a later key is not looked at once one fails.
#define ZORVIK_READ(expr)                               \
  if (auto decoded = (expr); !decoded) {                \
    return std::unexpected(std::move(decoded.error())); \
  }

namespace zorvik::commands::bodies {
namespace {

Outcome unavailable(std::string_view error_text) { return std::unexpected(std::string(error_text)); }

}  // namespace

Outcome close_zorvik_files_session(Call& call) {
  ZORVIK_READ(call.args.text("sessionId"));
  return unavailable(errors::kDossierFiles);
}
Outcome cancel_zorvik_files(Call& call) {
  ZORVIK_READ(call.args.text("requestId"));
  return unavailable(errors::kDossierFiles);
}
Outcome request_zorvik_files(Call& call) {
  ZORVIK_READ(call.args.operation("operation"));
  ZORVIK_READ(call.args.record("input"));
  return unavailable(errors::kDossierFiles);
}

#undef ZORVIK_READ

}  // namespace zorvik::commands::bodies
