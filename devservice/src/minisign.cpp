/*
 * Turns a minisign secret-key file into a key object and uses it to write the text of a signature
 * file. parse decodes the Base64 key line, checks its size, algorithm marks, password state and
 * checksum in that order, and only then hands out a key. sign hashes the content, signs the
 * digest, then signs that signature together with the trusted comment, so neither can be swapped
 * alone.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <cstdio>

#include "crypto.hpp"

namespace devsvc {
namespace {
// Layout of the decoded key line: algorithm, KDF, checksum algorithm, KDF salt, KDF limits,
// then key id, secret key and checksum.
constexpr std::size_t kHeader = 2 + 2 + 2 + 32 + 8 + 8;
// The header is 54 bytes, so a whole key is 54 + 8 + 64 + 32 = 158 bytes. parse compares the
// decoded size with this first, which keeps the later offsets in range.
constexpr std::size_t kKeyBytes = kHeader + 8 + 64 + 32;
}  // namespace

std::expected<MinisignKey, std::string> MinisignKey::parse(std::string_view file_text) {
  auto nl = file_text.find('\n');
  if (nl == std::string_view::npos) return std::unexpected(std::string("update key: no key line"));
  auto line = file_text.substr(nl + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  std::string raw;
  if (!base64_decode(line, raw) || raw.size() != kKeyBytes)
    return std::unexpected(std::string("update key: not a minisign secret key"));
  if (raw.compare(0, 2, "Ed") != 0 || raw.compare(4, 2, "B2") != 0)
    return std::unexpected(std::string("update key: unknown algorithm"));
  // A nonzero KDF mark means the secret part is encrypted, and there is no code here to decrypt
  // it.
  if (raw[2] != 0 || raw[3] != 0)
    return std::unexpected(std::string("update key: it has a password; make it with `minisign -G -W`"));
  MinisignKey key;
  key.key_id_ = raw.substr(kHeader, 8);
  key.secret_key_ = raw.substr(kHeader + 8, 64);
  std::string checksum = raw.substr(kHeader + 8 + 64, 32);
  // Recent minisign writes a zero checksum for keys without password; check it otherwise.
  if (checksum != std::string(32, '\0')) {
    // The checksum covers the algorithm mark, key id and secret key, in this order, but not the
    // KDF fields.
    std::string material = raw.substr(0, 2) + key.key_id_ + key.secret_key_;
    unsigned char sum[32];
    crypto_generichash(sum, sizeof sum, reinterpret_cast<const unsigned char*>(material.data()), material.size(),
                       nullptr, 0);
    if (!same_bytes(checksum, std::string_view(reinterpret_cast<char*>(sum), sizeof sum)))
      return std::unexpected(std::string("update key: checksum mismatch"));
  }
  return key;
}

std::string MinisignKey::sign(std::string_view content, std::string_view trusted_comment) const {
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                     nullptr, 0);
  unsigned char signature[crypto_sign_BYTES];
  // libsodium reads 64 bytes from this pointer without being told a length; the size check in
  // parse is what guarantees them.
  crypto_sign_detached(signature, nullptr, digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(secret_key_.data()));
  // Upper-case "ED" marks a signature over the BLAKE2b digest, while the key itself carries "Ed".
  std::string sig_line = "ED" + key_id_ + std::string(reinterpret_cast<char*>(signature), sizeof signature);

  std::string global_input = std::string(reinterpret_cast<char*>(signature), sizeof signature);
  global_input += trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), reinterpret_cast<const unsigned char*>(secret_key_.data()));

  char id_text[17];
  std::snprintf(id_text, sizeof id_text, "%016llX",
                static_cast<unsigned long long>(
                    [&] {
                      unsigned long long v = 0;
                      // The id is stored lowest byte first, so the loop runs from the last byte:
                      // 01 02 03 04 05 06 07 08 prints as 0807060504030201.
                      for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(key_id_[i]);
                      return v;
                    }()));
  return "untrusted comment: signature from minisign secret key " + std::string(id_text) + "\n" + base64(sig_line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         base64(std::string_view(reinterpret_cast<char*>(global), sizeof global)) + "\n";
}

}  // namespace devsvc
