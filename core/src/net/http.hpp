#pragma once
// HTTP over libcurl with its default behaviour (redirects followed, no time limit,
// no extra headers). A download streams the body to a file chunk by chunk; the
// whole body is never held in memory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarn::net {

struct HttpFailure {
  enum class Kind { transport, status, file } kind;
  long status = 0;     // Kind::status: the response's status code
  std::string reason;  // Kind::status: its standard phrase, or "<unknown status code>"
  std::string text;    // the client's or the system's text (transport, file)
};

struct DownloadHooks {
  // Once, when a 2xx response starts, before any byte is written; the
  // Content-Length when the server sent one.
  std::function<void(std::optional<std::uint64_t> content_length)> on_response;
  // After each chunk was appended to the file, with the bytes written so far.
  std::function<void(std::uint64_t received)> on_chunk;
};

// GET url into destination. A status outside 200–299 creates no file; otherwise
// the file is created (or truncated) when the response starts. A body that breaks
// off leaves what arrived in the file.
std::expected<void, HttpFailure> download_to_file(const std::string& url, const std::filesystem::path& destination,
                                                  const DownloadHooks& hooks);

struct TextResponse {
  long status;
  std::string body;
};

// GET url into memory (small documents only).
std::expected<TextResponse, HttpFailure> get_text(const std::string& url);

// The standard reason phrase of an HTTP status code, or "<unknown status code>".
std::string reason_phrase(long status);

}  // namespace tarn::net
