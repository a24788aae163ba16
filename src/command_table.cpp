#include "src/command_table.hpp"

#include <memory>

#include "platform/worker_pool.hpp"
#include "src/command_bodies.hpp"

namespace zorvik::commands {
namespace {

// In the order the program declares them.
constexpr Row kRows[] = {
    {"open_tessil_app", Kind::Task, bodies::open_tessil_app},
    {"open_zorvik_account_deletion", Kind::Task, bodies::open_zorvik_account_deletion},
    {"zorvik_session_clear", Kind::Task, bodies::zorvik_session_clear},
    {"zorvik_session_write", Kind::Task, bodies::zorvik_session_write},
    {"zorvik_session_read", Kind::Task, bodies::zorvik_session_read},
    {"zorvik_local_data_key", Kind::Task, bodies::zorvik_local_data_key},
    {"close_zorvik_files_session", Kind::Immediate, bodies::close_zorvik_files_session},
    {"cancel_zorvik_files", Kind::Immediate, bodies::cancel_zorvik_files},
    {"request_zorvik_files", Kind::Task, bodies::request_zorvik_files},
    {"cancel_zorvik_text", Kind::Immediate, bodies::cancel_zorvik_text},
    {"save_zorvik_text", Kind::Task, bodies::save_zorvik_text},
    {"cancel_zorvik_authorization", Kind::Immediate, bodies::cancel_zorvik_authorization},
    {"wait_zorvik_authorization", Kind::Task, bodies::wait_zorvik_authorization},
    {"start_zorvik_authorization", Kind::Task, bodies::start_zorvik_authorization},
    {"cancel_zorvik_http", Kind::Immediate, bodies::cancel_zorvik_http},
    {"exchange_zorvik_token", Kind::Task, bodies::exchange_zorvik_token},
    {"request_zorvik_app", Kind::Task, bodies::request_zorvik_app},
    {"cancel_zorvik_citation", Kind::Immediate, bodies::cancel_zorvik_citation},
    {"open_zorvik_citation", Kind::Task, bodies::open_zorvik_citation},
};

void run_row(const Row& row, shell::App& app, const shell::WindowRef& window, const nlohmann::json& args,
             shell::Reply& reply) {
  const CommandArgs reader(row.name, args);
  Call call{app, window, reader};
  Outcome outcome = row.body(call);
  if (outcome && outcome->text()) {
    reply.resolve_text(std::move(*outcome->text()));
  } else if (outcome) {
    reply.resolve(std::move(outcome->json()));
  } else {
    reply.reject(std::move(outcome.error()));
  }
}

}  // namespace

std::span<const Row> rows() { return kRows; }

bool handle(shell::App& app, shell::Invocation& invocation) {
  const Row* row = nullptr;
  for (const auto& r : kRows) {
    if (r.name == invocation.command) {
      row = &r;
      break;
    }
  }
  if (row == nullptr) return false;
  if (row->kind == Kind::Immediate) {
    run_row(*row, app, invocation.window, invocation.args, invocation.reply);
    return true;
  }
  // A task owns everything it needs but the App, which outlives it: the
  // program ends by closing the bridges and then letting every task finish
  // before the App goes (or ends the process without destroying it).
  auto job = std::make_shared<shell::Invocation>(std::move(invocation));
  platform::async_workers().post([row, &app, job] {
    try {
      run_row(*row, app, job->window, job->args, job->reply);
    } catch (...) {
      // An unanswered reply rejects the call when the job is dropped.
    }
  });
  return true;
}

}  // namespace zorvik::commands
