// The dossier-files builders and the service's bodies: any bytes must be
// refused or accepted without a crash, and what is accepted must hold what
// the rules promise. The first byte picks the reader:
//   0 a list body, 1 a document record, 2 an upload (its object, a NUL, its
//   Base64 text), 3 an upload reply.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "common/base64.hpp"
#include "common/sha256.hpp"
#include "common/strict_json.hpp"
#include "dossier_files/files_bodies.hpp"
#include "dossier_files/files_model.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace zorvik;
using namespace zorvik::dossier_files::ZorvikDossierFiles;

namespace {

// An accepted record keeps to its rules and reads back the same from its JSON.
void check_record(const Metadata& record) {
  ZORVIK_FUZZ_CHECK(uuid(record.id));
  ZORVIK_FUZZ_CHECK(document_name(record.name));
  ZORVIK_FUZZ_CHECK(normalized(record.description, 200));
  ZORVIK_FUZZ_CHECK(record.size_bytes >= 1 && record.size_bytes <= maximumBytes);
  ZORVIK_FUZZ_CHECK(digest(record.sha256));
  ZORVIK_FUZZ_CHECK(canonical_instant(record.created_at));
  const auto again = json::parse_strict(record.json().dump());
  ZORVIK_FUZZ_CHECK(again.has_value());
  const auto rebuilt = Metadata::from(*again);
  ZORVIK_FUZZ_CHECK(rebuilt.has_value() && *rebuilt == record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 1100000) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      const auto records = parseList(text);
      if (!records) return 0;
      ZORVIK_FUZZ_CHECK(text.size() <= maximumListBytes && records->size() <= 20);
      std::set<std::string> ids;
      for (const auto& record : *records) {
        check_record(record);
        ZORVIK_FUZZ_CHECK(ids.insert(record.id).second);
      }
      return 0;
    }
    case 1: {
      const auto value = json::parse_strict(text);
      if (!value) return 0;
      const auto record = Metadata::from(*value);
      if (record) check_record(*record);
      return 0;
    }
    case 2: {
      const std::size_t split = text.find('\0');
      if (split == std::string_view::npos) return 0;
      const auto value = json::parse_strict(text.substr(0, split));
      if (!value) return 0;
      const std::string_view encoded = text.substr(split + 1);
      const auto upload = Upload::from(*value, encoded);
      if (!upload) return 0;
      ZORVIK_FUZZ_CHECK(base64::encode(upload->data) == encoded);
      ZORVIK_FUZZ_CHECK(sha256_hex(upload->data) == upload->sha256);
      ZORVIK_FUZZ_CHECK(!upload->data.empty() && upload->data.size() <= static_cast<std::size_t>(maximumBytes));
      ZORVIK_FUZZ_CHECK(document_name(upload->name) && content_matches_type(upload->mime, upload->data));
      return 0;
    }
    default: {
      const auto reply = parse_upload_reply(text);
      if (reply) check_record(reply->document);
      return 0;
    }
  }
}
