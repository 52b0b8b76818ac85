#pragma once
// The platform layer's own failure texts, in both languages of the interface
// (see text/text.hpp). The system's own texts are passed on unchanged inside them.
#include <string_view>

#include "text/text.hpp"

namespace tarn::platform::messages {

using text::Text;

inline constexpr text::Sentence table[] = {
    {"no_home", "Impossible de trouver le dossier des données locales (HOME n'est pas défini).",
     "Couldn't find the local data folder (HOME isn't set)."},
    {"not_private", "{path} n'est pas un dossier privé.", "{path} isn't a private folder."},
    // Windows: the publisher of a downloaded setup program.
    {"unverified", "Mise à jour refusée : la signature de {file} n'a pas pu être vérifiée ({why}).",
     "Update refused: the signature of {file} couldn't be verified ({why})."},
    {"no_signer", "signataire introuvable", "signer not found"},
    {"this_program", "ce programme", "this program"},
    {"the_installer", "l'installateur", "the installer"},
    {"other_publisher",
     "Mise à jour refusée : l'installateur est signé par « {theirs} » et non par « {ours} », l'éditeur de ce programme.",
     "Update refused: the installer is signed by “{theirs}”, not by “{ours}”, the publisher of this program."},
};

inline Text say(const text::Sentence& s, std::initializer_list<text::Param> params = {}) { return text::fill(s, params); }

inline const Text no_home = say(text::find(table, "no_home"));
inline Text not_private(std::string_view path) { return say(text::find(table, "not_private"), {{"path", path}}); }
inline Text unverified(const Text& file, const Text& why) {
  return say(text::find(table, "unverified"), {{"file", file}, {"why", why}});
}
inline const Text no_signer = say(text::find(table, "no_signer"));
inline const Text this_program = say(text::find(table, "this_program"));
inline const Text the_installer = say(text::find(table, "the_installer"));
inline Text other_publisher(std::string_view theirs, std::string_view ours) {
  return say(text::find(table, "other_publisher"), {{"theirs", theirs}, {"ours", ours}});
}

}  // namespace tarn::platform::messages
