#pragma once
// Signing release files in minisign's format with an unencrypted secret key
// (`minisign -G -W`), so that `minisign -V` and the program's updater accept them.
#include <expected>
#include <string>
#include <string_view>

namespace devsvc {

class MinisignKey {
 public:
  // Reads the secret-key file text: its untrusted comment line, then the Base64 key line.
  static std::expected<MinisignKey, std::string> parse(std::string_view file_text);

  // The text of a ".minisig" file over `content`, prehashed (BLAKE2b-512) as minisign does
  // for its default signatures; `trusted_comment` is signed too.
  std::string sign(std::string_view content, std::string_view trusted_comment) const;

 private:
  std::string key_id_;      // 8 bytes, little-endian as on disk
  std::string secret_key_;  // 64 bytes, libsodium's Ed25519 form
};

}  // namespace devsvc
