#pragma once
// The engine's own failure texts, as the user reads them. Texts of the system,
// the HTTP client and the archive reader are passed on unchanged instead.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn::install::messages {

inline constexpr std::string_view digest_mismatch =
    "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.";
inline constexpr std::string_view no_plugin = "Le paquet ne contient aucun plugin (.vst3 ou .component).";
inline constexpr std::string_view links_unsupported = "Liens symboliques non pris en charge sur ce système.";
inline constexpr std::string_view declined_install = "Autorisation administrateur refusée : rien n'a été installé.";
inline constexpr std::string_view declined_change = "Autorisation administrateur refusée : rien n'a été modifié.";
inline constexpr std::string_view vst3_folder_failed = "L'installation dans le dossier VST3 a échoué.";
inline constexpr std::string_view invalid_arguments = "Arguments invalides.";
inline constexpr std::string_view unexpected_plugin_name = "Nom de plugin inattendu.";
inline constexpr std::string_view no_data_folder = "Dossier des données du programme introuvable.";

inline std::string unreadable_archive(std::string_view reason) {
  return "Archive illisible : " + std::string(reason);
}
inline std::string refused_path(std::string_view entry) {
  return "Chemin refusé dans le paquet : " + std::string(entry);
}
inline std::string refused_link(std::string_view entry, std::string_view link) {
  return refused_path(std::string(entry) + " -> " + std::string(link));
}
inline std::string unreadable_entry(std::string_view entry, std::string_view reason) {
  return unreadable_archive(std::string(entry) + " (" + std::string(reason) + ")");
}
inline std::string unsupported_method(std::string_view method, std::string_view entry) {
  return "Méthode de compression non prise en charge dans le paquet : " + std::string(method) + " (" +
         std::string(entry) + ")";
}
inline std::string cannot_extract(std::string_view entry, std::string_view reason) {
  return "Impossible d'extraire " + std::string(entry) + " du paquet (" + std::string(reason) + ").";
}
inline std::string cannot_open_package(std::string_view reason) {
  return "Impossible d'ouvrir le paquet téléchargé (" + std::string(reason) + ").";
}
inline std::string cannot_save_download(std::string_view reason) {
  return "Impossible d'enregistrer le fichier téléchargé (" + std::string(reason) + ").";
}
inline std::string cannot_use_downloads(std::string_view reason) {
  return "Impossible d'utiliser le dossier des téléchargements (" + std::string(reason) + ").";
}
inline std::string cannot_prepare(std::string_view reason) {
  return "Impossible de préparer la décompression du paquet (" + std::string(reason) + ").";
}
inline std::string cannot_place(std::string_view bundle, std::string_view reason) {
  return "Impossible de placer " + std::string(bundle) + " dans le dossier des plugins (" + std::string(reason) + ").";
}
// What the user can do when a program (the audio software) holds the plugin's files open.
inline constexpr std::string_view close_programs_hint = "Ferme les logiciels qui l'utilisent, puis réessaie.";
inline std::string cannot_place_held(std::string_view bundle, std::string_view reason) {
  return cannot_place(bundle, reason) + " " + std::string(close_programs_hint);
}
inline std::string entry_too_large(std::string_view entry) {
  return "Le paquet est abîmé : " + std::string(entry) + " dépasse la taille annoncée.";
}
// Sizes in mebibytes, rounded up, as the user compares them with the disk's free space.
inline std::string no_room(std::uint64_t needed, std::uint64_t available) {
  auto mib = [](std::uint64_t bytes) { return std::to_string((bytes >> 20) + ((bytes & 0xFFFFF) != 0)); };
  return "Pas assez d'espace libre pour décompresser le paquet : " + mib(needed) + " Mo nécessaires, " +
         mib(available) + " Mo libres.";
}
inline std::string download_refused(long status, std::string_view reason) {
  return "Téléchargement refusé (" + std::to_string(status) + " " + std::string(reason) +
         "). Le lien a peut-être expiré : réessaie.";
}
inline std::string installer_stopped(std::string_view name, unsigned long code) {
  return "L'installateur de " + std::string(name) + " s'est arrêté (code " + std::to_string(code) + ").";
}
inline std::string folder_not_allowed(std::string_view folder) {
  return "Dossier refusé : " + std::string(folder) +
         " n'est ni le dossier VST3 du système ni le dossier choisi dans les réglages.";
}
inline std::string invalid_product_id(std::string_view id) { return "Identifiant de produit invalide : " + std::string(id); }
inline std::string cannot_uninstall(std::string_view name, std::string_view reason) {
  return "Impossible de désinstaller " + std::string(name) + " (" + std::string(reason) + ") : rien n'a été supprimé. " +
         std::string(close_programs_hint);
}
inline std::string not_installed(std::string_view name) { return std::string(name) + " n'est pas installé"; }
inline std::string invalid_app_name(std::string_view name) { return "Nom d'app invalide : " + std::string(name); }

}  // namespace tarn::install::messages
