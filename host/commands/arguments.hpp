#pragma once
// Argument shapes of the host commands. A shape checks one JSON value and, when it
// does not fit, describes the problem in one phrase; the dispatcher puts that phrase
// after "invalid args `key` for command `name`: ".
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/text.hpp"

namespace tarn::commands {

using Json = nlohmann::ordered_json;  // members keep the order they were written in

// nullopt when the value fits; otherwise the description of the problem, in both languages.
using Shape = std::function<std::optional<text::Text>(const Json&)>;

Shape text();
Shape boolean();
Shape unsigned_integer();
Shape nullable_text();  // text, null; an absent key is accepted by optional()

struct Field {
  std::string key;
  Shape shape;
  bool required = true;
};

inline Field required(std::string key, Shape shape) { return {std::move(key), std::move(shape), true}; }
inline Field optional(std::string key, Shape shape) { return {std::move(key), std::move(shape), false}; }

// An object with these fields; unknown members are ignored.
Shape record(std::vector<Field> fields);
Shape list_of(Shape item);

// Checks the top-level argument object of a command. Returns the full rejection
// text ("invalid args `key` for command `name`: …") or nullopt.
std::optional<text::Text> check_arguments(const std::string& command, const std::vector<Field>& fields,
                                           const Json& args);

}  // namespace tarn::commands
