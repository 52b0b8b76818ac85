#pragma once
// A release file downloaded into a file, continued where an earlier attempt broke
// off (network loss, crash, quit) when that is safe: the same address, a server
// that honours ranges, and the same resource — its ETag or Last-Modified, sent as
// If-Range, or else its size. Anything else starts over. What was kept is never
// trusted on its own: the caller checks the whole file's digest.
//
// A small note (`resume_note`, kept by the caller outside the folder of the file
// itself) says what the partial file is a copy of; it is written before the first
// byte and removed once the file is complete.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "net/transport.hpp"

namespace tarn::net {

struct DownloadHooks {
  // Once, when the body starts: the bytes already in the file (kept from the
  // attempt before) and the whole file's size when the server says it.
  std::function<void(std::uint64_t kept, std::optional<std::uint64_t> total)> on_response;
  // After each block was written: the bytes in the file so far.
  std::function<void(std::uint64_t received)> on_chunk;
};

// GET `url` into `file` under `policy`. A status outside 200–299 (other than a
// range the server cannot satisfy, which starts over) writes nothing.
std::expected<void, Failure> download_to_file(const std::string& url, const std::filesystem::path& file,
                                              const std::filesystem::path& resume_note, const Policy& policy,
                                              const DownloadHooks& hooks);

// Forgets a download: the partial file and its note. Failures are ignored.
void discard_download(const std::filesystem::path& file, const std::filesystem::path& resume_note);

}  // namespace tarn::net
