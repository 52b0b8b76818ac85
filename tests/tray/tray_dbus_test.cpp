// The real tray icon in this process, its menu read and clicked over the session
// bus with gdbus, the way a desktop's tray host reaches it. Runs under a private
// display and bus (with_display_and_bus.sh).
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "core/tray.hpp"
#include "process.hpp"

namespace tarn::tray {
namespace {

// Runs a program on a worker while this thread keeps serving the main loop, which
// answers the bus on behalf of the menu.
std::string run_serving(const std::vector<std::string>& argv) {
  auto done = std::async(std::launch::async, [argv] { return platform::run_capture(argv); });
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto out = done.get();
  return out ? out->standard_output : std::string("<did not start>");
}

std::string own_bus_name() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::string name = bus != nullptr ? g_dbus_connection_get_unique_name(bus) : "";
  if (bus != nullptr) g_object_unref(bus);
  return name;
}

std::vector<std::string> gdbus(const std::string& dest, const std::string& path, const std::string& method,
                               std::vector<std::string> args) {
  std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method};
  argv.push_back("--");  // "-1" is an argument, not an option
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

constexpr const char* item_path = "/org/ayatana/NotificationItem/mervanto_tarn";
constexpr const char* menu_path = "/org/ayatana/NotificationItem/mervanto_tarn/Menu";

struct Entry {
  int id;
  std::string label;  // empty for a separator
  bool separator;
  std::string properties;
};

// The top-level entries of the exported menu, as the tray host sees them.
std::vector<Entry> layout(const std::string& bus_name) {
  auto text = run_serving(gdbus(bus_name, menu_path, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"}));
  std::vector<Entry> entries;
  static const std::regex child(R"(<\((\d+), \{([^}]*)\}, @av \[\]\)>)");
  static const std::regex label(R"('label': <'([^']*)'>)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), child); it != std::sregex_iterator(); ++it) {
    Entry e{std::stoi((*it)[1]), "", false, (*it)[2]};
    std::smatch m;
    if (std::regex_search(e.properties, m, label)) e.label = m[1];
    e.separator = e.properties.find("'type': <'separator'>") != std::string::npos;
    entries.push_back(e);
  }
  return entries;
}

std::vector<std::string> labels_of(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.separator ? "" : e.label);
  return out;
}

std::string property(const std::string& bus_name, const char* name) {
  auto text = run_serving(
      gdbus(bus_name, item_path, "org.freedesktop.DBus.Properties.Get", {"org.kde.StatusNotifierItem", name}));
  std::smatch m;
  static const std::regex quoted(R"('([^']*)')");
  return std::regex_search(text, m, quoted) ? std::string(m[1]) : text;
}

void serve_for(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Serves the main loop until `done` holds or a generous deadline passes: a loaded
// machine may take its time to carry a D-Bus call through.
template <class Done>
bool serve_until(Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    serve_for(std::chrono::milliseconds(10));
  }
  return true;
}

class TrayOverDbus : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = Tray::create({[this] { calls.push_back("show"); }, [this] { calls.push_back("hide"); },
                                 [this](const std::string& w) { calls.push_back("tray:" + w); },
                                 [this] { calls.push_back("quit"); }});
    ASSERT_TRUE(created.has_value()) << created.error();
    tray = std::move(*created);
    bus_name = own_bus_name();
  }

  // Clicks the entry at this position as a tray host does, then lets the loop run.
  void click(std::size_t position) {
    auto entries = layout(bus_name);
    ASSERT_GT(entries.size(), position);
    run_serving(gdbus(bus_name, menu_path, "com.canonical.dbusmenu.Event",
                      {std::to_string(entries[position].id), "clicked", "<int32 0>", "0"}));
    // A choice's handlers run together, in one pass of the loop.
    serve_until([this] { return !calls.empty(); });
    serve_for(std::chrono::milliseconds(20));
  }

  std::unique_ptr<Tray> tray;
  std::string bus_name;
  std::vector<std::string> calls;
};

TEST_F(TrayOverDbus, IconHasItsIdentityImageAndFrenchMenu) {
  EXPECT_EQ(property(bus_name, "Id"), "mervanto-tarn");
  EXPECT_EQ(property(bus_name, "Title"), "Mervanto Tarn");
  EXPECT_EQ(property(bus_name, "Status"), "Active");

  // The image the host loads: our compiled-in 32 x 32 PNG, in a folder only we can
  // write inside the user's runtime folder.
  std::string folder = property(bus_name, "IconThemePath");
  auto image = folder + "/" + property(bus_name, "IconName") + ".png";
  gchar* bytes = nullptr;
  gsize size = 0;
  ASSERT_TRUE(g_file_get_contents(image.c_str(), &bytes, &size, nullptr)) << image;
  std::string png(bytes, size);
  g_free(bytes);
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));  // width and height
  GStatBuf st;
  ASSERT_EQ(g_stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(folder, std::string(g_get_user_runtime_dir()) + "/mervanto-tarn-tray");

  auto entries = layout(bus_name);
  EXPECT_EQ(labels_of(entries), menu_labels("fr"));
  for (const auto& e : entries) {
    // All enabled, none checkable, none with a shortcut.
    EXPECT_EQ(e.properties.find("'enabled': <false>"), std::string::npos) << e.properties;
    EXPECT_EQ(e.properties.find("toggle-type"), std::string::npos) << e.properties;
    EXPECT_EQ(e.properties.find("shortcut"), std::string::npos) << e.properties;
  }

  tray.reset();
  EXPECT_FALSE(g_file_test(folder.c_str(), G_FILE_TEST_EXISTS)) << "the icon's folder outlived the icon";
}

TEST_F(TrayOverDbus, ClicksReachTheChoiceHandler) {
  const std::vector<std::pair<std::size_t, std::vector<std::string>>> cases = {
      {0, {"show"}},
      {2, {"show", "tray:updates"}},
      {3, {"show", "tray:settings"}},
      {5, {"hide"}},
      {6, {"quit"}},
  };
  for (const auto& [position, expected] : cases) {
    calls.clear();
    click(position);
    EXPECT_EQ(calls, expected) << "entry " << position;
  }
}

TEST_F(TrayOverDbus, LanguageReplacesOnlyTheMenu) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"en", "en"}, {"fr", "fr"}, {"EN", "fr"}, {"en", "en"}, {"en-US", "fr"}, {"en", "en"}, {"", "fr"},
  };
  for (const auto& [lang, expected] : cases) {
    tray->set_language(lang);
    serve_until([&] { return labels_of(layout(bus_name)) == menu_labels(expected); });
    EXPECT_EQ(labels_of(layout(bus_name)), menu_labels(expected)) << '"' << lang << '"';
  }
  EXPECT_EQ(property(bus_name, "Id"), "mervanto-tarn");
  EXPECT_EQ(property(bus_name, "Title"), "Mervanto Tarn");

  // The replacement menu is wired like the first one.
  tray->set_language("en");
  calls.clear();
  click(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"show", "tray:updates"}));
}

// The image's folder is reused from one start to the next, so it must still be
// ours alone before anything is written there.
TEST(TrayIconFolder, RefusesAFolderOthersCouldWrite) {
  std::string folder = std::string(g_get_user_runtime_dir()) + "/mervanto-tarn-tray";
  std::string elsewhere = std::string(g_get_user_runtime_dir()) + "/elsewhere";
  auto reset = [&] {
    g_remove(folder.c_str());
    g_remove((folder + "/mervanto-tarn.png").c_str());
    g_rmdir(folder.c_str());
  };
  reset();
  ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
  ASSERT_EQ(g_chmod(folder.c_str(), 0777), 0);
  auto shared = Tray::create({});
  ASSERT_FALSE(shared.has_value());
  EXPECT_NE(shared.error().find("n'est pas un dossier privé"), std::string::npos) << shared.error();

  reset();
  ASSERT_EQ(g_mkdir_with_parents(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
  auto linked = Tray::create({});
  EXPECT_FALSE(linked.has_value());

  reset();
  auto fresh = Tray::create({});
  EXPECT_TRUE(fresh.has_value()) << fresh.error();
}

}  // namespace
}  // namespace tarn::tray

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
