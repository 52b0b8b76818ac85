#include "transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "environment.hpp"
#include "error_text.hpp"
#include "files.hpp"
#include "net/messages.hpp"
#include "open_file.hpp"
#include "proxy.hpp"

#ifndef CURL_WRITEFUNC_ERROR
#define CURL_WRITEFUNC_ERROR 0xFFFFFFFF
#endif

namespace tarn::net {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Easy = std::unique_ptr<CURL, CurlDeleter>;
using Url = std::unique_ptr<CURLU, CurlDeleter>;
using Headers = std::unique_ptr<curl_slist, CurlDeleter>;
using File = std::unique_ptr<std::FILE, CurlDeleter>;

// The handle factory: one place where libcurl is initialised and a handle is set up.
Easy make_handle() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return Easy(curl_easy_init());
}

std::optional<std::string> part_of(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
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

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ",") + s;
  return out;
}

std::optional<std::string> header(CURL* curl, const char* name) {
  curl_header* h = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || h == nullptr) return std::nullopt;
  return std::string(h->value);
}

std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

// "bytes 100-999/1000" → first byte 100, total 1000 ("*" for an unknown total).
struct ContentRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> total;
};
std::optional<ContentRange> content_range(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  auto dash = value.find('-'), slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  auto first = number(value.substr(0, dash));
  if (!first) return std::nullopt;
  auto total = value.substr(slash + 1);
  return ContentRange{*first, total == "*" ? std::nullopt : number(total)};
}

struct Transfer {
  CURL* curl;
  const Request& request;
  Response& response;
  bool decided = false;  // the current response has been looked at
  bool keep = false;     // its body is what was asked for
  File file;
  std::uint64_t received = 0;
  std::optional<Failure> failure;
  // The last moment a byte of a body came, or the hop started.
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();

  long status() const {
    long s = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &s);
    return s;
  }

  bool is_redirect(long s) const {
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    return s >= 300 && s <= 399 && location != nullptr;
  }

  Failure file_failure() const { return {Failure::Kind::file, 0, platform::error_text(errno)}; }

  // Looks at a response once, when its body starts (or when it ended without one).
  // False stops the transfer; `failure` says why when it is not a redirect's body.
  bool decide() {
    decided = true;
    const long s = status();
    if (is_redirect(s)) return true;  // its body is not kept; the next hop follows
    const bool success = s >= 200 && s <= 299;
    if (!success) {
      if (request.file) {
        failure = Failure{Failure::Kind::status, s, {}};
        return false;
      }
      keep = true;  // a document's error page is still the answer
      response.status = s;
      return true;
    }
    ResponseStart start;
    start.status = s;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) start.content_length = static_cast<std::uint64_t>(length);
    start.resource_length = start.content_length;
    start.validators = {header(curl, "ETag"), header(curl, "Last-Modified")};
    if (s == 206 && request.resume_from > 0) {
      auto range = content_range(header(curl, "Content-Range").value_or(""));
      if (!range || range->first != request.resume_from) {
        failure = Failure{Failure::Kind::transport, s, messages::wrong_range};
        return false;
      }
      start.offset = request.resume_from;
      start.resource_length = range->total;
    }
    const auto limit = request.policy.max_memory_body;
    if (!request.file && limit && start.content_length && *start.content_length > *limit) {
      failure = Failure{Failure::Kind::transport, s, messages::body_too_large(*limit)};
      return false;
    }
    if (request.on_start && !request.on_start(start)) {
      failure = Failure{Failure::Kind::stopped, s, {}};
      return false;
    }
    if (request.file && !open_file(start.offset)) return false;
    received = start.offset;
    keep = true;
    response.status = s;
    response.start = start;
    return true;
  }

  // Keeps the first `offset` bytes of the file (a continued download) or starts it
  // afresh. Nothing is created before the response is known to be a success.
  bool open_file(std::uint64_t offset) {
    const auto& path = *request.file;
    if (offset > 0) {
      std::error_code ec;
      std::filesystem::resize_file(platform::system_path(path), offset, ec);
      if (ec) {
        failure = Failure{Failure::Kind::file, 0, platform::error_text(ec)};
        return false;
      }
    }
    file.reset(platform::open_file(path, offset > 0 ? "ab" : "wb"));
    if (!file) {
      failure = file_failure();
      return false;
    }
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
    return true;
  }

  std::size_t write(const char* data, std::size_t n) {
    last_byte = std::chrono::steady_clock::now();
    if (!decided && !decide()) return CURL_WRITEFUNC_ERROR;
    if (!keep) return n;
    if (file) {
      if (std::fwrite(data, 1, n, file.get()) != n) {
        failure = file_failure();
        return CURL_WRITEFUNC_ERROR;
      }
    } else {
      const auto limit = request.policy.max_memory_body;
      if (limit && response.body.size() + n > *limit) {
        failure = Failure{Failure::Kind::transport, response.status, messages::body_too_large(*limit)};
        return CURL_WRITEFUNC_ERROR;
      }
      response.body.append(data, n);
    }
    if (response.status >= 200 && response.status <= 299) {
      received += n;
      if (request.on_block) request.on_block(n, received);
    }
    return n;
  }

  static std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->write(data, size * count);
  }

  // libcurl calls this at least once a second, also while it waits for the
  // connection, the answer or the next byte. Bytes are timed where they are
  // written: timed by the count libcurl passes here, a slow but moving transfer
  // was cut.
  bool still_moving() {
    if (std::chrono::steady_clock::now() - last_byte < request.policy.stall_limit) return true;
    failure = Failure{Failure::Kind::stalled, 0, messages::stalled(request.policy.stall_limit)};
    return false;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->still_moving() ? 0 : 1;
  }
};

// Which way a hop goes: what is on this computer never leaves it through a proxy;
// else the way the system's settings name (Windows: the Internet settings and
// their configuration script, which the web view follows too), else the
// environment's variables, which libcurl reads itself.
void set_proxy(CURL* curl, const std::string& url) {
  if (is_loopback_url(url)) {
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    return;
  }
  auto parts = url_parts(url);
  if (!parts) return;
  auto proxy = platform::system_proxy(url, parts->scheme, parts->host);
  if (!proxy) return;
  // "" is a direct connection, whatever the environment says.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy->c_str());
  if (proxy->empty()) return;
  // A company's proxy usually signs its users in with their Windows session
  // (Negotiate or NTLM); ":" makes libcurl's SSPI use the current user's own
  // credentials, and nothing is sent before the proxy asks.
  if (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSPI) {
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
    curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":");
  }
}

void set_hop_options(CURL* curl, const Request& request, const std::string& url, Transfer& transfer, char* error,
                     curl_slist* headers) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  const std::string schemes = joined(request.policy.schemes);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, schemes.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "mervanto-tarn");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // Redirects are followed by `transfer`, so that every hop passes the policy.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  set_proxy(curl, url);
  // Windows (Schannel) checks that no certificate of the chain was revoked; where
  // the revocation list cannot be reached (a proxy that lets only the web through,
  // a captive portal) it goes on, as the browser does, instead of failing every
  // download. A revoked certificate still fails. Other TLS stacks ignore this.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  curl_easy_setopt(curl, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#if TARN_TEST_HOOKS
  // Tests serve https on this computer with a certificate of their own making;
  // verification stays on, against that certificate instead of the system's.
  if (auto authority = platform::environment("TARN_TEST_CA_FILE")) curl_easy_setopt(curl, CURLOPT_CAINFO, authority->c_str());
#endif
  if (request.file) {
    // Larger reads mean fewer calls and larger writes for big releases; with a
    // slow server a read still returns whatever arrived.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
    if (request.resume_from > 0) {
      // A plain range, not libcurl's resume: a server that answers 200 is not an
      // error here, it sends the whole file again.
      const std::string range = std::to_string(request.resume_from) + "-";
      curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
  }
}

}  // namespace

std::optional<text::Text> refusal(const Policy& policy, const std::string& url, const std::string& previous_scheme) {
  auto parts = url_parts(url);
  if (!parts) return std::nullopt;
  if (!contains(policy.schemes, parts->scheme)) return messages::refused_scheme(url);
  if (previous_scheme == "https" && parts->scheme == "http") return messages::refused_downgrade(url);
  if (policy.plain_http_only_on_loopback && parts->scheme == "http" && !is_loopback_url(url))
    return messages::refused_plain_http(url);
  if (!policy.hosts.empty() && !contains(policy.hosts, parts->host)) return messages::refused_host(url);
  return std::nullopt;
}

std::optional<UrlParts> url_parts(std::string_view text) {
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part_of(url.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  // "file:///…" has no host; it is still an address whose scheme decides.
  return UrlParts{*scheme, part_of(url.get(), CURLUPART_HOST).value_or("")};
}

bool is_loopback_url(std::string_view url) {
  auto parts = url_parts(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return false;
  const auto& h = parts->host;
  return h == "localhost" || h == "[::1]" || is_loopback_ipv4(h);
}

std::expected<Response, Failure> transfer(const Request& request) {
  Easy curl = make_handle();
  if (!curl) return std::unexpected(Failure{Failure::Kind::transport, 0, curl_easy_strerror(CURLE_FAILED_INIT)});
  Headers headers;
  if (request.if_range) {
    const std::string line = "If-Range: " + *request.if_range;
    headers.reset(curl_slist_append(nullptr, line.c_str()));
  }

  std::string url = request.url, previous_scheme;
  for (int hop = 0;; ++hop) {
    if (auto refused = refusal(request.policy, url, previous_scheme))
      return std::unexpected(Failure{Failure::Kind::refused, 0, *refused});
    Response response;
    Transfer t{curl.get(), request, response};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_reset(curl.get());
    set_hop_options(curl.get(), request, url, t, error, headers.get());
    const CURLcode rc = curl_easy_perform(curl.get());
    if (t.failure) return std::unexpected(*t.failure);
    if (rc != CURLE_OK)
      return std::unexpected(Failure{Failure::Kind::transport, 0, error[0] ? error : curl_easy_strerror(rc)});

    const long status = t.status();
    if (t.is_redirect(status)) {
      if (hop == request.policy.max_redirects)
        return std::unexpected(Failure{Failure::Kind::transport, status, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)});
      char* location = nullptr;
      curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
      previous_scheme = url_parts(url).value_or(UrlParts{}).scheme;
      url = location;
      continue;
    }
    // An empty body never reached the write callback: decide on the status now.
    if (!t.decided && !t.decide()) return std::unexpected(*t.failure);
    if (t.file && (std::fflush(t.file.get()) != 0 || std::fclose(t.file.release()) != 0))
      return std::unexpected(t.file_failure());
    return response;
  }
}

std::string status_line(long status) { return std::to_string(status) + " " + reason_phrase(status); }

std::string reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace tarn::net
