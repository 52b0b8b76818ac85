#include "service.hpp"

#include <ctime>

namespace devsvc {

long long unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string iso_time(long long unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
  return buf;
}

std::string iso_time_now() { return iso_time(unix_now()); }

void fill_site(Json& value, const std::string& url) {
  if (value.is_string()) {
    auto& s = value.get_ref<std::string&>();
    for (std::size_t at = s.find("{site}"); at != std::string::npos; at = s.find("{site}", at + url.size()))
      s.replace(at, 6, url);
  } else if (value.is_structured()) {
    for (auto& item : value) fill_site(item, url);
  }
}

}  // namespace devsvc
