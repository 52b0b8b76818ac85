#include "version_order.hpp"

#include "trim.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::install {
namespace {

struct Version {
  std::uint64_t core[3];
  std::vector<std::string_view> pre;  // empty: a release, which orders after its pre-releases
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!is_digit(c)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;  // does not fit 64 bits
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::optional<Version> parse(std::string_view text) {
  text = trim(text);
  auto dash = text.find('-');
  auto core_text = text.substr(0, dash);
  auto numbers = split(core_text, '.');
  if (numbers.size() != 3) return std::nullopt;
  Version v{};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(numbers[i]);
    if (!n) return std::nullopt;
    v.core[i] = *n;
  }
  if (dash != std::string_view::npos) {
    auto pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    for (char c : pre)
      if (!is_letter(c) && !is_digit(c) && c != '.') return std::nullopt;
    v.pre = split(pre, '.');
  }
  return v;
}

int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

int compare_bytes(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

// Letters then digits ("beta", "rc2", "7", ""): the shape whose parts compare separately.
struct Alnum {
  std::string_view letters, digits;
};

std::optional<Alnum> split_alnum(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_letter(s[i])) ++i;
  for (std::size_t j = i; j < s.size(); ++j)
    if (!is_digit(s[j])) return std::nullopt;
  return Alnum{s.substr(0, i), s.substr(i)};
}

// Digit strings of any length, by numeric value.
int compare_digits(std::string_view a, std::string_view b) {
  while (!a.empty() && a.front() == '0') a.remove_prefix(1);
  while (!b.empty() && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return compare_bytes(a, b);
}

int compare_identifiers(std::string_view a, std::string_view b) {
  auto x = split_alnum(a), y = split_alnum(b);
  if (!x || !y) return compare_bytes(a, b);
  if (int c = compare_bytes(x->letters, y->letters)) return c;
  if (x->digits.empty() != y->digits.empty()) return x->digits.empty() ? -1 : 1;
  return compare_digits(x->digits, y->digits);
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  auto x = parse(a), y = parse(b);
  if (!x || !y) return compare_bytes(a, b);
  for (int i = 0; i < 3; ++i)
    if (x->core[i] != y->core[i]) return x->core[i] < y->core[i] ? -1 : 1;
  if (x->pre.empty() || y->pre.empty()) {
    if (x->pre.empty() == y->pre.empty()) return 0;
    return x->pre.empty() ? 1 : -1;
  }
  auto n = std::min(x->pre.size(), y->pre.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = compare_identifiers(x->pre[i], y->pre[i])) return c;
  if (x->pre.size() == y->pre.size()) return 0;
  return x->pre.size() < y->pre.size() ? -1 : 1;
}

}  // namespace tarn::install
