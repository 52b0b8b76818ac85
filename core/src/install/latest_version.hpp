#pragma once
// The latest version an app's maker announces, from a JSON document or a Sparkle
// appcast on the maker's own sites.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::install {

// An app's version document or appcast is small; a larger answer is not one.
inline constexpr std::uint64_t max_latest_document_bytes = 4 * 1024 * 1024;

// https and one of `hosts` exactly; anything else is never fetched.
bool latest_url_allowed(const std::string& url, const std::vector<std::string>& hosts);

// "latest", else "version" of a JSON document (strings only), else the first
// <sparkle:shortVersionString> of an appcast.
std::optional<std::string> latest_from_document(std::string_view body);

// Fetches and reads the document; nothing on any problem.
std::optional<std::string> fetch_latest_version(const std::string& url, const std::vector<std::string>& hosts);

}  // namespace tarn::install
