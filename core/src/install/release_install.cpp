#include "release_install.hpp"

#include "archive.hpp"
#include "digest.hpp"
#include "downloads.hpp"
#include "installer.hpp"
#include "messages.hpp"
#include "net/http.hpp"
#include "placement.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

namespace {

// Progress is reported at most once per 256 KiB, plus when the total is reached.
constexpr std::uint64_t report_step = 262144;

nlohmann::ordered_json progress_payload(const std::string& product_id, const char* phase, std::uint64_t received,
                                        std::uint64_t total) {
  return {{"product_id", product_id}, {"phase", phase}, {"received", received}, {"total", total}};
}

// The identifier names a file in the downloads folder: it must stay one plain name.
bool plain_file_name(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find_first_of("/\\") == std::string::npos &&
         s.find('\0') == std::string::npos;
}

std::string download_failure_text(const net::HttpFailure& f) {
  if (f.kind == net::HttpFailure::Kind::status) return messages::download_refused(f.status, f.reason);
  return f.text;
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

std::expected<void, std::string> place_archive(const fs::path& archive, const std::string& sha256,
                                               const fs::path& downloads, const PluginRoot& target,
                                               const std::optional<std::string>& version, const Elevation& elevation) {
  if (auto verified = verify_digest(archive, sha256); !verified) return verified;
  fs::path staging = downloads / ("staging-" + unique_token());
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (ec) return std::unexpected(ec.message());
  if (auto unpacked = unpack_zip(archive, staging); !unpacked) {
    remove_quietly(staging);
    return unpacked;
  }
  std::expected<void, std::string> placed;
  if (folder_writable(target.vst3))
    placed = place_bundles(staging, target, version);
  else
    placed = request_elevated({"place", staging.string(), target.vst3.string(), version.value_or("")}, downloads,
                              elevation);
  remove_quietly(staging);
  return placed;
}

std::expected<InstalledProduct, std::string> install_release(const InstallArgs& args, const ProgressSink& progress,
                                                             const Elevation& elevation) {
  auto downloads = downloads_folder();
  if (!downloads) return std::unexpected(downloads.error());
  if (!plain_file_name(args.product_id))
    return std::unexpected("Identifiant de produit invalide : " + args.product_id);
  bool installer = args.kind == "installer";
  fs::path file = *downloads / (args.product_id + (installer ? ".exe" : ".zip"));

  std::uint64_t total = args.size_bytes, last_reported = 0;
  net::DownloadHooks hooks;
  hooks.on_response = [&](std::optional<std::uint64_t> length) { total = length.value_or(args.size_bytes); };
  hooks.on_chunk = [&](std::uint64_t received) {
    if (received - last_reported > report_step || received == total) {
      progress(progress_payload(args.product_id, "download", received, total));
      last_reported = received;
    }
  };
  if (auto got = net::download_to_file(args.url, file, hooks); !got) return std::unexpected(download_failure_text(got.error()));
  progress(progress_payload(args.product_id, "install", total, total));

  std::expected<void, std::string> step;
  try {
    if (installer) {
      step = run_installer(file, args.sha256, args.name);
    } else {
      auto target = current_target();  // resolved once: a later change of folder does not affect this install
      step = place_archive(file, args.sha256, *downloads, target, args.version, elevation);
    }
  } catch (...) {
    step = std::unexpected(std::string("background task failed"));
  }
  remove_quietly(file);
  if (!step) return std::unexpected(step.error());
  progress(progress_payload(args.product_id, "done", total, total));
  if (installer) return InstalledProduct{};
  return inventory_of(args.name);
}

}  // namespace tarn::install
