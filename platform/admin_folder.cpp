#include "admin_folder.hpp"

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

}  // namespace tarn::platform
