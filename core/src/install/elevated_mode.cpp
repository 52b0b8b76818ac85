#include "elevated_mode.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "admin_folder.hpp"
#include "archive.hpp"
#include "digest.hpp"
#include "error_text.hpp"
#include "fault_point.hpp"
#include "folders.hpp"
#include "locations.hpp"
#include "messages.hpp"
#include "open_file.hpp"
#include "path_text.hpp"
#include "placement.hpp"
#include "removal.hpp"
#include "requester_files.hpp"
#include "work_path.hpp"

namespace tarn::install {
namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A settings file is a few hundred bytes; a larger one is not the program's.
constexpr std::size_t settings_limit = 1 << 20;

// The requesting user's settings file, when it is one of that user's own files.
std::optional<std::string> requester_settings(const fs::path& file, const platform::Requester& requester) {
  File in(platform::open_requester_file(file, requester));
  if (!in) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get())) {
    text.append(buffer, n);
    if (text.size() > settings_limit) return std::nullopt;
  }
  if (std::ferror(in.get())) return std::nullopt;
  return text;
}

// The folders an elevated copy may change: the system's VST3 folder, as this
// copy's own environment gives it, and the folder the requesting user chose,
// read here from that user's settings file. The folder on the command line only
// says which of the two is meant, and is refused when it is neither.
std::expected<PluginRoot, text::Text> allowed_target(const fs::path& asked, const fs::path& settings_file,
                                                      const platform::Requester& requester) {
  const fs::path common = common_vst3_folder();
  if (same_path(asked, common)) return target_of(std::nullopt, common);
  if (auto text = requester_settings(settings_file, requester))
    if (auto chosen = chosen_folder_in(*text); chosen && same_path(asked, *chosen)) return target_of(chosen, common);
  return std::unexpected(messages::folder_not_allowed(display_text(asked)));
}

// The user's package, copied into the administrators' folder through the one
// handle opened on it as that user's own file.
std::expected<void, text::Text> copy_package(const fs::path& from, const fs::path& to,
                                              const platform::Requester& requester) {
  File in(platform::open_requester_file(from, requester));
  if (!in) return std::unexpected(messages::cannot_open_package(platform::error_text(errno)));
  File out(platform::open_file(to, "wb"));
  if (!out) return std::unexpected(messages::cannot_prepare(platform::error_text(errno)));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n > 0 && std::fwrite(buffer.data(), 1, n, out.get()) != n)
      return std::unexpected(messages::cannot_prepare(platform::error_text(errno)));
    if (n < buffer.size()) {
      if (std::ferror(in.get())) return std::unexpected(messages::cannot_open_package(platform::error_text(errno)));
      break;
    }
  }
  if (std::fclose(out.release()) != 0) return std::unexpected(messages::cannot_prepare(platform::error_text(errno)));
  return {};
}

// Places exactly what was verified: the digest is checked on the copy in the
// administrators' folder, and only that copy is unpacked and placed. A package
// the user changes after asking is refused or placed as it was when copied.
std::expected<void, text::Text> place_verified(const PlaceRequest& place, const PluginRoot& target,
                                                const platform::Requester& requester) {
  auto work = platform::AdminFolder::make();
  if (!work) return std::unexpected(messages::cannot_prepare(work.error()));
  const fs::path package = work->path() / "package.zip";
  if (auto copied = copy_package(place.archive, package, requester); !copied) return copied;
  fault_point("package copied");
  if (auto verified = verify_digest(package, place.sha256); !verified) return verified;
  fault_point("package verified");
  const fs::path staging = work->path() / "staging";
  if (auto unpacked = unpack_zip(package, staging); !unpacked) return unpacked;
  fault_point("package unpacked");
  // An empty version still writes the marker; it reads back as no version.
  return place_bundles(staging, target, place.version, Ownership::adopt);
}

// The process the result file's name says asked ("elevated-<pid>-<n>.txt"), 0
// when it names none: only a cross-check of the process the system names.
unsigned long claimed_requester(const fs::path& result_file) {
  const std::string name = utf8_of(result_file.filename());
  if (!is_work_name(name, result_prefix, result_suffix)) return 0;
  const char* first = name.data() + result_prefix.size();
  unsigned long id = 0;
  const char* last = name.data() + name.size();
  auto [end, ec] = std::from_chars(first, last, id);
  return ec == std::errc() && end != last && *end == '-' ? id : 0;
}

std::expected<void, text::Text> perform(const ElevatedOperation& operation) {
  const auto requester = platform::find_requester(claimed_requester(operation.result_file));
  // A placement or removal of an earlier elevated copy that was cut short is
  // repaired first, under the folder's lock (placement.cpp, removal.cpp): only a
  // copy with these rights can.
  if (const auto* place = std::get_if<PlaceRequest>(&operation.request)) {
    auto target = allowed_target(place->vst3, operation.settings_file, requester);
    if (!target) return std::unexpected(target.error());
    return place_verified(*place, *target, requester);
  }
  const auto& remove = std::get<RemoveRequest>(operation.request);
  auto target = allowed_target(remove.vst3, operation.settings_file, requester);
  if (!target) return std::unexpected(target.error());
  auto removed = remove_bundles(*target, remove.name);
  if (!removed) return std::unexpected(removed.error());
  return {};
}

}  // namespace

int elevated_main(const std::vector<std::string>& argv) {
  auto operation = decode_elevated(argv);
  std::expected<void, text::Text> outcome =
      operation ? perform(*operation) : std::unexpected(messages::invalid_arguments);
  auto result_file = operation ? operation->result_file : operation.error().result_file;
  if (!result_file.empty()) {
    // Only into the file the requester made; failing to write it is ignored: the
    // exit status still tells the requester.
    if (std::FILE* out = platform::open_answer_file(result_file)) {
      if (!outcome) {
        auto serialized = text::serialize(outcome.error());
        std::fwrite(serialized.data(), 1, serialized.size(), out);
      }
      std::fclose(out);
    }
  }
  return outcome ? 0 : 1;
}

}  // namespace tarn::install
