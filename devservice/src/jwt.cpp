/*
 * Makes and checks compact tokens of three base64url parts: header, claims and signature.
 * jwt_sign() computes the HMAC over the first two parts joined by a dot, and jwt_verify()
 * recomputes it with the same secret before it parses the claims.
 */
#include "jwt.hpp"

#include "crypto.hpp"

namespace devsvc {

std::string jwt_sign(const nlohmann::json& claims, std::string_view secret) {
  static const std::string header = base64url(R"({"alg":"HS256","typ":"JWT"})");
  std::string input = header + "." + base64url(claims.dump());
  return input + "." + base64url(hmac_sha256(secret, input));
}

std::expected<nlohmann::json, JwtFault> jwt_verify(std::string_view token, std::string_view secret, long long now) {
  auto first = token.find('.');
  auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required; fewer or more make the token malformed.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return std::unexpected(JwtFault::malformed);
  std::string header, payload, signature;
  if (!base64url_decode(token.substr(0, first), header) ||
      !base64url_decode(token.substr(first + 1, second - first - 1), payload) ||
      !base64url_decode(token.substr(second + 1), signature))
    return std::unexpected(JwtFault::malformed);
  auto head = nlohmann::json::parse(header, nullptr, false);
  // Only HS256 is accepted: a token naming "none" or another algorithm is refused outright.
  if (!head.is_object() || head.value("alg", "") != "HS256") return std::unexpected(JwtFault::malformed);
  // The HMAC covers the encoded text as received, not re-serialised JSON, whose spacing or key
  // order could differ.
  if (!same_bytes(signature, hmac_sha256(secret, token.substr(0, second))))
    return std::unexpected(JwtFault::bad_signature);
  auto claims = nlohmann::json::parse(payload, nullptr, false);
  if (!claims.is_object()) return std::unexpected(JwtFault::malformed);
  if (claims.contains("exp")) {
    if (!claims["exp"].is_number()) return std::unexpected(JwtFault::malformed);
    // The token is already expired in the second it names: exp 1000 fails at now 1000 and passes
    // at 999.
    if (claims["exp"].get<double>() <= static_cast<double>(now)) return std::unexpected(JwtFault::expired);
  }
  return claims;
}

}  // namespace devsvc
