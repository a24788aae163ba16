#pragma once
// The stand-in service's control interface (tests/stand_in/README.md) for C++
// tests and benchmarks that run under tools/with-stand-in.sh. Header-only;
// needs libcurl and nlohmann::json. Failures throw std::runtime_error, which
// GoogleTest reports as a failed test.

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvik::testing {

class StandIn {
 public:
  // The stand-in of the current isolated run; nothing outside one.
  static std::optional<StandIn> from_environment() {
    const char* control = std::getenv("ZORVIK_STAND_IN_CONTROL");
    // An unset variable and an empty one both give nullopt.
    if (control == nullptr || *control == '\0') return std::nullopt;
    return StandIn(control);
  }

  explicit StandIn(std::string control_url) : base_(std::move(control_url)) {}

  nlohmann::json get(std::string_view path) const { return call("GET", path, nullptr); }
  nlohmann::json post(std::string_view path, const nlohmann::json& body) const { return call("POST", path, &body); }

  // Forgets scripted answers, the certificate mode, the log and service data.
  void reset() const { post("/reset", nlohmann::json::object()); }
  // Queues one answer object, or {"answers": [...]}.
  void script(const nlohmann::json& answer) const { post("/script", answer); }
  // Certificate for the next `connections` connections (all, when none).
  void tls(std::string_view mode, std::optional<int> connections = std::nullopt) const {
    nlohmann::json body{{"mode", mode}};
    if (connections) body["connections"] = *connections;
    post("/tls", body);
  }
  nlohmann::json log() const { return get("/log"); }
  // Each call does its own GET of the whole log, so requests() followed by connections() can see
  // two different logs; at throws if the key is missing.
  nlohmann::json requests() const { return log().at("requests"); }
  nlohmann::json connections() const { return log().at("connections"); }

 private:
  nlohmann::json call(const char* method, std::string_view path, const nlohmann::json* body) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) throw std::runtime_error("stand-in control: no curl handle");
    // The path is appended as given, so "/log" on a base "X" gives "X/log"; a base ending in a
    // slash would give a double slash.
    const std::string url = base_ + std::string(path);
    // text must outlive curl_easy_perform, because libcurl's CURLOPT_POSTFIELDS keeps a pointer to
    // the data and does not copy it.
    const std::string text = body ? body->dump() : std::string();
    std::string answer;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
    // Stops libcurl from using signals for its timeout, which a multithreaded test process needs.
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, method);
    if (body) {
      curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
      curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, text.c_str());
      // An explicit size means libcurl does not measure the body with strlen.
      curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
    }
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION,
                     +[](char* data, std::size_t size, std::size_t count, void* out) -> std::size_t {
                       static_cast<std::string*>(out)->append(data, size * count);
                       return size * count;
                     });
    const CURLcode code = curl_easy_perform(easy.get());
    long status = 0;
    // status stays 0 when no response arrived.
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status != 200) {
      throw std::runtime_error("stand-in control " + std::string(method) + " " + url + " failed: " +
                               (code != CURLE_OK ? curl_easy_strerror(code) : answer));
    }
    // A 200 answer that is empty or not JSON makes parse throw as well.
    return nlohmann::json::parse(answer);
  }

  std::string base_;
};

}  // namespace zorvik::testing
