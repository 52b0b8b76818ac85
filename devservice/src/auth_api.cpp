#include "auth_api.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "crypto.hpp"
#include "database.hpp"
#include "http_util.hpp"
#include "mail.hpp"
#include "sessions.hpp"

namespace devsvc {
namespace {

// Error bodies in the form the client library reads: `msg` is the text shown, `error_code`
// the machine code.
void auth_error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  send_json(res, status, {{"code", status}, {"error_code", code}, {"msg", message}});
}

void server_error(httplib::Response& res, const std::string& detail) {
  std::fprintf(stderr, "auth: %s\n", detail.c_str());
  auth_error(res, 500, "unexpected_failure", "Unexpected failure, please check server logs for more information");
}

// A password shorter than the project's minimum is refused as the hosted Auth refuses it.
bool refused_as_weak(const Service& service, const std::string& password, httplib::Response& res) {
  const int minimum = service.settings.min_password_length;
  if (password.size() >= static_cast<std::size_t>(minimum)) return false;
  send_json(res, 422,
            {{"code", 422},
             {"error_code", "weak_password"},
             {"msg", "Password should be at least " + std::to_string(minimum) + " characters."},
             {"weak_password", {{"reasons", {"length"}}}}});
  return true;
}

std::string normalize_email(std::string email) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  email.erase(email.begin(), std::find_if(email.begin(), email.end(), not_space));
  email.erase(std::find_if(email.rbegin(), email.rend(), not_space).base(), email.end());
  std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return std::tolower(c); });
  return email;
}

bool plausible_email(const std::string& email) {
  auto at = email.find('@');
  return at != std::string::npos && at > 0 && email.find('.', at + 2) != std::string::npos &&
         email.back() != '.' && email.find_first_of(" \t\r\n<>\"") == std::string::npos && email.size() <= 254;
}

// The six sign-in return pages, exactly, as supabase/config.toml allows them on the
// hosted service; any other address falls back to the site root, as it does there.
constexpr std::array<std::string_view, 6> return_pages = {
    "tarn/connexion/",  "tarn/compte-confirme/",      "tarn/mot-de-passe/",
    "en/tarn/sign-in/", "en/tarn/account-confirmed/", "en/tarn/new-password/"};

std::string allowed_redirect(const Service& service, const std::string& requested) {
  std::string root = service.url + "/";
  for (auto page : return_pages)
    if (requested == root + std::string(page)) return requested;
  return root;
}

bool s256_matches(const std::string& verifier, const std::string& challenge) {
  return same_bytes(base64url(sha256(verifier)), challenge);
}

// A PKCE request must name the S256 method with its challenge; no challenge is the older
// implicit flow, where the e-mailed link hands the tokens over in the address fragment.
std::expected<std::string, std::string> read_challenge(const Json& body) {
  std::string challenge = body.value("code_challenge", "");
  std::string method = body.value("code_challenge_method", "");
  std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::tolower(c); });
  if (challenge.empty()) return std::string();
  if (method != "s256") return std::unexpected(std::string("Code challenge method must be s256"));
  if (challenge.size() < 43 || challenge.size() > 128) return std::unexpected(std::string("Invalid code challenge"));
  return challenge;
}

std::expected<Json, std::string> user_by_email(Service& service, const std::string& email) {
  return service.store->one("select * from devservice.users where lower(email) = lower($1)", {email});
}

// A link in an e-mail: the token is stored only as its digest.
std::expected<std::string, std::string> mail_link(Service& service, const Json& user, const std::string& kind,
                                                  const std::string& redirect_to, const std::string& challenge) {
  std::string token = random_hex(20);
  auto r = service.store->query(
      "insert into devservice.email_links (token_hash, user_id, kind, redirect_to, code_challenge, created_at)"
      " values ($1, $2, $3, $4, $5, $6)",
      {hex(sha256(token)), user["id"], kind, redirect_to, challenge.empty() ? Json(nullptr) : Json(challenge),
       unix_now()});
  if (!r) return std::unexpected(r.error());
  return service.url + "/auth/v1/verify?token=" + token + "&type=" + kind + "&redirect_to=" + url_encode(redirect_to);
}

std::expected<void, std::string> send_confirmation(Service& service, const Json& user, const std::string& redirect_to,
                                                   const std::string& challenge) {
  auto link = mail_link(service, user, "signup", redirect_to, challenge);
  if (!link) return std::unexpected(link.error());
  std::string email = user["email"];
  if (auto r = service.store->query("update auth.users set confirmation_sent_at = now() where id = $1",
                                    {user["id"]});
      !r)
    return std::unexpected(r.error());
  return post_mail(service, email, "signup", "Confirme ton adresse e-mail — Mervanto Audio",
                   "Bienvenue ! Pour activer ton compte Mervanto Audio, ouvre ce lien sur l'ordinateur où tu as créé "
                   "le compte :\n" + *link + "\n",
                   *link);
}

void send_session(httplib::Response& res, Service& service, const Json& user, const std::string& method) {
  auto session = open_session(service, user, method);
  if (!session) return server_error(res, session.error());
  send_json(res, 200, *session);
}

// ---- POST /token?grant_type=password
void password_grant(Service& service, const Json& body, httplib::Response& res) {
  std::string email = normalize_email(body.value("email", ""));
  std::string password = body.value("password", "");
  if (email.empty() || password.empty())
    return auth_error(res, 400, "validation_failed", "missing email or phone");
  auto user = user_by_email(service, email);
  if (!user) return server_error(res, user.error());
  // An unknown address costs the same hash as a known one, so timing tells nothing.
  static const std::string decoy = hash_password("decoy password").value_or("");
  bool matches = user->is_null() ? (password_matches(decoy, password), false)
                                 : password_matches((*user).value("password_hash", ""), password);
  if (!matches) return auth_error(res, 400, "invalid_credentials", "Invalid login credentials");
  if ((*user)["email_confirmed_at"].is_null() && !service.settings.allow_unconfirmed)
    return auth_error(res, 400, "email_not_confirmed", "Email not confirmed");
  send_session(res, service, *user, "password");
}

// ---- POST /token?grant_type=pkce
void pkce_grant(Service& service, const Json& body, httplib::Response& res) {
  std::string code = body.value("auth_code", "");
  std::string verifier = body.value("code_verifier", "");
  if (code.empty() || verifier.empty())
    return auth_error(res, 400, "validation_failed", "invalid request: both auth code and code verifier should be non-empty");
  Store& store = *service.store;
  Json flow;
  {
    Store::Transaction tx(store);
    auto row = store.one("select * from devservice.auth_codes where code = $1 for update", {hex(sha256(code))});
    if (!row) return server_error(res, row.error());
    if (row->is_null() || (*row)["used"] != 0)
      return auth_error(res, 404, "flow_state_not_found", "invalid flow state, no valid flow state found");
    if ((*row)["created_at"].get<long long>() + service.settings.code_expiry <= unix_now())
      return auth_error(res, 422, "flow_state_expired", "invalid flow state, flow state has expired");
    // A wrong verifier leaves the code usable: the right computer may still exchange it.
    if (!s256_matches(verifier, (*row)["code_challenge"].get<std::string>()))
      return auth_error(res, 403, "bad_code_verifier", "code challenge does not match previously saved code verifier");
    if (auto r = store.query("update devservice.auth_codes set used = 1 where code = $1", {(*row)["code"]}); !r || !tx.commit())
      return server_error(res, "cannot spend the code");
    flow = *row;
  }
  auto user = store.one("select * from devservice.users where id = $1", {flow["user_id"]});
  if (!user || user->is_null()) return auth_error(res, 404, "user_not_found", "User not found");
  std::string kind = flow["kind"];
  send_session(res, service, *user, kind == "recovery" ? "recovery" : kind == "oauth" ? "oauth" : "otp");
}

// ---- POST /token?grant_type=refresh_token
void refresh_grant(Service& service, const Json& body, httplib::Response& res) {
  std::string token = body.value("refresh_token", "");
  if (token.empty()) return auth_error(res, 400, "validation_failed", "refresh_token required");
  auto session = refresh_session(service, token);
  if (!session) return auth_error(res, session.error().status, session.error().error_code, session.error().message);
  send_json(res, 200, *session);
}

// ---- POST /signup
void signup(Service& service, const httplib::Request& req, httplib::Response& res) {
  Json body = json_body(req);
  if (body.is_discarded()) return auth_error(res, 400, "bad_json", "Could not parse request body as JSON");
  std::string email = normalize_email(body.value("email", ""));
  std::string password = body.value("password", "");
  if (!plausible_email(email))
    return auth_error(res, 400, "validation_failed", "Unable to validate email address: invalid format");
  if (refused_as_weak(service, password, res)) return;
  auto challenge = read_challenge(body);
  if (!challenge) return auth_error(res, 400, "validation_failed", challenge.error());
  std::string redirect_to = allowed_redirect(service, req.get_param_value("redirect_to"));
  Json metadata = body.contains("data") && body["data"].is_object() ? body["data"] : Json::object();

  auto hash = hash_password(password);
  if (!hash) return server_error(res, hash.error());
  auto existing = user_by_email(service, email);
  if (!existing) return server_error(res, existing.error());
  std::string id;
  if (!existing->is_null()) {
    if (!(*existing)["email_confirmed_at"].is_null())
      return auth_error(res, 422, "user_already_exists", "User already registered");
    // Signing up again before confirming replaces the pending password and sends a new link.
    id = (*existing)["id"];
    if (auto r = service.store->query(
            "update auth.users set encrypted_password = $1, raw_user_meta_data = $2::jsonb, updated_at = now()"
            " where id = $3",
            {*hash, metadata.dump(), id});
        !r)
      return server_error(res, r.error());
  } else {
    id = random_uuid();
    if (auto r = service.store->query(
            "insert into auth.users (id, email, encrypted_password, raw_user_meta_data) values ($1, $2, $3, $4::jsonb)",
            {id, email, *hash, metadata.dump()});
        !r)
      return server_error(res, r.error());
  }
  if (service.settings.instant_confirm) {
    if (auto r = service.store->query("update auth.users set email_confirmed_at = now() where id = $1", {id}); !r)
      return server_error(res, r.error());
  }
  auto user = service.store->one("select * from devservice.users where id = $1", {id});
  if (!user || user->is_null()) return server_error(res, "user vanished");
  if (!service.settings.instant_confirm) {
    if (auto r = send_confirmation(service, *user, redirect_to, *challenge); !r) return server_error(res, r.error());
    user = service.store->one("select * from devservice.users where id = $1", {id});
    if (!user || user->is_null()) return server_error(res, "user vanished");
  }
  if (service.settings.instant_confirm || service.settings.allow_unconfirmed)
    return send_session(res, service, *user, "password");
  send_json(res, 200, user_json(*user));
}

// ---- POST /recover
void recover(Service& service, const httplib::Request& req, httplib::Response& res) {
  Json body = json_body(req);
  if (body.is_discarded()) return auth_error(res, 400, "bad_json", "Could not parse request body as JSON");
  std::string email = normalize_email(body.value("email", ""));
  if (!plausible_email(email))
    return auth_error(res, 400, "validation_failed", "Unable to validate email address: invalid format");
  auto challenge = read_challenge(body);
  if (!challenge) return auth_error(res, 400, "validation_failed", challenge.error());
  std::string redirect_to = allowed_redirect(service, req.get_param_value("redirect_to"));
  auto user = user_by_email(service, email);
  if (!user) return server_error(res, user.error());
  // The answer is the same whether the address has an account or not.
  if (!user->is_null()) {
    auto link = mail_link(service, *user, "recovery", redirect_to, *challenge);
    if (!link) return server_error(res, link.error());
    if (auto r = service.store->query("update auth.users set recovery_sent_at = now() where id = $1",
                                      {(*user)["id"]});
        !r)
      return server_error(res, r.error());
    if (auto r = post_mail(service, email, "recovery", "Nouveau mot de passe — Mervanto Audio",
                           "Pour choisir un nouveau mot de passe, ouvre ce lien sur l'ordinateur où tu l'as demandé :\n" +
                               *link + "\n",
                           *link);
        !r)
      return server_error(res, r.error());
  }
  send_json(res, 200, Json::object());
}

// A code for the client to exchange with its verifier; only the code's digest is kept.
std::expected<std::string, std::string> new_auth_code(Service& service, const Json& user_id, const std::string& kind,
                                                      const std::string& challenge) {
  std::string code = random_uuid();
  auto r = service.store->query(
      "insert into devservice.auth_codes (code, user_id, kind, code_challenge, created_at) values ($1, $2, $3, $4, $5)",
      {hex(sha256(code)), user_id, kind, challenge, unix_now()});
  if (!r) return std::unexpected(r.error());
  return code;
}

// ---- GET /verify (the link of an e-mail, opened in the browser)
void verify(Service& service, const httplib::Request& req, httplib::Response& res) {
  std::string token = req.get_param_value("token");
  std::string type = req.get_param_value("type");
  std::string fallback = allowed_redirect(service, req.get_param_value("redirect_to"));
  Store& store = *service.store;
  Json link;
  {
    Store::Transaction tx(store);
    auto row = store.one("select * from devservice.email_links where token_hash = $1 and kind = $2 for update",
                         {hex(sha256(token)), type});
    if (!row) return server_error(res, row.error());
    if (row->is_null() || (*row)["used"] != 0 ||
        (*row)["created_at"].get<long long>() + service.settings.link_expiry <= unix_now())
      return redirect(res, with_query(fallback,
                                      "error=access_denied&error_code=otp_expired&error_description=" +
                                          url_encode("Email link is invalid or has expired")));
    if (!store.query("update devservice.email_links set used = 1 where token_hash = $1", {(*row)["token_hash"]}) ||
        // Opening either link proves the address.
        !store.query("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where id = $1",
                     {(*row)["user_id"]}) ||
        !tx.commit())
      return server_error(res, "cannot spend the link");
    link = *row;
  }
  std::string target = link["redirect_to"];
  if (link["code_challenge"].is_string()) {
    auto code = new_auth_code(service, link["user_id"], type, link["code_challenge"]);
    if (!code) return server_error(res, code.error());
    return redirect(res, with_query(target, "code=" + *code));
  }
  auto user = store.one("select * from devservice.users where id = $1", {link["user_id"]});
  if (!user || user->is_null()) return server_error(res, "user vanished");
  auto session = open_session(service, *user, type == "recovery" ? "recovery" : "otp");
  if (!session) return server_error(res, session.error());
  redirect(res, target.substr(0, target.find('#')) + "#access_token=" + (*session)["access_token"].get<std::string>() +
                    "&expires_at=" + std::to_string((*session)["expires_at"].get<long long>()) +
                    "&expires_in=" + std::to_string((*session)["expires_in"].get<long long>()) +
                    "&refresh_token=" + (*session)["refresh_token"].get<std::string>() +
                    "&token_type=bearer&type=" + type);
}

void answer_refusal(httplib::Response& res, TokenRefusal refusal) {
  switch (refusal) {
    case TokenRefusal::missing:
      return auth_error(res, 401, "no_authorization", "This endpoint requires a valid Bearer token");
    case TokenRefusal::invalid:
      return auth_error(res, 403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
    case TokenRefusal::expired:
      return auth_error(res, 403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired");
    case TokenRefusal::ended:
      return auth_error(res, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
    case TokenRefusal::server: return server_error(res, "session lookup failed");
  }
}

// ---- PUT /user
void update_user(Service& service, const httplib::Request& req, httplib::Response& res) {
  auto caller = authenticate(service, req);
  if (!caller) return answer_refusal(res, caller.error());
  Json body = json_body(req);
  if (body.is_discarded()) return auth_error(res, 400, "bad_json", "Could not parse request body as JSON");
  const Json& user = caller->user;
  if (body.contains("email") && body["email"] != user["email"])
    return auth_error(res, 422, "email_change_unavailable", "Changing the address is not available on this service");
  if (body.contains("password")) {
    if (!body["password"].is_string()) return auth_error(res, 400, "validation_failed", "password must be a string");
    std::string password = body["password"];
    if (refused_as_weak(service, password, res)) return;
    if (password_matches(user.value("password_hash", ""), password))
      return auth_error(res, 422, "same_password", "New password should be different from the old password.");
    auto hash = hash_password(password);
    if (!hash) return server_error(res, hash.error());
    if (auto r = service.store->query("update auth.users set encrypted_password = $1, updated_at = now() where id = $2",
                                      {*hash, user["id"]});
        !r)
      return server_error(res, r.error());
  }
  if (body.contains("data") && body["data"].is_object()) {
    // Keys merge into the stored metadata; a null value removes its key.
    Json metadata = user.value("user_metadata", Json::object());
    if (!metadata.is_object()) metadata = Json::object();
    for (auto& [key, value] : body["data"].items()) {
      if (value.is_null()) metadata.erase(key);
      else metadata[key] = value;
    }
    if (auto r = service.store->query(
            "update auth.users set raw_user_meta_data = $1::jsonb, updated_at = now() where id = $2",
            {metadata.dump(), user["id"]});
        !r)
      return server_error(res, r.error());
  }
  auto fresh = service.store->one("select * from devservice.users where id = $1", {user["id"]});
  if (!fresh || fresh->is_null()) return server_error(res, "user vanished");
  send_json(res, 200, user_json(*fresh));
}

// ---- POST /logout?scope=global|local|others
void logout(Service& service, const httplib::Request& req, httplib::Response& res) {
  auto caller = authenticate(service, req);
  if (!caller) return answer_refusal(res, caller.error());
  std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
  std::expected<Rows, std::string> r;
  if (scope == "local") r = service.store->query("delete from devservice.sessions where id = $1", {caller->session_id});
  else if (scope == "others")
    r = service.store->query("delete from devservice.sessions where user_id = $1 and id <> $2",
                             {caller->user["id"], caller->session_id});
  else if (scope == "global") r = service.store->query("delete from devservice.sessions where user_id = $1", {caller->user["id"]});
  else return auth_error(res, 400, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
  if (!r) return server_error(res, r.error());
  res.status = 204;
}

// ---- The Google stand-in: a local page to pick the account, then back to the return page.
std::string google_page(const std::string& redirect_to, const std::string& challenge, const Rows& accounts) {
  std::string options;
  for (const auto& a : accounts) {
    std::string email = html_escape(a["email"].get<std::string>());
    options += "<button class=\"account\" name=\"email\" value=\"" + email + "\">" + email + "</button>\n";
  }
  return R"(<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Connexion avec Google (local)</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>body{font-family:sans-serif;background:#f4f6f8;display:flex;justify-content:center;padding:48px}
main{background:#fff;border-radius:12px;padding:32px;max-width:420px;width:100%;box-shadow:0 2px 12px #0002}
h1{font-size:20px}.account{display:block;width:100%;text-align:left;padding:12px;margin:8px 0;border:1px solid #ccd;
border-radius:8px;background:#fff;cursor:pointer;font-size:15px}.account:hover{background:#eef3ff}
input{width:100%;padding:10px;box-sizing:border-box;margin:6px 0}.row{display:flex;gap:8px;margin-top:16px}
.refuse{background:none;border:none;color:#a33;cursor:pointer}</style></head><body><main>
<h1>Choisir un compte Google</h1><p>Service local : aucun compte Google réel n'est contacté.</p>
<form method="post" action="/auth/v1/_google/choose">
<input type="hidden" name="redirect_to" value=")" +
         html_escape(redirect_to) + R"(">
<input type="hidden" name="code_challenge" value=")" +
         html_escape(challenge) + R"(">
)" + options +
         R"(<label>Autre adresse <input type="email" name="other_email" placeholder="prenom@example.com"></label>
<div class="row"><button name="choice" value="other">Continuer</button>
<button class="refuse" name="choice" value="refuse">Refuser</button></div></form></main></body></html>)";
}

void google_authorize(Service& service, const httplib::Request& req, httplib::Response& res) {
  if (req.get_param_value("provider") != "google")
    return auth_error(res, 400, "validation_failed", "Unsupported provider: Provider is not enabled");
  std::string redirect_to = allowed_redirect(service, req.get_param_value("redirect_to"));
  Json body = {{"code_challenge", req.get_param_value("code_challenge")},
               {"code_challenge_method", req.get_param_value("code_challenge_method")}};
  auto challenge = read_challenge(body);
  if (!challenge || challenge->empty())
    return auth_error(res, 400, "validation_failed", "PKCE flow requires code_challenge and code_challenge_method s256");
  // The page offers the demo account, as a browser offers the accounts signed in to it; other
  // accounts of the service are not listed to whoever opens the page.
  auto demo = service.store->one("select value from devservice.meta where key = 'demo_account'");
  if (!demo) return server_error(res, demo.error());
  Rows accounts;
  if (demo->is_object()) {
    Json account = (*demo)["value"];
    if (account.is_object() && account["email"].is_string()) accounts.push_back({{"email", account["email"]}});
  }
  send_html(res, 200, google_page(redirect_to, *challenge, accounts));
}

void google_choose(Service& service, const httplib::Request& req, httplib::Response& res) {
  std::string redirect_to = allowed_redirect(service, req.get_param_value("redirect_to"));
  std::string challenge = req.get_param_value("code_challenge");
  if (req.get_param_value("choice") == "refuse")
    return redirect(res, with_query(redirect_to, "error=access_denied&error_code=access_denied&error_description=" +
                                                     url_encode("The user cancelled the Google sign-in")));
  std::string email = normalize_email(req.has_param("email") ? req.get_param_value("email")
                                                             : req.get_param_value("other_email"));
  if (!plausible_email(email) || challenge.size() < 43)
    return redirect(res, with_query(redirect_to, "error=invalid_request&error_code=bad_oauth_callback&error_description=" +
                                                     url_encode("Unable to validate email address: invalid format")));
  auto user = user_by_email(service, email);
  if (!user) return server_error(res, user.error());
  std::string id;
  if (user->is_null()) {
    id = random_uuid();
    if (auto r = service.store->query(
            "insert into auth.users (id, email, email_confirmed_at, raw_app_meta_data) values ($1, $2, now(), $3::jsonb)",
            {id, email, R"({"provider": "google", "providers": ["google"]})"});
        !r)
      return server_error(res, r.error());
  } else {
    // Google vouches for the address: the identity joins the account, which counts as confirmed.
    id = (*user)["id"];
    Json providers = (*user).value("providers", Json::array());
    if (!providers.is_array()) providers = Json::array();
    if (std::find(providers.begin(), providers.end(), "google") == providers.end()) providers.push_back("google");
    if (auto r = service.store->query(
            "update auth.users set raw_app_meta_data = jsonb_set(raw_app_meta_data, '{providers}', $1::jsonb),"
            " email_confirmed_at = coalesce(email_confirmed_at, now()) where id = $2",
            {providers.dump(), id});
        !r)
      return server_error(res, r.error());
  }
  auto code = new_auth_code(service, id, "oauth", challenge);
  if (!code) return server_error(res, code.error());
  redirect(res, with_query(redirect_to, "code=" + *code));
}

}  // namespace

bool require_apikey(const Service& service, const httplib::Request& req, httplib::Response& res) {
  std::string key = req.has_header("apikey") ? req.get_header_value("apikey") : req.get_param_value("apikey");
  if (key.empty()) {
    send_json(res, 401, {{"message", "No API key found in request"},
                         {"hint", "No `apikey` request header or url param was found."}});
    return false;
  }
  if (!same_bytes(key, service.secrets.anon_key)) {
    send_json(res, 401, {{"message", "Invalid API key"},
                         {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
    return false;
  }
  return true;
}

void add_auth_routes(httplib::Server& server, Service& service) {
  Service* s = &service;
  auto api = [s](void (*handler)(Service&, const httplib::Request&, httplib::Response&)) {
    return [s, handler](const httplib::Request& req, httplib::Response& res) {
      if (require_apikey(*s, req, res)) handler(*s, req, res);
    };
  };
  server.Get("/auth/v1/health", [](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, {{"version", "local"}, {"name", "GoTrue"}, {"description", "Mervanto Tarn local Auth"}});
  });
  server.Get("/auth/v1/settings", [s](const httplib::Request&, httplib::Response& res) {
    send_json(res, 200, {{"external", {{"email", true}, {"google", true}}},
                         {"disable_signup", false},
                         {"mailer_autoconfirm", s->settings.instant_confirm},
                         {"phone_autoconfirm", false},
                         {"sms_provider", ""}});
  });
  server.Post("/auth/v1/token", api([](Service& svc, const httplib::Request& req, httplib::Response& res) {
    Json body = json_body(req);
    if (body.is_discarded()) return auth_error(res, 400, "bad_json", "Could not parse request body as JSON");
    std::string grant = req.get_param_value("grant_type");
    if (grant == "password") return password_grant(svc, body, res);
    if (grant == "refresh_token") return refresh_grant(svc, body, res);
    if (grant == "pkce") return pkce_grant(svc, body, res);
    auth_error(res, 400, "validation_failed", "unsupported_grant_type");
  }));
  server.Post("/auth/v1/signup", api(signup));
  server.Post("/auth/v1/recover", api(recover));
  server.Get("/auth/v1/user", api([](Service& svc, const httplib::Request& req, httplib::Response& res) {
    auto caller = authenticate(svc, req);
    if (!caller) return answer_refusal(res, caller.error());
    send_json(res, 200, user_json(caller->user));
  }));
  server.Put("/auth/v1/user", api(update_user));
  server.Post("/auth/v1/logout", api(logout));
  // Opened by the browser, which sends no key: the hosted service leaves these open too.
  server.Get("/auth/v1/verify", [s](const httplib::Request& req, httplib::Response& res) { verify(*s, req, res); });
  server.Get("/auth/v1/authorize",
             [s](const httplib::Request& req, httplib::Response& res) { google_authorize(*s, req, res); });
  server.Post("/auth/v1/_google/choose",
              [s](const httplib::Request& req, httplib::Response& res) { google_choose(*s, req, res); });
}

}  // namespace devsvc
