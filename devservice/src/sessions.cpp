/*
 * Opens, checks and renews signed-in sessions kept in the database. Signing in through
 * open_session stores a session row and its first refresh token, then session_answer signs an
 * access token that names the session. On later requests authenticate verifies that token and
 * looks the session up again, so deleting the row ends access before the token's own expiry. A
 * refresh replaces the refresh token within the same session and builds its answer through
 * session_answer too.
 */
#include "sessions.hpp"

#include "crypto.hpp"
#include "database.hpp"
#include "http_util.hpp"
#include "jwt.hpp"

namespace devsvc {
namespace {

// On a refresh, amr comes from the stored session, so a renewed token still tells how and when the
// user signed in.
Json session_answer(Service& service, const Json& user_row, const std::string& session_id, const Json& amr,
                    const std::string& refresh_token) {
  // One clock reading serves iat, exp and expires_at: with token_expiry 3600 and now 1700000000,
  // exp and expires_at are both 1700003600.
  long long now = unix_now();
  long long exp = now + service.settings.token_expiry;
  Json claims = {{"iss", service.url + "/auth/v1"},
                 {"sub", user_row["id"]},
                 {"aud", "authenticated"},
                 {"exp", exp},
                 {"iat", now},
                 {"email", user_row["email"]},
                 {"phone", ""},
                 {"role", "authenticated"},
                 {"aal", "aal1"},
                 {"amr", amr},
                 {"session_id", session_id},
                 {"is_anonymous", false}};
  // The metadata claims are taken from the same user object that is answered, so token and answer
  // agree.
  Json user = user_json(user_row);
  claims["app_metadata"] = user["app_metadata"];
  claims["user_metadata"] = user["user_metadata"];
  return {{"access_token", jwt_sign(claims, service.secrets.jwt_secret)},
          {"token_type", "bearer"},
          {"expires_in", service.settings.token_expiry},
          {"expires_at", exp},
          {"refresh_token", refresh_token},
          {"user", user}};
}

}  // namespace

std::expected<Json, std::string> open_session(Service& service, const Json& user_row, const std::string& method) {
  long long now = unix_now();
  std::string session_id = random_uuid();
  std::string refresh = random_hex(16);
  Json amr = Json::array({{{"method", method}, {"timestamp", now}}});
  Store& store = *service.store;
  Store::Transaction tx(store);
  if (auto r = store.query("insert into devservice.sessions (id, user_id, created_at, amr) values ($1, $2, $3, $4::jsonb)",
                           {session_id, user_row["id"], now, amr.dump()});
      !r)
    return std::unexpected(r.error());
  if (auto r = store.query("insert into devservice.refresh_tokens (token, session_id, created_at) values ($1, $2, $3)",
                           {refresh, session_id, now});
      !r)
    return std::unexpected(r.error());
  if (auto r = store.query("update auth.users set last_sign_in_at = to_timestamp($1) where id = $2", {now, user_row["id"]}); !r)
    return std::unexpected(r.error());
  // Read again after the update, so that the answer is built from the row as this sign-in leaves
  // it.
  auto fresh = store.one("select * from devservice.users where id = $1", {user_row["id"]});
  if (!fresh) return std::unexpected(fresh.error());
  if (auto r = tx.commit(); !r) return std::unexpected(r.error());
  return session_answer(service, *fresh, session_id, amr, refresh);
}

std::expected<Caller, TokenRefusal> authenticate(Service& service, const httplib::Request& req) {
  std::string token = bearer_token(req);
  if (token.empty()) return std::unexpected(TokenRefusal::missing);
  auto claims = jwt_verify(token, service.secrets.jwt_secret, unix_now());
  if (!claims) return std::unexpected(claims.error() == JwtFault::expired ? TokenRefusal::expired : TokenRefusal::invalid);
  // The anonymous key is a valid token of this service that names nobody.
  if (claims->value("role", "") != "authenticated") return std::unexpected(TokenRefusal::missing);
  if (!(*claims)["session_id"].is_string() || !(*claims)["sub"].is_string())
    return std::unexpected(TokenRefusal::invalid);
  // Both ids must match: a token whose session belongs to another user finds no row, just like one
  // whose session was deleted.
  auto row = service.store->one(
      "select u.* from devservice.sessions s join devservice.users u on u.id = s.user_id where s.id = $1 and u.id = $2",
      {(*claims)["session_id"], (*claims)["sub"]});
  if (!row) return std::unexpected(TokenRefusal::server);
  if (row->is_null()) return std::unexpected(TokenRefusal::ended);
  return Caller{*row, (*claims)["session_id"].get<std::string>()};
}

std::expected<Json, RefreshRefusal> refresh_session(Service& service, const std::string& refresh_token) {
  const RefreshRefusal server_error{500, "unexpected_failure", "Unexpected failure"};
  Store& store = *service.store;
  Store::Transaction tx(store);
  // The row lock makes a second refresh with the same token wait for this transaction; it then
  // reads revoked as 1 and takes the reuse branch instead of getting a successor of its own.
  auto token = store.one(
      "select t.revoked, t.session_id, s.amr from devservice.refresh_tokens t"
      " join devservice.sessions s on s.id = t.session_id where t.token = $1 for update of t",
      {refresh_token});
  if (!token) return std::unexpected(server_error);
  if (token->is_null())
    return std::unexpected(
        RefreshRefusal{400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"});
  // The session's deletion is committed although the caller is refused; from then on authenticate
  // finds no row for its access tokens either.
  if ((*token)["revoked"] != 0) {
    (void)store.query("delete from devservice.sessions where id = $1", {(*token)["session_id"]});
    (void)tx.commit();
    return std::unexpected(RefreshRefusal{400, "refresh_token_already_used", "Invalid Refresh Token: Already Used"});
  }
  auto user = store.one("select u.* from devservice.sessions s join devservice.users u on u.id = s.user_id where s.id = $1",
                        {(*token)["session_id"]});
  if (!user || user->is_null()) return std::unexpected(server_error);
  std::string next = random_hex(16);
  // The conditions run in order and stop at the first failure: old token spent, successor stored
  // for the same session, then commit.
  if (!store.query("update devservice.refresh_tokens set revoked = 1 where token = $1", {refresh_token}) ||
      !store.query("insert into devservice.refresh_tokens (token, session_id, created_at) values ($1, $2, $3)",
                   {next, (*token)["session_id"], unix_now()}) ||
      !tx.commit())
    return std::unexpected(server_error);
  Json amr = (*token)["amr"];
  return session_answer(service, *user, (*token)["session_id"].get<std::string>(), amr, next);
}

}  // namespace devsvc
