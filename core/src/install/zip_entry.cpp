#include "zip_entry.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "messages.hpp"

namespace tarn::install {
namespace {

enum Method : std::uint16_t { stored = 0, deflated = 8, bzip2 = 12, lzma = 14, xz = 95 };

// A dictionary beyond this is no archiver's setting for a plugin (7-Zip's
// strongest level uses 64 MiB): it only makes the decoder claim the memory.
constexpr std::uint64_t most_memory = std::uint64_t{256} << 20;

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string zip_text(zip_error_t* error) { return zip_error_strerror(error); }

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

class LibzipReader final : public EntryReader {
 public:
  explicit LibzipReader(ZipFile file) : file_(std::move(file)) {}
  std::expected<std::size_t, text::Text> read(std::span<char> buffer) override {
    zip_int64_t n = zip_fread(file_.get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(zip_text(zip_file_get_error(file_.get())));  // inflate or CRC error
    return static_cast<std::size_t>(n);
  }

 private:
  ZipFile file_;
};

// One decompressor fed with an entry's raw bytes.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // Moves bytes from `in` into `out`, advancing both; true once the stream ended.
  virtual std::expected<bool, text::Text> step(std::span<const char>& in, std::span<char>& out) = 0;
};

class Bzip2Decoder final : public Decoder {
 public:
  Bzip2Decoder() { ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }
  std::expected<bool, text::Text> step(std::span<const char>& in, std::span<char>& out) override {
    if (!ready_) return std::unexpected(messages::bzip2_memory);
    stream_.next_in = const_cast<char*>(in.data());
    stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), UINT_MAX));
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), UINT_MAX));
    int rc = BZ2_bzDecompress(&stream_);
    in = in.subspan(static_cast<std::size_t>(stream_.next_in - in.data()));
    out = out.subspan(static_cast<std::size_t>(stream_.next_out - out.data()));
    switch (rc) {
      case BZ_OK: return false;
      case BZ_STREAM_END: return true;
      case BZ_MEM_ERROR: return std::unexpected(messages::bzip2_memory);
      case BZ_DATA_ERROR_MAGIC: return std::unexpected(messages::bzip2_magic);
      default: return std::unexpected(messages::bzip2_data);
    }
  }

 private:
  bz_stream stream_{};
  bool ready_ = false;
};

text::Text lzma_text(lzma_ret rc, const char* format) {
  switch (rc) {
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR: return messages::lzma_memory(format);
    case LZMA_FORMAT_ERROR: return messages::lzma_format(format);
    case LZMA_OPTIONS_ERROR: return messages::lzma_options(format);
    case LZMA_BUF_ERROR: return messages::lzma_truncated(format);
    default: return messages::lzma_data(format);
  }
}

// xz (method 95): a whole .xz stream. LZMA (method 14): a 4-byte header (the
// encoder's version, the size of the properties), the LZMA properties, then a raw
// LZMA stream that ends at the entry's size, with or without an end marker.
class LzmaDecoder final : public Decoder {
 public:
  LzmaDecoder(Method method, std::uint64_t size) : method_(method), size_(size) {
    if (method == xz) init_ = lzma_stream_decoder(&stream_, most_memory, 0);
  }
  ~LzmaDecoder() override { lzma_end(&stream_); }

  std::expected<bool, text::Text> step(std::span<const char>& in, std::span<char>& out) override {
    if (init_ == LZMA_PROG_ERROR) {  // method 14, header not read yet
      while (!in.empty() && (header_.size() < 4 || header_.size() < 4 + properties_size())) {
        header_.push_back(static_cast<unsigned char>(in.front()));
        in = in.subspan(1);
      }
      if (header_.size() < 4 || header_.size() < 4 + properties_size()) return false;
      init_ = start_raw();
    }
    if (init_ != LZMA_OK) return std::unexpected(lzma_text(init_, name()));
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream_.avail_out = out.size();
    lzma_ret rc = lzma_code(&stream_, LZMA_RUN);
    in = in.subspan(in.size() - stream_.avail_in);
    out = out.subspan(out.size() - stream_.avail_out);
    if (rc == LZMA_STREAM_END) return true;
    if (rc == LZMA_OK) return false;
    return std::unexpected(lzma_text(rc, name()));
  }

 private:
  const char* name() const { return method_ == xz ? "xz" : "LZMA"; }
  std::size_t properties_size() const { return header_.size() < 4 ? 0 : header_[2] | header_[3] << 8; }

  lzma_ret start_raw() {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret rc = lzma_properties_decode(&filters[0], nullptr, header_.data() + 4, properties_size());
    if (rc != LZMA_OK) return rc;
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    if (options->dict_size > most_memory) rc = LZMA_MEMLIMIT_ERROR;
    if (rc == LZMA_OK) {
      // The extended form knows the size, so the end marker may be there or not.
      filters[0].id = LZMA_FILTER_LZMA1EXT;
      options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
      options->ext_size_low = static_cast<std::uint32_t>(size_);
      options->ext_size_high = static_cast<std::uint32_t>(size_ >> 32);
      rc = lzma_raw_decoder(&stream_, filters);
    }
    std::free(options);
    return rc;
  }

  Method method_;
  std::uint64_t size_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  lzma_ret init_ = LZMA_PROG_ERROR;
  std::vector<unsigned char> header_;
};

// Raw bytes through a decoder, checked against the entry's CRC-32 at the end.
class DecodingReader final : public EntryReader {
 public:
  DecodingReader(ZipFile raw, std::unique_ptr<Decoder> decoder, std::uint32_t crc)
      : raw_(std::move(raw)), decoder_(std::move(decoder)), expected_crc_(crc) {}

  std::expected<std::size_t, text::Text> read(std::span<char> buffer) override {
    if (ended_) return 0;
    for (;;) {
      if (pending_.empty() && !raw_ended_) {
        zip_int64_t n = zip_fread(raw_.get(), input_.data(), input_.size());
        if (n < 0) return std::unexpected(zip_text(zip_file_get_error(raw_.get())));
        raw_ended_ = n == 0;
        pending_ = std::span<const char>(input_.data(), static_cast<std::size_t>(n));
      }
      const std::size_t pending_before = pending_.size();
      std::span<char> out = buffer;
      auto ended = decoder_->step(pending_, out);
      if (!ended) return std::unexpected(ended.error());
      const std::size_t produced = buffer.size() - out.size();
      crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(produced));
      if (*ended) {
        ended_ = true;
        if (crc_ != expected_crc_) return std::unexpected(zip_code_text(ZIP_ER_CRC));
      }
      if (produced > 0 || ended_) return produced;
      if (raw_ended_ && pending_.size() == pending_before) return std::unexpected(zip_code_text(ZIP_ER_EOF));
    }
  }

 private:
  ZipFile raw_;
  std::unique_ptr<Decoder> decoder_;
  std::uint32_t expected_crc_;
  uLong crc_ = crc32(0, nullptr, 0);
  std::vector<char> input_ = std::vector<char>(1 << 16);
  std::span<const char> pending_;
  bool raw_ended_ = false, ended_ = false;
};

}  // namespace

bool method_accepted(std::uint16_t method) {
  return method == stored || method == deflated || method == bzip2 || method == lzma || method == xz;
}

std::string method_name(std::uint16_t method) {
  switch (method) {
    case 0: return "Store";
    case 1: return "Shrink";
    case 6: return "Implode";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "PKWARE DCL Implode";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 20:
    case 93: return "zstd";
    case 94: return "MP3";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    default: return "n° " + std::to_string(method);
  }
}

std::expected<std::unique_ptr<EntryReader>, text::Text> open_entry(zip_t* archive, zip_uint64_t index,
                                                                   const zip_stat_t& st) {
  if (st.comp_method == stored || st.comp_method == deflated) {
    ZipFile file(zip_fopen_index(archive, index, 0));
    if (!file) return std::unexpected(zip_text(zip_get_error(archive)));
    return std::make_unique<LibzipReader>(std::move(file));
  }
  // libzip decrypts only what it decompresses itself.
  if (st.encryption_method != ZIP_EM_NONE) return std::unexpected(zip_code_text(ZIP_ER_NOPASSWD));
  ZipFile raw(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!raw) return std::unexpected(zip_text(zip_get_error(archive)));
  std::unique_ptr<Decoder> decoder;
  if (st.comp_method == bzip2) decoder = std::make_unique<Bzip2Decoder>();
  else decoder = std::make_unique<LzmaDecoder>(static_cast<Method>(st.comp_method), st.size);
  return std::make_unique<DecodingReader>(std::move(raw), std::move(decoder), st.crc);
}

}  // namespace tarn::install
