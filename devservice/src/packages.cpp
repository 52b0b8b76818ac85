/*
 * Builds release files whose bytes depend only on the id, name and version they are given, and
 * reports the digest and size of each. Both builders write under a ".partial" name, rename the
 * finished file into place and then read it back through describe_file, so the reported digest is
 * that of the bytes on disk. The filler content comes from one generator keyed by id, version and
 * a label. Errors from libzip and from the renames come back as text in the result.
 */
#include "packages.hpp"

#include <plist/plist.h>
#include <sodium.h>
#include <zip.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "crypto.hpp"

namespace devsvc {
namespace fs = std::filesystem;
namespace {

// Stand-in payload: reproducible, incompressible bytes, a few hundred KiB so that a
// download reports progress more than once.
std::string payload(const std::string& id, const std::string& version, const char* what) {
  // The hash serves twice: its first byte varies the size and its 32 raw bytes are the cipher key.
  // Changing the id, version or label therefore changes the whole stream.
  std::string seed = sha256(id + "\n" + version + "\n" + what);
  // The size runs from 384 KiB to 639 KiB: a first byte of 16 gives 384 + 16 = 400 KiB. The cast
  // keeps bytes above 127 from counting as negative.
  std::size_t size = 384 * 1024 + static_cast<unsigned char>(seed[0]) * 1024;
  std::string bytes(size, '\0');
  unsigned char nonce[crypto_stream_chacha20_NONCEBYTES] = {};
  // The key alone decides the stream, so a fixed nonce keeps the output the same at each run.
  crypto_stream_chacha20(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), nonce,
                         reinterpret_cast<const unsigned char*>(seed.data()));
  return bytes;
}

std::string info_plist(const std::string& id, const std::string& name, const std::string& version) {
  // Items set in the dictionary belong to it, so freeing the dictionary frees them too.
  std::unique_ptr<void, decltype(&plist_free)> dict(plist_new_dict(), plist_free);
  auto set = [&](const char* key, const std::string& value) {
    plist_dict_set_item(dict.get(), key, plist_new_string(value.c_str()));
  };
  set("CFBundleDevelopmentRegion", "English");
  set("CFBundleExecutable", name);
  set("CFBundleIdentifier", "com.mervantoaudio.vst3." + id);
  set("CFBundleName", name);
  set("CFBundlePackageType", "BNDL");
  set("CFBundleSignature", "????");
  set("CFBundleShortVersionString", version);
  set("CFBundleVersion", version);
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(dict.get(), &xml, &length);
  std::string text(xml, length);
  // libplist allocated this buffer; the text was copied out by its length just before.
  free(xml);
  return text;
}

std::expected<void, std::string> write_file(const fs::path& path, const std::string& bytes) {
  fs::path partial = path;
  partial += ".partial";
  {
    // The inner block closes the stream before the rename, so buffered bytes are written out under
    // the temporary name.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return std::unexpected("cannot write " + partial.string());
  }
  std::error_code ec;
  // Both names are in the same folder, so the rename replaces an older file in one step and a
  // reader does not meet a half-written one.
  fs::rename(partial, path, ec);
  if (ec) return std::unexpected(path.string() + ": " + ec.message());
  return {};
}

// Names on disk come from the seed file: keep them to plain characters.
std::string safe_name(const std::string& text) {
  // Works byte by byte: "my app/2" becomes "my_app_2". Different inputs can end up with the same
  // name.
  std::string out;
  for (char c : text) out.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_');
  return out;
}

}  // namespace

// Reads the whole file into memory and measures what was read, so size and digest belong to the
// same bytes.
std::expected<PackageFile, std::string> describe_file(const fs::path& dir, const std::string& file) {
  std::ifstream in(dir / file, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + (dir / file).string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string content = bytes.str();
  return PackageFile{file, hex(sha256(content)), static_cast<long long>(content.size())};
}

std::expected<PackageFile, std::string> build_plugin_archive(const fs::path& dir, const std::string& id,
                                                             const std::string& name, const std::string& version) {
  std::string file = safe_name(id) + "-" + safe_name(version) + ".zip";
  fs::path partial = dir / (file + ".partial");
  // ZIP_EXCL makes zip_open fail on an existing file, so the remains of an interrupted build have
  // to go first.
  fs::remove(partial);
  int error = 0;
  zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) return std::unexpected("cannot create " + partial.string());

  // Contents must outlive the archive until zip_close, which is when libzip reads them.
  std::string bundle = name + ".vst3/Contents/";
  std::vector<std::pair<std::string, std::string>> entries = {
      {bundle + "Info.plist", info_plist(id, name, version)},
      {bundle + "PkgInfo", "BNDL????"},
      {bundle + "x86_64-win/" + name + ".vst3", payload(id, version, "win")},
      {bundle + "x86_64-linux/" + name + ".so", payload(id, version, "linux")},
  };
  const time_t fixed_mtime = 1767225600;  // 2026-01-01: same bytes at every build
  for (auto& [path, content] : entries) {
    // The last argument 0 leaves the buffer with us: libzip neither copies nor frees it.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_int64_t index = source ? zip_file_add(archive, path.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
      // to free.
      if (source) zip_source_free(source);
      zip_discard(archive);
      return std::unexpected("cannot add " + path + " to " + file);
    }
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), fixed_mtime, 0);
  }
  // The archive is written here, so disk errors show up at this call. A failed close leaves the
  // handle valid, and its message must be copied before zip_discard frees it.
  if (zip_close(archive) != 0) {
    std::string message = zip_strerror(archive);
    zip_discard(archive);
    return std::unexpected(file + ": " + message);
  }
  std::error_code ec;
  fs::rename(partial, dir / file, ec);
  if (ec) return std::unexpected(file + ": " + ec.message());
  return describe_file(dir, file);
}

std::expected<PackageFile, std::string> build_installer(const fs::path& dir, const std::string& id,
                                                        const std::string& name, const std::string& version) {
  std::string file = safe_name(id) + "-" + safe_name(version) + "-setup.exe";
  std::string quoted_name;
  // The name lands inside single-quoted shell strings: a quote would end the string early, and
  // some shells' echo interprets backslashes. "Bob's" becomes "Bob_s".
  for (char c : name) quoted_name.push_back(c == '\'' || c == '\\' ? '_' : c);
  // The shell stops at `exit`; the bytes after it stand for the installer's packed payload.
  std::string script =
      "#!/bin/sh\n"
      "# Mervanto Audio installer: " + quoted_name + " " + version + "\n"
      "silent=0\n"
      "for arg in \"$@\"; do\n"
      "  case \"$arg\" in\n"
      "    /SILENT|/VERYSILENT|/S|/P) silent=1 ;;\n"
      "    /NORESTART|/SUPPRESSMSGBOXES|/UPDATE) ;;\n"
      "    *) echo \"unknown switch: $arg\" >&2; exit 2 ;;\n"
      "  esac\n"
      "done\n"
      "[ \"$silent\" = 1 ] || echo 'Installing " + quoted_name + " " + version + " (interactive mode not available)'\n"
      "echo '" + quoted_name + " " + version + " installed'\n"
      "exit 0\n";
  script += payload(id, version, "installer");
  if (auto r = write_file(dir / file, script); !r) return std::unexpected(r.error());
  // This sets mode 0755. It follows the rename, as write_file creates the file without execute
  // bits.
  fs::permissions(dir / file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  return describe_file(dir, file);
}

}  // namespace devsvc
