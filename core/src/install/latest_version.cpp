#include "latest_version.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "net/transport.hpp"
#include "trim.hpp"

namespace tarn::install {

namespace {

// Only the maker's own sites over HTTPS, on every hop of a redirect too.
net::Policy latest_policy(const std::vector<std::string>& hosts) {
  net::Policy policy;
  policy.schemes = {"https"};
  policy.hosts = hosts;
  policy.max_memory_body = max_latest_document_bytes;
  return policy;
}

}  // namespace

bool latest_url_allowed(const std::string& url, const std::vector<std::string>& hosts) {
  auto parts = net::url_parts(url);
  if (!parts || parts->scheme != "https") return false;
  return std::find(hosts.begin(), hosts.end(), parts->host) != hosts.end();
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
  auto response = net::transfer({url, latest_policy(hosts)});
  if (!response || (response->status >= 400 && response->status <= 599)) return std::nullopt;
  return latest_from_document(response->body);
}

}  // namespace tarn::install
