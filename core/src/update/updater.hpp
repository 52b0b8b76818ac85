#pragma once
// The program's own updater: finds a newer signed release in the update manifest,
// downloads its installer, accepts it only once its minisign signature holds
// against the key the program was built with, and starts it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "endpoint.hpp"
#include "manifest.hpp"
#include "minisign.hpp"

#include "text/text.hpp"

namespace tarn::update {

// Called once per block of the installer received: the block's size and the size
// the server announced (nullopt when it sent no length).
using BlockReceived = std::function<void(std::size_t block, std::optional<std::uint64_t> total)>;

// Runs the installer: nullopt when it was started to outlive us (it starts the
// program again itself), its exit status when it was waited for; the failure is
// the system's text.
using StartProgram = std::function<std::expected<std::optional<int>, text::Text>(const std::vector<std::string>& argv)>;

// What the program does once the installer has done its part.
enum class AfterInstall {
  end,          // end now: the installer goes on without us and starts the new copy
  start_again,  // the installer has ended and replaced the files: start the new copy
};

// Accepts the saved installer before it is started, or says why not (the user's
// text); on Windows, whether it comes from the running program's publisher.
using CheckInstaller = std::function<std::expected<void, text::Text>(const std::filesystem::path& installer)>;

// Deletes the private installer folders that earlier updates left in `root`
// (by default the system's temporary folder); a folder whose installer still
// runs and cannot be deleted stays for a later start. Links are not followed.
void sweep_installer_folders(std::filesystem::path root = {});

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest address templates, tried in order
  TemplateValues values;               // current_version is also the version to beat
  std::string public_key;              // Base64 of the two-line minisign public-key text
  std::string installer_name;          // file name the installer is saved under
  std::vector<std::string> installer_arguments;
  StartProgram start_installer;
  CheckInstaller check_installer;  // none: every verified download may start
  std::filesystem::path work_root;  // where the installer's private folder is made
};

class Updater {
 public:
  // Fails when the settings cannot work: no endpoint, no readable key, no way to
  // start the installer.
  static std::expected<Updater, text::Text> build(UpdaterSettings settings);

  // The newer release, or nullopt when there is none (status 204, or a version
  // that is not newer than ours: never a downgrade).
  std::expected<std::optional<UpdateRelease>, text::Text> check() const;

  // The installer's bytes, only once its signature has been verified.
  std::expected<std::string, text::Text> download(const UpdateRelease& release, const BlockReceived& on_block) const;

  // Saves the installer in a folder of its own that only we can write, makes it
  // executable, has it checked and runs it with the installer arguments. An
  // installer that was waited for and ended with another status than 0 is a
  // failure.
  std::expected<AfterInstall, text::Text> install(std::string_view installer) const;

 private:
  Updater(UpdaterSettings settings, PublicKey key) : settings_(std::move(settings)), key_(key) {}

  UpdaterSettings settings_;
  PublicKey key_;
};

}  // namespace tarn::update
