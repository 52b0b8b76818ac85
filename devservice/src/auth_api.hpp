#pragma once
// The Auth API under /auth/v1, as the official client library calls it: password sign-in,
// sign-up with e-mailed confirmation, recovery, PKCE code exchange, refresh, user read and
// update, sign-out, and a local stand-in for the Google sign-in.
#include <httplib.h>

#include "service.hpp"

namespace devsvc {

void add_auth_routes(httplib::Server& server, Service& service);

// The gateway's check of the "apikey" header (or query parameter); answers 401 itself.
bool require_apikey(const Service& service, const httplib::Request& req, httplib::Response& res);

}  // namespace devsvc
