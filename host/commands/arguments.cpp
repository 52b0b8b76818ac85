#include "arguments.hpp"

#include "messages.hpp"

namespace tarn::commands {
namespace {

namespace m = messages;
using text::Text;

Text kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return m::say(text::find(m::table, "a_null"));
    case Json::value_t::boolean: return m::say(text::find(m::table, "a_boolean"));
    case Json::value_t::string: return m::say(text::find(m::table, "a_string"));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return m::say(text::find(m::table, "an_integer"));
    case Json::value_t::number_float: return m::say(text::find(m::table, "a_number"));
    case Json::value_t::array: return m::say(text::find(m::table, "an_array"));
    case Json::value_t::object: return m::say(text::find(m::table, "an_object"));
    default: return m::say(text::find(m::table, "an_unreadable_value"));
  }
}

Text expected(const Text& what, const Json& v) {
  return m::say(text::find(m::table, "expected"), {{"what", what}, {"found", kind_of(v)}});
}

}  // namespace

Shape text() {
  return [](const Json& v) -> std::optional<Text> {
    if (v.is_string()) return std::nullopt;
    return expected(m::say(text::find(m::table, "a_string")), v);
  };
}

Shape boolean() {
  return [](const Json& v) -> std::optional<Text> {
    if (v.is_boolean()) return std::nullopt;
    return expected(m::say(text::find(m::table, "a_boolean")), v);
  };
}

Shape unsigned_integer() {
  return [](const Json& v) -> std::optional<Text> {
    if (v.is_number_unsigned()) return std::nullopt;
    if (v.is_number_integer()) return m::say(text::find(m::table, "negative"), {{"value", v.dump()}});
    return expected(m::say(text::find(m::table, "a_non_negative_integer")), v);
  };
}

Shape nullable_text() {
  return [](const Json& v) -> std::optional<Text> {
    if (v.is_string() || v.is_null()) return std::nullopt;
    return expected(m::say(text::find(m::table, "a_string_or_null")), v);
  };
}

Shape record(std::vector<Field> fields) {
  return [fields = std::move(fields)](const Json& v) -> std::optional<Text> {
    if (!v.is_object()) return expected(m::say(text::find(m::table, "an_object")), v);
    for (const auto& f : fields) {
      auto it = v.find(f.key);
      if (it == v.end()) {
        if (f.required) return m::say(text::find(m::table, "missing_field"), {{"key", f.key}});
        continue;
      }
      if (auto problem = f.shape(*it)) return m::say(text::find(m::table, "field"), {{"key", f.key}, {"problem", *problem}});
    }
    return std::nullopt;
  };
}

Shape list_of(Shape item) {
  return [item = std::move(item)](const Json& v) -> std::optional<Text> {
    if (!v.is_array()) return expected(m::say(text::find(m::table, "an_array")), v);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto problem = item(v[i]))
        return m::say(text::find(m::table, "item"), {{"index", std::to_string(i)}, {"problem", *problem}});
    }
    return std::nullopt;
  };
}

std::optional<Text> check_arguments(const std::string& command, const std::vector<Field>& fields, const Json& args) {
  static const Json empty = Json::object();
  // A command without arguments may be invoked with no object at all.
  const Json& object = args.is_null() ? empty : args;
  for (const auto& f : fields) {
    std::optional<Text> problem;
    if (!object.is_object()) {
      problem = expected(m::say(text::find(m::table, "an_object_of_arguments")), object);
    } else if (auto it = object.find(f.key); it == object.end()) {
      if (f.required) problem = m::say(text::find(m::table, "key_missing"));
    } else {
      problem = f.shape(*it);
    }
    if (problem) return m::invalid_args(f.key, command, *problem);
  }
  return std::nullopt;
}

}  // namespace tarn::commands
