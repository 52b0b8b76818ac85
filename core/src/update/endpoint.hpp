#pragma once
// Addresses of the update manifest: templates with variables, and the override
// that must be an absolute URL.
#include <expected>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace tarn::update {

struct TemplateValues {
  std::string current_version;  // {{current_version}}
  std::string target;           // {{target}}: platform and architecture, "linux-x86_64"
  std::string arch;             // {{arch}}
  std::string bundle_type;      // {{bundle_type}}
};

// Replaces each variable, written plainly or percent-encoded ("%7B%7Btarget%7D%7D",
// which is what a URL parser makes of the braces).
std::string fill_endpoint(std::string_view address, const TemplateValues& values);

// The address when it parses as an absolute URL; otherwise the parser's text.
std::expected<std::string, text::Text> parse_absolute_url(std::string_view text);

}  // namespace tarn::update
