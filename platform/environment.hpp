#pragma once
// The process's environment variables, read and set.
#include <optional>
#include <string>

namespace tarn::platform {

// nullopt when the variable is not set (a set but empty variable is "").
std::optional<std::string> environment(const char* name);

// Sets a variable of this process (nullopt: removes it); started programs inherit it.
void set_environment(const char* name, const std::optional<std::string>& value);

}  // namespace tarn::platform
