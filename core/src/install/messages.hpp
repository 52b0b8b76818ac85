#pragma once
// The engine's own failure texts, in both languages of the interface (see
// text/text.hpp). Texts of the system, the HTTP client and the archive reader
// are passed on unchanged inside them or instead of them.
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace tarn::install::messages {

using text::Text;

inline constexpr text::Sentence table[] = {
    {"digest_mismatch", "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.",
     "The downloaded file is damaged (checksum mismatch). Try again."},
    {"no_plugin", "Le paquet ne contient aucun plugin (.vst3 ou .component).",
     "The package contains no plugin (.vst3 or .component)."},
    {"links_unsupported", "Liens symboliques non pris en charge sur ce système.",
     "Symbolic links aren't supported on this system."},
    {"declined_install", "Autorisation administrateur refusée : rien n'a été installé.",
     "Administrator permission refused: nothing was installed."},
    {"declined_change", "Autorisation administrateur refusée : rien n'a été modifié.",
     "Administrator permission refused: nothing was changed."},
    {"vst3_folder_failed", "L'installation dans le dossier VST3 a échoué.", "Installing into the VST3 folder failed."},
    {"invalid_arguments", "Arguments invalides.", "Invalid arguments."},
    {"unexpected_plugin_name", "Nom de plugin inattendu.", "Unexpected plugin name."},
    {"no_data_folder", "Dossier des données du programme introuvable.", "The program's data folder can't be found."},
    {"no_sha256", "SHA-256 indisponible", "SHA-256 unavailable"},
    {"background_task_failed", "La tâche de fond a échoué.", "background task failed", true},
    {"bzip2_memory", "erreur bzip2 : mémoire insuffisante", "bzip2 error: out of memory"},
    {"bzip2_magic", "erreur bzip2 : ce ne sont pas des données bzip2", "bzip2 error: not bzip2 data"},
    {"bzip2_data", "erreur bzip2 : données abîmées", "bzip2 error: data error"},
    {"lzma_memory", "erreur {format} : limite de mémoire atteinte", "{format} error: memory limit reached"},
    {"lzma_format", "erreur {format} : ce ne sont pas des données {format}", "{format} error: not {format} data"},
    {"lzma_options", "erreur {format} : options non prises en charge", "{format} error: unsupported options"},
    {"lzma_truncated", "erreur {format} : fin de données inattendue", "{format} error: unexpected end of data"},
    {"lzma_data", "erreur {format} : données abîmées", "{format} error: data error"},
    {"unreadable_archive", "Archive illisible : {reason}", "Unreadable archive: {reason}"},
    {"refused_path", "Chemin refusé dans le paquet : {entry}", "Path refused in the package: {entry}"},
    {"unreadable_entry", "Archive illisible : {entry} ({reason})", "Unreadable archive: {entry} ({reason})"},
    {"unsupported_method", "Méthode de compression non prise en charge dans le paquet : {method} ({entry})",
     "Compression method not supported in the package: {method} ({entry})"},
    {"cannot_extract", "Impossible d'extraire {entry} du paquet ({reason}).",
     "Couldn't extract {entry} from the package ({reason})."},
    {"cannot_open_package", "Impossible d'ouvrir le paquet téléchargé ({reason}).",
     "Couldn't open the downloaded package ({reason})."},
    {"cannot_save_download", "Impossible d'enregistrer le fichier téléchargé ({reason}).",
     "Couldn't save the downloaded file ({reason})."},
    {"cannot_use_downloads", "Impossible d'utiliser le dossier des téléchargements ({reason}).",
     "Couldn't use the downloads folder ({reason})."},
    {"cannot_prepare", "Impossible de préparer la décompression du paquet ({reason}).",
     "Couldn't prepare to unpack the package ({reason})."},
    {"cannot_place", "Impossible de placer {bundle} dans le dossier des plugins ({reason}).",
     "Couldn't place {bundle} in the plugin folder ({reason})."},
    {"entry_too_large", "Le paquet est abîmé : {entry} dépasse la taille annoncée.",
     "The package is damaged: {entry} is larger than announced."},
    {"no_room", "Pas assez d'espace libre pour décompresser le paquet : {needed} Mo nécessaires, {available} Mo libres.",
     "Not enough free space to unpack the package: {needed} MB needed, {available} MB free."},
    {"download_refused", "Téléchargement refusé ({status} {reason}). Le lien a peut-être expiré : réessaie.",
     "Download refused ({status} {reason}). The link may have expired: try again."},
    {"installer_stopped", "L'installateur de {name} s'est arrêté (code {code}).", "The installer of {name} stopped (code {code})."},
    {"folder_not_allowed",
     "Dossier refusé : {folder} n'est ni le dossier VST3 du système ni le dossier choisi dans les réglages.",
     "Folder refused: {folder} is neither the system's VST3 folder nor the folder chosen in Settings."},
    {"invalid_product_id", "Identifiant de produit invalide : {id}", "Invalid product ID: {id}"},
    // What the user can do when a program (the audio software) holds the plugin's files open.
    {"close_programs_hint", "Ferme les logiciels qui l'utilisent, puis réessaie.",
     "Close the software using it, then try again."},
    {"cannot_place_held", "Impossible de placer {bundle} dans le dossier des plugins ({reason}). {hint}",
     "Couldn't place {bundle} in the plugin folder ({reason}). {hint}"},
    {"cannot_uninstall", "Impossible de désinstaller {name} ({reason}) : rien n'a été supprimé. {hint}",
     "Couldn't uninstall {name} ({reason}): nothing was deleted. {hint}"},
    {"not_installed", "{name} n'est pas installé", "{name} is not installed"},
    {"invalid_app_name", "Nom d'app invalide : {name}", "Invalid app name: {name}"},
};

inline Text say(const text::Sentence& s, std::initializer_list<text::Param> params = {}) { return text::fill(s, params); }

inline const Text digest_mismatch = say(text::find(table, "digest_mismatch"));
inline const Text no_plugin = say(text::find(table, "no_plugin"));
inline const Text links_unsupported = say(text::find(table, "links_unsupported"));
inline const Text declined_install = say(text::find(table, "declined_install"));
inline const Text declined_change = say(text::find(table, "declined_change"));
inline const Text vst3_folder_failed = say(text::find(table, "vst3_folder_failed"));
inline const Text invalid_arguments = say(text::find(table, "invalid_arguments"));
inline const Text unexpected_plugin_name = say(text::find(table, "unexpected_plugin_name"));
inline const Text no_data_folder = say(text::find(table, "no_data_folder"));
inline const Text no_sha256 = say(text::find(table, "no_sha256"));
// The blocking worker of an install was lost; the page reads the English words on the wire.
inline const Text background_task_failed = say(text::find(table, "background_task_failed"));
inline const Text bzip2_memory = say(text::find(table, "bzip2_memory"));
inline const Text bzip2_magic = say(text::find(table, "bzip2_magic"));
inline const Text bzip2_data = say(text::find(table, "bzip2_data"));

inline Text lzma_memory(std::string_view format) { return say(text::find(table, "lzma_memory"), {{"format", format}}); }
inline Text lzma_format(std::string_view format) { return say(text::find(table, "lzma_format"), {{"format", format}}); }
inline Text lzma_options(std::string_view format) { return say(text::find(table, "lzma_options"), {{"format", format}}); }
inline Text lzma_truncated(std::string_view format) {
  return say(text::find(table, "lzma_truncated"), {{"format", format}});
}
inline Text lzma_data(std::string_view format) { return say(text::find(table, "lzma_data"), {{"format", format}}); }

inline Text unreadable_archive(const Text& reason) { return say(text::find(table, "unreadable_archive"), {{"reason", reason}}); }
inline Text refused_path(const Text& entry) { return say(text::find(table, "refused_path"), {{"entry", entry}}); }
inline Text refused_link(std::string_view entry, std::string_view link) {
  return refused_path(std::string(entry) + " -> " + std::string(link));
}
inline Text unreadable_entry(std::string_view entry, const Text& reason) {
  return say(text::find(table, "unreadable_entry"), {{"entry", entry}, {"reason", reason}});
}
inline Text unsupported_method(std::string_view method, std::string_view entry) {
  return say(text::find(table, "unsupported_method"), {{"method", method}, {"entry", entry}});
}
inline Text cannot_extract(std::string_view entry, const Text& reason) {
  return say(text::find(table, "cannot_extract"), {{"entry", entry}, {"reason", reason}});
}
inline Text cannot_open_package(const Text& reason) {
  return say(text::find(table, "cannot_open_package"), {{"reason", reason}});
}
inline Text cannot_save_download(const Text& reason) {
  return say(text::find(table, "cannot_save_download"), {{"reason", reason}});
}
inline Text cannot_use_downloads(const Text& reason) {
  return say(text::find(table, "cannot_use_downloads"), {{"reason", reason}});
}
inline Text cannot_prepare(const Text& reason) { return say(text::find(table, "cannot_prepare"), {{"reason", reason}}); }
inline Text cannot_place(std::string_view bundle, const Text& reason) {
  return say(text::find(table, "cannot_place"), {{"bundle", bundle}, {"reason", reason}});
}
inline Text close_programs_hint() { return say(text::find(table, "close_programs_hint")); }
inline Text cannot_place_held(std::string_view bundle, const Text& reason) {
  return say(text::find(table, "cannot_place_held"), {{"bundle", bundle}, {"reason", reason}, {"hint", close_programs_hint()}});
}
inline Text entry_too_large(std::string_view entry) { return say(text::find(table, "entry_too_large"), {{"entry", entry}}); }
// Sizes in mebibytes, rounded up, as the user compares them with the disk's free space.
inline Text no_room(std::uint64_t needed, std::uint64_t available) {
  auto mib = [](std::uint64_t bytes) { return std::to_string((bytes >> 20) + ((bytes & 0xFFFFF) != 0)); };
  return say(text::find(table, "no_room"), {{"needed", mib(needed)}, {"available", mib(available)}});
}
inline Text download_refused(long status, std::string_view reason) {
  return say(text::find(table, "download_refused"), {{"status", std::to_string(status)}, {"reason", reason}});
}
inline Text installer_stopped(std::string_view name, unsigned long code) {
  return say(text::find(table, "installer_stopped"), {{"name", name}, {"code", std::to_string(code)}});
}
inline Text folder_not_allowed(std::string_view folder) {
  return say(text::find(table, "folder_not_allowed"), {{"folder", folder}});
}
inline Text invalid_product_id(std::string_view id) { return say(text::find(table, "invalid_product_id"), {{"id", id}}); }
inline Text cannot_uninstall(std::string_view name, const Text& reason) {
  return say(text::find(table, "cannot_uninstall"), {{"name", name}, {"reason", reason}, {"hint", close_programs_hint()}});
}
inline Text not_installed(std::string_view name) { return say(text::find(table, "not_installed"), {{"name", name}}); }
inline Text invalid_app_name(std::string_view name) { return say(text::find(table, "invalid_app_name"), {{"name", name}}); }

}  // namespace tarn::install::messages
