#include "download.hpp"

#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "open_file.hpp"

namespace tarn::net {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// What the partial file was a copy of.
struct Note {
  std::string url;
  std::optional<std::string> etag, last_modified;
  std::optional<std::uint64_t> length;  // the whole resource
};

// Signed download links carry a fresh token in their query at every request; the
// resource is the address without it, and the validators say whether it changed.
std::string resource_of(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::optional<std::string> text_member(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::optional<Note> read_note(const fs::path& path) {
  std::unique_ptr<std::FILE, FileCloser> in(platform::open_file(path, "rb"));
  if (!in) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get())) text.append(buffer, n);
  auto j = Json::parse(text, nullptr, false);
  if (!j.is_object() || !text_member(j, "url")) return std::nullopt;
  Note note{*text_member(j, "url"), text_member(j, "etag"), text_member(j, "last_modified"), std::nullopt};
  if (auto it = j.find("length"); it != j.end() && it->is_number_unsigned()) note.length = it->get<std::uint64_t>();
  return note;
}

void write_note(const fs::path& path, const Note& note) {
  Json j{{"url", note.url}};
  if (note.etag) j["etag"] = *note.etag;
  if (note.last_modified) j["last_modified"] = *note.last_modified;
  if (note.length) j["length"] = *note.length;
  // A note that cannot be written only costs the next attempt its head start.
  std::error_code ignored;
  platform::make_folders(path.parent_path(), ignored);
  std::unique_ptr<std::FILE, FileCloser> out(platform::open_file(path, "wb"));
  const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (out) std::fwrite(text.data(), 1, text.size(), out.get());
}

// A weak ETag may not be used in If-Range (RFC 9110, 13.1.5).
std::optional<std::string> if_range_of(const Note& note) {
  if (note.etag && !note.etag->starts_with("W/")) return note.etag;
  return note.last_modified;
}

// Whether `kept` bytes of an earlier copy may be continued from `url`.
bool continuable(const Note& note, const std::string& url, std::uint64_t kept) {
  if (kept == 0 || resource_of(note.url) != resource_of(url)) return false;
  if (note.length && kept >= *note.length) return false;  // longer than the resource: not a copy of it
  // Without a validator only the size can tell, and only for the very same address.
  if (!if_range_of(note)) return note.url == url && note.length.has_value();
  return true;
}

std::uint64_t size_of(const fs::path& file) {
  std::error_code ec;
  auto size = platform::file_size(file, ec);
  return ec ? 0 : size;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  platform::remove_entry(path, ignored);
}

}  // namespace

void discard_download(const fs::path& file, const fs::path& resume_note) {
  remove_quietly(file);
  remove_quietly(resume_note);
}

std::expected<void, Failure> download_to_file(const std::string& url, const fs::path& file, const fs::path& resume_note,
                                              const Policy& policy, const DownloadHooks& hooks) {
  const fs::path& note_path = resume_note;
  std::optional<Note> earlier = read_note(note_path);
  std::uint64_t kept = size_of(file);
  if (!earlier || !continuable(*earlier, url, kept)) earlier.reset();

  for (;;) {
    Request request{url, policy, file};
    bool start_over = false;
    if (earlier) {
      request.resume_from = kept;
      request.if_range = if_range_of(*earlier);
    }
    request.on_start = [&](const ResponseStart& start) {
      if (start.offset > 0 && earlier->length && start.resource_length != earlier->length) {
        start_over = true;  // the size changed under a validator that did not
        return false;
      }
      Note note{url, start.validators.etag, start.validators.last_modified, start.resource_length};
      if (note.length || if_range_of(note)) write_note(note_path, note);
      else remove_quietly(note_path);  // nothing would tell a later attempt it is the same file
      std::optional<std::uint64_t> total;
      if (start.content_length) total = start.offset + *start.content_length;
      if (hooks.on_response) hooks.on_response(start.offset, total);
      return true;
    };
    request.on_block = [&](std::size_t, std::uint64_t received) {
      if (hooks.on_chunk) hooks.on_chunk(received);
    };

    auto got = transfer(request);
    if (got) {
      remove_quietly(note_path);
      return {};
    }
    // The earlier copy cannot be continued after all: forget it and ask for all.
    const bool unsatisfiable = got.error().kind == Failure::Kind::status && got.error().status == 416;
    const bool wrong_part = got.error().kind == Failure::Kind::transport && got.error().status == 206;
    if (earlier && (start_over || unsatisfiable || wrong_part)) {
      discard_download(file, note_path);
      earlier.reset();
      kept = 0;
      continue;
    }
    return std::unexpected(got.error());
  }
}

}  // namespace tarn::net
