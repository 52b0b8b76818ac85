#include "latest_version.hpp"

#include "trim.hpp"

#include <curl/curl.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "net/http.hpp"
#include "tarn/build_settings.hpp"

namespace tarn::install {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::vector<std::string> configured_latest_hosts() {
  std::vector<std::string> hosts;
  std::string_view list = tarn::build::latest_hosts;
  while (!list.empty()) {
    auto at = list.find(';');
    auto host = trim(list.substr(0, at));
    if (!host.empty()) hosts.emplace_back(host);
    if (at == std::string_view::npos) break;
    list.remove_prefix(at + 1);
  }
  return hosts;
}

bool latest_url_allowed(const std::string& url, const std::vector<std::string>& hosts) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  auto host = url_part(parsed.get(), CURLUPART_HOST);
  if (!scheme || *scheme != "https" || !host) return false;
  for (const auto& allowed : hosts)
    if (*host == allowed) return true;
  return false;
}

std::optional<std::string> latest_from_document(std::string_view body) {
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_discarded()) {
    if (!doc.is_object()) return std::nullopt;
    auto it = doc.find("latest");
    if (it == doc.end()) it = doc.find("version");
    if (it == doc.end() || !it->is_string()) return std::nullopt;  // a non-string "latest" ends it
    return it->get<std::string>();
  }
  constexpr std::string_view tag = "<sparkle:shortVersionString>";
  auto at = body.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = body.substr(at + tag.size());
  auto end = rest.find('<');
  if (end == std::string_view::npos) return std::nullopt;
  auto version = trim(rest.substr(0, end));
  if (version.empty()) return std::nullopt;
  return std::string(version);
}

std::optional<std::string> fetch_latest_version(const std::string& url, const std::vector<std::string>& hosts) {
  if (!latest_url_allowed(url, hosts)) return std::nullopt;
  auto response = net::get_text(url);
  if (!response || (response->status >= 400 && response->status <= 599)) return std::nullopt;
  return latest_from_document(response->body);
}

}  // namespace tarn::install
