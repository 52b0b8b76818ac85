#pragma once
// HS256 JSON Web Tokens: the access tokens, the anonymous key and the download links.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace devsvc {

std::string jwt_sign(const nlohmann::json& claims, std::string_view secret);

enum class JwtFault { malformed, bad_signature, expired };

// Checks the signature and, when the claims carry `exp`, the expiry against `now`.
std::expected<nlohmann::json, JwtFault> jwt_verify(std::string_view token, std::string_view secret, long long now);

}  // namespace devsvc
