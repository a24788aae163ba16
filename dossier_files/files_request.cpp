/*
 * Turns a bridge call's JSON object into a FilesBridgeRequest, and an operation's Output back into
 * result text. from first requires the exact key set of the call code. It then checks the shared
 * fields and, for a fetch or upload, builds the Metadata or Upload. files_result_text writes an
 * Output only when its alternative matches the code, and refuses text over result_limit.
 */
#include "dossier_files/files_request.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <variant>

#include "common/base64.hpp"
#include "transport/zh_rules.hpp"

namespace zorvik::dossier_files {
namespace {

using json::Json;
using namespace ZorvikDossierFiles;

const Json* member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> uuid_member(const Json& object, std::string_view key) {
  // Callers reach this only after keys_are has passed, so member finds the key and the dereference
  // has a value.
  const auto text = json::as_text(*member(object, key));
  if (!text || !uuid(*text)) return std::nullopt;
  return std::string(*text);
}

// A JSON number, never a boolean, finite, integral, 1 to `maximum`.
std::optional<std::uint64_t> number_member(const Json& object, std::string_view key, std::uint64_t maximum) {
  const auto value = transport::ZHNumberValue(*member(object, key));
  if (!value || *value > maximum) return std::nullopt;
  return value;
}

bool keys_are(const Json& object, std::initializer_list<std::string_view> keys) {
  return json::has_exact_keys(object, keys);
}

// ASCII only: every other byte, UTF-8 continuation bytes included, is left unchanged.
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t result_limit(std::int32_t code) noexcept {
  // A fetch result carries a whole document in Base64, so it is held to its own cap.
  return code == kFilesFetch ? kMaxFetchResultBytes : kMaxResultBytes;
}

std::optional<FilesBridgeRequest> FilesBridgeRequest::from(const Json& object, std::int32_t code) {
  // Each code has one exact key set, so a fetch object with "upload" fails, as does any unknown
  // code.
  switch (code) {
    case kFilesList:
      if (!keys_are(object, {"requestId", "sessionId", "documentId", "bearer", "expiresAt", "timeoutMs",
                             "dossierId"})) {
        return std::nullopt;
      }
      break;
    case kFilesFetch:
      if (!keys_are(object, {"requestId", "sessionId", "documentId", "bearer", "expiresAt", "timeoutMs",
                             "dossierId", "metadata"})) {
        return std::nullopt;
      }
      break;
    case kFilesUpload:
      if (!keys_are(object, {"requestId", "sessionId", "documentId", "bearer", "expiresAt", "timeoutMs",
                             "dossierId", "upload", "bytes"})) {
        return std::nullopt;
      }
      break;
    default:
      return std::nullopt;
  }
  FilesBridgeRequest request;
  auto id = uuid_member(object, "requestId");
  auto identity = uuid_member(object, "sessionId");
  auto document = uuid_member(object, "documentId");
  if (!id || !identity || !document) return std::nullopt;
  const auto bearer = json::as_text(*member(object, "bearer"));
  if (!bearer || !transport::ZHAccessToken(*bearer)) return std::nullopt;
  const auto expires_at = number_member(object, "expiresAt", kMaxRequestExpiresAt);
  const auto timeout = number_member(object, "timeoutMs", kMaxRequestTimeoutMs);
  if (!expires_at || !timeout) return std::nullopt;
  auto dossier = uuid_member(object, "dossierId");
  if (!dossier) return std::nullopt;
  if (code == kFilesFetch) {
    // A value that is not an object fails as an empty object would.
    request.metadata = Metadata::from(*member(object, "metadata"));
    if (!request.metadata) return std::nullopt;
  } else if (code == kFilesUpload) {
    const Json& declared = *member(object, "upload");
    const auto bytes = json::as_text(*member(object, "bytes"));
    // A non-object upload becomes an empty object, which fails the key check. A non-text bytes
    // becomes "", which fails the length test, because any size of at least 1 needs 4 or more
    // characters.
    request.upload = Upload::from(declared.is_object() ? declared : Json::object(), bytes.value_or(""));
    if (!request.upload) return std::nullopt;
  }
  request.id = std::move(*id);
  request.session = Session{std::move(*identity), std::move(*document), std::string(*bearer), *expires_at,
                            {std::string(scope)}};
  request.dossier = std::move(*dossier);
  request.timeout = *timeout;
  return request;
}

std::optional<std::string> files_result_text(Output output, std::int32_t code) {
  std::string text;
  try {
    // Each alternative is written only for its own code. A mismatch, such as a MemoryOutput for a
    // list call, answers nothing.
    if (auto* memory = std::get_if<MemoryOutput>(&output); memory && code == kFilesFetch) {
      // Base64 needs no escaping and the one key is already in order, so the
      // text is written directly: a 10 MiB document is encoded once, in place.
      constexpr std::string_view kOpen = "{\"bytes\":\"";
      constexpr std::string_view kClose = "\"}";
      // Base64 of n bytes takes (n + 2) / 3 * 4 characters, so 10 bytes reserve 10 + 16 + 2 = 28.
      text.reserve(kOpen.size() + (memory->bytes.size() + 2) / 3 * 4 + kClose.size());
      text += kOpen;
      base64::encode_into(text, memory->bytes);
      memory->bytes = std::string();  // the document is not kept twice
      text += kClose;
    } else if (auto* list = std::get_if<ListOutput>(&output); list && code == kFilesList) {
      Json attachments = Json::array();
      for (const auto& record : list->records) attachments.push_back(record.json());
      // Object keys are kept sorted, and "/" is never escaped.
      text = Json{{"attachments", std::move(attachments)}}.dump();
    } else if (auto* uploaded = std::get_if<UploadedOutput>(&output); uploaded && code == kFilesUpload) {
      text = Json{{"document", uploaded->document.json()}, {"duplicate", uploaded->duplicate}}.dump();
    } else {
      return std::nullopt;
    }
  } catch (...) {
    return std::nullopt;  // a text that is not UTF-8 cannot be written
  }
  // The size is checked after writing, so an oversized result is built in full and then dropped.
  if (text.size() > result_limit(code)) return std::nullopt;
  return text;
}

bool contains_ignoring_case(std::string_view text, std::string_view needle) {
  // Hash and equality must agree, so both lower the byte first: "PDF" and "pdf" hash alike and
  // compare equal.
  const std::boyer_moore_horspool_searcher searcher(
      needle.begin(), needle.end(), [](char c) { return std::hash<char>{}(lower(c)); },
      [](char a, char b) { return lower(a) == lower(b); });
  return std::search(text.begin(), text.end(), searcher) != text.end();
}

}  // namespace zorvik::dossier_files
