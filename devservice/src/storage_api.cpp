/*
 * Keeps release packages as plain files in one folder and serves them over a storage API.
 * Uploading, deleting and signing a link first pass service_caller, which demands the service
 * role. Downloading asks for no key: it relies on the token that sign puts into the link, which
 * binds one object name to an expiry. Names from requests are checked with valid_name before they
 * touch the disk.
 */
#include "storage_api.hpp"

#include <fstream>
#include <regex>

#include "crypto.hpp"
#include "http_util.hpp"
#include "jwt.hpp"

namespace devsvc {
namespace fs = std::filesystem;
namespace {

// Part of the signed url claim and of the answered keys; the route patterns spell the same name
// out, so both must change together.
constexpr const char* kBucket = "releases";

void storage_error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  send_json(res, status, {{"statusCode", std::to_string(status)}, {"error", code}, {"message", message}});
}

// Object names of the bucket: one level, no way out of its folder.
bool valid_name(const std::string& name) {
  // At most 201 characters, the first one not a dot or a dash. The extra search is needed because
  // the pattern alone would accept a..b.
  static const std::regex form(R"([A-Za-z0-9_][A-Za-z0-9_.-]{0,200})");
  return std::regex_match(name, form) && name.find("..") == std::string::npos;
}

// The service key, and only it: the program's anonymous key and user tokens never reach the bucket.
bool service_caller(const Service& service, const httplib::Request& req, httplib::Response& res) {
  // On refusal the error is already written to the response, so callers just return. The apikey
  // header may hold either known key; what decides is the role inside the verified bearer token.
  std::string key = req.get_header_value("apikey");
  bool known_key = same_bytes(key, service.secrets.anon_key) || same_bytes(key, service.secrets.service_key);
  auto claims = jwt_verify(bearer_token(req), service.secrets.jwt_secret, unix_now());
  if (!known_key || !claims) {
    storage_error(res, 400, "InvalidJWT", "invalid signature");
    return false;
  }
  if (claims->value("role", "") != "service_role") {
    storage_error(res, 403, "Unauthorized", "new row violates row-level security policy");
    return false;
  }
  return true;
}

// ---- POST /storage/v1/object/sign/releases/<name> {expiresIn}
void sign(Service& service, const httplib::Request& req, httplib::Response& res) {
  if (!service_caller(service, req, res)) return;
  std::string name = req.matches[1];
  Json body = json_body(req);
  // A body that is no object, a missing field and a fraction such as 1.5 all become 0, which the
  // next check refuses.
  long long expires_in = body.is_object() && body["expiresIn"].is_number_integer() ? body["expiresIn"].get<long long>() : 0;
  if (expires_in < 1) return storage_error(res, 400, "InvalidRequest", "expiresIn must be a positive integer");
  std::error_code ec;
  if (!valid_name(name) || !fs::is_regular_file(service.releases_dir() / name, ec))
    return storage_error(res, 400, "not_found", "Object not found");
  long long now = unix_now();
  // The claim ties the token to one object: with expiresIn 900 and now 1700000000, a link for
  // releases/a.zip is valid until 1700000900 and for that name alone.
  Json claims = {{"url", std::string(kBucket) + "/" + name}, {"iat", now}, {"exp", now + expires_in}};
  send_json(res, 200,
            {{"signedURL", "/object/sign/" + std::string(kBucket) + "/" + name +
                               "?token=" + jwt_sign(claims, service.secrets.jwt_secret)}});
}

// ---- GET /storage/v1/object/sign/releases/<name>?token=…: refused with 403, as the program
// expects of a link past its time or not made for this object.
void download(Service& service, const httplib::Request& req, httplib::Response& res) {
  std::string name = req.matches[1];
  auto claims = jwt_verify(req.get_param_value("token"), service.secrets.jwt_secret, unix_now());
  if (!claims)
    return storage_error(res, 403, "InvalidJWT",
                         claims.error() == JwtFault::expired ? "\"exp\" claim timestamp check failed" : "invalid signature");
  // Access tokens are signed with the same secret and would pass the check above; having no url
  // claim, they compare as an empty text and fail here.
  if (claims->value("url", "") != std::string(kBucket) + "/" + name || !valid_name(name))
    return storage_error(res, 403, "InvalidSignature", "The url do not match the signature");
  std::ifstream in(service.releases_dir() / name, std::ios::binary);
  if (!in) return storage_error(res, 400, "not_found", "Object not found");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  res.status = 200;
  res.set_content(std::move(content), "application/octet-stream");
}

// ---- POST|PUT /storage/v1/object/releases/<name>: the package, written whole or not at all.
void upload(Service& service, const httplib::Request& req, httplib::Response& res) {
  if (!service_caller(service, req, res)) return;
  std::string name = req.matches[1];
  if (!valid_name(name)) return storage_error(res, 400, "InvalidKey", "Invalid key: " + name);
  fs::path target = service.releases_dir() / name;
  std::error_code ec;
  // A plain POST must not overwrite, so an existing name answers 409; PUT, or a POST with x-upsert
  // set to true, replaces the object.
  bool replace = req.method == "PUT" || req.get_header_value("x-upsert") == "true";
  if (!replace && fs::exists(target, ec)) return storage_error(res, 409, "Duplicate", "The resource already exists");
  fs::create_directories(service.releases_dir(), ec);
  // The bytes go to a neighbouring file first, so a download never opens a half-written package
  // under its real name. The random ending keeps simultaneous uploads apart, and staying in the
  // same folder lets the rename replace the target in one step.
  fs::path partial = target;
  partial += ".upload-" + random_hex(6);
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(req.body.data(), static_cast<std::streamsize>(req.body.size()));
    if (!out) {
      fs::remove(partial, ec);
      return storage_error(res, 500, "internal", "cannot store the object");
    }
  }
  fs::rename(partial, target, ec);
  if (ec) return storage_error(res, 500, "internal", "cannot store the object");
  send_json(res, 200, {{"Key", std::string(kBucket) + "/" + name}, {"Id", random_uuid()}});
}

// ---- DELETE /storage/v1/object/releases {prefixes: [names]}
void remove(Service& service, const httplib::Request& req, httplib::Response& res) {
  if (!service_caller(service, req, res)) return;
  Json body = json_body(req);
  if (!body.is_object() || !body["prefixes"].is_array())
    return storage_error(res, 400, "InvalidRequest", "prefixes must be a list of names");
  Json removed = Json::array();
  // Unusable or absent names are skipped without an error, and the answer lists just what was
  // deleted: asking for the same file twice reports it once.
  for (const auto& p : body["prefixes"]) {
    if (!p.is_string() || !valid_name(p.get<std::string>())) continue;
    std::error_code ec;
    if (fs::remove(service.releases_dir() / p.get<std::string>(), ec)) removed.push_back({{"name", p}});
  }
  send_json(res, 200, removed);
}

}  // namespace

void add_storage_routes(httplib::Server& server, Service& service) {
  Service* s = &service;
  // Captures a single path segment, so names containing a slash never match; valid_name narrows
  // the rest.
  const std::string name = R"(([^/]+))";
  server.Post("/storage/v1/object/sign/releases/" + name,
              [s](const httplib::Request& req, httplib::Response& res) { sign(*s, req, res); });
  server.Get("/storage/v1/object/sign/releases/" + name,
             [s](const httplib::Request& req, httplib::Response& res) { download(*s, req, res); });
  // One handler serves both methods; upload tells them apart through req.method.
  auto put = [s](const httplib::Request& req, httplib::Response& res) { upload(*s, req, res); };
  server.Post("/storage/v1/object/releases/" + name, put);
  server.Put("/storage/v1/object/releases/" + name, put);
  server.Delete("/storage/v1/object/releases",
                [s](const httplib::Request& req, httplib::Response& res) { remove(*s, req, res); });
}

}  // namespace devsvc
