#include "arguments.hpp"

namespace tarn::commands {
namespace {

std::string kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unreadable value";
  }
}

std::string expected(const char* what, const Json& v) {
  return std::string("expected ") + what + ", found " + kind_of(v);
}

}  // namespace

Shape text() {
  return [](const Json& v) -> std::optional<std::string> {
    if (v.is_string()) return std::nullopt;
    return expected("a string", v);
  };
}

Shape boolean() {
  return [](const Json& v) -> std::optional<std::string> {
    if (v.is_boolean()) return std::nullopt;
    return expected("a boolean", v);
  };
}

Shape unsigned_integer() {
  return [](const Json& v) -> std::optional<std::string> {
    if (v.is_number_unsigned()) return std::nullopt;
    if (v.is_number_integer()) return "expected a non-negative integer, found " + v.dump();
    return expected("a non-negative integer", v);
  };
}

Shape nullable_text() {
  return [](const Json& v) -> std::optional<std::string> {
    if (v.is_string() || v.is_null()) return std::nullopt;
    return expected("a string or null", v);
  };
}

Shape record(std::vector<Field> fields) {
  return [fields = std::move(fields)](const Json& v) -> std::optional<std::string> {
    if (!v.is_object()) return expected("an object", v);
    for (const auto& f : fields) {
      auto it = v.find(f.key);
      if (it == v.end()) {
        if (f.required) return "missing field `" + f.key + "`";
        continue;
      }
      if (auto problem = f.shape(*it)) return "field `" + f.key + "`: " + *problem;
    }
    return std::nullopt;
  };
}

Shape list_of(Shape item) {
  return [item = std::move(item)](const Json& v) -> std::optional<std::string> {
    if (!v.is_array()) return expected("an array", v);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto problem = item(v[i])) return "item " + std::to_string(i) + ": " + *problem;
    }
    return std::nullopt;
  };
}

std::optional<std::string> check_arguments(const std::string& command, const std::vector<Field>& fields,
                                           const Json& args) {
  static const Json empty = Json::object();
  // A command without arguments may be invoked with no object at all.
  const Json& object = args.is_null() ? empty : args;
  for (const auto& f : fields) {
    std::optional<std::string> problem;
    if (!object.is_object()) {
      problem = expected("an object of arguments", object);
    } else if (auto it = object.find(f.key); it == object.end()) {
      if (f.required) problem = "the key is missing";
    } else {
      problem = f.shape(*it);
    }
    if (problem) return "invalid args `" + f.key + "` for command `" + command + "`: " + *problem;
  }
  return std::nullopt;
}

}  // namespace tarn::commands
