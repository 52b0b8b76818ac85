/*
 * Looks up an uninstall entry by running `reg query` once per hive and view and parsing the text
 * it prints. Both lookups check the key first, then walk the same hive and view order, and differ
 * in when they stop: detection ends at the first query that succeeds, a value lookup only once
 * data has been parsed. No state is kept between calls, so each lookup starts its queries afresh.
 */
#include "registry.hpp"

#include "trim.hpp"

#include <vector>

#include "path_text.hpp"
#include "process.hpp"

namespace tarn::install {

namespace {

constexpr const char* hives[] = {"HKLM", "HKCU"};
constexpr const char* views[] = {"/reg:64", "/reg:32"};

// Spelled out because std::isspace is undefined for negative char values, which UTF-8 bytes above
// 0x7F can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Takes LF and CRLF endings alike: "a\r\nb" gives "a" and "b". Text that ends in a newline yields
// a last empty line, which the parsers skip.
std::vector<std::string> lines_of(std::string_view output) {
  std::string text = lossy_utf8(output);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> words_of(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

std::optional<platform::ProcessOutput> query(const char* hive, const std::string& key, const std::string& value,
                                             const char* view) {
  std::string path = std::string(hive) + "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key;
  return platform::run_capture({"reg", "query", path, "/v", value, view});
}

}  // namespace

// The key is appended to a registry path, so refusing the backslash keeps it a direct child of
// Uninstall.
bool valid_uninstall_key(std::string_view key) {
  if (key.empty()) return false;  // the parent key lists every product: never a product's key
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '{' ||
              c == '}' || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> display_version_from(std::string_view reg_output) {
  for (const auto& line : lines_of(reg_output)) {
    if (line.find("DisplayVersion") == std::string::npos) continue;
    auto words = words_of(line);
    // There is at least one word, since the line contains "DisplayVersion"; "DisplayVersion
    // REG_SZ  1.4.2" gives "1.4.2".
    return words.back();
  }
  return std::nullopt;
}

std::optional<std::string> value_from(std::string_view reg_output, std::string_view name) {
  for (const auto& line : lines_of(reg_output)) {
    std::string_view rest = line;
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (!rest.starts_with(name)) continue;
    rest.remove_prefix(name.size());
    // Whitespace must follow, so that asking for "Display" does not match a "DisplayName" line.
    if (rest.empty() || !is_space(rest.front())) continue;
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (!rest.starts_with("REG_")) continue;
    while (!rest.empty() && !is_space(rest.front())) rest.remove_prefix(1);  // the type word
    // Only the type word was skipped, so spaces inside the data survive: "Path  REG_SZ  C:\My
    // Apps" gives "C:\My Apps".
    auto data = trim(rest);
    if (!data.empty()) return std::string(data);
  }
  return std::nullopt;
}

RegistryDetection detect_in_registry(const std::string& key) {
  if (!valid_uninstall_key(key)) return {};
  for (const char* hive : hives)
    for (const char* view : views) {
      auto out = query(hive, key, "DisplayVersion", view);
      if (!out || out->exit_code != 0) continue;
      // Installed even when no version could be parsed from the output.
      return {true, display_version_from(out->standard_output)};
    }
  return {};
}

std::optional<std::string> registry_value(const std::string& key, const std::string& name) {
  if (!valid_uninstall_key(key)) return std::nullopt;
  for (const char* hive : hives)
    for (const char* view : views) {
      auto out = query(hive, key, name, view);
      if (!out || out->exit_code != 0) continue;
      // A query that succeeds without usable data does not end the search; the next view is tried.
      if (auto v = value_from(out->standard_output, name)) return v;
    }
  return std::nullopt;
}

}  // namespace tarn::install
