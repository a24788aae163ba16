#pragma once
// The sign-in registry tests' URLs: an authorize URL the rules accept, with
// its state, and the callback that answers it.

#include <string>

namespace zorvik::signin::testing {

inline const std::string kState(43, 'S');
// The service origin as a callback's `iss` carries it, escaped.
inline const std::string kIss = "https%3A%2F%2Fapi.zorvik.example";
inline const std::string kAuthorize =
    "https://api.zorvik.example/v1/app/oauth/authorize?response_type=code&client_id=zvk_client_abcdefgh"
    "&redirect_uri=https%3A%2F%2Fapi.zorvik.example%2Fapp%2Foauth%2Fcallback"
    "&resource=https%3A%2F%2Fapi.zorvik.example%2Fv1%2Fapp&scope=app%3Aaccount%3Aread&state=" +
    kState + "&code_challenge=" + std::string(43, 'C') + "&code_challenge_method=S256";
inline const std::string kCallback =
    "https://api.zorvik.example/app/oauth/callback?code=" + std::string(20, 'k') + "&state=" + kState + "&iss=" + kIss;

}  // namespace zorvik::signin::testing
