#pragma once
// Real release packages made at first start: plugin archives holding a VST3 bundle with
// its Info.plist, and installers that run silently.
#include <expected>
#include <filesystem>
#include <string>

namespace devsvc {

struct PackageFile {
  std::string file;  // name inside the releases folder
  std::string sha256;  // lower-case hex
  long long size_bytes = 0;
};

// A ZIP archive holding "<name>.vst3/Contents/Info.plist" (CFBundleShortVersionString =
// version) and a small module binary per platform.
std::expected<PackageFile, std::string> build_plugin_archive(const std::filesystem::path& dir, const std::string& id,
                                                             const std::string& name, const std::string& version);

// An executable that accepts the unattended switches of the apps' installers
// (/SILENT /NORESTART /SUPPRESSMSGBOXES) and of the program's own setup (/S, /P,
// /UPDATE), says what it installs and exits 0; other switches exit 2.
std::expected<PackageFile, std::string> build_installer(const std::filesystem::path& dir, const std::string& id,
                                                        const std::string& name, const std::string& version);

// Digest and size of a file already on disk.
std::expected<PackageFile, std::string> describe_file(const std::filesystem::path& dir, const std::string& file);

}  // namespace devsvc
