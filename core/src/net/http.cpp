#include "http.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "folders.hpp"

#ifndef CURL_WRITEFUNC_ERROR
#define CURL_WRITEFUNC_ERROR 0xFFFFFFFF
#endif

namespace tarn::net {
namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

Curl make_handle(const std::string& url, char* error_buffer) {
  global_init_once();
  Curl curl(curl_easy_init());
  if (!curl) return curl;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);  // called from worker threads
  return curl;
}

std::string transport_text(CURLcode code, const char* error_buffer) {
  if (error_buffer[0] != '\0') return error_buffer;
  return curl_easy_strerror(code);
}

bool success(long status) { return status >= 200 && status <= 299; }

HttpFailure status_failure(long status) { return {HttpFailure::Kind::status, status, reason_phrase(status), {}}; }

struct DownloadState {
  CURL* curl;
  const std::filesystem::path* destination;
  const DownloadHooks* hooks;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::uint64_t received = 0;
  bool refused = false;   // status outside 2xx: the body is not written anywhere
  std::optional<HttpFailure> file_failure;
};

// Opens the file once the final response is known, so that a refusal writes nothing.
bool start_response(DownloadState& s) {
  long status = 0;
  curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &status);
  if (!success(status)) {
    s.refused = true;
    return false;
  }
  std::FILE* f = platform::open_file(*s.destination, "wb");
  if (!f) {
    s.file_failure = HttpFailure{HttpFailure::Kind::file, 0, {}, std::strerror(errno)};
    return false;
  }
  s.file.reset(f);
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  curl_off_t length = -1;
  curl_easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (s.hooks->on_response)
    s.hooks->on_response(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  return true;
}

std::size_t write_chunk(char* data, std::size_t size, std::size_t count, void* user) {
  auto& s = *static_cast<DownloadState*>(user);
  std::size_t n = size * count;
  if (!s.file && !start_response(s)) return CURL_WRITEFUNC_ERROR;
  if (std::fwrite(data, 1, n, s.file.get()) != n) {
    s.file_failure = HttpFailure{HttpFailure::Kind::file, 0, {}, std::strerror(errno)};
    return CURL_WRITEFUNC_ERROR;
  }
  s.received += n;
  if (s.hooks->on_chunk) s.hooks->on_chunk(s.received);
  return n;
}

std::size_t append_text(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

std::expected<void, HttpFailure> download_to_file(const std::string& url, const std::filesystem::path& destination,
                                                  const DownloadHooks& hooks) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  Curl curl = make_handle(url, error_buffer);
  if (!curl) return std::unexpected(HttpFailure{HttpFailure::Kind::transport, 0, {}, "curl_easy_init failed"});
  DownloadState state{curl.get(), &destination, &hooks};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_chunk);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &state);
  // Larger reads mean fewer calls and larger writes for big releases; with a slow
  // server a read still returns whatever arrived.
  curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, 512L * 1024);
  CURLcode code = curl_easy_perform(curl.get());

  auto status_now = [&] {
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  };
  if (state.refused) return std::unexpected(status_failure(status_now()));
  if (state.file_failure) return std::unexpected(*state.file_failure);
  if (code != CURLE_OK) return std::unexpected(HttpFailure{HttpFailure::Kind::transport, 0, {}, transport_text(code, error_buffer)});
  // An empty body never reached the write callback: decide on the status now.
  if (!state.file && !start_response(state)) {
    if (state.file_failure) return std::unexpected(*state.file_failure);
    return std::unexpected(status_failure(status_now()));
  }
  if (std::fflush(state.file.get()) != 0 || std::fclose(state.file.release()) != 0)
    return std::unexpected(HttpFailure{HttpFailure::Kind::file, 0, {}, std::strerror(errno)});
  return {};
}

std::expected<TextResponse, HttpFailure> get_text(const std::string& url) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  Curl curl = make_handle(url, error_buffer);
  if (!curl) return std::unexpected(HttpFailure{HttpFailure::Kind::transport, 0, {}, "curl_easy_init failed"});
  TextResponse response{0, {}};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_text);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return std::unexpected(HttpFailure{HttpFailure::Kind::transport, 0, {}, transport_text(code, error_buffer)});
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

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
