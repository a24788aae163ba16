// A files request from both sides: any bytes read as the command's `input`
// (decoded, checked, written for the bridge) and as the bridge's own request
// object for each operation code, and as a result text the command reads
// back. What the command accepts and writes reads back unchanged; what the
// bridge accepts keeps every rule; the command's reading of a result is the
// strict reader's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/strict_json.hpp"
#include "dossier_files/files_request.hpp"
#include "src/dossier_files_request.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "transport/zh_rules.hpp"

using namespace zorvik;
using files_commands::FilesOperation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (const auto operation : {FilesOperation::List, FilesOperation::Fetch, FilesOperation::Upload}) {
    const auto read = files_commands::parse_result(text, operation);
    const auto strict = json::parse_strict(text);
    ZORVIK_FUZZ_CHECK(read.has_value() == strict.has_value());
    if (read) ZORVIK_FUZZ_CHECK(*read == *strict);
  }

  const auto value = json::parse_strict(text);
  if (!value) return 0;

  // The bridge's builder.
  for (const std::int32_t code : {0, 1, 3, 4}) {
    const auto request = dossier_files::FilesBridgeRequest::from(*value, code);
    if (!request) continue;
    ZORVIK_FUZZ_CHECK(code == 0 || code == 3 || code == 4);
    ZORVIK_FUZZ_CHECK(dossier_files::ZorvikDossierFiles::uuid(request->id) &&
                      dossier_files::ZorvikDossierFiles::uuid(request->dossier) &&
                      dossier_files::ZorvikDossierFiles::uuid(request->session.identity) &&
                      dossier_files::ZorvikDossierFiles::uuid(request->session.document));
    ZORVIK_FUZZ_CHECK(transport::ZHAccessToken(request->session.bearer));
    ZORVIK_FUZZ_CHECK(request->timeout >= 1 && request->timeout <= 30000);
    ZORVIK_FUZZ_CHECK(request->session.expires_at >= 1 && request->session.expires_at <= 9007199254740991ULL);
    ZORVIK_FUZZ_CHECK(request->metadata.has_value() == (code == 3) && request->upload.has_value() == (code == 4));
  }

  // The command's road.
  std::string error;
  const auto request = files_commands::decode_files_request(*value, error);
  if (!request) {
    ZORVIK_FUZZ_CHECK(!error.empty());
    return 0;
  }
  for (const auto operation : {FilesOperation::List, FilesOperation::Fetch, FilesOperation::Upload}) {
    if (!files_commands::bounded(*request, operation)) continue;
    const auto written = files_commands::encode_files_request(*request, operation);
    if (!written) continue;  // a text that is not UTF-8, or over the limit
    ZORVIK_FUZZ_CHECK(written->size() <= files_commands::request_text_limit(operation));
    const auto parsed = json::parse_strict(*written);
    ZORVIK_FUZZ_CHECK(parsed.has_value());
    const auto again = files_commands::decode_files_request(*parsed, error);
    ZORVIK_FUZZ_CHECK(again && *again == *request);
  }
  return 0;
}
