#include "database.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

#include "crypto.hpp"
#include "packages.hpp"

namespace devsvc {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, password_hash TEXT,
  email_confirmed_at TEXT, confirmation_sent_at TEXT, recovery_sent_at TEXT, last_sign_in_at TEXT,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL, user_metadata TEXT NOT NULL DEFAULT '{}',
  providers TEXT NOT NULL DEFAULT '["email"]', is_admin INTEGER NOT NULL DEFAULT 0,
  beta_opt_in INTEGER NOT NULL DEFAULT 0, news_opt_in INTEGER NOT NULL DEFAULT 0,
  plugins_visible INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL, amr TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  revoked INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS email_links (
  token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL, redirect_to TEXT NOT NULL, code_challenge TEXT, created_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS auth_codes (
  code TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL, code_challenge TEXT NOT NULL, created_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT, to_email TEXT NOT NULL, kind TEXT NOT NULL,
  subject TEXT NOT NULL, body TEXT NOT NULL, link TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS products (
  id TEXT PRIMARY KEY, position INTEGER NOT NULL, name TEXT NOT NULL, category TEXT NOT NULL,
  tagline TEXT NOT NULL, tagline_en TEXT, accent TEXT NOT NULL, accent_deep TEXT NOT NULL,
  about TEXT, detect TEXT, platforms TEXT NOT NULL DEFAULT '["windows","macos"]');
CREATE TABLE IF NOT EXISTS releases (
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE, channel TEXT NOT NULL,
  version TEXT NOT NULL, published_at TEXT NOT NULL, notes TEXT NOT NULL DEFAULT '[]',
  file TEXT, sha256 TEXT, size_bytes INTEGER, PRIMARY KEY (product_id, channel));
CREATE TABLE IF NOT EXISTS announcements (
  id TEXT PRIMARY KEY, position INTEGER NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL,
  cta_url TEXT, cta_label TEXT, published_at TEXT NOT NULL, audience TEXT NOT NULL DEFAULT 'all');
CREATE TABLE IF NOT EXISTS journal (
  id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  product_id TEXT NOT NULL, version TEXT NOT NULL, action TEXT NOT NULL, channel TEXT NOT NULL,
  machine TEXT, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS journal_by_user ON journal(user_id, id);
CREATE TABLE IF NOT EXISTS tarn_showcase (
  id TEXT PRIMARY KEY, category TEXT NOT NULL, name TEXT NOT NULL, tagline TEXT, tagline_en TEXT,
  accent TEXT, accent_deep TEXT, about TEXT, link TEXT, listed INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tarn_news (
  id TEXT PRIMARY KEY, product TEXT, published_at TEXT NOT NULL, fr TEXT NOT NULL, en TEXT NOT NULL,
  image TEXT, image_large TEXT, listed INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS tarn_banners (
  id TEXT PRIMARY KEY, section TEXT, product TEXT, fr TEXT NOT NULL, en TEXT NOT NULL, image TEXT,
  url TEXT, style TEXT, home INTEGER NOT NULL DEFAULT 0, listed INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0);
)sql";

// JSON-valued columns are stored as their text; absent values as NULL.
Json as_text(const Json& v) {
  if (v.is_null()) return nullptr;
  if (v.is_string() || v.is_number() || v.is_boolean()) return v;
  return v.dump();
}
Json text_or_null(const Json& obj, const char* key) {
  return obj.contains(key) ? as_text(obj[key]) : Json(nullptr);
}

std::expected<void, std::string> insert_all(Store& store, const std::string& sql, const Json& items,
                                            const std::vector<std::string>& keys) {
  for (const auto& item : items) {
    std::vector<Json> params;
    for (const auto& k : keys) params.push_back(text_or_null(item, k.c_str()));
    if (auto r = store.query(sql, params); !r) return std::unexpected(r.error() + " (" + item.value("id", "?") + ")");
  }
  return {};
}

std::expected<void, std::string> load_seed(Service& service, const Json& seed) {
  Store& store = *service.store;
  Store::Transaction tx(store);
  std::string now = iso_time_now();

  for (const auto& account : seed.value("accounts", Json::array())) {
    auto hash = hash_password(account.at("password").get<std::string>());
    if (!hash) return std::unexpected(hash.error());
    Json metadata = {{"locale", account.value("locale", "fr")}};
    std::string user_id = random_uuid();
    auto r = store.query(
        "INSERT INTO users (id, email, password_hash, email_confirmed_at, created_at, updated_at, user_metadata,"
        " is_admin, beta_opt_in, news_opt_in, plugins_visible) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
        {user_id, account.at("email"), *hash, account.value("confirmed", true) ? Json(now) : Json(nullptr), now,
         now, metadata.dump(), account.value("admin", false), account.value("beta_opt_in", false),
         account.value("news_opt_in", false), account.value("plugins_visible", true)});
    if (!r) return std::unexpected(r.error());
    // A history to read on the account screen from the first start.
    for (const auto& entry : account.value("journal", Json::array())) {
      auto rj = store.query(
          "INSERT INTO journal (user_id, product_id, version, action, channel, machine, created_at)"
          " VALUES (?,?,?,?,?,?,?)",
          {user_id, entry.at("product_id"), entry.at("version"), entry.at("action"), entry.value("channel", "stable"),
           text_or_null(entry, "machine"), entry.at("created_at")});
      if (!rj) return std::unexpected(rj.error() + " (" + account.value("email", "?") + ")");
    }
  }

  int position = 0;
  for (const auto& p : seed.value("products", Json::array())) {
    auto r = store.query(
        "INSERT INTO products (id, position, name, category, tagline, tagline_en, accent, accent_deep, about, detect,"
        " platforms) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
        {p.at("id"), position++, p.at("name"), p.value("category", "plugin"), p.value("tagline", ""),
         text_or_null(p, "tagline_en"), p.value("accent", "#FFC94D"), p.value("accent_deep", "#94752D"),
         text_or_null(p, "about"), text_or_null(p, "detect"),
         p.value("platforms", Json::array({"windows", "macos"})).dump()});
    if (!r) return std::unexpected(r.error() + " (" + p.value("id", "?") + ")");
    for (const auto& rel : p.value("releases", Json::array())) {
      auto rr = store.query(
          "INSERT INTO releases (product_id, channel, version, published_at, notes) VALUES (?,?,?,?,?)",
          {p.at("id"), rel.value("channel", "stable"), rel.at("version"), rel.at("published_at"),
           rel.value("notes", Json::array()).dump()});
      if (!rr) return std::unexpected(rr.error() + " (" + p.value("id", "?") + ")");
    }
  }

  position = 0;
  for (const auto& a : seed.value("announcements", Json::array())) {
    auto r = store.query(
        "INSERT INTO announcements (id, position, title, body, cta_url, cta_label, published_at, audience)"
        " VALUES (?,?,?,?,?,?,?,?)",
        {a.at("id"), position++, a.at("title"), a.at("body"), text_or_null(a, "cta_url"),
         text_or_null(a, "cta_label"), a.at("published_at"), a.value("audience", "all")});
    if (!r) return std::unexpected(r.error());
  }

  if (auto r = insert_all(store,
                          "INSERT INTO tarn_showcase (id, category, name, tagline, tagline_en, accent, accent_deep,"
                          " about, link, listed, sort_order) VALUES (?,?,?,?,?,?,?,?,?,coalesce(?,1),coalesce(?,0))",
                          seed.value("showcase", Json::array()),
                          {"id", "category", "name", "tagline", "tagline_en", "accent", "accent_deep", "about", "link",
                           "listed", "sort_order"});
      !r)
    return r;
  if (auto r = insert_all(store,
                          "INSERT INTO tarn_news (id, product, published_at, fr, en, image, image_large, listed)"
                          " VALUES (?,?,?,?,?,?,?,coalesce(?,1))",
                          seed.value("news", Json::array()),
                          {"id", "product", "published_at", "fr", "en", "image", "image_large", "listed"});
      !r)
    return r;
  if (auto r = insert_all(store,
                          "INSERT INTO tarn_banners (id, section, product, fr, en, image, url, style, home, listed,"
                          " sort_order) VALUES (?,?,?,?,?,?,?,?,coalesce(?,0),coalesce(?,1),coalesce(?,0))",
                          seed.value("banners", Json::array()),
                          {"id", "section", "product", "fr", "en", "image", "url", "style", "home", "listed",
                           "sort_order"});
      !r)
    return r;

  for (const char* key : {"program", "app_latest"}) {
    if (auto r = store.query("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)",
                             {key, seed.value(key, Json::object()).dump()});
        !r)
      return std::unexpected(r.error());
  }
  const auto accounts = seed.value("accounts", Json::array());
  for (const auto& account : accounts) {
    if (!account.value("demo", false)) continue;
    Json demo = {{"email", account.at("email")}, {"password", account.at("password")}};
    if (auto r = store.query("INSERT OR REPLACE INTO meta (key, value) VALUES ('demo_account', ?)", {demo.dump()}); !r)
      return std::unexpected(r.error());
  }
  if (auto r = store.query("INSERT INTO meta (key, value) VALUES ('seeded_at', ?)", {now}); !r)
    return std::unexpected(r.error());
  return tx.commit();
}

// Every release gets a package on disk; a missing or altered file is made again.
std::expected<void, std::string> ensure_packages(Service& service) {
  fs::create_directories(service.releases_dir());
  auto rows = service.store->query(
      "SELECT r.product_id, r.channel, r.version, r.file, r.sha256, p.name, p.category FROM releases r"
      " JOIN products p ON p.id = r.product_id");
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    if (row["file"].is_string()) {
      auto existing = describe_file(service.releases_dir(), row["file"].get<std::string>());
      if (existing && row["sha256"].is_string() && existing->sha256 == row["sha256"].get<std::string>()) continue;
    }
    std::string id = row["product_id"], name = row["name"], version = row["version"];
    auto made = row["category"] == "plugin" ? build_plugin_archive(service.releases_dir(), id, name, version)
                                            : build_installer(service.releases_dir(), id, name, version);
    if (!made) return std::unexpected(made.error());
    auto r = service.store->query(
        "UPDATE releases SET file = ?, sha256 = ?, size_bytes = ? WHERE product_id = ? AND channel = ?",
        {made->file, made->sha256, made->size_bytes, row["product_id"], row["channel"]});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace

Json user_json(const Json& row) {
  Json metadata = Json::parse(row.value("user_metadata", "{}"), nullptr, false);
  Json providers = Json::parse(row.value("providers", "[\"email\"]"), nullptr, false);
  if (!providers.is_array() || providers.empty()) providers = Json::array({"email"});
  Json identities = Json::array();
  for (const auto& p : providers)
    identities.push_back({{"identity_id", row["id"]}, {"id", row["id"]}, {"user_id", row["id"]},
                          {"identity_data", {{"email", row["email"]}, {"sub", row["id"]}}}, {"provider", p},
                          {"email", row["email"]}, {"created_at", row["created_at"]},
                          {"updated_at", row["updated_at"]}});
  return {{"id", row["id"]},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", row["email"]},
          {"email_confirmed_at", row["email_confirmed_at"]},
          {"confirmed_at", row["email_confirmed_at"]},
          {"phone", ""},
          {"confirmation_sent_at", row["confirmation_sent_at"]},
          {"recovery_sent_at", row["recovery_sent_at"]},
          {"last_sign_in_at", row["last_sign_in_at"]},
          {"app_metadata", {{"provider", providers[0]}, {"providers", providers}}},
          {"user_metadata", metadata.is_object() ? metadata : Json::object()},
          {"identities", identities},
          {"created_at", row["created_at"]},
          {"updated_at", row["updated_at"]},
          {"is_anonymous", false}};
}

std::expected<void, std::string> prepare_database(Service& service) {
  if (auto r = service.store->exec(kSchema); !r) return std::unexpected("database: " + r.error());
  auto seeded = service.store->one("SELECT value FROM meta WHERE key = 'seeded_at'");
  if (!seeded) return std::unexpected("database: " + seeded.error());
  if (seeded->is_null()) {
    std::ifstream in(service.settings.seed_file);
    if (!in) return std::unexpected("cannot read the demo data " + service.settings.seed_file.string());
    Json seed = Json::parse(in, nullptr, false);
    if (seed.is_discarded() || !seed.is_object())
      return std::unexpected(service.settings.seed_file.string() + ": not a JSON object");
    // A seed with a missing field is the maker's typo: report it rather than stop on an exception.
    try {
      if (auto r = load_seed(service, seed); !r) return std::unexpected("demo data: " + r.error());
    } catch (const Json::exception& e) {
      return std::unexpected("demo data: " + std::string(e.what()));
    }
  }
  auto program = service.store->one("SELECT value FROM meta WHERE key = 'program'");
  if (!program) return std::unexpected(program.error());
  service.program = program->is_null() ? Json::object() : Json::parse(program->value("value", "{}"), nullptr, false);
  if (!service.program.is_object()) service.program = Json::object();
  if (!service.settings.program_version.empty()) service.program["version"] = service.settings.program_version;
  if (!service.program.contains("version")) service.program["version"] = TARN_PROGRAM_VERSION;
  return ensure_packages(service);
}

}  // namespace devsvc
