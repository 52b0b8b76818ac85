/*
 * Clock helpers for the service: whole Unix seconds from the system clock, and UTC text with a
 * fixed offset, so 0 gives 1970-01-01T00:00:00+00:00.
 */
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

}  // namespace devsvc
