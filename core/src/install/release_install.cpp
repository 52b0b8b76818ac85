#include "release_install.hpp"

#include "archive.hpp"
#include "digest.hpp"
#include "downloads.hpp"
#include "fault_point.hpp"
#include "installer.hpp"
#include "messages.hpp"
#include "net/download.hpp"
#include "path_names.hpp"
#include "path_text.hpp"
#include "placement.hpp"
#include "recovery.hpp"
#include "work_path.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

namespace {

// Progress is reported at most once per 256 KiB, plus when the total is reached.
constexpr std::uint64_t report_step = 262144;

nlohmann::ordered_json progress_payload(const std::string& product_id, const char* phase, std::uint64_t received,
                                        std::uint64_t total) {
  return {{"product_id", product_id}, {"phase", phase}, {"received", received}, {"total", total}};
}

text::Text download_failure_text(const net::Failure& f) {
  if (f.kind == net::Failure::Kind::status) return messages::download_refused(f.status, net::reason_phrase(f.status));
  if (f.kind == net::Failure::Kind::file) return messages::cannot_save_download(f.text);
  return f.text;
}

// Release files come over http or https from wherever the service's descriptor
// points; a redirect never goes from https down to http.
net::Policy release_policy(const EngineSetup& setup) {
  net::Policy policy;
  policy.stall_limit = setup.stall_limit;
  return policy;
}

std::optional<std::string> optional_string(const nlohmann::ordered_json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

InstallArgs install_args_from(const nlohmann::ordered_json& json) {
  return {json.at("product_id").get<std::string>(),
          json.at("name").get<std::string>(),
          json.at("url").get<std::string>(),
          json.at("sha256").get<std::string>(),
          json.at("size_bytes").get<std::uint64_t>(),
          optional_string(json, "version"),
          optional_string(json, "kind")};
}

std::expected<void, text::Text> place_archive(const fs::path& archive, const std::string& sha256,
                                               const fs::path& downloads, const PluginRoot& target,
                                               const std::optional<std::string>& version, const EngineSetup& setup) {
  if (auto verified = verify_digest(archive, sha256); !verified) return verified;
  fault_point("digest verified");
  auto in_use = downloads_in_use(downloads);
  if (!in_use) return std::unexpected(in_use.error());
  WorkPath staging(downloads, staging_prefix);
  remove_quietly(staging.path());  // a leftover of an earlier run whose process had this number
  // Unpacked here even when the folder is protected: a package that cannot be
  // placed is refused without an administrator prompt.
  if (auto unpacked = unpack_zip(archive, staging.path()); !unpacked) return unpacked;
  fault_point("archive unpacked");
  if (folder_writable(target.vst3)) return place_bundles(staging.path(), target, version);
  // The elevated copy unpacks a copy of the package that it verifies itself,
  // where no user can change it, never this staging folder, which the user could
  // change while the administrator's copy reads it.
  remove_quietly(staging.path());
  return request_elevated(PlaceRequest{archive, sha256, target.vst3, version.value_or("")},
                          setup.locations.settings_file, downloads, setup.elevation);
}

std::expected<InstalledProduct, text::Text> install_release(const InstallArgs& args, const ProgressSink& progress,
                                                             const EngineSetup& setup) {
  recover_interrupted(setup.data_folder, setup.locations);
  auto downloads = downloads_folder(setup.data_folder);
  if (!downloads) return std::unexpected(downloads.error());
  // The identifier names the download and the plugin name the bundle looked up
  // afterwards: both must stay one plain name.
  if (!is_plain_name(args.product_id)) return std::unexpected(messages::invalid_product_id(lossy_utf8(args.product_id)));
  bool installer = args.kind == "installer";
  if (!installer && !is_plain_name(args.name)) return std::unexpected(messages::unexpected_plugin_name);
  fs::path file = *downloads / path_of(args.product_id + (installer ? ".exe" : ".zip"));
  // What a broken-off download was a copy of, kept beside the downloads folder so
  // that the folder itself holds only the download.
  fs::path resume_note = downloads->parent_path() / "resume" / path_of(utf8_of(file.filename()) + ".json");

  std::uint64_t total = args.size_bytes, last_reported = 0;
  net::DownloadHooks hooks;
  // A continued download counts from the bytes already in the file.
  hooks.on_response = [&](std::uint64_t kept, std::optional<std::uint64_t> length) {
    total = length.value_or(args.size_bytes);
    last_reported = kept;
  };
  bool begun = false;
  hooks.on_chunk = [&](std::uint64_t received) {
    if (!begun) fault_point("download begun");
    begun = true;
    if (received - last_reported > report_step || received == total) {
      progress(progress_payload(args.product_id, "download", received, total));
      last_reported = received;
    }
  };
  if (auto got = net::download_to_file(args.url, file, resume_note, release_policy(setup), hooks); !got)
    return std::unexpected(download_failure_text(got.error()));
  fault_point("downloaded");
  progress(progress_payload(args.product_id, "install", total, total));

  std::expected<void, text::Text> step;
  try {
    if (installer) {
      step = run_installer(file, args.sha256, args.name);
    } else {
      // Resolved once: a later change of folder does not affect this install.
      auto target = current_target(setup.locations);
      step = place_archive(file, args.sha256, *downloads, target, args.version, setup);
    }
  } catch (...) {
    step = std::unexpected(messages::background_task_failed);
  }
  net::discard_download(file, resume_note);
  fault_point("download deleted");
  if (!step) return std::unexpected(step.error());
  progress(progress_payload(args.product_id, "done", total, total));
  if (installer) return InstalledProduct{};
  return inventory_of(args.name, inventory_roots(setup.locations));
}

}  // namespace tarn::install
