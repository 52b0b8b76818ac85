/*
 * Builds each start-up message from one table: a row is looked up by its key and its named
 * placeholders are filled with the caller's values. Messages without placeholders are constants
 * that all including files share, while the others are functions that build a new Text on each
 * call. Callers such as the GTK host then take the French side when they return an error.
 */
#pragma once
// The host's start-up texts, in both languages of the interface (see
// text/text.hpp). They end in the start-up failure line on the standard error
// stream, which is written in French.
#include <string_view>

#include "text/text.hpp"

namespace tarn::host::messages {

using text::Text;

// A row holds a key, the French sentence and the English one. The key is repeated as a string in
// the wrapper below, and a name in braces must match the one that wrapper passes, so a rename has
// to reach both languages and the wrapper.
inline constexpr text::Sentence table[] = {
    {"tray_impossible", "Icône de la zone de notification impossible : {why}", "Notification-area icon impossible: {why}"},
    {"indicator_not_made", "l'indicateur n'a pas été créé.", "the indicator wasn't created."},
    {"icon_refused", "la zone de notification a refusé l'icône", "the notification area refused the icon"},
    {"bridge_not_registered", "le pont des commandes n'a pas pu être enregistré", "the command bridge could not be registered"},
    {"no_display", "impossible d'ouvrir l'affichage : {display}", "cannot open display: {display}"},
    {"no_runtime", "le runtime Microsoft Edge WebView2 n'est pas installé",
     "the Microsoft Edge WebView2 Runtime isn't installed"},
    {"no_entry_point", "{library} : point d'entrée introuvable", "{library}: entry point not found"},
    {"runtime_without_folder", "le runtime Microsoft Edge WebView2 {version} est installé, mais son dossier n'est pas indiqué",
     "the Microsoft Edge WebView2 Runtime {version} is installed, but its folder isn't given"},
    {"library_not_loaded", "{library} ne se charge pas : {why}", "{library} doesn't load: {why}"},
    {"runtime_not_loaded", "le runtime Microsoft Edge WebView2 {version} ne se charge pas : {library} : {why}",
     "the Microsoft Edge WebView2 Runtime {version} doesn't load: {library}: {why}"},
    {"runtime_no_entry_point", "le runtime Microsoft Edge WebView2 {version} : {library} : point d'entrée introuvable",
     "the Microsoft Edge WebView2 Runtime {version}: {library}: entry point not found"},
    {"runtime_not_starting", "le runtime Microsoft Edge WebView2 {version} ne démarre pas : {why}",
     "the Microsoft Edge WebView2 Runtime {version} doesn't start: {why}"},
};

inline Text say(const text::Sentence& s, std::initializer_list<text::Param> params = {}) { return text::fill(s, params); }

// Takes a Text rather than a plain string, so that a reason from this table, such as
// indicator_not_made, can be passed with both its languages.
inline Text tray_impossible(const Text& why) { return say(text::find(table, "tray_impossible"), {{"why", why}}); }
inline const Text indicator_not_made = say(text::find(table, "indicator_not_made"));
inline const Text icon_refused = say(text::find(table, "icon_refused"));
inline const Text bridge_not_registered = say(text::find(table, "bridge_not_registered"));
// `display` may be empty: the GTK host passes "" when DISPLAY is unset. With ":0" the English
// sentence reads "cannot open display: :0".
inline Text no_display(std::string_view display) { return say(text::find(table, "no_display"), {{"display", display}}); }
inline const Text no_runtime = say(text::find(table, "no_runtime"));
inline Text no_entry_point(std::string_view library) {
  return say(text::find(table, "no_entry_point"), {{"library", library}});
}
inline Text runtime_without_folder(std::string_view version) {
  return say(text::find(table, "runtime_without_folder"), {{"version", version}});
}
inline Text library_not_loaded(std::string_view library, std::string_view why) {
  return say(text::find(table, "library_not_loaded"), {{"library", library}, {"why", why}});
}
// The three arguments share one type, so a swapped pair still compiles and only garbles the
// sentence.
inline Text runtime_not_loaded(std::string_view version, std::string_view library, std::string_view why) {
  return say(text::find(table, "runtime_not_loaded"), {{"version", version}, {"library", library}, {"why", why}});
}
inline Text runtime_no_entry_point(std::string_view version, std::string_view library) {
  return say(text::find(table, "runtime_no_entry_point"), {{"version", version}, {"library", library}});
}
inline Text runtime_not_starting(std::string_view version, std::string_view why) {
  return say(text::find(table, "runtime_not_starting"), {{"version", version}, {"why", why}});
}

}  // namespace tarn::host::messages
