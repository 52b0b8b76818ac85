#include "digest.hpp"

#include "trim.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "error_text.hpp"
#include "messages.hpp"
#include "open_file.hpp"
#include "sha256.hpp"

namespace tarn::install {
namespace {

constexpr std::size_t block_size = 65536;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::expected<std::string, text::Text> file_sha256(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, FileCloser> in(platform::open_file(file, "rb"));
  if (!in) return std::unexpected(platform::error_text(errno));
  std::setvbuf(in.get(), nullptr, _IONBF, 0);  // our block is the only buffer
  platform::Sha256 sha;
  if (!sha.ready()) return std::unexpected(messages::no_sha256);
  std::vector<unsigned char> buffer(block_size);  // one buffer, reused for every block
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n > 0) sha.update(buffer.data(), n);
    if (n < buffer.size()) {
      if (std::ferror(in.get())) return std::unexpected(platform::error_text(errno));
      break;
    }
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : sha.finish()) {
    out += hex[byte >> 4];
    out += hex[byte & 15];
  }
  return out;
}

std::expected<void, text::Text> verify_digest(const std::filesystem::path& file, std::string_view expected) {
  auto actual = file_sha256(file);
  if (!actual) return std::unexpected(actual.error());
  auto wanted = trim(expected);
  bool same = wanted.size() == actual->size();
  for (std::size_t i = 0; same && i < wanted.size(); ++i) same = lower(wanted[i]) == (*actual)[i];
  if (!same) return std::unexpected(messages::digest_mismatch);
  return {};
}

}  // namespace tarn::install
