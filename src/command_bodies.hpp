/*
 * Declares the command bodies, all with one signature: a Call in and an Outcome out. The
 * definitions live in each feature's source file, such as the sign-in and citation bodies in
 * auth_browser.cpp and citation_browser.cpp.
 */
#pragma once
// The body of each command row; each feature's command layer defines its own.

#include "src/command_table.hpp"

namespace zorvik::commands::bodies {

Outcome open_tessil_app(Call& call);
Outcome open_zorvik_account_deletion(Call& call);
Outcome zorvik_session_clear(Call& call);
Outcome zorvik_session_write(Call& call);
Outcome zorvik_session_read(Call& call);
Outcome zorvik_local_data_key(Call& call);
Outcome close_zorvik_files_session(Call& call);
Outcome cancel_zorvik_files(Call& call);
Outcome request_zorvik_files(Call& call);
Outcome cancel_zorvik_text(Call& call);
Outcome save_zorvik_text(Call& call);
// These bodies read their arguments through call.args and return a refusal unchanged before any
// feature step runs.
Outcome cancel_zorvik_authorization(Call& call);
Outcome wait_zorvik_authorization(Call& call);
Outcome start_zorvik_authorization(Call& call);
Outcome cancel_zorvik_http(Call& call);
Outcome exchange_zorvik_token(Call& call);
Outcome request_zorvik_app(Call& call);
Outcome cancel_zorvik_citation(Call& call);
Outcome open_zorvik_citation(Call& call);

}  // namespace zorvik::commands::bodies
