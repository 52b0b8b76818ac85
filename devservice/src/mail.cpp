#include "mail.hpp"

#include <iostream>

namespace devsvc {

std::expected<void, std::string> post_mail(Service& service, const std::string& to, const std::string& kind,
                                           const std::string& subject, const std::string& body,
                                           const std::string& link) {
  auto r = service.store->query(
      "INSERT INTO outbox (to_email, kind, subject, body, link, created_at) VALUES (?,?,?,?,?,?)",
      {to, kind, subject, body, link, iso_time_now()});
  if (!r) return std::unexpected(r.error());
  if (!service.settings.quiet) std::cout << "mail to " << to << ": " << subject << "\n  " << link << std::endl;
  return {};
}

std::expected<Json, std::string> read_outbox(Service& service, const std::string& to) {
  auto rows = to.empty()
                  ? service.store->query("SELECT * FROM outbox ORDER BY id")
                  : service.store->query("SELECT * FROM outbox WHERE to_email = ? COLLATE NOCASE ORDER BY id", {to});
  if (!rows) return std::unexpected(rows.error());
  Json out = Json::array();
  for (auto& row : *rows)
    out.push_back({{"id", row["id"]}, {"to", row["to_email"]}, {"kind", row["kind"]}, {"subject", row["subject"]},
                   {"text", row["body"]}, {"link", row["link"]}, {"created_at", row["created_at"]}});
  return out;
}

}  // namespace devsvc
