#pragma once
// The maker's web site on the same origin: the program's release documents and signed
// update manifest, the apps' latest-version documents, the sign-in return pages, the
// release downloads behind signed links, pictures, and the development outbox.
#include <httplib.h>

#include <expected>
#include <string>

#include "service.hpp"

namespace devsvc {

// Makes the program's installer for the published version and its minisign signature.
std::expected<void, std::string> publish_program(Service& service);

void add_site_routes(httplib::Server& server, Service& service);
// Last: pages of the site that do not exist.
void add_not_found_route(httplib::Server& server);

}  // namespace devsvc
