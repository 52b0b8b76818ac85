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
    {"unnamed_signer", "(sans nom)", "(no name)"},
    {"untrusted_root", "certificat d'une autorité que cet ordinateur ne reconnaît pas",
     "a certificate from an authority this computer doesn't recognise"},
    {"partial_chain", "chaîne de certificats incomplète", "incomplete certificate chain"},
    {"revoked", "certificat révoqué", "revoked certificate"},
    {"not_for_code", "certificat qui n'est pas fait pour signer des programmes",
     "a certificate that isn't meant for signing programs"},
    {"invalid_chain", "chaîne de certificats invalide", "invalid certificate chain"},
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
inline const Text unnamed_signer = say(text::find(table, "unnamed_signer"));
inline const Text untrusted_root = say(text::find(table, "untrusted_root"));
inline const Text partial_chain = say(text::find(table, "partial_chain"));
inline const Text revoked = say(text::find(table, "revoked"));
inline const Text not_for_code = say(text::find(table, "not_for_code"));
inline const Text invalid_chain = say(text::find(table, "invalid_chain"));
inline const Text this_program = say(text::find(table, "this_program"));
inline const Text the_installer = say(text::find(table, "the_installer"));
inline Text other_publisher(const Text& theirs, const Text& ours) {
  return say(text::find(table, "other_publisher"), {{"theirs", theirs}, {"ours", ours}});
}

}  // namespace tarn::platform::messages
