#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dispatcher.hpp"
#include "install/messages.hpp"
#include "recording_services.hpp"

namespace tarn::commands {
namespace {

// The failure's text as it travels to the page, or "" for a success.
std::string wire(const Answer& a) { return a ? "" : a.error().wire(); }

using test::RecordingServices;

struct ArgumentCase {
  const char* command;
  const char* args;
  const char* rejection;  // nullptr: accepted
};

// Shapes of the real table, checked without running any command.
const ArgumentCase argument_cases[] = {
    {"machine_info", "{}", nullptr},
    {"machine_info", "null", nullptr},
    {"machine_info", R"({"unused": 1})", nullptr},
    {"uninstall_product", R"({"product_id": "orvane", "name": "Orvane"})",
     "invalid args `productId` for command `uninstall_product`: the key is missing"},
    {"uninstall_product", R"({"productId": "orvane", "name": "Orvane", "extra": [1]})", nullptr},
    {"uninstall_product", R"({"productId": 7, "name": "Orvane"})",
     "invalid args `productId` for command `uninstall_product`: expected a string, found an integer"},
    {"open_external_app", R"({"name": "Pelagio", "winUninstallKey": null, "bundleId": null})", nullptr},
    {"open_external_app", R"({"name": "Pelagio"})", nullptr},
    {"open_external_app", R"({"name": "Pelagio", "bundleId": false})",
     "invalid args `bundleId` for command `open_external_app`: expected a string or null, found a boolean"},
    {"choose_vst3_folder", R"({"reset": "true"})",
     "invalid args `reset` for command `choose_vst3_folder`: expected a boolean, found a string"},
    {"choose_vst3_folder", "{}", "invalid args `reset` for command `choose_vst3_folder`: the key is missing"},
    {"scan_installed", R"({"products": [{"id": "orvane", "name": "Orvane"}, {"id": "tilbec"}]})",
     "invalid args `products` for command `scan_installed`: item 1: missing field `name`"},
    {"scan_installed", R"({"products": {}})",
     "invalid args `products` for command `scan_installed`: expected an array, found an object"},
    {"install_release",
     R"({"args": {"product_id": "orvane", "name": "Orvane", "url": "https://x/y.zip", "sha256": "ab",
                  "size_bytes": 10, "version": "1.0.0"}})",
     nullptr},
    {"install_release",
     R"({"args": {"product_id": "orvane", "name": "Orvane", "url": "https://x/y.zip", "sha256": "ab",
                  "size_bytes": -1, "version": "1.0.0"}})",
     "invalid args `args` for command `install_release`: field `size_bytes`: expected a non-negative integer, found -1"},
    {"install_release", R"({"args": {"product_id": "orvane"}})",
     "invalid args `args` for command `install_release`: missing field `name`"},
    {"set_tray_language", R"({"lang": null})",
     "invalid args `lang` for command `set_tray_language`: expected a string, found null"},
    {"detect_external", R"({"items": [{"id": "a", "kind": "app", "name": "A", "latest_url": null}]})", nullptr},
};

TEST(CommandArguments, RealTableShapes) {
  for (const auto& c : argument_cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const Command* command = find_command(command_table(), c.command);
    ASSERT_NE(command, nullptr);
    auto rejection = check_arguments(command->name, command->args, Json::parse(c.args));
    if (c.rejection == nullptr) EXPECT_EQ(rejection, std::nullopt);
    else EXPECT_EQ(rejection ? rejection->wire() : "", c.rejection);
  }
}

TEST(CommandArguments, TwelveCommandsMatchedExactly) {
  const char* names[] = {"machine_info",      "scan_installed",     "detect_external",  "install_release",
                         "uninstall_product", "remove_legacy_copy", "open_external_app", "install_location",
                         "choose_vst3_folder", "tarn_latest",       "tarn_self_update", "set_tray_language"};
  EXPECT_EQ(command_table().size(), std::size(names));
  for (const char* name : names) EXPECT_NE(find_command(command_table(), name), nullptr) << name;
  for (const char* name : {"Machine_info", "MACHINE_INFO", "machine_info ", "", "machineInfo"})
    EXPECT_EQ(find_command(command_table(), name), nullptr) << name;
}

// The dispatcher's own mechanics, on a table of test commands.
class DispatcherTest : public ::testing::Test {
 protected:
  static std::thread::id main_id;
  static std::vector<Command> table() {
    return {
        {"where", {}, Runs::main_thread,
         [](const Json&, CommandContext&) -> Answer { return std::this_thread::get_id() == main_id; }},
        {"where_async", {}, Runs::task_pool,
         [](const Json&, CommandContext&) -> Answer { return std::this_thread::get_id() == main_id; }},
        {"echo", {required("value", text())}, Runs::task_pool,
         [](const Json& a, CommandContext& ctx) -> Answer {
           ctx.host.emit("echoed", a.at("value"));
           return a.at("value");
         }},
        {"throws_async", {}, Runs::task_pool,
         [](const Json&, CommandContext&) -> Answer { throw std::runtime_error("worker lost"); }},
        {"throws", {}, Runs::main_thread,
         [](const Json&, CommandContext&) -> Answer { throw std::runtime_error("broken"); }},
        {"fails", {}, Runs::main_thread,
         [](const Json&, CommandContext&) -> Answer { return std::unexpected(tarn::install::messages::unexpected_plugin_name); }},
        {"nothing", {}, Runs::main_thread, [](const Json&, CommandContext&) -> Answer { return nullptr; }},
    };
  }

  Answer call(const std::string& name, Json args = Json::object()) {
    std::promise<Answer> answered;
    dispatcher.invoke(name, args, [&](Answer a) { answered.set_value(std::move(a)); });
    return answered.get_future().get();
  }

  void SetUp() override { main_id = std::this_thread::get_id(); }

  RecordingServices services;
  CommandContext ctx{services, {}};
  TaskPool pool{4};
  std::vector<Command> commands = table();
  Dispatcher dispatcher{ctx, pool, commands};
};
std::thread::id DispatcherTest::main_id;

TEST_F(DispatcherTest, MainThreadCommandsAnswerBeforeInvokeReturns) {
  bool answered = false;
  dispatcher.invoke("where", Json::object(), [&](Answer a) {
    answered = true;
    EXPECT_EQ(a, Answer(Json(true)));
  });
  EXPECT_TRUE(answered);
}

TEST_F(DispatcherTest, PoolCommandsRunOffTheMainThread) { EXPECT_EQ(call("where_async"), Answer(Json(false))); }

TEST_F(DispatcherTest, EveryInvocationIsAnsweredOnce) {
  EXPECT_EQ(call("nothing"), Answer(Json(nullptr)));
  EXPECT_EQ(wire(call("fails")), "Nom de plugin inattendu.");
  EXPECT_EQ(wire(call("throws_async")), "background task failed");
  EXPECT_EQ(wire(call("throws")), "broken");
  EXPECT_EQ(wire(call("Echo", {{"value", "x"}})), "command Echo not found");
  // The same failures in the other language, for a French page.
  EXPECT_EQ(call("Echo", {{"value", "x"}}).error().fr, "Commande Echo introuvable");
  EXPECT_EQ(call("throws_async").error().fr, "La tâche de fond a échoué.");
  EXPECT_EQ(call("fails").error().en, "Unexpected plugin name.");
}

TEST_F(DispatcherTest, RejectedArgumentsRunNothing) {
  EXPECT_EQ(wire(call("echo", {{"value", 3}})), "invalid args `value` for command `echo`: expected a string, found an integer");
  EXPECT_EQ(call("echo", {{"value", 3}}).error().fr,
            "Arguments invalides : `value` pour la commande `echo` : un texte attendu, trouvé un entier");
  EXPECT_TRUE(services.events.empty());
}

TEST_F(DispatcherTest, ConcurrentPoolCommandsAnswerSeparately) {
  std::vector<std::future<Answer>> answers;
  std::vector<std::promise<Answer>> promises(16);
  for (int i = 0; i < 16; ++i) {
    answers.push_back(promises[i].get_future());
    dispatcher.invoke("echo", {{"value", std::to_string(i)}, {"ignored", true}},
                      [&promises, i](Answer a) { promises[i].set_value(std::move(a)); });
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(answers[i].get(), Answer(Json(std::to_string(i))));
  EXPECT_EQ(services.events.size(), 16u);
}

}  // namespace
}  // namespace tarn::commands
