#pragma once
// The storage API of the private bucket "releases", as much as the project uses: signed
// download links (made only for the service key, refused once expired), uploads and removals
// by the release desk. The bucket is the data folder's `releases/`, one flat level of names.
#include <httplib.h>

#include "service.hpp"

namespace devsvc {

void add_storage_routes(httplib::Server& server, Service& service);

}  // namespace devsvc
