#pragma once
// The uninstall entries that the maker's app installers write, read through the
// `reg query` command (no API of our own touches the registry).
#include <optional>
#include <string>
#include <string_view>

namespace tarn::install {

// Letters, digits, spaces and "{}-_." only: anything else never reaches reg.
bool valid_uninstall_key(std::string_view key);

struct RegistryDetection {
  bool installed = false;
  std::optional<std::string> version;  // DisplayVersion, when listed
};

// HKLM then HKCU, each in the 64-bit then the 32-bit view; the first query that
// succeeds decides.
RegistryDetection detect_in_registry(const std::string& key);

// The data of value `name` under the uninstall key, from the first view that has it.
std::optional<std::string> registry_value(const std::string& key, const std::string& name);

// Output parsing, exposed for tests.
std::optional<std::string> display_version_from(std::string_view reg_output);
std::optional<std::string> value_from(std::string_view reg_output, std::string_view name);

}  // namespace tarn::install
