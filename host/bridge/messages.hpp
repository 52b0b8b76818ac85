#pragma once
// The bridge's own refusals, in both languages of the interface (see
// text/text.hpp); they travel in English between host and page.
#include <string_view>

#include "text/text.hpp"

namespace tarn::bridge::messages {

using text::Text;

inline constexpr text::Sentence table[] = {
    {"malformed", "requête malformée", "malformed request", true},
    {"refused", "refusé", "refused", true},
    {"unknown_request", "requête inconnue {kind}", "unknown request {kind}", true},
};

inline const Text malformed = text::fill(text::find(table, "malformed"));
inline const Text refused = text::fill(text::find(table, "refused"));
inline Text unknown_request(std::string_view kind) {
  return text::fill(text::find(table, "unknown_request"), {{"kind", kind}});
}

}  // namespace tarn::bridge::messages
