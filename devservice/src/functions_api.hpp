#pragma once
// The three server functions under /functions/v1: "tarn-catalog", "tarn-install" and
// "tarn-account". Failures answer {error: French sentence, code: short text}.
#include <httplib.h>

#include "service.hpp"

namespace devsvc {

void add_function_routes(httplib::Server& server, Service& service);

// A download address for a release file that stops working after the configured time.
std::string signed_release_url(const Service& service, const std::string& file, long long expires_at);

}  // namespace devsvc
