#pragma once
// The message a later start sends to the running instance: one JSON line.
#include <optional>
#include <string>

#include "single_instance.hpp"

namespace tarn::platform {

std::string encode_forwarded_start(const ForwardedStart& start);
std::optional<ForwardedStart> decode_forwarded_start(const std::string& line);

}  // namespace tarn::platform
