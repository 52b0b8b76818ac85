#include "file_text.hpp"

#include <cstdio>
#include <memory>

#include "open_file.hpp"

namespace tarn::install {

std::optional<std::string> read_file_text(const std::filesystem::path& file) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> in(platform::open_file(file, "rb"));
  if (!in) return std::nullopt;
  std::string text;
  char buffer[8192];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get())) text.append(buffer, n);
  if (std::ferror(in.get())) return std::nullopt;
  return text;
}

}  // namespace tarn::install
