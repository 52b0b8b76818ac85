#pragma once
// The latest-release document: the small record the front end reads to decide
// whether to offer an update of the program.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/transport.hpp"

#include "text/text.hpp"

namespace tarn::update {

// The update's documents are a few hundred bytes; anything near this is not one.
inline constexpr std::uint64_t max_document_bytes = 4 * 1024 * 1024;

// How the update's documents are fetched: http or https (an override may name a
// server on this computer), never from https down to http.
net::Policy document_policy();

inline constexpr const char* latest_url_variable = "MERVANTO_TARN_LATEST_URL";
inline constexpr const char* update_url_variable = "MERVANTO_TARN_UPDATE_URL";

// The value of an address override; nullopt when unset or not valid UTF-8.
std::optional<std::string> address_override(const char* variable);

// The override when given, else the site's "/tarn/latest-windows.json".
std::string latest_release_address(const std::optional<std::string>& override_url, std::string_view site_url);

// Appends "?t=" and the Unix seconds (0 before 1970) without looking at the
// address, so that no cache answers, even when the address already has a query.
std::string without_cache(std::string address, std::chrono::system_clock::time_point now);

// GET of the address: a 2xx body parsed as JSON and passed through, the fallback
// record for 404, "Vérification impossible (…)." for any other status; transport
// and JSON failures carry the client's and the parser's own texts.
std::expected<nlohmann::ordered_json, text::Text> fetch_latest_release(const std::string& address);

// What is answered when nothing is published: never newer than the program.
nlohmann::ordered_json fallback_release();

}  // namespace tarn::update
