#include "path_text.hpp"

#include "text/utf8.hpp"

#include <type_traits>

namespace tarn::install {

std::string lossy_utf8(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::size_t len = text::decode_at(bytes, i, cp)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

namespace {

using Native = std::filesystem::path::string_type;

// Byte paths (Linux) are shown with U+FFFD for what is not UTF-8, but cross our
// interfaces unchanged.
[[maybe_unused]] std::string text_of(const std::string& bytes) { return lossy_utf8(bytes); }
[[maybe_unused]] std::string exact_text_of(const std::string& bytes) { return bytes; }

// Wide paths (Windows) are UTF-16, where only a lone surrogate has no UTF-8 form.
[[maybe_unused]] std::string text_of(const std::wstring& units) {
  std::string out;
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = static_cast<char16_t>(units[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      put(0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(units[++i]) - 0xDC00));
    } else {
      put(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
    }
  }
  return out;
}
[[maybe_unused]] std::string exact_text_of(const std::wstring& units) { return text_of(units); }

// The path's own units for a UTF-8 text: the bytes themselves on Linux, UTF-16 on
// Windows, where a byte that is not part of valid UTF-8 becomes U+FFFD.
template <class String>
String native_of(std::string_view utf8) {
  if constexpr (std::is_same_v<typename String::value_type, char>) {
    return String(utf8);
  } else {
    using Unit = typename String::value_type;
    String out;
    char32_t c;
    for (std::size_t i = 0; i < utf8.size();) {
      std::size_t len = text::decode_at(utf8, i, c);
      if (len == 0) {
        out += static_cast<Unit>(0xFFFD);
        ++i;
        continue;
      }
      if (c >= 0x10000) {
        out += static_cast<Unit>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<Unit>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        out += static_cast<Unit>(c);
      }
      i += len;
    }
    return out;
  }
}

}  // namespace

std::string display_text(const std::filesystem::path& p) { return text_of(p.native()); }

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto strip = [](const std::filesystem::path& p) {
    std::filesystem::path out;
    for (const auto& part : p)
      if (!part.empty()) out /= part;
    return out;
  };
  return strip(a) == strip(b);
}

std::string utf8_of(const std::filesystem::path& p) {
  return exact_text_of(p.native());
}

std::filesystem::path path_of(std::string_view utf8) { return std::filesystem::path(native_of<Native>(utf8)); }

}  // namespace tarn::install
