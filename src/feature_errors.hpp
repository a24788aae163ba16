#pragma once
// The one error text of each command family. A feature reports every failure
// of its own with its text and nothing more.

#include <string_view>

namespace zorvik::errors {

inline constexpr std::string_view kNativeHttp = "NATIVE_HTTP_UNAVAILABLE";
inline constexpr std::string_view kAuthorization = "MAC_AUTHORIZATION_UNAVAILABLE";
inline constexpr std::string_view kLocalStorageKey = "LOCAL_STORAGE_KEY_UNAVAILABLE";
inline constexpr std::string_view kDossierFiles = "DOSSIER_FILES_UNCONFIRMED";
inline constexpr std::string_view kTextExport = "TEXT_EXPORT_UNCONFIRMED";
inline constexpr std::string_view kCitation = "CITATION_UNAVAILABLE";
inline constexpr std::string_view kAccountPage = "ACCOUNT_PAGE_UNAVAILABLE";
inline constexpr std::string_view kTessilApp = "TESSIL_APP_UNAVAILABLE";

}  // namespace zorvik::errors
