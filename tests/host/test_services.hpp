#pragma once
// A HostServices for tests: records what the commands asked of the program.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host_services.hpp"

namespace tarn::testing {

class RecordingServices final : public commands::HostServices {
 public:
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, payload);
  }
  std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(const std::filesystem::path&) override {
    return picked;
  }
  void show_main_window() override { ++shown; }
  void exit_program() override { ++exits; }
  void restart_program() override { ++restarts; }
  void set_tray_language(const std::string& lang) override { tray_languages.push_back(lang); }

  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
  std::optional<std::filesystem::path> picked;
  std::vector<std::string> tray_languages;
  int shown = 0, exits = 0, restarts = 0;
};

}  // namespace tarn::testing
