#include "manifest.hpp"

#include <nlohmann/json.hpp>

#include "messages.hpp"

namespace tarn::update {
namespace {

using Json = nlohmann::json;

std::expected<std::string, text::Text> text_field(const Json& object, const char* key, bool required) {
  auto it = object.find(key);
  if (it == object.end() || (!required && it->is_null())) {
    if (required) return std::unexpected(messages::missing_field(key));
    return std::string();
  }
  if (!it->is_string()) return std::unexpected(messages::field_not_text(key));
  return it->get<std::string>();
}

}  // namespace

std::expected<UpdateRelease, text::Text> read_manifest(std::string_view body, std::string_view target) {
  Json manifest;
  try {
    manifest = Json::parse(body);
  } catch (const Json::exception& e) {
    return std::unexpected(messages::manifest_unreadable(std::string(e.what())));
  }
  if (!manifest.is_object()) return std::unexpected(messages::manifest_unreadable(messages::not_an_object));

  UpdateRelease release;
  auto version = text_field(manifest, "version", true);
  auto notes = text_field(manifest, "notes", false);
  auto pub_date = text_field(manifest, "pub_date", false);
  if (!version) return std::unexpected(version.error());
  if (!notes) return std::unexpected(notes.error());
  if (!pub_date) return std::unexpected(pub_date.error());
  if (version->empty()) return std::unexpected(messages::manifest_unreadable(messages::empty_version));
  release.version = *version;
  release.notes = *notes;
  release.pub_date = *pub_date;

  const Json* entry = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return std::unexpected(messages::manifest_unreadable(messages::platforms_not_object));
    auto it = platforms->find(std::string(target));
    if (it == platforms->end())
      return std::unexpected(messages::no_release_for(target));
    if (!it->is_object()) return std::unexpected(messages::manifest_unreadable(messages::platform_entry_not_object));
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
