#pragma once
// The front-end files compiled into the executable. They stay brotli-compressed
// in the binary and are decompressed one at a time, when the web view asks.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarn::assets {

struct EmbeddedFile {
  const char* path;  // absolute: "/index.html", "/assets/…"
  std::span<const unsigned char> brotli;
};

// Filled in by the generated source of the build.
extern const EmbeddedFile embedded_files[];
extern const std::size_t embedded_file_count;

class AssetTable {
 public:
  AssetTable(std::span<const EmbeddedFile> files);
  static AssetTable embedded();  // defined by the generated file list

  // The decompressed bytes of one file, or nullopt when there is no such file
  // (or its bytes do not decompress).
  std::optional<std::string> read(std::string_view path) const;
  std::size_t size() const { return files_.size(); }

 private:
  std::unordered_map<std::string_view, std::span<const unsigned char>> files_;
};

// The content type served for a path, from its extension.
std::string_view content_type_for(std::string_view path);

// Served with every HTML response.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; "
    "connect-src 'self' ipc: http://ipc.localhost https://*.supabase.co wss://*.supabase.co http://127.0.0.1:54321; "
    "img-src 'self' data: https:; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self'";

}  // namespace tarn::assets
