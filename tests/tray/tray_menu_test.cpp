// The tray menu's words and what each choice does, without a display.
#include <gtest/gtest.h>

#include "core/tray.hpp"

namespace tarn::tray {
namespace {

// Empty strings stand for separators, and positions matter: the entries are compared index by
// index with `menu_ids()`.
const std::vector<std::string> french = {
    "Ouvrir Mervanto Tarn", "", "Rechercher les mises à jour\u2026", "Réglages\u2026", "", "Fermer la fenêtre",
    "Quitter Mervanto Tarn"};
const std::vector<std::string> english = {
    "Open Mervanto Tarn", "", "Check for Updates\u2026", "Settings\u2026", "", "Close Window", "Quit Mervanto Tarn"};

// The match is exact: case, region suffixes and surrounding spaces all count, and whatever is not
// "en" gets French.
TEST(TrayMenu, EnglishOnlyForExactlyEn) {
  const std::vector<std::pair<std::string, const std::vector<std::string>*>> cases = {
      {"en", &english}, {"fr", &french}, {"EN", &french}, {"en-US", &french},
      {"", &french},    {" en", &french}, {"en ", &french}, {"de", &french},
  };
  for (const auto& [lang, expected] : cases) EXPECT_EQ(menu_labels(lang), *expected) << '"' << lang << '"';
}

TEST(TrayMenu, EllipsisIsOneCharacter) {
  for (const auto& lang : {"en", "fr"})
    for (const auto& label : menu_labels(lang)) EXPECT_EQ(label.find("..."), std::string::npos) << label;
}

// Labels and identifiers are parallel lists, so a shift in one would tie a label to another
// entry's action. The size check comes first because the loop indexes both.
TEST(TrayMenu, SeparatorsSitAtTheSamePlacesAsTheirIdentifiers) {
  EXPECT_EQ(menu_ids(), (std::vector<std::string>{"open", "", "updates", "settings", "", "close", "quit"}));
  for (const auto& lang : {"en", "fr"}) {
    auto labels = menu_labels(lang);
    ASSERT_EQ(labels.size(), menu_ids().size());
    for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i].empty(), menu_ids()[i].empty()) << i;
  }
}

// Order counts in the comparison: for "updates" and "settings" the window is shown before the
// event is sent. Unknown identifiers, a separator's empty one and "Quit" with a capital do
// nothing.
TEST(TrayMenu, EachChoiceDoesItsAction) {
  std::vector<std::string> calls;
  TrayActions actions{
      [&] { calls.push_back("show"); },
      [&] { calls.push_back("hide"); },
      [&](const std::string& what) { calls.push_back("tray:" + what); },
      [&] { calls.push_back("quit"); },
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"open", {"show"}},
      {"updates", {"show", "tray:updates"}},
      {"settings", {"show", "tray:settings"}},
      {"close", {"hide"}},
      {"quit", {"quit"}},
      {"", {}},
      {"Quit", {}},
      {"about", {}},
  };
  for (const auto& [id, expected] : cases) {
    calls.clear();
    handle_menu_choice(id, actions);
    EXPECT_EQ(calls, expected) << id;
  }
}

// Calling an empty `std::function` throws, so each action must be tested before use. A missing
// show action must not hold back the event that follows it.
TEST(TrayMenu, MissingActionsAreSkipped) {
  std::vector<std::string> sent;
  TrayActions only_events{{}, {}, [&](const std::string& what) { sent.push_back(what); }, {}};
  for (const auto& id : menu_ids()) handle_menu_choice(id, only_events);
  EXPECT_EQ(sent, (std::vector<std::string>{"updates", "settings"}));
}

}  // namespace
}  // namespace tarn::tray
