#pragma once
// Read access to the public tables under /rest/v1, as the client library's query builder
// asks for it: select, equality and comparison filters, order, limit and offset.
#include <httplib.h>

#include "service.hpp"

namespace devsvc {

void add_rest_routes(httplib::Server& server, Service& service);

}  // namespace devsvc
