/*
 * Publishes the program's installer with its signature and serves the web pages and documents
 * around it. Publishing comes first: publish_program writes the installer and a .minisig file into
 * the site folder, and the update manifest and the download route later read them back under the
 * name that installer_file derives from the version. The other routes build their answers on each
 * request from the program record, the database, the outbox or the request itself. The catch-all
 * for unknown paths is registered separately, because it has to come after the other routes.
 */
#include "site.hpp"

#include <fstream>
#include <sstream>

#include "crypto.hpp"
#include "files.hpp"
#include "http_util.hpp"
#include "jwt.hpp"
#include "mail.hpp"
#include "packages.hpp"

namespace devsvc {
namespace fs = std::filesystem;
namespace {

// The program's update targets: the Windows build's code and the Linux build's code.
const std::vector<std::string> kTargets = {"windows-x86_64", "linux-x86_64"};

// The single source of the published file name: version 1.4.0 ends it in -1.4.0-setup.exe.
// Manifest, download route and page link all call it, so a change here needs a new publish before
// downloads work again.
std::string installer_file(const Service& service) {
  return "mervanto-tarn-" + service.program.value("version", "0.0.0") + "-setup.exe";
}

// One landing page for an e-mailed or sign-in link. The route handlers keep references to these
// entries, so they must live as long as the server.
struct ReturnPage {
  const char* path;
  const char* deep_link;
  const char* lang;
  const char* title;
  const char* button;
};
// Each deep link appears twice, once per language; the language changes the path and the texts but
// not where the program is sent.
const ReturnPage kReturnPages[] = {
    {"/tarn/connexion", "mervantotarn://auth", "fr", "Connexion", "Ouvrir Mervanto Tarn"},
    {"/tarn/compte-confirme", "mervantotarn://confirmed", "fr", "Adresse confirmée", "Ouvrir Mervanto Tarn"},
    {"/tarn/mot-de-passe", "mervantotarn://reset", "fr", "Nouveau mot de passe", "Ouvrir Mervanto Tarn"},
    {"/en/tarn/sign-in", "mervantotarn://auth", "en", "Sign in", "Open Mervanto Tarn"},
    {"/en/tarn/account-confirmed", "mervantotarn://confirmed", "en", "Address confirmed", "Open Mervanto Tarn"},
    {"/en/tarn/new-password", "mervantotarn://reset", "en", "New password", "Open Mervanto Tarn"},
};

// Hands the browser on to the program's deep link with the same query, or the fragment
// when the query is empty (the fragment never reaches the server, so the script adds it).
std::string return_page(const ReturnPage& page, const httplib::Request& req) {
  // The parameters are encoded again one by one, so /en/tarn/sign-in?code=a%20b keeps its value
  // intact in the deep link. This target is only the button's first href, for browsers without
  // scripts. The script then sets its own: location.search as it stands or, failing that, the
  // fragment turned into a query, so #code=abc becomes ?code=abc.
  std::string query;
  for (const auto& [key, value] : req.params) query += (query.empty() ? "?" : "&") + url_encode(key) + "=" + url_encode(value);
  std::string target = std::string(page.deep_link) + query;
  bool fr = std::string_view(page.lang) == "fr";
  return std::string("<!doctype html><html lang=\"") + page.lang + "\"><head><meta charset=\"utf-8\"><title>" +
         page.title + " — Mervanto Tarn</title><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<style>body{font-family:sans-serif;background:#0b1f27;color:#e8f4f5;display:flex;justify-content:center;"
         "padding:64px}main{max-width:440px}a.open{display:inline-block;margin-top:16px;padding:12px 20px;"
         "background:#4FD8E0;color:#081820;border-radius:8px;text-decoration:none;font-weight:700}</style></head>"
         "<body><main><h1>" + page.title + "</h1><p>" +
         (fr ? "Mervanto Tarn va s'ouvrir. Si rien ne se passe, clique sur le bouton."
             : "Mervanto Tarn is opening. If nothing happens, click the button.") +
         "</p><a class=\"open\" id=\"open\" href=\"" + html_escape(target) + "\">" + page.button +
         "</a></main><script>(function(){var q=location.search;if((!q||q==='?')&&location.hash.length>1)"
         "q='?'+location.hash.slice(1);var t='" + page.deep_link + "'+(q||'');"
         "document.getElementById('open').href=t;location.replace(t);})();</script></body></html>";
}

// Loads the whole file into memory before answering. When reading fails, the reason goes to stderr
// and the client gets only a general message with status 500.
void send_file(httplib::Response& res, const fs::path& path, const char* type) {
  auto content = read_file(path);
  if (!content) {
    std::fprintf(stderr, "site: %s\n", content.error().c_str());
    return send_json(res, 500, {{"statusCode", "500"}, {"error", "internal"}, {"message", "file unavailable"}});
  }
  res.status = 200;
  res.set_content(*content, type);
}

// A picture for any name, in colours drawn from the name, so that every image address of the
// demo data shows something.
std::string picture(const std::string& name) {
  // The first twelve hex digits of the digest make the two gradient colours: 3fa9c107be22 would
  // give #3fa9c1 and #07be22. The same name therefore gives the same picture on every request.
  std::string digest = hex(sha256(name));
  std::string a = "#" + digest.substr(0, 6), b = "#" + digest.substr(6, 6);
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="675" viewBox="0 0 1200 675">)svg"
         R"svg(<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color=")svg" + a +
         R"svg("/><stop offset="1" stop-color=")svg" + b +
         R"svg("/></linearGradient></defs><rect width="1200" height="675" fill="url(#g)"/>)svg"
         R"svg(<circle cx="860" cy="180" r="70" fill="#FFC94D" opacity="0.85"/>)svg"
         R"svg(<text x="60" y="610" font-family="sans-serif" font-size="56" fill="#ffffff" opacity="0.9">)svg" +
         html_escape(name) + "</text></svg>";
}

// Brings the release notes into a shape the callers can read without checks: an object in which fr
// and en are both arrays, empty when the record has nothing usable. The callers index a const
// copy, which cannot create a missing key, so they depend on this. The entries themselves are not
// checked and must be strings, or the callers' get<std::string> throws.
Json notes_of(const Service& service) {
  Json notes = service.program.value("notes", Json::object());
  if (!notes.is_object()) notes = Json::object();
  for (const char* lang : {"fr", "en"})
    if (!notes.contains(lang) || !notes[lang].is_array()) notes[lang] = Json::array();
  return notes;
}

void update_manifest(Service& service, const httplib::Request& req, httplib::Response& res) {
  std::string target = req.matches[1];
  // The route accepts any word as a target; this list decides which ones have a release, and the
  // rest get a 404 that names the target.
  if (std::find(kTargets.begin(), kTargets.end(), target) == kTargets.end())
    return send_json(res, 404, {{"error", "no release for " + target}});
  // The signature text is embedded in the manifest, so publish_program must have written this file
  // for the current version; otherwise the answer is a 500.
  auto signature = read_file(service.site_dir() / (installer_file(service) + ".minisig"));
  if (!signature) return send_json(res, 500, {{"error", signature.error()}});
  std::string notes;
  const Json all_notes = notes_of(service);
  // The manifest holds its notes as one text: the French lines A and B become A, a newline, then
  // B, and an empty list gives an empty text.
  for (const auto& line : all_notes["fr"]) notes += (notes.empty() ? "" : "\n") + line.get<std::string>();
  send_json(res, 200,
            {{"version", service.program["version"]},
             {"notes", notes},
             {"pub_date", service.program.value("pub_date", iso_time_now())},
             {"platforms",
              {{target, {{"url", service.url + "/tarn/downloads/" + installer_file(service)}, {"signature", *signature}}}}}});
}

void app_latest(Service& service, const httplib::Request& req, httplib::Response& res) {
  std::string id = req.matches[1], kind = req.matches[2];
  auto row = service.store->one("select value from devservice.meta where key = 'app_latest'");
  // The stored value maps an app id to its version text. A failed query, a missing row, an id that
  // is not in the map and a version that is not a string all end in the same 404.
  Json latest = row && row->is_object() ? (*row)["value"] : Json();
  if (!latest.is_object() || !latest.contains(id) || !latest[id].is_string())
    return send_json(res, 404, {{"error", "unknown app"}});
  std::string version = latest[id];
  // The route's pattern lets through just two endings, so whatever is not latest.json here is
  // appcast.xml and gets the RSS form of the same version.
  if (kind == "latest.json") return send_json(res, 200, {{"latest", version}});
  res.set_content(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><title>)" +
                      html_escape(id) + R"(</title><item><title>)" + html_escape(version) +
                      R"(</title><sparkle:shortVersionString>)" + html_escape(version) +
                      R"(</sparkle:shortVersionString></item></channel></rss>)",
                  "application/xml");
}

std::string home_page(const Service& service) {
  // Escaped because it is pasted into markup; a record without a version leaves the link text
  // without a number.
  std::string v = html_escape(service.program.value("version", ""));
  return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Mervanto Audio (local)</title></head>"
         "<body style=\"font-family:sans-serif;max-width:640px;margin:48px auto\"><h1>Mervanto Audio</h1>"
         "<p>Site local du fabricant pour le développement de Mervanto Tarn.</p><ul>"
         "<li><a href=\"/tarn/\">Mervanto Tarn " + v + "</a></li>"
         "<li><a href=\"/tarn/latest-windows.json\">latest-windows.json</a></li>"
         "<li><a href=\"/tarn/update-linux-x86_64.json\">update-linux-x86_64.json</a></li>"
         "<li><a href=\"/_dev/outbox\">Boîte d'envoi des e-mails</a></li></ul></body></html>";
}

}  // namespace

// Must run before the manifest and download routes can answer, and again whenever the version
// changes. The installer is either built here or copied from the configured file, overwriting one
// already published under that name.
std::expected<void, std::string> publish_program(Service& service) {
  fs::create_directories(service.site_dir());
  std::string version = service.program.value("version", "0.0.0");
  std::string file = installer_file(service);
  if (service.settings.program_installer.empty()) {
    auto made = build_installer(service.site_dir(), "mervanto-tarn", "Mervanto Tarn", version);
    if (!made) return std::unexpected(made.error());
    // The routes look the file up through installer_file, so the name that build_installer reports
    // has to be the same one for the download to be found.
    file = made->file;
  } else {
    std::error_code ec;
    fs::copy_file(service.settings.program_installer, service.site_dir() / file, fs::copy_options::overwrite_existing,
                  ec);
    if (ec) return std::unexpected("cannot publish " + service.settings.program_installer.string() + ": " + ec.message());
  }
  // Read back from the site folder, so that the signature covers the very bytes the download route
  // will send, whichever branch put them there.
  auto content = read_file(service.site_dir() / file);
  if (!content) return std::unexpected(content.error());
  // The comment handed to the signer has three parts separated by tabs: the time of signing, the
  // file name and the word hashed. Publishing again therefore gives a different comment even for
  // an unchanged installer.
  std::string comment = "timestamp:" + std::to_string(unix_now()) + "\tfile:" + file + "\thashed";
  std::string signature = service.secrets.update_key.sign(*content, comment);
  std::ofstream out(service.site_dir() / (file + ".minisig"), std::ios::trunc);
  out << signature;
  if (!out) return std::unexpected("cannot write the installer's signature");
  return {};
}

void add_site_routes(httplib::Server& server, Service& service) {
  // The handlers copy this pointer, not the service, so the service must outlive the server; they
  // see its program record as it is at the time of each request.
  Service* s = &service;
  server.Get("/", [s](const httplib::Request&, httplib::Response& res) { send_html(res, 200, home_page(*s)); });
  server.Get("/tarn/latest-windows.json", [s](const httplib::Request&, httplib::Response& res) {
    // Keeps caches from holding on to an old version after a new one is published.
    res.set_header("Cache-Control", "no-store");
    send_json(res, 200, {{"version", s->program["version"]}, {"url", s->url + "/tarn/"}, {"notes", notes_of(*s)}});
  });
  server.Get(R"(/tarn/update-([A-Za-z0-9_-]+)\.json)",
             [s](const httplib::Request& req, httplib::Response& res) { update_manifest(*s, req, res); });
  server.Get(R"(/tarn/downloads/([A-Za-z0-9_.-]+))", [s](const httplib::Request& req, httplib::Response& res) {
    std::string file = req.matches[1];
    std::string installer = installer_file(*s);
    // Only the current installer and its signature can be fetched. The requested name is compared
    // as a whole before it becomes part of a path, so other files in the site folder, such as an
    // earlier version's installer, answer 404.
    if (file != installer && file != installer + ".minisig") return send_json(res, 404, {{"error", "not found"}});
    send_file(res, s->site_dir() / file, file.ends_with(".minisig") ? "text/plain" : "application/octet-stream");
  });
  server.Get("/tarn/", [s](const httplib::Request&, httplib::Response& res) {
    std::string v = html_escape(s->program.value("version", ""));
    std::string items;
    const Json notes = notes_of(*s);
    for (const auto& line : notes["fr"]) items += "<li>" + html_escape(line.get<std::string>()) + "</li>";
    send_html(res, 200, "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Mervanto Tarn " + v +
                            "</title></head><body style=\"font-family:sans-serif;max-width:640px;margin:48px auto\">"
                            "<h1>Mervanto Tarn " + v + "</h1><ul>" + items + "</ul><p><a href=\"/tarn/downloads/" +
                            html_escape(installer_file(*s)) + "\">Télécharger</a></p></body></html>");
  });
  for (const auto& page : kReturnPages) {
    // The reference stays valid after the loop because it points into the static page table, not
    // at a loop copy. The handler is registered with and without the closing slash, since each
    // pattern has to match the whole path.
    auto handler = [&page](const httplib::Request& req, httplib::Response& res) {
      send_html(res, 200, return_page(page, req));
    };
    server.Get(page.path, handler);
    server.Get(std::string(page.path) + "/", handler);
  }
  server.Get(R"(/apps/([a-z0-9-]+)/(latest\.json|appcast\.xml))",
             [s](const httplib::Request& req, httplib::Response& res) { app_latest(*s, req, res); });
  server.Get(R"(/media/([A-Za-z0-9_.-]+)\.svg)", [](const httplib::Request& req, httplib::Response& res) {
    // The picture depends on nothing but its name, so it can be cached, unlike the version
    // document.
    res.set_header("Cache-Control", "public, max-age=3600");
    res.set_content(picture(req.matches[1]), "image/svg+xml");
  });
  server.Get("/_dev/outbox", [s](const httplib::Request& req, httplib::Response& res) {
    // Without a to parameter, read_outbox receives an empty string.
    auto mails = read_outbox(*s, req.get_param_value("to"));
    if (!mails) return send_json(res, 500, {{"error", mails.error()}});
    send_json(res, 200, *mails);
  });
}

// The pattern matches every path and the server takes the first handler that matches, so
// registering this before the other routes would hide them.
void add_not_found_route(httplib::Server& server) {
  auto not_found = [](const httplib::Request& req, httplib::Response& res) {
    // Clients of the functions and of the other API prefixes parse JSON and expect different
    // fields, code being a text for the first and a number for the second; other paths get a page
    // for people.
    if (req.path.starts_with("/functions/v1/"))
      return send_json(res, 404, {{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}});
    if (req.path.starts_with("/auth/v1/") || req.path.starts_with("/rest/v1/") || req.path.starts_with("/storage/"))
      return send_json(res, 404, {{"code", 404}, {"msg", "Not Found"}, {"message", "Not Found"}});
    send_html(res, 404, "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Page introuvable</title>"
                        "</head><body style=\"font-family:sans-serif;max-width:640px;margin:48px auto\">"
                        "<h1>Page introuvable</h1><p><a href=\"/\">Mervanto Audio</a></p></body></html>");
  };
  on_every_method(server, ".*", not_found);
}

}  // namespace devsvc
