#include "archive.hpp"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "folders.hpp"
#include "messages.hpp"
#include "path_text.hpp"

namespace tarn::install {
namespace fs = std::filesystem;
namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

using Parts = std::vector<std::string>;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive_prefix(const std::string& part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// Splits at both separators. nullopt when a component is not a plain name (a
// root, a drive or share prefix, ".."); "." and empty components are dropped.
std::optional<Parts> clean_components(const std::string& name) {
  if (!name.empty() && is_separator(name.front())) return std::nullopt;  // root or \\share
  Parts parts;
  std::string part;
  auto flush = [&]() -> bool {
    if (part.empty() || part == ".") return true;
    if (part == ".." || (parts.empty() && is_drive_prefix(part))) return false;
    parts.push_back(std::move(part));
    return true;
  };
  for (char c : name) {
    if (is_separator(c)) {
      if (!flush()) return std::nullopt;
      part.clear();
    } else {
      part += c;
    }
  }
  if (!flush()) return std::nullopt;
  return parts;
}

// Whether a link stored at `parent` (components below the destination) pointing
// at `target` stays inside the destination.
bool link_stays_inside(std::size_t parent_depth, const std::string& target) {
  if (!target.empty() && is_separator(target.front())) return false;  // absolute or \\share
  long depth = static_cast<long>(parent_depth);
  std::string part;
  bool first = true;
  auto step = [&]() -> bool {
    bool was_first = first;
    if (!part.empty()) first = false;
    if (part.empty() || part == ".") return true;
    if (part == "..") return --depth >= 0;
    if (was_first && is_drive_prefix(part)) return false;
    ++depth;
    return true;
  };
  for (char c : target) {
    if (is_separator(c)) {
      if (!step()) return false;
      part.clear();
    } else {
      part += c;
    }
  }
  return step();
}

bool is_unix_symlink(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  if (opsys != ZIP_OPSYS_UNIX) return false;
  return ((attributes >> 16) & 0170000) == 0120000;
}

std::string zip_text(zip_error_t* error) { return zip_error_strerror(error); }

fs::path join(const fs::path& base, const Parts& parts) {
  fs::path p = base;
  for (const auto& part : parts) p /= part;
  return p;
}

std::expected<void, std::string> make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(error_text(ec));
  return {};
}

std::expected<std::string, std::string> read_all(zip_file_t* entry) {
  std::string out;
  char buffer[4096];
  for (;;) {
    zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
    if (n < 0) return std::unexpected(zip_text(zip_file_get_error(entry)));
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::expected<void, std::string> copy_out(zip_file_t* entry, const fs::path& output, std::vector<char>& buffer) {
  std::unique_ptr<std::FILE, FileCloser> file(platform::open_file(output, "wb"));
  if (!file) return std::unexpected(platform::error_text(errno));
  for (;;) {
    zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(zip_text(zip_file_get_error(entry)));  // inflate or CRC error
    if (n == 0) break;
    if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), file.get()) != static_cast<std::size_t>(n))
      return std::unexpected(platform::error_text(errno));
  }
  if (std::fclose(file.release()) != 0) return std::unexpected(platform::error_text(errno));
  return {};
}

}  // namespace

std::expected<void, std::string> unpack_zip(const fs::path& archive, const fs::path& destination) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(archive.string().c_str(), ZIP_RDONLY, &code));
  if (!za) {
    if (code == ZIP_ER_OPEN || code == ZIP_ER_NOENT || code == ZIP_ER_READ) {
      int saved = errno;
      return std::unexpected(platform::error_text(saved ? saved : ENOENT));
    }
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    auto text = zip_text(&error);
    zip_error_fini(&error);
    return std::unexpected(messages::unreadable_archive(text));
  }
  if (auto made = make_folders(destination); !made) return made;

  std::vector<char> buffer(1 << 20);
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw_name = zip_get_name(za.get(), i, ZIP_FL_ENC_RAW);
    if (!raw_name) return std::unexpected(messages::unreadable_archive(zip_text(zip_get_error(za.get()))));
    std::string name = raw_name;
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za.get(), i, 0));
    if (!entry) return std::unexpected(messages::unreadable_archive(zip_text(zip_get_error(za.get()))));

    auto parts = clean_components(name);
    if (!parts || parts->empty()) return std::unexpected(messages::refused_path(name));
    if (parts->front() == "__MACOSX") continue;  // Finder metadata, never part of a bundle
    fs::path output = join(destination, *parts);

    if (is_separator(name.back())) {
      if (auto made = make_folders(output); !made) return made;
    } else if (is_unix_symlink(za.get(), i)) {
      auto target = read_all(entry.get());
      if (!target) return std::unexpected(target.error());
      if (!link_stays_inside(parts->size() - 1, *target))
        return std::unexpected(messages::refused_link(name, *target));
      if (auto made = make_folders(output.parent_path()); !made) return made;
      // Bundles copied between volumes or folders lose their links, so none are accepted.
      return std::unexpected(std::string(messages::links_unsupported));
    } else {
      if (auto made = make_folders(output.parent_path()); !made) return made;
      if (auto copied = copy_out(entry.get(), output, buffer); !copied) return copied;
    }
  }
  return {};
}

}  // namespace tarn::install
