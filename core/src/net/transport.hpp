#pragma once
// The program's one HTTP client: every request the host makes (release downloads,
// the apps' latest-version documents, the latest-release document, the update
// manifest and installer) goes through `transfer`, with a policy saying whom it may
// reach. Redirects are followed here, hop by hop, so that every hop passes the
// policy. Each hop goes the way the system's proxy settings name for its address
// (on Windows the user's Internet settings and their configuration script, as
// WinHTTP resolves them: platform/proxy.hpp); where they name none, the
// environment's variables decide exactly as libcurl reads them (http_proxy,
// https_proxy, all_proxy, no_proxy and their upper-case forms where libcurl
// accepts them). An address on this computer never goes through a proxy.
// There is no limit on a transfer's length, only on silence: a slow but live
// server is waited for, a dead one (a proxy gone, Wi-Fi lost in sleep, a server
// that stops sending with the connection open) ends the transfer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.hpp"

namespace tarn::net {

// Long enough for a server that prepares a large file before its first byte, or a
// connection that pauses while a Wi-Fi network roams; short enough that the user
// is told, and can retry, before giving up on the program.
inline constexpr std::chrono::seconds default_stall_limit{60};

struct Policy {
  std::vector<std::string> schemes = {"http", "https"};  // for every hop
  std::vector<std::string> hosts = {};                   // not empty: every hop's host is one of these, exactly
  bool plain_http_only_on_loopback = false;              // "http" only to this computer
  // Bodies kept in memory larger than this are refused (documents, not installers).
  std::optional<std::uint64_t> max_memory_body = {};
  int max_redirects = 10;
  // A hop during which nothing arrives for this long (from its start, or since its
  // last byte) ends with the stall text; what a file received until then stays.
  std::chrono::seconds stall_limit = default_stall_limit;
  // A redirect from https to http is always refused: the hop would undo the
  // protection the first address promised.
};

// Identifies one version of a resource, so that a partial copy can be continued
// only when the server still serves the same bytes.
struct Validators {
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
};

// The final response, as known when its body starts (or ends, when it has none).
struct ResponseStart {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // of this body
  std::optional<std::uint64_t> resource_length;  // the whole resource (Content-Range total, or the length of a 200)
  std::uint64_t offset = 0;                     // bytes kept from the file's earlier contents
  Validators validators;
};

struct Request {
  std::string url;
  Policy policy;
  // Where a 2xx body goes: this file when set (created, or continued — see
  // `resume_from`), else memory.
  std::optional<std::filesystem::path> file;
  // File only: ask for the bytes from this offset on. A 206 whose range starts
  // there is appended after the first `resume_from` bytes of the file; a 200
  // replaces the file.
  std::uint64_t resume_from = 0;
  // With `resume_from`: sent as If-Range, so that a changed resource comes whole.
  std::optional<std::string> if_range;
  // Once, when the final 2xx response starts, before any byte of it is kept;
  // false stops the transfer (Failure::Kind::stopped).
  std::function<bool(const ResponseStart&)> on_start;
  // After each block of a 2xx body was kept: its size and the bytes kept so far,
  // counting those that were already in the file.
  std::function<void(std::size_t block, std::uint64_t received)> on_block;
};

struct Response {
  long status = 0;
  std::string body;  // memory requests: the final response's body, whatever its status
  ResponseStart start;
};

struct Failure {
  enum class Kind {
    refused,    // the policy refused an address (text says which)
    transport,  // no usable response: the client's own text
    status,     // file requests: a final status outside 200–299; nothing was written
    file,       // the file could not be written: the system's text
    stopped,    // the request's on_start said no
    stalled,    // nothing arrived for the policy's stall limit: text says so
  } kind;
  long status = 0;
  text::Text text;
};

std::expected<Response, Failure> transfer(const Request& request);

// The policy's verdict on requesting `url`, reached from a hop of `previous_scheme`
// ("" for the first): nullopt when it may be requested, else the refusal's text. An
// address that cannot be parsed is left to the client, which reports it itself.
std::optional<text::Text> refusal(const Policy& policy, const std::string& url, const std::string& previous_scheme);

// The standard reason phrase of an HTTP status code, or "<unknown status code>".
std::string reason_phrase(long status);
// "503 Service Unavailable": the code and its standard reason phrase.
std::string status_line(long status);

// True for http(s) addresses naming this computer: 127.0.0.0/8 written as an
// IPv4 literal (a name that merely starts like one is not), "localhost" (which
// the client answers itself, never through name resolution) and [::1].
bool is_loopback_url(std::string_view url);

// Scheme and host of an absolute address, as the client parses it; nullopt when it
// cannot be parsed.
struct UrlParts {
  std::string scheme, host;
};
std::optional<UrlParts> url_parts(std::string_view url);

}  // namespace tarn::net
