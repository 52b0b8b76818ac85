/*
 * Reads a whole file as raw bytes into one string; a file that cannot be opened gives an error.
 */
#include "files.hpp"

#include <fstream>
#include <sstream>

namespace devsvc {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace devsvc
