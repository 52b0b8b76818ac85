#pragma once
// /functions/v1/<name>: passed on to the function host (Deno running the project's own
// handlers), as the hosted platform's gateway does. While the host is down, callers get the
// functions' own refusal {error, code}.
#include <httplib.h>

#include "service.hpp"

namespace devsvc {

void add_function_routes(httplib::Server& server, Service& service);

}  // namespace devsvc
