#pragma once
// SHA-256 (FIPS 180-4) from the system's own cryptography where it has one: CNG
// on Windows (no OpenSSL to build and ship), OpenSSL's EVP on Linux.
#include <array>
#include <cstddef>
#include <memory>

namespace tarn::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the system could not set up the hash (nothing else works then).
  bool ready() const;
  void update(const void* data, std::size_t size);
  std::array<unsigned char, 32> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarn::platform
