#pragma once
// E-mails are not sent: each lands in the outbox (readable over HTTP) and on the console.
#include <string>

#include "service.hpp"

namespace devsvc {

std::expected<void, std::string> post_mail(Service& service, const std::string& to, const std::string& kind,
                                           const std::string& subject, const std::string& body,
                                           const std::string& link);

// The outbox as JSON, newest last; only the messages to `to` when it is not empty.
std::expected<Json, std::string> read_outbox(Service& service, const std::string& to);

}  // namespace devsvc
