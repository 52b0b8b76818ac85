#pragma once
// Minisign signatures, checked the way the minisign tool checks them: the key id
// of the signature must be the public key's, the signature must hold over the
// file (prehashed with BLAKE2b-512 for "ED", the bytes themselves for the legacy
// "Ed"), and the global signature must hold over the signature and the trusted
// comment, so that the comment cannot be edited either.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace tarn::update {

struct PublicKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 32> key;
};

// The two-line public-key text ("untrusted comment: …", then the key line).
std::expected<PublicKey, text::Text> read_public_key_text(std::string_view text);

// The form the program is built with: the Base64 encoding of that text.
std::expected<PublicKey, text::Text> read_public_key_base64(std::string_view base64);

// Checks `data` against the text of a minisign signature file. The text may also
// come Base64-encoded as a whole, as some publishing tools write it into manifests.
std::expected<void, text::Text> verify_signature(std::string_view data, std::string_view signature_text,
                                                  const PublicKey& key);

// The key id as minisign prints it (little-endian 64-bit number in hexadecimal).
std::string key_id_text(const std::array<unsigned char, 8>& id);

}  // namespace tarn::update
