#pragma once
// The records of the dossier-files feature and the strict builders that make
// them from JSON: the files session, the document record (Metadata) and the
// document to upload (Upload). A builder answers its record or nothing, and
// nothing is the one failure `Failure::unavailable`: no reason, position or
// field name.
//
//   const auto record = ZorvikDossierFiles::Metadata::from(object);   // eight exact keys
//   if (!record) return refuse();
//   const auto upload = ZorvikDossierFiles::Upload::from(object, base64);  // size, digest, type
//
// Pure values and functions; any thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/strict_json.hpp"
#include "dossier_files/files_constants.hpp"

namespace zorvik::dossier_files::ZorvikDossierFiles {

// The one failure of the feature; it carries nothing, so two are always equal.
enum class Failure { unavailable };

// One signed-in files session, as the page names it.
struct Session {
  std::string identity;   // the page's files-session id (lower-case version-4 UUID)
  std::string document;   // the page's files-client id (lower-case version-4 UUID)
  std::string bearer;     // the service access token
  std::uint64_t expires_at = 0;  // wall-clock ms since 1970 when the sign-in session ends
  std::set<std::string> scopes;  // the bridge fills it with exactly {scope}

  friend bool operator==(const Session&, const Session&) = default;
};

// A lower-case version-4 UUID in canonical form.
bool uuid(std::string_view text) noexcept;

// The text rule of names and descriptions: at most `maximum` UTF-16 units of
// well-formed UTF-8, no control character (U+0000-U+001F, U+007F), no white
// space but the plain space, never two spaces in a row, none at either end.
// The empty text passes.
bool normalized(std::string_view text, std::size_t maximum) noexcept;

// A document name: normalized with 120, not empty, not "." or "..", no "/"
// and no backslash.
bool document_name(std::string_view text) noexcept;

// "YYYY-MM-DDTHH:MM:SS.mmmZ" naming an instant that exists (years 0000 to
// 9999 of the proleptic Gregorian calendar, no hour 24, no second 60), so
// the text is the one canonical UTC form of that instant.
bool canonical_instant(std::string_view text) noexcept;

// Exactly 64 characters of 0-9 and a-f.
bool digest(std::string_view text) noexcept;

// The declared size of a document: a JSON number, never a boolean, finite,
// integral (12.0 is 12), 1 to maximumBytes.
std::optional<std::int64_t> document_size(const json::Json& value) noexcept;

// The content rule of each type: a PDF begins with "%PDF-"; a plain text is
// well-formed UTF-8 with no byte 0 and does not begin with "%PDF-". An
// unknown type fails.
bool content_matches_type(std::string_view mime, std::string_view bytes) noexcept;

// The document record, shared with the page.
struct Metadata {
  std::string id;
  std::string name;
  std::string kind;         // "contrat", "courrier", "decision", "preuve", "autre"
  std::string description;  // may be empty
  std::string mime;         // kPdfType or kTextType
  std::int64_t size_bytes = 0;
  std::string sha256;
  std::string created_at;

  // The record from an object with exactly the eight keys, each value by its
  // rule; anything else (a ninth key, a missing one, a wrong type) fails. A
  // repeated key can only be seen while parsing: read objects with
  // json::parse_strict, which refuses one.
  static std::optional<Metadata> from(const json::Json& object);

  // The eight keys, `sizeBytes` as an integer.
  json::Json json() const;

  friend bool operator==(const Metadata&, const Metadata&) = default;
};

// A document to upload: what the page declared, checked against its bytes.
struct Upload {
  std::string name;
  std::string mime;
  std::string sha256;
  std::string data;  // the decoded bytes

  // From the page's `upload` object (exactly name, mime, sizeBytes, sha256)
  // and the document's bytes in canonical padded Base64. The length of the
  // text is checked before anything is decoded.
  static std::optional<Upload> from(const json::Json& object, std::string_view base64);

  friend bool operator==(const Upload&, const Upload&) = default;
};

}  // namespace zorvik::dossier_files::ZorvikDossierFiles
