#pragma once
// A working folder of the elevated copy that no user can change: what it copies
// there and verifies stays what it verified while it unpacks and places it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tarn::platform {

class AdminFolder {
 public:
  // A new, empty folder that only administrators may enter or change, never
  // reached through a link. Linux: in /var/lib/com.mervantoaudio.tarn, root's
  // and 0700; the folders of elevated copies that ended without deleting theirs
  // are deleted first. Windows: in the program-data folder, given an access list
  // of SYSTEM and Administrators alone as it is made. The system's text when it
  // cannot be made (this process is not the administrator).
  static std::expected<AdminFolder, std::string> make();

  AdminFolder(AdminFolder&& other) noexcept;
  AdminFolder& operator=(AdminFolder&& other) noexcept;
  AdminFolder(const AdminFolder&) = delete;
  AdminFolder& operator=(const AdminFolder&) = delete;
  // Deletes the folder and everything in it.
  ~AdminFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  AdminFolder(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void release();
  // A name no one can have chosen before: `prefix` and 16 bytes of the system's
  // generator as hex; the system's text when the generator fails, since a name
  // from anything less could be guessed and made first by someone else.
  static std::expected<std::string, std::string> fresh_name(std::string_view prefix);
  static std::expected<void, std::string> random_bytes(std::span<unsigned char> out);

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;  // Linux: the folder's descriptor, locked while it is in use
};

}  // namespace tarn::platform
