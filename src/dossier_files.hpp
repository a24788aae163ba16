#pragma once
// The dossier-files commands: request_zorvik_files, cancel_zorvik_files and
// close_zorvik_files_session. Each applies the page-context gate, its own
// rules and the bridge's entry points; every failure is
// "DOSSIER_FILES_UNCONFIRMED".

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell/window_ref.hpp"
#include "src/dossier_files_request.hpp"

namespace zorvik::files_commands {

// The body of request_zorvik_files once its arguments are decoded: gate,
// rules, the bridge on the blocking pool, the result's shape, gate again,
// release. The result object as the bridge wrote it.
std::expected<nlohmann::json, std::string> request(const shell::WindowRef& window, FilesOperation operation,
                                                   const FilesRequest& input);

std::expected<void, std::string> cancel(const shell::WindowRef& window, const std::string& request_id);

std::expected<void, std::string> close_session(const shell::WindowRef& window, const std::string& session_id);

}  // namespace zorvik::files_commands
