#pragma once
// The dispatcher's and the argument reader's own texts, in both languages of the
// interface (see text/text.hpp). The rejections of the command interface travel
// in English between host and page, as programs already in use read them.
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace tarn::commands::messages {

using text::Text;

inline constexpr text::Sentence table[] = {
    {"invalid_args", "Arguments invalides : `{key}` pour la commande `{command}` : {problem}",
     "invalid args `{key}` for command `{command}`: {problem}", true},
    {"unknown_command", "Commande {name} introuvable", "command {name} not found", true},
    {"background_task_failed", "La tâche de fond a échoué.", "background task failed", true},
    {"command_failed", "La commande a échoué.", "command failed", true},
    // The reader's description of a value that does not fit.
    {"expected", "{what} attendu, trouvé {found}", "expected {what}, found {found}"},
    {"negative", "un entier positif ou nul attendu, trouvé {value}", "expected a non-negative integer, found {value}"},
    {"missing_field", "champ `{key}` absent", "missing field `{key}`"},
    {"field", "champ `{key}` : {problem}", "field `{key}`: {problem}"},
    {"item", "élément {index} : {problem}", "item {index}: {problem}"},
    {"key_missing", "la clé est absente", "the key is missing"},
    {"a_null", "une valeur nulle", "null"},
    {"a_boolean", "un booléen", "a boolean"},
    {"a_string", "un texte", "a string"},
    {"an_integer", "un entier", "an integer"},
    {"a_number", "un nombre", "a number"},
    {"an_array", "une liste", "an array"},
    {"an_object", "un objet", "an object"},
    {"an_unreadable_value", "une valeur illisible", "an unreadable value"},
    {"a_non_negative_integer", "un entier positif ou nul", "a non-negative integer"},
    {"a_string_or_null", "un texte ou une valeur nulle", "a string or null"},
    {"an_object_of_arguments", "un objet d'arguments", "an object of arguments"},
};

inline Text say(const text::Sentence& s, std::initializer_list<text::Param> params = {}) { return text::fill(s, params); }

inline Text invalid_args(std::string_view key, std::string_view command, const Text& problem) {
  return say(text::find(table, "invalid_args"), {{"key", key}, {"command", command}, {"problem", problem}});
}
inline Text unknown_command(std::string_view name) { return say(text::find(table, "unknown_command"), {{"name", name}}); }
inline const Text background_task_failed = say(text::find(table, "background_task_failed"));
inline const Text command_failed = say(text::find(table, "command_failed"));

}  // namespace tarn::commands::messages
