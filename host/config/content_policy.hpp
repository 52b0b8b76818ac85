#pragma once
// The Content-Security-Policy served with the page. A build for the hosted
// service serves the policy exactly as written in the asset table; a build for
// the local service (plain HTTP on loopback) also lets the page show the
// pictures that service serves, which "https:" alone would block.
#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"
#include "tarn/build_settings.hpp"

namespace tarn::config {

// `local_image_origin`: "http://127.0.0.1:PORT" or similar, empty for the hosted service.
inline std::string content_policy(std::string_view local_image_origin = build::local_image_origin) {
  std::string policy(assets::content_security_policy);
  if (local_image_origin.empty()) return policy;
  constexpr std::string_view images = "img-src 'self' data: https:";
  if (auto at = policy.find(images); at != std::string::npos) {
    std::string origin = " ";
    origin += local_image_origin;
    policy.insert(at + images.size(), origin);
  }
  return policy;
}

// The page with `policy` written as the first element of its head. The web view
// that is handed the page with its first navigation (instead of asking for it,
// one round trip to this process less before the first frame) enforces the same
// policy the HTTP header would have carried. None for a page without a head.
inline std::optional<std::string> page_with_policy(std::string page, std::string_view policy) {
  constexpr std::string_view head = "<head>";
  auto at = page.find(head);
  if (at == std::string::npos) return std::nullopt;
  std::string content;
  for (char c : policy) {
    if (c == '&') content += "&amp;";
    else if (c == '"') content += "&quot;";
    else content += c;
  }
  page.insert(at + head.size(), "<meta http-equiv=\"Content-Security-Policy\" content=\"" + content + "\">");
  return page;
}

}  // namespace tarn::config
