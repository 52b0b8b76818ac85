// Signatures made by the real minisign tool, then tampered with in the ways an
// attacker or a broken publishing step would; our verdict must be the tool's.
#include "update/minisign.hpp"

#include <algorithm>
#include <functional>

#include "support.hpp"

namespace tarn::test {
namespace {

using update::PublicKey;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// Rewrites the decoded signature line (algorithm, key id, signature) and re-encodes it.
std::string with_signature_blob(const std::string& sig, const std::function<void(std::string&)>& change) {
  auto lines = lines_of(sig);
  auto blob = unbase64(lines[1]);
  change(blob);
  lines[1] = base64(blob);
  return join(lines);
}

std::string with_line(const std::string& sig, std::size_t index, const std::string& line) {
  auto lines = lines_of(sig);
  lines[index] = line;
  return join(lines);
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    own = make_key_pair(dir, "own");
    other = make_key_pair(dir, "other");
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 7919) >> 3);
    installer = dir / "installer";
    write_file(installer, bytes);
    auto key = update::read_public_key_text(own.public_text());
    ASSERT_TRUE(key.has_value()) << key.error();
    own_key = *key;
  }

  TempDir dir;
  KeyPair own, other;
  fs::path installer;
  PublicKey own_key{};
};

struct Case {
  const char* name;
  SignatureKind kind;
  bool other_key;
  std::function<std::string(const std::string&)> change_signature;  // may be empty
  bool flip_data_byte;
  const char* expected_error;  // nullptr: accepted
  bool tool_comparable = true;  // false where the form is ours, not the tool's
};

TEST_F(MinisignTest, VerdictsMatchTheMinisignTool) {
  const std::vector<Case> cases = {
      {"prehashed", SignatureKind::prehashed, false, {}, false, nullptr},
      {"legacy", SignatureKind::legacy, false, {}, false, nullptr},
      {"prehashed, one byte of the file flipped", SignatureKind::prehashed, false, {}, true, "ne correspond pas"},
      {"legacy, one byte of the file flipped", SignatureKind::legacy, false, {}, true, "ne correspond pas"},
      {"signed with another key", SignatureKind::prehashed, true, {}, false, "autre clé"},
      {"trusted comment edited", SignatureKind::prehashed, false,
       [](const std::string& s) { return with_line(s, 2, "trusted comment: timestamp:1800000000\tfile:installer"); },
       false, "commentaire de confiance"},
      {"trusted comment edited, legacy", SignatureKind::legacy, false,
       [](const std::string& s) { return with_line(s, 2, lines_of(s)[2] + " "); }, false,
       "commentaire de confiance"},
      {"unknown algorithm tag", SignatureKind::prehashed, false,
       [](const std::string& s) { return with_signature_blob(s, [](std::string& b) { b[1] = 'X'; }); }, false,
       "algorithme"},
      {"prehashed signature relabelled legacy", SignatureKind::prehashed, false,
       [](const std::string& s) { return with_signature_blob(s, [](std::string& b) { b[1] = 'd'; }); }, false,
       "ne correspond pas"},
      {"legacy signature relabelled prehashed", SignatureKind::legacy, false,
       [](const std::string& s) { return with_signature_blob(s, [](std::string& b) { b[1] = 'D'; }); }, false,
       "ne correspond pas"},
      {"key id altered", SignatureKind::prehashed, false,
       [](const std::string& s) { return with_signature_blob(s, [](std::string& b) { b[2] ^= 1; }); }, false,
       "autre clé"},
      {"signature line truncated", SignatureKind::prehashed, false,
       [](const std::string& s) { return with_line(s, 1, lines_of(s)[1].substr(0, 96)); }, false, "illisible"},
      {"signature line with a character outside Base64", SignatureKind::prehashed, false,
       [](const std::string& s) {
         auto line = lines_of(s)[1];
         line[20] = '!';
         return with_line(s, 1, line);
       },
       false, "illisible"},
      {"global signature truncated", SignatureKind::prehashed, false,
       [](const std::string& s) { return with_line(s, 3, lines_of(s)[3].substr(0, 40)); }, false, "illisible"},
      {"global signature missing", SignatureKind::prehashed, false,
       [](const std::string& s) {
         auto lines = lines_of(s);
         lines.resize(3);
         return join(lines);
       },
       false, "illisible"},
      {"trusted comment line without its prefix", SignatureKind::prehashed, false,
       [](const std::string& s) { return with_line(s, 2, "timestamp:1700000000\tfile:installer"); }, false,
       "illisible"},
      {"untrusted comment line without its prefix", SignatureKind::prehashed, false,
       [](const std::string& s) { return with_line(s, 0, "signature from minisign secret key"); }, false,
       "illisible"},
      {"empty text", SignatureKind::prehashed, false, [](const std::string&) { return std::string(); }, false,
       "illisible"},
      {"Windows line ends", SignatureKind::prehashed, false,
       [](const std::string& s) { return join(lines_of(s), "\r\n"); }, false, nullptr},
      {"whole signature file Base64-encoded", SignatureKind::prehashed, false,
       [](const std::string& s) { return base64(s); }, false, nullptr, false},
      {"Base64 of a signature whose file was altered", SignatureKind::legacy, false,
       [](const std::string& s) { return base64(s); }, true, "ne correspond pas", false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto signature = sign(c.other_key ? other : own, installer, c.kind);
    if (c.change_signature) signature = c.change_signature(signature);
    auto data = read_file(installer);
    auto checked = installer;
    if (c.flip_data_byte) {
      data[1234] ^= 0x20;
      checked = dir / "altered";
      write_file(checked, data);
    }

    auto verdict = update::verify_signature(data, signature, own_key);
    if (c.expected_error == nullptr) {
      EXPECT_TRUE(verdict.has_value()) << verdict.error();
    } else {
      ASSERT_FALSE(verdict.has_value());
      EXPECT_NE(verdict.error().fr.find(c.expected_error), std::string::npos) << verdict.error();
    }
    if (c.tool_comparable) {
      EXPECT_EQ(verdict.has_value(), minisign_accepts(own, checked, signature, dir));
    }
  }
}

TEST_F(MinisignTest, ReadsThePublicKeyInBothForms) {
  auto text = own.public_text();
  // The tool names the key id at the end of the comment line, in hexadecimal without
  // leading zeros.
  auto comment = lines_of(text)[0];
  auto id = update::key_id_text(own_key.key_id);
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  EXPECT_TRUE(comment.ends_with(" " + id)) << comment;

  auto from_base64 = update::read_public_key_base64(base64(text));
  ASSERT_TRUE(from_base64.has_value()) << from_base64.error();
  EXPECT_EQ(from_base64->key, own_key.key);
  EXPECT_EQ(from_base64->key_id, own_key.key_id);

  auto key_line = lines_of(text)[1];
  auto wrong_algorithm = unbase64(key_line);
  wrong_algorithm[1] = 'D';
  const std::vector<std::pair<std::string, const char*>> refused = {
      {"", "absente"},
      {"   \n", "absente"},
      {"not base64 at all!", "invalide"},
      {base64(key_line), "invalide"},                                   // the key line alone
      {base64(comment + "\n" + key_line.substr(0, 40) + "\n"), "invalide"},  // truncated key
      {base64(comment + "\n" + base64(wrong_algorithm) + "\n"), "invalide"},
      {base64("comment without prefix\n" + key_line + "\n"), "invalide"},
  };
  for (const auto& [setting, expected] : refused) {
    SCOPED_TRACE(setting);
    auto key = update::read_public_key_base64(setting);
    ASSERT_FALSE(key.has_value());
    EXPECT_NE(key.error().fr.find(expected), std::string::npos) << key.error();
  }
}

}  // namespace
}  // namespace tarn::test
