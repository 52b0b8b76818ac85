#include "latest_release.hpp"

#include "environment.hpp"
#include "messages.hpp"
#include "net/transport.hpp"
#include "text/utf8.hpp"

namespace tarn::update {

net::Policy document_policy() {
  net::Policy policy;
  policy.max_memory_body = max_document_bytes;
  return policy;
}

std::optional<std::string> address_override(const char* variable) {
  auto value = platform::environment(variable);
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::string latest_release_address(const std::optional<std::string>& override_url, std::string_view site_url) {
  if (override_url) return *override_url;
  while (site_url.ends_with('/')) site_url.remove_suffix(1);
  return std::string(site_url) + "/tarn/latest-windows.json";
}

std::string without_cache(std::string address, std::chrono::system_clock::time_point now) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds < 0) seconds = 0;
  return address + "?t=" + std::to_string(seconds);
}

nlohmann::ordered_json fallback_release() {
  return {{"version", "0.0.0"}, {"url", ""}, {"notes", nlohmann::ordered_json::object()}};
}

std::expected<nlohmann::ordered_json, text::Text> fetch_latest_release(const std::string& address) {
  auto reply = net::transfer({address, document_policy()});
  if (!reply) return std::unexpected(reply.error().text);
  if (reply->status == 404) return fallback_release();
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(messages::check_impossible(net::status_line(reply->status)));
  try {
    return nlohmann::ordered_json::parse(reply->body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace tarn::update
