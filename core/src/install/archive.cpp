#include "archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "error_text.hpp"
#include "files.hpp"
#include "messages.hpp"
#include "open_file.hpp"
#include "path_names.hpp"
#include "path_text.hpp"
#include "text/utf8.hpp"
#include "zip_entry.hpp"

namespace tarn::install {
namespace fs = std::filesystem;
namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

using Parts = std::vector<std::string>;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Whether a link stored at `parent` (components below the destination) pointing
// at `target` stays inside the destination. A ":" anywhere names a drive or a
// stream, which never stays inside.
bool link_stays_inside(std::size_t parent_depth, const std::string& target) {
  if (!target.empty() && is_separator(target.front())) return false;  // absolute or \\share
  long depth = static_cast<long>(parent_depth);
  std::string part;
  auto step = [&]() -> bool {
    if (part.empty() || part == ".") return true;
    if (part == "..") return --depth >= 0;
    if (part.find(':') != std::string::npos) return false;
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
  for (const auto& part : parts) p /= path_of(part);
  return p;
}

std::expected<void, text::Text> make_folders(const fs::path& folder) {
  std::error_code ec;
  platform::make_folders(folder, ec);
  if (ec) return std::unexpected(platform::error_text(ec));
  return {};
}

// A link's text, no longer than its declared size.
std::expected<std::string, text::Text> read_link_text(EntryReader& entry, std::uint64_t declared,
                                                       const std::string& shown_name) {
  std::string out;
  char buffer[4096];
  for (;;) {
    auto n = entry.read(buffer);
    if (!n) return std::unexpected(messages::unreadable_entry(shown_name, n.error()));
    if (*n == 0) return out;
    if (out.size() + *n > declared) return std::unexpected(messages::entry_too_large(shown_name));
    out.append(buffer, *n);
  }
}

// Copies at most `declared` bytes: an entry that inflates past the size its
// header announced is refused before the excess reaches the disk.
std::expected<void, text::Text> copy_out(EntryReader& entry, const fs::path& output, std::uint64_t declared,
                                          const std::string& shown_name, std::vector<char>& buffer) {
  auto write_failed = [&](int error) { return std::unexpected(messages::cannot_extract(shown_name, platform::error_text(error))); };
  std::unique_ptr<std::FILE, FileCloser> file(platform::open_file(output, "wb"));
  if (!file) return write_failed(errno);
  std::uint64_t written = 0;
  for (;;) {
    auto n = entry.read(buffer);
    if (!n) return std::unexpected(messages::unreadable_entry(shown_name, n.error()));  // inflate or CRC error
    if (*n == 0) break;
    written += *n;
    if (written > declared) return std::unexpected(messages::entry_too_large(shown_name));
    if (std::fwrite(buffer.data(), 1, *n, file.get()) != *n) return write_failed(errno);
  }
  if (std::fclose(file.release()) != 0) return write_failed(errno);
  return {};
}

// One entry as the first pass found it.
struct Entry {
  zip_uint64_t index;
  std::string name;  // as stored: the bytes become the path
  Parts parts;
  zip_stat_t stat;  // declared uncompressed size, method, checksum
  bool folder;
};

// Whether every component can be a name on both systems and in the journal,
// including the hidden names a bundle takes beside itself while it is placed.
bool names_fit(const Parts& parts) {
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i].size() > (i == 0 ? longest_bundle_name : longest_name)) return false;
  return true;
}

// Room the volume keeps besides the declared content: folders, file-system
// overhead, and what the rest of the system writes meanwhile.
std::uint64_t space_margin(std::uint64_t total) { return (std::uint64_t{32} << 20) + total / 20; }

// Every name checked and every size added up before anything is written.
std::expected<std::vector<Entry>, text::Text> survey(zip_t* za) {
  std::vector<Entry> entries;
  CaseClashes clashes;
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw_name = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    if (!raw_name) return std::unexpected(messages::unreadable_archive(zip_text(zip_get_error(za))));
    std::string name = raw_name;
    // Bytes that are not UTF-8 have no form in a Windows name nor in the journal.
    auto parts = text::is_valid_utf8(name) ? relative_components(name) : std::nullopt;
    if (!parts || parts->empty() || !names_fit(*parts)) return std::unexpected(messages::refused_path(lossy_utf8(name)));
    if (parts->front() == "__MACOSX") continue;  // Finder metadata, never part of a bundle
    const bool folder = is_separator(name.back());
    if (!clashes.add(*parts, folder)) return std::unexpected(messages::refused_path(lossy_utf8(name)));
    zip_stat_t st;
    zip_stat_init(&st);
    const auto needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & needed) != needed)
      return std::unexpected(messages::unreadable_archive(zip_text(zip_get_error(za))));
    if (!method_accepted(st.comp_method))
      return std::unexpected(messages::unsupported_method(method_name(st.comp_method), name));
    entries.push_back({i, std::move(name), std::move(*parts), st, folder});
  }
  return entries;
}

std::expected<void, text::Text> check_room(const fs::path& destination, const std::vector<Entry>& entries) {
  // Saturating: forged headers may announce sizes near 2^64.
  constexpr std::uint64_t most = std::uint64_t{1} << 62;
  std::uint64_t total = 0;
  for (const auto& e : entries) total = std::min(most, total + std::min<std::uint64_t>(most, e.stat.size));
  std::error_code ec;
  auto available = platform::available_space(destination, ec);
  if (ec) return std::unexpected(messages::cannot_prepare(platform::error_text(ec)));
  if (available < total + space_margin(total)) return std::unexpected(messages::no_room(total, available));
  return {};
}

}  // namespace

std::expected<void, text::Text> unpack_zip(const fs::path& archive, const fs::path& destination) {
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(utf8_of(platform::system_path(archive)).c_str(), ZIP_RDONLY, &code));
  if (!za) {
    if (code == ZIP_ER_OPEN || code == ZIP_ER_NOENT || code == ZIP_ER_READ) {
      int saved = errno;
      return std::unexpected(messages::cannot_open_package(platform::error_text(saved ? saved : ENOENT)));
    }
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    auto text = zip_text(&error);
    zip_error_fini(&error);
    return std::unexpected(messages::unreadable_archive(text));
  }
  auto entries = survey(za.get());
  if (!entries) return std::unexpected(entries.error());
  if (auto made = make_folders(destination); !made) return std::unexpected(messages::cannot_prepare(made.error()));
  if (auto room = check_room(destination, *entries); !room) return room;

  std::vector<char> buffer(1 << 20);
  for (const auto& e : *entries) {
    auto entry = open_entry(za.get(), e.index, e.stat);
    if (!entry) return std::unexpected(messages::unreadable_entry(e.name, entry.error()));
    fs::path output = join(destination, e.parts);
    auto make = [&](const fs::path& folder) -> std::expected<void, text::Text> {
      if (auto made = make_folders(folder); !made) return std::unexpected(messages::cannot_extract(e.name, made.error()));
      return {};
    };
    if (e.folder) {
      if (auto made = make(output); !made) return made;
    } else if (is_unix_symlink(za.get(), e.index)) {
      auto target = read_link_text(**entry, e.stat.size, e.name);
      if (!target) return std::unexpected(target.error());
      if (!link_stays_inside(e.parts.size() - 1, *target))
        return std::unexpected(messages::refused_link(e.name, lossy_utf8(*target)));
      if (auto made = make(output.parent_path()); !made) return made;
      // Bundles copied between volumes or folders lose their links, so none are accepted.
      return std::unexpected(messages::links_unsupported);
    } else {
      if (auto made = make(output.parent_path()); !made) return made;
      if (auto copied = copy_out(**entry, output, e.stat.size, e.name, buffer); !copied) return copied;
    }
  }
  return {};
}

}  // namespace tarn::install
