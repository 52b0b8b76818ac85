#pragma once
// Facts about this computer that the program shows or decides by. The host reads
// them here once and hands them to the portable code as values.
#include <optional>
#include <string>
#include <string_view>

namespace tarn::platform {

// The operating system this build runs on, as the front end names it: "windows",
// "linux".
std::string_view os_name();

// The name the system gives this computer (Windows: its NetBIOS name; Linux: the
// kernel's host name); nullopt when it has none or it cannot be read.
std::optional<std::string> host_name();

}  // namespace tarn::platform
