#pragma once
// The transport's own refusal texts, in both languages of the interface (see
// text/text.hpp). Texts of libcurl and of the system are passed on unchanged instead.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace tarn::net::messages {

using text::Text;

inline constexpr text::Sentence table[] = {
    {"refused_scheme", "Adresse refusée : protocole non pris en charge ({url}).",
     "Address refused: unsupported protocol ({url})."},
    {"refused_plain_http", "Adresse refusée : seul HTTPS est accepté hors de cet ordinateur ({url}).",
     "Address refused: only HTTPS is accepted beyond this computer ({url})."},
    {"refused_downgrade", "Redirection refusée : d'une adresse HTTPS vers une adresse non chiffrée ({url}).",
     "Redirect refused: from an HTTPS address to an unencrypted one ({url})."},
    {"refused_host", "Adresse refusée : ce serveur n'est pas autorisé ({url}).",
     "Address refused: this server isn't allowed ({url})."},
    {"body_too_large", "Réponse trop volumineuse (plus de {limit} octets).", "Response too large (more than {limit} bytes)."},
    {"stalled", "Le serveur n'envoie plus rien depuis {seconds} secondes. Réessaie : le téléchargement reprendra là où il "
                "s'est arrêté.",
     "The server has sent nothing for {seconds} seconds. Try again: the download will resume where it stopped."},
    {"wrong_range", "Le serveur a envoyé une autre partie du fichier que celle demandée.",
     "The server sent another part of the file than the one asked for."},
};

inline Text refused_scheme(std::string_view url) { return text::fill(text::find(table, "refused_scheme"), {{"url", url}}); }
inline Text refused_plain_http(std::string_view url) {
  return text::fill(text::find(table, "refused_plain_http"), {{"url", url}});
}
inline Text refused_downgrade(std::string_view url) {
  return text::fill(text::find(table, "refused_downgrade"), {{"url", url}});
}
inline Text refused_host(std::string_view url) { return text::fill(text::find(table, "refused_host"), {{"url", url}}); }
inline Text body_too_large(std::uint64_t limit) {
  return text::fill(text::find(table, "body_too_large"), {{"limit", std::to_string(limit)}});
}
inline Text stalled(std::chrono::seconds limit) {
  return text::fill(text::find(table, "stalled"), {{"seconds", std::to_string(limit.count())}});
}
inline const Text wrong_range = text::fill(text::find(table, "wrong_range"));

}  // namespace tarn::net::messages
