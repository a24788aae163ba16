#pragma once
// The two JSON bodies the service answers the files requests with: a
// dossier's document list and the reply to an upload. Only what passes every
// rule is used; nothing of a refused body reaches the page.
//
//   const auto records = ZorvikDossierFiles::parseList(body);  // in the service's order
//   const auto reply = ZorvikDossierFiles::parse_upload_reply(body);
//
// Pure functions; any thread (the engine runs them on its io queue).

#include <optional>
#include <string_view>
#include <vector>

#include "dossier_files/files_model.hpp"

namespace zorvik::dossier_files::ZorvikDossierFiles {

// The list body: at most maximumListBytes of UTF-8, one JSON object (no key
// repeated anywhere) with exactly contractVersion, documents, tier and
// limits; at most 20 valid records with distinct ids; `tier` and `limits`
// are checked and dropped. Nothing is the failure `unavailable`.
std::optional<std::vector<Metadata>> parseList(std::string_view body);

// The upload reply: exactly contractVersion, document (a valid record, the
// stored document) and duplicate (a boolean). How it must agree with the
// status and the upload is the engine's test.
struct UploadReply {
  Metadata document;
  bool duplicate = false;
};
std::optional<UploadReply> parse_upload_reply(std::string_view body);

}  // namespace zorvik::dossier_files::ZorvikDossierFiles
