#pragma once
// A sentence the user reads, in each language of the interface, and the tables
// that hold a module's sentences.
//
// Every module keeps its own sentences in one table (its messages.hpp): an id,
// the French text and the English text, with placeholders written {name}. A
// failure carries a Text, both languages at once, up to the page: on the wire
// the failure's text stays the French sentence (what programs already in use
// read) and the English one travels beside it (bridge.hpp, to_json below), so
// the page shows the user's language without translating French back.
//
// A text that comes from outside the program (the system, the HTTP client, the
// archive reader, a peer) is not ours to translate: it converts to a Text that
// reads the same in both languages, and is shown as it comes inside a sentence
// of the user's language. A sentence of the program's own is never written
// outside its module's table (tools/check_texts.py fails on one).
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace tarn::text {

struct Text {
  std::string fr;
  std::string en;
  // The few failure texts that the wire fixes in English travel in English.
  bool english_on_wire = false;

  Text() = default;
  Text(std::string french, std::string english, bool english_wire = false)
      : fr(std::move(french)), en(std::move(english)), english_on_wire(english_wire) {}
  // From outside the program: the same in both languages.
  Text(std::string as_is) : fr(as_is), en(std::move(as_is)) {}
  Text(std::string_view as_is) : Text(std::string(as_is)) {}
  Text(const char* as_is) : Text(std::string(as_is)) {}

  // The failure's text between host and page, as programs in use read it.
  const std::string& wire() const { return english_on_wire ? en : fr; }
  bool empty() const { return fr.empty() && en.empty(); }
  const std::string& in(std::string_view lang) const { return lang == "en" ? en : fr; }
  bool operator==(const Text&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Text& t) { return out << t.fr << " | " << t.en; }

// One row of a module's table.
struct Sentence {
  std::string_view id;
  std::string_view fr;
  std::string_view en;
  bool english_on_wire = false;
};

// The row `id` of `table`, found while compiling: a sentence the code asks for
// that the table lacks does not build.
template <std::size_t N>
consteval const Sentence& find(const Sentence (&table)[N], std::string_view id) {
  for (const auto& s : table)
    if (s.id == id) return s;
  throw "this sentence is not in the module's table";
}

struct Param {
  std::string_view name;
  Text value;
};

namespace detail {
inline std::string fill_one(std::string_view pattern, std::initializer_list<Param> params, bool english) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t at = 0; at < pattern.size();) {
    if (pattern[at] == '{') {
      auto close = pattern.find('}', at);
      if (close != std::string_view::npos) {
        auto name = pattern.substr(at + 1, close - at - 1);
        const Param* found = nullptr;
        for (const auto& p : params)
          if (p.name == name) found = &p;
        if (found != nullptr) {
          out += english ? found->value.en : found->value.fr;
          at = close + 1;
          continue;
        }
      }
    }
    out += pattern[at++];
  }
  return out;
}
}  // namespace detail

// The sentence in both languages, each placeholder filled with the value's text
// in the same language.
inline Text fill(const Sentence& s, std::initializer_list<Param> params = {}) {
  return {detail::fill_one(s.fr, params, false), detail::fill_one(s.en, params, true), s.english_on_wire};
}

// The form that travels beside a failure's French text: {"fr": …, "en": …}.
inline nlohmann::ordered_json to_json(const Text& t) { return {{"fr", t.fr}, {"en", t.en}}; }

// What a file between two copies of the program holds: both languages and the wire's.
inline std::string serialize(const Text& t) {
  return nlohmann::json{{"fr", t.fr}, {"en", t.en}, {"wire", t.english_on_wire ? "en" : "fr"}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The inverse of serialize; a text that is not that form reads as it comes.
inline Text deserialize(std::string_view serialized) {
  auto j = nlohmann::json::parse(serialized, nullptr, false);
  if (j.is_object() && j.contains("fr") && j.contains("en") && j["fr"].is_string() && j["en"].is_string())
    return {j["fr"].get<std::string>(), j["en"].get<std::string>(), j.value("wire", "") == "en"};
  return Text(std::string(serialized));
}

}  // namespace tarn::text
