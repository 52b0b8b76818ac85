#include "forwarded_start.hpp"

#include <nlohmann/json.hpp>

namespace tarn::platform {

std::string encode_forwarded_start(const ForwardedStart& start) {
  nlohmann::json message{{"cwd", start.cwd}, {"args", start.args}};
  // Arguments are not always valid UTF-8; a replaced byte is better than no hand-over.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<ForwardedStart> decode_forwarded_start(const std::string& line) {
  auto message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  auto cwd = message.find("cwd");
  auto args = message.find("args");
  if (cwd == message.end() || !cwd->is_string() || args == message.end() || !args->is_array()) return std::nullopt;
  ForwardedStart start{cwd->get<std::string>(), {}};
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    start.args.push_back(a.get<std::string>());
  }
  return start;
}

}  // namespace tarn::platform
