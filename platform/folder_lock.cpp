#include "folder_lock.hpp"

#include <utility>

namespace tarn::platform {

FolderLock::FolderLock(FolderLock&& other) noexcept
    : file_(std::move(other.file_)), handle_(std::exchange(other.handle_, -1)), kind_(other.kind_) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    handle_ = std::exchange(other.handle_, -1);
    kind_ = other.kind_;
  }
  return *this;
}

FolderLock::~FolderLock() { release(); }

}  // namespace tarn::platform
