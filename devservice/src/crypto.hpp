#pragma once
// Small cryptographic helpers over OpenSSL and libsodium.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace devsvc {

std::string base64(std::string_view bytes);
std::string base64url(std::string_view bytes);  // no padding
// Empty optional-like result is signalled by `ok` = false.
bool base64_decode(std::string_view text, std::string& out);
bool base64url_decode(std::string_view text, std::string& out);

std::string hex(std::string_view bytes);
std::string sha256(std::string_view bytes);  // raw 32 bytes
std::string hmac_sha256(std::string_view key, std::string_view data);  // raw 32 bytes

// Hex text of `n` random bytes from the system's cryptographic source.
std::string random_hex(std::size_t n);
// A random version-4 UUID, as the hosted service names its users and sessions.
std::string random_uuid();

// Salted slow hash (Argon2id, libsodium's interactive limits) in its self-describing text form.
std::expected<std::string, std::string> hash_password(std::string_view password);
bool password_matches(std::string_view stored_hash, std::string_view password);

// Comparison that takes the same time whatever the inputs hold.
bool same_bytes(std::string_view a, std::string_view b);

}  // namespace devsvc
