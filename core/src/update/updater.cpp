#include "updater.hpp"

#include <sodium.h>

#include <cerrno>
#include <fstream>

#include "error_text.hpp"
#include "install/path_text.hpp"
#include "install/version_order.hpp"
#include "latest_release.hpp"
#include "messages.hpp"
#include "net/transport.hpp"

namespace tarn::update {
namespace {

namespace fs = std::filesystem;

// Removes the installer's folder unless the installer was started from it.
class PrivateFolder {
 public:
  explicit PrivateFolder(fs::path path) : path_(std::move(path)) {}
  ~PrivateFolder() {
    if (!kept_) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

constexpr std::string_view folder_prefix = "mervanto-tarn-update-";

std::string random_suffix() {
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

text::Text cannot_save(const std::error_code& ec) { return messages::cannot_save(platform::error_text(ec)); }

// What the updater runs comes only over HTTPS, or from this computer (tests and
// the local service).
net::Policy updater_policy(std::optional<std::uint64_t> max_body) {
  net::Policy policy;
  policy.plain_http_only_on_loopback = true;
  policy.max_memory_body = max_body;
  return policy;
}

// create_directory fails when anything already sits at the path, so a name
// planted in a shared temporary folder is never reused.
std::expected<fs::path, text::Text> make_private_folder(const fs::path& root) {
  std::error_code ec;
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto path = root / (std::string(folder_prefix) + random_suffix());
    if (fs::create_directory(path, ec)) {
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
      if (ec) {
        fs::remove(path);
        return std::unexpected(cannot_save(ec));
      }
      return path;
    }
    if (ec) return std::unexpected(cannot_save(ec));
  }
  return std::unexpected(cannot_save(std::make_error_code(std::errc::file_exists)));
}

}  // namespace

void sweep_installer_folders(fs::path root) {
  std::error_code ec;
  if (root.empty()) root = fs::temp_directory_path(ec);
  if (ec) return;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = install::utf8_of(it->path().filename());
    if (!name.starts_with(folder_prefix) || name.size() != folder_prefix.size() + 16 ||
        name.find_first_not_of("0123456789abcdef", folder_prefix.size()) != std::string::npos)
      continue;
    std::error_code type_ec;
    // Only real folders: a link planted under our name in a shared folder is not ours.
    if (it->symlink_status(type_ec).type() != fs::file_type::directory) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

std::expected<Updater, text::Text> Updater::build(UpdaterSettings settings) {
  if (settings.endpoints.empty()) return std::unexpected(messages::no_endpoint);
  if (!settings.start_installer || settings.installer_name.empty())
    return std::unexpected(messages::no_starter);
  auto key = read_public_key_base64(settings.public_key);
  if (!key) return std::unexpected(key.error());
  if (settings.work_root.empty()) {
    std::error_code ec;
    settings.work_root = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(cannot_save(ec));
  }
  return Updater(std::move(settings), *key);
}

std::expected<std::optional<UpdateRelease>, text::Text> Updater::check() const {
  text::Text failure;
  for (const auto& endpoint : settings_.endpoints) {
    auto reply = net::transfer({fill_endpoint(endpoint, settings_.values), updater_policy(max_document_bytes)});
    if (!reply) {
      failure = reply.error().text;
      continue;
    }
    if (reply->status == 204) return std::nullopt;
    if (reply->status < 200 || reply->status > 299) {
      failure = messages::manifest_unreachable(net::status_line(reply->status));
      continue;
    }
    auto release = read_manifest(reply->body, settings_.values.target);
    if (!release) return std::unexpected(release.error());
    if (install::compare_versions(release->version, settings_.values.current_version) <= 0) return std::nullopt;
    return *release;
  }
  return std::unexpected(failure);
}

std::expected<std::string, text::Text> Updater::download(const UpdateRelease& release,
                                                           const BlockReceived& on_block) const {
  net::Request request{release.url, updater_policy(std::nullopt)};
  std::optional<std::uint64_t> total;
  request.on_start = [&](const net::ResponseStart& start) {
    total = start.content_length;
    return true;
  };
  if (on_block) request.on_block = [&](std::size_t block, std::uint64_t) { on_block(block, total); };
  auto reply = net::transfer(request);
  if (!reply) return std::unexpected(reply.error().text);
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(messages::download_refused(net::status_line(reply->status)));
  if (auto verified = verify_signature(reply->body, release.signature, key_); !verified)
    return std::unexpected(verified.error());
  return std::move(reply->body);
}

std::expected<AfterInstall, text::Text> Updater::install(std::string_view installer) const {
  auto made = make_private_folder(settings_.work_root);
  if (!made) return std::unexpected(made.error());
  PrivateFolder folder(*made);
  auto path = folder.path() / install::path_of(settings_.installer_name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    errno = 0;
    out.write(installer.data(), static_cast<std::streamsize>(installer.size()));
    out.close();
    // The stream keeps no reason of its own; the system's is in errno.
    if (!out) return std::unexpected(cannot_save(std::error_code(errno ? errno : EIO, std::generic_category())));
  }
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected(cannot_save(ec));

  // Checked where it will run from: the file that is started is the file that was checked.
  if (settings_.check_installer) {
    if (auto accepted = settings_.check_installer(path); !accepted) return std::unexpected(accepted.error());
  }

  std::vector<std::string> argv{install::utf8_of(path)};
  argv.insert(argv.end(), settings_.installer_arguments.begin(), settings_.installer_arguments.end());
  auto ran = settings_.start_installer(argv);
  if (!ran) return std::unexpected(messages::cannot_start(ran.error()));
  if (*ran) {
    // It has ended: its folder goes with the rest.
    if (**ran != 0) return std::unexpected(messages::installer_failed(**ran));
    return AfterInstall::start_again;
  }
  folder.keep();  // it runs from there
  return AfterInstall::end;
}

}  // namespace tarn::update
