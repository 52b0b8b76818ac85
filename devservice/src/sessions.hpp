#pragma once
// Signed-in sessions: access tokens (JWT), rotating refresh tokens, and the check of a
// caller's bearer token shared by the Auth API and the functions.
#include <httplib.h>

#include <expected>
#include <string>

#include "service.hpp"

namespace devsvc {

// Stores a new session for the user and answers it as the Auth API does:
// access_token, token_type, expires_in, expires_at, refresh_token, user.
std::expected<Json, std::string> open_session(Service& service, const Json& user_row, const std::string& method);

enum class TokenRefusal {
  missing,     // no bearer token, or the public anonymous key
  invalid,     // not a token of this service
  expired,     // past its expiry
  ended,       // its session was signed out or revoked
  server,      // the database failed
};

struct Caller {
  Json user;  // the users row
  std::string session_id;
};

std::expected<Caller, TokenRefusal> authenticate(Service& service, const httplib::Request& req);

// Rotates a refresh token: the old one is spent and a new session answer is made.
// A token used twice ends its session, as a stolen token would be.
struct RefreshRefusal {
  int status;
  std::string error_code;
  std::string message;
};
std::expected<Json, RefreshRefusal> refresh_session(Service& service, const std::string& refresh_token);

}  // namespace devsvc
