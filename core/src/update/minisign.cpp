#include "minisign.hpp"

#include "messages.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace tarn::update {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view legacy_algorithm = "Ed";     // Ed25519 over the file itself
constexpr std::string_view prehashed_algorithm = "ED";  // Ed25519 over BLAKE2b-512 of the file

constexpr std::size_t algorithm_size = 2;
constexpr std::size_t key_id_size = 8;
constexpr std::size_t public_key_blob_size = algorithm_size + key_id_size + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t signature_blob_size = algorithm_size + key_id_size + crypto_sign_BYTES;

text::Text owned(const text::Text& message) { return message; }

bool ready() { return sodium_init() >= 0; }

// Strict standard Base64 with padding, the whole text or nothing.
std::optional<std::string> decode_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// Lines without their "\n" or "\r\n" ending.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
  while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
  return s;
}

bool verifies(const unsigned char* signature, const unsigned char* message, std::size_t length,
              const PublicKey& key) {
  return crypto_sign_verify_detached(signature, message, length, key.key.data()) == 0;
}

}  // namespace

std::string key_id_text(const std::array<unsigned char, 8>& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (auto i = id.size(); i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 0xF];
  }
  return out;
}

std::expected<PublicKey, text::Text> read_public_key_text(std::string_view text) {
  if (!ready()) return std::unexpected(owned(messages::unreadable_key));
  auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) return std::unexpected(owned(messages::unreadable_key));
  auto blob = decode_base64(lines[1]);
  if (!blob || blob->size() != public_key_blob_size || !blob->starts_with(legacy_algorithm))
    return std::unexpected(owned(messages::unreadable_key));
  PublicKey key;
  std::memcpy(key.key_id.data(), blob->data() + algorithm_size, key_id_size);
  std::memcpy(key.key.data(), blob->data() + algorithm_size + key_id_size, key.key.size());
  return key;
}

std::expected<PublicKey, text::Text> read_public_key_base64(std::string_view base64) {
  base64 = trim(base64);
  if (base64.empty()) return std::unexpected(owned(messages::missing_key));
  if (!ready()) return std::unexpected(owned(messages::unreadable_key));
  auto text = decode_base64(base64);
  if (!text) return std::unexpected(owned(messages::unreadable_key));
  return read_public_key_text(*text);
}

std::expected<void, text::Text> verify_signature(std::string_view data, std::string_view signature_text,
                                                  const PublicKey& key) {
  if (!ready()) return std::unexpected(owned(messages::unreadable_signature));
  std::optional<std::string> decoded;
  if (!signature_text.starts_with(untrusted_prefix)) {
    decoded = decode_base64(trim(signature_text));
    if (!decoded || !decoded->starts_with(untrusted_prefix)) return std::unexpected(owned(messages::unreadable_signature));
    signature_text = *decoded;
  }

  auto lines = lines_of(signature_text);
  if (lines.size() < 4 || !lines[2].starts_with(trusted_prefix)) return std::unexpected(owned(messages::unreadable_signature));
  auto blob = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  if (!blob || blob->size() != signature_blob_size || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(owned(messages::unreadable_signature));

  auto algorithm = std::string_view(*blob).substr(0, algorithm_size);
  if (algorithm != legacy_algorithm && algorithm != prehashed_algorithm) return std::unexpected(owned(messages::unknown_algorithm));

  std::array<unsigned char, key_id_size> id;
  std::memcpy(id.data(), blob->data() + algorithm_size, key_id_size);
  if (id != key.key_id)
    return std::unexpected(messages::other_key(key_id_text(id), key_id_text(key.key_id)));

  const auto* signature = reinterpret_cast<const unsigned char*>(blob->data() + algorithm_size + key_id_size);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (algorithm == prehashed_algorithm) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
    if (!verifies(signature, digest, sizeof digest, key)) return std::unexpected(owned(messages::data_mismatch));
  } else if (!verifies(signature, bytes, data.size(), key)) {
    return std::unexpected(owned(messages::data_mismatch));
  }

  auto trusted_comment = lines[2].substr(trusted_prefix.size());
  std::string signed_comment(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_comment += trusted_comment;
  if (!verifies(reinterpret_cast<const unsigned char*>(global->data()),
                reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(), key))
    return std::unexpected(owned(messages::comment_mismatch));
  return {};
}

}  // namespace tarn::update
