#include "functions_api.hpp"

#include "auth_api.hpp"
#include "http_util.hpp"
#include "jwt.hpp"
#include "sessions.hpp"

namespace devsvc {
namespace {

// The service's own words, one place; the program translates them for an English interface.
namespace text {
constexpr const char* unknown_product = "Plugin inconnu.";
constexpr const char* no_release = "Aucune version disponible pour le moment.";
constexpr const char* beta_off = "Active « Participer aux bêtas » dans les réglages pour installer une bêta.";
constexpr const char* unknown_action = "Action inconnue.";
constexpr const char* invalid = "Paramètre invalide : ";
constexpr const char* sign_in = "Connexion requise.";
constexpr const char* expired = "Session expirée : reconnecte-toi.";
constexpr const char* confirm = "Confirme ton adresse e-mail (lien reçu par mail) avant de continuer.";
constexpr const char* method = "Méthode non autorisée.";
constexpr const char* admins = "Réservé aux administrateurs.";
constexpr const char* server = "Erreur du serveur. Réessaie dans un instant.";
}  // namespace text

struct Failure {
  int status;
  std::string error;
  std::string code;
};
using Reply = std::expected<Json, Failure>;

Failure invalid(const std::string& what) { return {400, text::invalid + what + ".", "invalid"}; }
Failure server_failure(const std::string& detail) {
  std::fprintf(stderr, "functions: %s\n", detail.c_str());
  return {500, text::server, "server"};
}

struct Call {
  Service& service;
  const httplib::Request& req;
  const Json& body;
  const Json& user;  // users row of the caller
};

bool one_of(const Json& v, std::initializer_list<const char*> allowed) {
  if (!v.is_string()) return false;
  for (const char* a : allowed)
    if (v == a) return true;
  return false;
}

Json parse_column(const Json& stored) {
  if (!stored.is_string()) return nullptr;
  Json v = Json::parse(stored.get<std::string>(), nullptr, false);
  return v.is_discarded() ? Json(nullptr) : v;
}

// The computer's name for the journal: an extra body field, else a header; both
// optional. The program sends the header percent-encoded, since a header value
// carries no UTF-8 of its own; cpp-httplib decodes every header value but
// Location as it reads the request.
Json machine_name(const Call& call) {
  std::string name = call.body.contains("machine") && call.body["machine"].is_string()
                         ? call.body["machine"].get<std::string>()
                         : call.req.get_header_value("X-Tarn-Machine");
  if (name.size() > 100) {
    name.resize(100);
    // Not in the middle of a character.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  if (name.empty()) return nullptr;
  try {
    (void)Json(name).dump();  // refuses bytes that are not UTF-8
  } catch (const Json::exception&) {
    return nullptr;
  }
  return name;
}

std::expected<void, std::string> write_journal(const Call& call, const std::string& product_id,
                                               const std::string& version, const std::string& action,
                                               const std::string& channel) {
  auto r = call.service.store->query(
      "INSERT INTO journal (user_id, product_id, version, action, channel, machine, created_at) VALUES (?,?,?,?,?,?,?)",
      {call.user["id"], product_id, version, action, channel, machine_name(call), iso_time_now()});
  if (!r) return std::unexpected(r.error());
  return {};
}

Json account_user(const Json& user) {
  return {{"email", user["email"]}, {"beta_opt_in", user["beta_opt_in"] != 0}, {"news_opt_in", user["news_opt_in"] != 0}};
}

Json release_json(const Json& row) {
  return {{"version", row["version"]}, {"published_at", row["published_at"]}, {"notes", parse_column(row["notes"])}};
}

// ---- tarn-catalog {platform, apps}
Reply catalog(const Call& call) {
  if (!one_of(call.body.value("platform", Json()), {"windows", "macos"})) return std::unexpected(invalid("platform"));
  std::string platform = call.body["platform"];
  if (call.body.contains("apps") && !call.body["apps"].is_boolean()) return std::unexpected(invalid("apps"));
  bool apps = call.body.value("apps", false);

  Store& store = *call.service.store;
  auto products = store.query("SELECT * FROM products ORDER BY position");
  auto releases = store.query("SELECT product_id, channel, version, published_at, notes FROM releases");
  auto announcements = store.query("SELECT * FROM announcements ORDER BY position");
  if (!products || !releases || !announcements) return std::unexpected(server_failure("catalogue read failed"));

  Json list = Json::array();
  for (const auto& p : *products) {
    Json platforms = parse_column(p["platforms"]);
    if (platforms.is_array() && std::find(platforms.begin(), platforms.end(), platform) == platforms.end()) continue;
    if (p["category"] != "plugin" && !apps) continue;
    Json item = {{"id", p["id"]},           {"name", p["name"]},     {"category", p["category"]},
                 {"tagline", p["tagline"]}, {"accent", p["accent"]}, {"accent_deep", p["accent_deep"]}};
    if (p["tagline_en"].is_string()) item["tagline_en"] = p["tagline_en"];
    if (Json about = parse_column(p["about"]); about.is_object()) item["about"] = about;
    if (Json detect = parse_column(p["detect"]); detect.is_object()) {
      // The latest-version address serves only App Store apps on macOS.
      if (platform != "macos" || !detect.contains("appstore_url")) detect.erase("latest_url");
      if (platform != "macos") detect.erase("appstore_url");
      item["detect"] = detect;
    }
    for (const auto& r : *releases)
      if (r["product_id"] == p["id"]) item[r["channel"].get<std::string>()] = release_json(r);
    list.push_back(std::move(item));
  }
  // Offers ("news") reach only the accounts that asked for them; service notices reach everyone.
  bool wants_news = call.user["news_opt_in"] != 0;
  Json notices = Json::array();
  for (const auto& a : *announcements) {
    if (a.contains("audience") && a["audience"] == "news" && !wants_news) continue;
    Json item = {{"id", a["id"]}, {"title", a["title"]}, {"body", a["body"]}, {"published_at", a["published_at"]}};
    if (a["cta_url"].is_string()) item["cta_url"] = a["cta_url"];
    if (a["cta_label"].is_string()) item["cta_label"] = a["cta_label"];
    notices.push_back(std::move(item));
  }
  // A data folder made before the column existed shows the plugins.
  bool plugins_visible = !call.user.contains("plugins_visible") || call.user["plugins_visible"] != 0;
  Json reply = {{"products", list},
                {"announcements", notices},
                {"user", account_user(call.user)},
                {"plugins_visible", plugins_visible}};
  fill_site(reply, call.service.url);
  return reply;
}

// ---- tarn-install {product_id, channel, action, platform}
Reply install(const Call& call) {
  const Json& b = call.body;
  if (!b.value("product_id", Json()).is_string() || b["product_id"].get<std::string>().empty())
    return std::unexpected(invalid("product_id"));
  if (!one_of(b.value("channel", Json()), {"stable", "beta"})) return std::unexpected(invalid("channel"));
  if (!one_of(b.value("action", Json()), {"install", "update", "reinstall"})) return std::unexpected(invalid("action"));
  if (!one_of(b.value("platform", Json()), {"windows", "macos"})) return std::unexpected(invalid("platform"));
  std::string product_id = b["product_id"], channel = b["channel"], platform = b["platform"];

  Store& store = *call.service.store;
  auto product = store.one("SELECT id, platforms FROM products WHERE id = ?", {product_id});
  if (!product) return std::unexpected(server_failure(product.error()));
  if (product->is_null()) return std::unexpected(Failure{404, text::unknown_product, "unknown_product"});
  if (channel == "beta" && call.user["beta_opt_in"] == 0) return std::unexpected(Failure{403, text::beta_off, "beta"});
  Json platforms = parse_column((*product)["platforms"]);
  auto release = store.one("SELECT * FROM releases WHERE product_id = ? AND channel = ?", {product_id, channel});
  if (!release) return std::unexpected(server_failure(release.error()));
  bool on_platform = !platforms.is_array() || std::find(platforms.begin(), platforms.end(), platform) != platforms.end();
  if (release->is_null() || !on_platform || !(*release)["file"].is_string())
    return std::unexpected(Failure{404, text::no_release, "no_release"});

  std::string file = (*release)["file"];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(call.service.releases_dir() / file, ec))
    return std::unexpected(server_failure("release file missing: " + file));
  std::string version = (*release)["version"];
  if (auto r = write_journal(call, product_id, version, b["action"], channel); !r)
    return std::unexpected(server_failure(r.error()));
  long long expires_at = unix_now() + call.service.settings.download_expiry;
  return Json{{"product_id", product_id},
              {"url", signed_release_url(call.service, file, expires_at)},
              {"sha256", (*release)["sha256"]},
              {"size_bytes", (*release)["size_bytes"]},
              {"version", version},
              {"channel", channel},
              {"expires_at", expires_at}};
}

// ---- tarn-account {action, …}
Reply account(const Call& call) {
  const Json& b = call.body;
  if (!b.value("action", Json()).is_string()) return std::unexpected(invalid("action"));
  std::string action = b["action"];
  Store& store = *call.service.store;

  if (action == "uninstalled") {
    if (!b.value("product_id", Json()).is_string() || b["product_id"].get<std::string>().empty())
      return std::unexpected(invalid("product_id"));
    if (!b.value("version", Json()).is_string() || b["version"].get<std::string>().empty())
      return std::unexpected(invalid("version"));
    if (!one_of(b.value("channel", Json()), {"stable", "beta"})) return std::unexpected(invalid("channel"));
    auto product = store.one("SELECT id FROM products WHERE id = ?", {b["product_id"]});
    if (!product) return std::unexpected(server_failure(product.error()));
    if (product->is_null()) return std::unexpected(Failure{404, text::unknown_product, "unknown_product"});
    if (auto r = write_journal(call, b["product_id"], b["version"], "uninstall", b["channel"]); !r)
      return std::unexpected(server_failure(r.error()));
    return Json{{"ok", true}};
  }

  if (action == "set_prefs") {
    std::vector<std::string> sets;
    std::vector<Json> params;
    for (const char* key : {"beta_opt_in", "news_opt_in"}) {
      if (!b.contains(key)) continue;
      if (!b[key].is_boolean()) return std::unexpected(invalid(key));
      sets.push_back(std::string(key) + " = ?");
      params.push_back(b[key].get<bool>());
    }
    if (sets.empty()) return std::unexpected(invalid("préférence manquante"));
    std::string sql = "UPDATE users SET updated_at = ?";
    for (const auto& s : sets) sql += ", " + s;
    sql += " WHERE id = ?";
    params.insert(params.begin(), iso_time_now());
    params.push_back(call.user["id"]);
    if (auto r = store.query(sql, params); !r) return std::unexpected(server_failure(r.error()));
    auto fresh = store.one("SELECT * FROM users WHERE id = ?", {call.user["id"]});
    if (!fresh || fresh->is_null()) return std::unexpected(server_failure("user vanished"));
    return Json{{"ok", true}, {"user", account_user(*fresh)}};
  }

  if (action == "journal" || action == "admin_journal") {
    bool all = action == "admin_journal";
    if (all && call.user["is_admin"] == 0) return std::unexpected(Failure{403, text::admins, "admin"});
    auto rows = all ? store.query("SELECT j.*, u.email FROM journal j JOIN users u ON u.id = j.user_id"
                                  " ORDER BY j.id DESC LIMIT 500")
                    : store.query("SELECT * FROM journal WHERE user_id = ? ORDER BY id DESC LIMIT 100",
                                  {call.user["id"]});
    if (!rows) return std::unexpected(server_failure(rows.error()));
    Json entries = Json::array();
    for (const auto& r : *rows) {
      Json e = {{"product_id", r["product_id"]}, {"version", r["version"]},       {"action", r["action"]},
                {"channel", r["channel"]},       {"created_at", r["created_at"]}};
      if (r["machine"].is_string()) e["machine"] = r["machine"];
      if (all) e["email"] = r["email"];
      entries.push_back(std::move(e));
    }
    return Json{{"entries", entries}};
  }
  return std::unexpected(Failure{400, text::unknown_action, "unknown_action"});
}

// The checks every function makes before its own work: method, key, session, address.
void run_function(Service& service, Reply (*body_of)(const Call&), const httplib::Request& req,
                  httplib::Response& res) {
  auto fail = [&](const Failure& f) { send_json(res, f.status, {{"error", f.error}, {"code", f.code}}); };
  try {
    if (req.method != "POST") return fail({405, text::method, "method"});
    if (!require_apikey(service, req, res)) return;
    auto caller = authenticate(service, req);
    if (!caller) {
      switch (caller.error()) {
        case TokenRefusal::missing: return fail({401, text::sign_in, "auth"});
        case TokenRefusal::server: return fail(server_failure("session lookup failed"));
        default: return fail({401, text::expired, "auth"});
      }
    }
    if (caller->user["email_confirmed_at"].is_null()) return fail({403, text::confirm, "email"});
    Json body = json_body(req);
    if (body.is_discarded()) return fail(invalid("corps JSON attendu"));
    auto reply = body_of(Call{service, req, body, caller->user});
    if (!reply) return fail(reply.error());
    send_json(res, 200, *reply);
  } catch (const std::exception& e) {
    fail(server_failure(e.what()));
  }
}

}  // namespace

std::string signed_release_url(const Service& service, const std::string& file, long long expires_at) {
  Json claims = {{"url", "releases/" + file}, {"iat", unix_now()}, {"exp", expires_at}};
  return service.url + "/storage/v1/object/sign/releases/" + file +
         "?token=" + jwt_sign(claims, service.secrets.jwt_secret);
}

void add_function_routes(httplib::Server& server, Service& service) {
  Service* s = &service;
  const std::vector<std::pair<std::string, Reply (*)(const Call&)>> functions = {
      {"tarn-catalog", catalog}, {"tarn-install", install}, {"tarn-account", account}};
  for (const auto& [name, body_of] : functions) {
    auto handler = [s, f = body_of](const httplib::Request& req, httplib::Response& res) { run_function(*s, f, req, res); };
    on_every_method(server, "/functions/v1/" + name, handler);
  }
}

}  // namespace devsvc
