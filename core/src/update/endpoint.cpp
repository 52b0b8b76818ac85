#include "endpoint.hpp"

#include <curl/curl.h>

#include <memory>
#include <utility>

namespace tarn::update {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

std::string fill_endpoint(std::string_view address, const TemplateValues& values) {
  const std::pair<std::string_view, const std::string&> variables[] = {
      {"current_version", values.current_version},
      {"target", values.target},
      {"arch", values.arch},
      {"bundle_type", values.bundle_type},
  };
  std::string out(address);
  for (const auto& [name, value] : variables) {
    std::string n(name);
    replace_all(out, "{{" + n + "}}", value);
    replace_all(out, "%7B%7B" + n + "%7D%7D", value);
    replace_all(out, "%7b%7b" + n + "%7d%7d", value);
  }
  return out;
}

std::expected<std::string, text::Text> parse_absolute_url(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  // Without a default scheme a relative or scheme-less text is refused.
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(rc)));
  char* normalised = nullptr;
  rc = curl_url_get(url.get(), CURLUPART_URL, &normalised, 0);
  if (rc != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(rc)));
  std::string out(normalised);
  curl_free(normalised);
  return out;
}

}  // namespace tarn::update
