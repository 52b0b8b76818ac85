// Every sentence the program can say, read from the tables that hold them: each
// has its French and its English form, with the same placeholders.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <span>
#include <string>

#include "bridge/messages.hpp"
#include "commands/messages.hpp"
#include "core/messages.hpp"
#include "install/messages.hpp"
#include "platform_messages.hpp"
#include "net/messages.hpp"
#include "update/messages.hpp"

namespace {

using tarn::text::Sentence;

struct Table {
  const char* module;
  std::span<const Sentence> sentences;
};

// Each module's table; tools/check_texts.py fails when a table is missing here.
const Table tables[] = {
    {"install", tarn::install::messages::table},   {"net", tarn::net::messages::table},
    {"update", tarn::update::messages::table},     {"platform", tarn::platform::messages::table},
    {"commands", tarn::commands::messages::table}, {"bridge", tarn::bridge::messages::table},
    {"host", tarn::host::messages::table},
};

std::set<std::string> placeholders(std::string_view text) {
  static const std::regex placeholder(R"(\{(\w+)\})");
  std::set<std::string> names;
  std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), placeholder); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

TEST(Texts, EverySentenceHasBothLanguages) {
  for (const auto& table : tables) {
    std::set<std::string_view> ids;
    for (const auto& s : table.sentences) {
      SCOPED_TRACE(std::string(table.module) + "." + std::string(s.id));
      EXPECT_TRUE(ids.insert(s.id).second) << "the id is used twice";
      EXPECT_FALSE(s.fr.empty());
      EXPECT_FALSE(s.en.empty());
      // A sentence copied into the other language unchanged has no translation.
      EXPECT_NE(s.fr, s.en);
      EXPECT_EQ(placeholders(s.fr), placeholders(s.en));
    }
    EXPECT_FALSE(table.sentences.empty()) << table.module;
  }
}

TEST(Texts, PlaceholdersAreFilledInEachLanguage) {
  using tarn::text::Text;
  // A nested sentence of ours keeps its language; a system text reads as it comes.
  Text why{"champ « a » absent.", "field “a” missing."};
  auto t = tarn::update::messages::manifest_unreadable(why);
  EXPECT_EQ(t.fr, "Manifeste de mise à jour illisible : champ « a » absent.");
  EXPECT_EQ(t.en, "Update manifest unreadable: field “a” missing.");
  auto placed = tarn::install::messages::cannot_place("Orvane.vst3", std::string("Permission denied"));
  EXPECT_EQ(placed.fr, "Impossible de placer Orvane.vst3 dans le dossier des plugins (Permission denied).");
  EXPECT_EQ(placed.en, "Couldn't place Orvane.vst3 in the plugin folder (Permission denied).");
  EXPECT_EQ(placed.wire(), placed.fr);
  // The few texts the command interface fixes in English travel in English.
  EXPECT_EQ(tarn::install::messages::background_task_failed.wire(), "background task failed");
  EXPECT_EQ(tarn::install::messages::background_task_failed.fr, "La tâche de fond a échoué.");
}

TEST(Texts, TheElevatedCopysFileKeepsBothLanguages) {
  using tarn::text::Text;
  for (const Text& t : {tarn::install::messages::declined_change, tarn::install::messages::background_task_failed,
                        Text(std::string("No space left on device"))}) {
    SCOPED_TRACE(t.fr);
    EXPECT_EQ(tarn::text::deserialize(tarn::text::serialize(t)), t);
  }
  // Anything else in the file is the system's own text.
  EXPECT_EQ(tarn::text::deserialize("Permission denied"), Text(std::string("Permission denied")));
}

}  // namespace
