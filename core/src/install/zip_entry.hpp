#pragma once
// The decompressed content of one entry of a plugin package, whatever method
// the archiver chose among those packages are made with: stored, deflate, bzip2,
// LZMA and xz. libzip decodes the first two in every build; the other three are
// decoded here from the entry's raw bytes with libbz2 and liblzma, since the
// libzip both builds use lacks LZMA (method 14) and decodes bzip2 and xz only when
// built with them. One decoder for both systems, so a package installs the same
// on each.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "text/text.hpp"

namespace tarn::install {

// Whether entries of this compression method are read (0, 8, 12, 14, 95).
bool method_accepted(std::uint16_t method);
// The method's name as archivers show it ("Deflate64", "zstd", "PPMd"…), else "n° <number>".
std::string method_name(std::uint16_t method);

class EntryReader {
 public:
  virtual ~EntryReader() = default;
  // Up to `buffer.size()` bytes of content, 0 at its end; on failure the
  // reader's words ("CRC error", "Zlib error: data error"…).
  virtual std::expected<std::size_t, text::Text> read(std::span<char> buffer) = 0;
};

// Opens entry `index` (of an accepted method, described by `st`); the reader's
// words when it cannot.
std::expected<std::unique_ptr<EntryReader>, text::Text> open_entry(zip_t* archive, zip_uint64_t index,
                                                                   const zip_stat_t& st);

}  // namespace tarn::install
