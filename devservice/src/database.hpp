#pragma once
// The service's data: its PostgreSQL cluster made (from the build's template when it can),
// started and filled with the project's migrations and demo catalogue, the demo accounts,
// and the release packages that go with the catalogue.
#include <expected>
#include <string>

#include "service.hpp"

namespace devsvc {

// Starts the cluster of the data folder, making it on the first start; then puts the
// service's address into the data and makes sure every release has its package on disk.
std::expected<void, std::string> prepare_database(Service& service);

// A user row (devservice.users) as the Auth API describes it.
Json user_json(const Json& row);

}  // namespace devsvc
