#pragma once
// The signed update manifest served at the update endpoint.
#include <expected>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace tarn::update {

struct UpdateRelease {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the installer
  std::string signature;  // text of the installer's minisign signature file
};

// {version, notes?, pub_date?, platforms: {target: {url, signature}}} or the same
// with url and signature at the top level.
std::expected<UpdateRelease, text::Text> read_manifest(std::string_view body, std::string_view target);

}  // namespace tarn::update
