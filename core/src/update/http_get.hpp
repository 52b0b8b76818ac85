#pragma once
// The updater's GET: libcurl, body kept in memory, HTTPS only except on this
// computer's loopback (tests and the local service), every redirect hop checked
// too. Each call makes its own client, and no time-out is set, so a slow but live
// server is waited for.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::update {

// Called once per block of a successful (2xx) body: the block's size and the size
// the server announced (nullopt when it sent no length).
using BlockReceived = std::function<void(std::size_t block, std::optional<std::uint64_t> total)>;

struct GetRequest {
  std::string url;
  BlockReceived on_block;  // may be empty
};

struct HttpReply {
  long status = 0;
  std::string body;
};

// The reply whatever its status; a failure only when no reply arrived, with the
// client's own description of the problem.
std::expected<HttpReply, std::string> http_get(const GetRequest& request);

// "503 Service Unavailable": the code and its standard reason phrase.
std::string status_line(long status);

// True for http(s) addresses naming localhost, 127.0.0.0/8 or ::1.
bool is_loopback_url(std::string_view url);

}  // namespace tarn::update
