#include "admin_folder.hpp"

#include <array>
#include <utility>

namespace tarn::platform {

AdminFolder::AdminFolder(AdminFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

AdminFolder& AdminFolder::operator=(AdminFolder&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

AdminFolder::~AdminFolder() { release(); }

std::expected<std::string, std::string> AdminFolder::fresh_name(std::string_view prefix) {
  std::array<unsigned char, 16> bytes{};
  if (auto filled = random_bytes(bytes); !filled) return std::unexpected(filled.error());
  static constexpr char digits[] = "0123456789abcdef";
  std::string name(prefix);
  for (unsigned char b : bytes) {
    name += digits[b >> 4];
    name += digits[b & 15];
  }
  return name;
}

}  // namespace tarn::platform
