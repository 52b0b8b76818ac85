#include "http_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "net/http.hpp"

namespace tarn::update {
namespace {

constexpr int max_redirects = 10;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Easy = std::unique_ptr<CURL, CurlDeleter>;
using Url = std::unique_ptr<CURLU, CurlDeleter>;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

struct Parts {
  std::string scheme, host;
};

std::optional<Parts> split_url(std::string_view text) {
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  return Parts{*scheme, *host};
}

bool transport_allowed(std::string_view url) {
  auto parts = split_url(url);
  if (!parts) return true;  // curl reports the unreadable address itself
  return parts->scheme == "https" || (parts->scheme == "http" && is_loopback_url(url));
}

std::string refused_transport_text(std::string_view url) {
  return "Adresse refusée : la mise à jour ne se télécharge qu'en HTTPS (" + std::string(url) + ").";
}

// 127.0.0.0/8 written as four decimal numbers; "127.evil.example" is a name, not this.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < host.size() && host[digits] >= '0' && host[digits] <= '9' && digits < 3)
      value = value * 10 + static_cast<unsigned>(host[digits++] - '0');
    if (digits == 0 || value > 255 || (parts == 0 && value != 127)) return false;
    host.remove_prefix(digits);
    if (++parts == 4) return host.empty();
    if (host.empty() || host.front() != '.') return false;
    host.remove_prefix(1);
  }
}

struct Transfer {
  CURL* curl;
  const GetRequest* request;
  std::string body;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // The bodies of redirects and error pages are not what was asked for.
  if (status < 200 || status > 299) return n;
  t->body.append(data, n);
  if (t->request->on_block) {
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    t->request->on_block(n, total);
  }
  return n;
}

}  // namespace

std::string status_line(long status) { return std::to_string(status) + " " + net::reason_phrase(status); }

bool is_loopback_url(std::string_view url) {
  auto parts = split_url(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return false;
  const auto& h = parts->host;
  return h == "localhost" || h == "[::1]" || is_loopback_ipv4(h);
}

std::expected<HttpReply, std::string> http_get(const GetRequest& request) {
  init_curl_once();
  Easy curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));

  std::string url = request.url;
  for (int hop = 0;; ++hop) {
    if (!transport_allowed(url)) return std::unexpected(refused_transport_text(url));

    Transfer transfer{curl.get(), &request, {}};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_reset(curl.get());
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "mervanto-tarn");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    // Redirects are followed here rather than by curl so that every hop passes the
    // transport check above.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);

    CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(rc)));

    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
    if (status >= 300 && status <= 399 && location != nullptr) {
      if (hop == max_redirects) return std::unexpected(std::string(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)));
      url = location;
      continue;
    }
    return HttpReply{status, std::move(transfer.body)};
  }
}

}  // namespace tarn::update
