/*
 * Stores messages as rows of the outbox table and reads them back as JSON. Both functions go
 * through the service's store and hand its error text to the caller.
 */
#include "mail.hpp"

#include <iostream>

namespace devsvc {

std::expected<void, std::string> post_mail(Service& service, const std::string& to, const std::string& kind,
                                           const std::string& subject, const std::string& body,
                                           const std::string& link) {
  auto r = service.store->query(
      "insert into devservice.outbox (to_email, kind, subject, body, link) values ($1, $2, $3, $4, $5)",
      {to, kind, subject, body, link});
  // A failed insert returns before the console line, so a message is printed only once it is
  // stored.
  if (!r) return std::unexpected(r.error());
  if (!service.settings.quiet) std::cout << "mail to " << to << ": " << subject << "\n  " << link << std::endl;
  return {};
}

std::expected<Json, std::string> read_outbox(Service& service, const std::string& to) {
  const std::string columns =
      "select id, to_email, kind, subject, body, link, tarn.iso(created_at) as created_at from devservice.outbox";
  // The address is compared without regard to case and passed as a parameter, not pasted into the
  // SQL.
  auto rows = to.empty() ? service.store->query(columns + " order by id")
                         : service.store->query(columns + " where lower(to_email) = lower($1) order by id", {to});
  if (!rows) return std::unexpected(rows.error());
  Json out = Json::array();
  // Two columns change their names on the way out: to_email becomes "to" and body becomes "text".
  for (auto& row : *rows)
    out.push_back({{"id", row["id"]}, {"to", row["to_email"]}, {"kind", row["kind"]}, {"subject", row["subject"]},
                   {"text", row["body"]}, {"link", row["link"]}, {"created_at", row["created_at"]}});
  return out;
}

}  // namespace devsvc
