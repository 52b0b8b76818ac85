/*
 * Turns bytes into text and back, hashes, draws random values and checks passwords, with OpenSSL
 * for base64 encoding, SHA-256 and HMAC, and libsodium for decoding, randomness and password
 * hashing. Raw digests travel in std::string and may hold zero bytes, so they go through hex or
 * base64 to become text. Hashing and verifying a password both take a HashSlot first, which waits
 * in one process-wide HashQueue for its turn.
 */
#include "crypto.hpp"

#include <algorithm>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <condition_variable>
#include <mutex>
#include <thread>


namespace devsvc {

std::string base64(std::string_view bytes) {
  // Four characters for every three bytes begun: 1 byte gives 4, 4 bytes give 8. EVP_EncodeBlock
  // also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string base64url(std::string_view bytes) {
  std::string s = base64(bytes);
  for (char& c : s) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

bool base64_decode(std::string_view text, std::string& out) {
  out.assign(text.size(), '\0');
  std::size_t len = 0;
  // Decoded bytes are fewer than the characters, so text.size() is room enough. With no end
  // pointer, libsodium fails on trailing characters it cannot decode; out is meaningful after true
  // only.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(len);
  return true;
}

bool base64url_decode(std::string_view text, std::string& out) {
  out.assign(text.size(), '\0');
  std::size_t len = 0;
  // Unlike base64_decode, this skips no whitespace and refuses "=" padding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return false;
  out.resize(len);
  return true;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string sha256(std::string_view bytes) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), reinterpret_cast<unsigned char*>(out.data()), &len);
  out.resize(len);
  return out;
}

std::string random_hex(std::size_t n) {
  std::string bytes(n, '\0');
  randombytes_buf(bytes.data(), n);
  return hex(bytes);
}

std::string random_uuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // The high half of byte 6 becomes 4, the version; the top bits of byte 8 become 10, the variant,
  // so 0xff turns into 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string h = hex(std::string_view(reinterpret_cast<char*>(b), sizeof b));
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

namespace {
// Each hash takes a core and 64 MiB for a noticeable time: at most one per core runs at once,
// so that a burst of sign-ins queues here instead of starving every other request. The queue
// is first come, first served, so that no sign-in waits behind later ones.
class HashQueue {
 public:
  // hardware_concurrency may return 0 when the count is unknown; the clamp still leaves one slot,
  // without which every enter would wait forever.
  HashQueue() : free_(std::clamp<long>(std::thread::hardware_concurrency(), 1, 256)) {}
  void enter() {
    std::unique_lock lock(mutex_);
    unsigned long ticket = next_ticket_++;
    // A free slot is not enough: ticket 5 waits until tickets 0 to 4 have been admitted.
    turn_.wait(lock, [&] { return ticket == admitted_ && free_ > 0; });
    ++admitted_;
    --free_;
    // With two slots free, the next ticket may already be able to run, and it has to be woken to
    // see that admitted_ moved.
    turn_.notify_all();
  }
  void leave() {
    std::lock_guard lock(mutex_);
    ++free_;
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  unsigned long next_ticket_ = 0, admitted_ = 0;
  long free_;
};

HashQueue& hash_queue() {
  static HashQueue queue;
  return queue;
}

struct HashSlot {
  HashSlot() { hash_queue().enter(); }
  ~HashSlot() { hash_queue().leave(); }
};
}  // namespace

std::expected<std::string, std::string> hash_password(std::string_view password) {
  HashSlot slot;
  char out[crypto_pwhash_STRBYTES];
  // The result carries its own salt and limits and ends in a NUL, where the returned string stops.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return std::unexpected(std::string("out of memory while hashing a password"));
  return std::string(out);
}

bool password_matches(std::string_view stored_hash, std::string_view password) {
  std::string h(stored_hash);
  HashSlot slot;
  return !h.empty() && crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

bool same_bytes(std::string_view a, std::string_view b) {
  // sodium_memcmp needs equal lengths, so a difference in size answers at once; the contents do
  // not affect the timing.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace devsvc
