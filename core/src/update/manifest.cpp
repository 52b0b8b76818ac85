#include "manifest.hpp"

#include <nlohmann/json.hpp>

namespace tarn::update {
namespace {

using Json = nlohmann::json;

std::string unreadable(std::string_view why) { return "Manifeste de mise à jour illisible : " + std::string(why); }

std::expected<std::string, std::string> text_field(const Json& object, const char* key, bool required) {
  auto it = object.find(key);
  if (it == object.end() || (!required && it->is_null())) {
    if (required) return std::unexpected(unreadable(std::string("champ « ") + key + " » absent."));
    return std::string();
  }
  if (!it->is_string()) return std::unexpected(unreadable(std::string("champ « ") + key + " » qui n'est pas un texte."));
  return it->get<std::string>();
}

}  // namespace

std::expected<UpdateRelease, std::string> read_manifest(std::string_view body, std::string_view target) {
  Json manifest;
  try {
    manifest = Json::parse(body);
  } catch (const Json::exception& e) {
    return std::unexpected(unreadable(e.what()));
  }
  if (!manifest.is_object()) return std::unexpected(unreadable("ce n'est pas un objet JSON."));

  UpdateRelease release;
  auto version = text_field(manifest, "version", true);
  auto notes = text_field(manifest, "notes", false);
  auto pub_date = text_field(manifest, "pub_date", false);
  if (!version) return std::unexpected(version.error());
  if (!notes) return std::unexpected(notes.error());
  if (!pub_date) return std::unexpected(pub_date.error());
  if (version->empty()) return std::unexpected(unreadable("version vide."));
  release.version = *version;
  release.notes = *notes;
  release.pub_date = *pub_date;

  const Json* entry = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return std::unexpected(unreadable("« platforms » n'est pas un objet."));
    auto it = platforms->find(std::string(target));
    if (it == platforms->end())
      return std::unexpected("Aucune mise à jour publiée pour cette plateforme (" + std::string(target) + ").");
    if (!it->is_object()) return std::unexpected(unreadable("l'entrée de la plateforme n'est pas un objet."));
    entry = &*it;
  }
  auto url = text_field(*entry, "url", true);
  auto signature = text_field(*entry, "signature", true);
  if (!url) return std::unexpected(url.error());
  if (!signature) return std::unexpected(signature.error());
  release.url = *url;
  release.signature = *signature;
  return release;
}

}  // namespace tarn::update
