#include "path_text.hpp"

#include "text/utf8.hpp"

namespace tarn::install {

std::string lossy_utf8(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The longest valid sequence starting here is at most 4 bytes; try each length.
    std::size_t len = 0;
    for (std::size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n)
      if (text::is_valid_utf8(bytes.substr(i, n))) { len = n; break; }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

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
  auto text = p.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_of(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace tarn::install
