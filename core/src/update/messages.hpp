#pragma once
// The program update's own failure texts, in both languages of the interface
// (see text/text.hpp). Texts of the HTTP client, the JSON reader, the URL parser
// and the system are passed on unchanged instead.
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace tarn::update::messages {

using text::Text;

inline constexpr text::Sentence table[] = {
    // The latest-release document.
    {"check_impossible", "Vérification impossible ({status})." , "Couldn't check ({status})."},
    // The updater's settings.
    {"no_endpoint", "Aucune adresse de mise à jour configurée.", "No update address is configured."},
    {"no_starter", "Le lancement de l'installateur n'est pas configuré.", "Starting the installer isn't configured."},
    // The manifest.
    {"manifest_unreachable", "Manifeste de mise à jour inaccessible ({status}).", "Update manifest unreachable ({status})."},
    {"manifest_unreadable", "Manifeste de mise à jour illisible : {why}", "Update manifest unreadable: {why}"},
    {"missing_field", "champ « {key} » absent.", "field “{key}” missing."},
    {"field_not_text", "champ « {key} » qui n'est pas un texte.", "field “{key}” isn't a text."},
    {"not_an_object", "ce n'est pas un objet JSON.", "it isn't a JSON object."},
    {"empty_version", "version vide.", "empty version."},
    {"platforms_not_object", "« platforms » n'est pas un objet.", "“platforms” isn't an object."},
    {"platform_entry_not_object", "l'entrée de la plateforme n'est pas un objet.", "the platform's entry isn't an object."},
    {"no_release_for", "Aucune mise à jour publiée pour cette plateforme ({target}).",
     "No update published for this platform ({target})."},
    // The installer's download and its signature.
    {"download_refused", "Téléchargement de la mise à jour refusé ({status}).", "Update download refused ({status})."},
    {"unreadable_key", "Clé publique de mise à jour invalide.", "Invalid update public key."},
    {"missing_key", "Clé publique de mise à jour absente de cette version du programme.",
     "This version of the program has no update public key."},
    {"unreadable_signature", "Signature de la mise à jour illisible.", "Unreadable update signature."},
    {"unknown_algorithm", "Signature de la mise à jour refusée : algorithme non pris en charge.",
     "Update signature refused: unsupported algorithm."},
    {"data_mismatch", "Signature de la mise à jour refusée : le fichier téléchargé ne correspond pas.",
     "Update signature refused: the downloaded file doesn't match."},
    {"comment_mismatch", "Signature de la mise à jour refusée : le commentaire de confiance a été modifié.",
     "Update signature refused: the trusted comment was changed."},
    {"other_key", "Signature de la mise à jour refusée : elle vient d'une autre clé ({theirs} au lieu de {ours}).",
     "Update signature refused: it comes from another key ({theirs} instead of {ours})."},
    // Saving and starting the installer.
    {"cannot_save", "Impossible d'enregistrer l'installateur de la mise à jour : {why}",
     "Couldn't save the update's installer: {why}"},
    {"cannot_start", "Impossible de lancer l'installateur de la mise à jour : {why}",
     "Couldn't start the update's installer: {why}"},
    {"installer_failed", "L'installateur de la mise à jour s'est arrêté (code {code}).",
     "The update's installer stopped (code {code})."},
};

inline Text say(const text::Sentence& s, std::initializer_list<text::Param> params = {}) { return text::fill(s, params); }

inline Text check_impossible(std::string_view status_line) {
  return say(text::find(table, "check_impossible"), {{"status", status_line}});
}
inline const Text no_endpoint = say(text::find(table, "no_endpoint"));
inline const Text no_starter = say(text::find(table, "no_starter"));
inline Text manifest_unreachable(std::string_view status_line) {
  return say(text::find(table, "manifest_unreachable"), {{"status", status_line}});
}
inline Text manifest_unreadable(const Text& why) { return say(text::find(table, "manifest_unreadable"), {{"why", why}}); }
inline Text missing_field(std::string_view key) {
  return manifest_unreadable(say(text::find(table, "missing_field"), {{"key", key}}));
}
inline Text field_not_text(std::string_view key) {
  return manifest_unreadable(say(text::find(table, "field_not_text"), {{"key", key}}));
}
inline const Text not_an_object = say(text::find(table, "not_an_object"));
inline const Text empty_version = say(text::find(table, "empty_version"));
inline const Text platforms_not_object = say(text::find(table, "platforms_not_object"));
inline const Text platform_entry_not_object = say(text::find(table, "platform_entry_not_object"));
inline Text no_release_for(std::string_view target) {
  return say(text::find(table, "no_release_for"), {{"target", target}});
}
inline Text download_refused(std::string_view status_line) {
  return say(text::find(table, "download_refused"), {{"status", status_line}});
}
inline const Text unreadable_key = say(text::find(table, "unreadable_key"));
inline const Text missing_key = say(text::find(table, "missing_key"));
inline const Text unreadable_signature = say(text::find(table, "unreadable_signature"));
inline const Text unknown_algorithm = say(text::find(table, "unknown_algorithm"));
inline const Text data_mismatch = say(text::find(table, "data_mismatch"));
inline const Text comment_mismatch = say(text::find(table, "comment_mismatch"));
inline Text other_key(std::string_view signature_key_id, std::string_view expected_key_id) {
  return say(text::find(table, "other_key"), {{"theirs", signature_key_id}, {"ours", expected_key_id}});
}
inline Text cannot_save(const Text& why) { return say(text::find(table, "cannot_save"), {{"why", why}}); }
inline Text cannot_start(const Text& why) { return say(text::find(table, "cannot_start"), {{"why", why}}); }
inline Text installer_failed(int status) {
  return say(text::find(table, "installer_failed"), {{"code", std::to_string(status)}});
}

}  // namespace tarn::update::messages
