#include "proxy.hpp"

#include <cctype>
#include <vector>

namespace tarn::platform {
namespace {

std::vector<std::string_view> entries(std::string_view list, std::string_view separators) {
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const auto end = list.find_first_of(separators);
    const auto entry = list.substr(0, end);
    if (!entry.empty()) out.push_back(entry);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return out;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// '*' stands for any text, case aside.
bool matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "host:port" as libcurl takes it: the settings name hosts, libcurl wants addresses.
std::string as_proxy_url(std::string_view value, std::string_view scheme) {
  if (value.find("://") != std::string_view::npos) return std::string(value);
  return std::string(scheme) + "://" + std::string(value);
}

}  // namespace

std::string proxy_for_scheme(std::string_view list, std::string_view scheme) {
  std::optional<std::string_view> own, plain, socks;
  for (auto entry : entries(list, "; \t")) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!plain) plain = entry;
      continue;
    }
    const auto key = entry.substr(0, equals), value = entry.substr(equals + 1);
    if (value.empty()) continue;
    if (same_text(key, scheme) && !own) own = value;
    if (same_text(key, "socks") && !socks) socks = value;
  }
  // Windows reaches an https address through a web proxy with CONNECT, as libcurl does.
  if (own) return as_proxy_url(*own, "http");
  if (plain) return as_proxy_url(*plain, "http");
  if (socks) return as_proxy_url(*socks, "socks4");
  return {};
}

bool bypasses_proxy(std::string_view bypass_list, std::string_view scheme, std::string_view host) {
  for (auto entry : entries(bypass_list, ";, \t\r\n")) {
    if (same_text(entry, "<local>")) {
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) return true;
      continue;
    }
    // "http://files.example.com" excepts that host for plain http only, as Windows reads it.
    if (auto scheme_end = entry.find("://"); scheme_end != std::string_view::npos) {
      if (!matches(entry.substr(0, scheme_end), scheme)) continue;
      entry.remove_prefix(scheme_end + 3);
    }
    if (matches(entry, host)) return true;
  }
  return false;
}

}  // namespace tarn::platform
