#pragma once
// The fixed values of the dossier-files feature: where its requests go, the
// scope a files session carries, and the sizes nothing may exceed.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <zorvik/build_constants.hpp>

namespace zorvik::dossier_files {

namespace ZorvikAppBuildProfile {
// The service origin: "https", the host, nothing after it.
inline constexpr std::string_view issuer = build::kServiceOrigin;
// Sent as "X-Zorvik-App: macos/<appVersion>".
inline constexpr std::string_view appVersion = build::kAppVersion;
}  // namespace ZorvikAppBuildProfile

namespace ZorvikDossierFiles {
// Base of every files request URL.
inline constexpr std::string_view origin = ZorvikAppBuildProfile::issuer;
// A files session without this scope reaches nothing.
inline constexpr std::string_view scope = "app:dossiers:files:read";
// The largest document, in bytes (10 MiB).
inline constexpr std::int64_t maximumBytes = 10485760;
// The largest list body and the largest JSON answer of the service.
inline constexpr std::size_t maximumListBytes = 65536;
// The documents contract the list body and the upload reply both name.
inline constexpr std::string_view contractVersion = "0.1-documents-draft";
// The two document types the service stores.
inline constexpr std::string_view kPdfType = "application/pdf";
inline constexpr std::string_view kTextType = "text/plain";
}  // namespace ZorvikDossierFiles

}  // namespace zorvik::dossier_files
