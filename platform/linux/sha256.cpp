#include "sha256.hpp"

#include <openssl/evp.h>

namespace tarn::platform {

struct Sha256::State {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = md && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1;
  ~State() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
bool Sha256::ready() const { return state_->ok; }
void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(state_->md, data, size); }

std::array<unsigned char, 32> Sha256::finish() {
  std::array<unsigned char, 32> out{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->md, out.data(), &length);
  return out;
}

}  // namespace tarn::platform
