#pragma once
// The service's tables, the demo data loaded into a new data folder, and the release
// packages that go with it.
#include <expected>
#include <string>

#include "service.hpp"

namespace devsvc {

// Creates the tables when missing and, on the first start of a data folder, loads the seed
// file; then makes sure every release has its package on disk.
std::expected<void, std::string> prepare_database(Service& service);

// A user row as the Auth API describes it.
Json user_json(const Json& row);

}  // namespace devsvc
