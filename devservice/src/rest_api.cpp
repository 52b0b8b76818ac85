#include "rest_api.hpp"

#include <charconv>
#include <optional>

#include "auth_api.hpp"
#include "http_util.hpp"
#include "jwt.hpp"

namespace devsvc {
namespace {

enum class Kind { text, boolean, integer, json };
struct Column {
  const char* name;
  Kind kind;
};
struct Table {
  const char* name;
  std::vector<Column> columns;
};

// The tables the front end reads; every other name is unknown, as on the hosted service.
const std::vector<Table>& tables() {
  static const std::vector<Table> all = {
      {"tarn_showcase",
       {{"id", Kind::text}, {"category", Kind::text}, {"name", Kind::text}, {"tagline", Kind::text},
        {"tagline_en", Kind::text}, {"accent", Kind::text}, {"accent_deep", Kind::text}, {"about", Kind::json},
        {"link", Kind::json}, {"listed", Kind::boolean}, {"sort_order", Kind::integer}}},
      {"tarn_news",
       {{"id", Kind::text}, {"product", Kind::text}, {"published_at", Kind::text}, {"fr", Kind::json},
        {"en", Kind::json}, {"image", Kind::text}, {"image_large", Kind::text}, {"listed", Kind::boolean}}},
      {"tarn_banners",
       {{"id", Kind::text}, {"section", Kind::text}, {"product", Kind::text}, {"fr", Kind::json}, {"en", Kind::json},
        {"image", Kind::text}, {"url", Kind::json}, {"style", Kind::json}, {"home", Kind::boolean},
        {"listed", Kind::boolean}, {"sort_order", Kind::integer}}},
  };
  return all;
}

const Column* find_column(const Table& table, std::string_view name) {
  for (const auto& c : table.columns)
    if (name == c.name) return &c;
  return nullptr;
}

struct Refusal {
  int status;
  std::string code;
  std::string message;
  Json details = nullptr;
};

void refuse(httplib::Response& res, const Refusal& r) {
  send_json(res, r.status, {{"code", r.code}, {"details", r.details}, {"hint", nullptr}, {"message", r.message}});
}

Refusal no_column(const Table& t, std::string_view name) {
  return {400, "42703", "column " + std::string(t.name) + "." + std::string(name) + " does not exist"};
}

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::string sql_name(std::string_view name) { return "\"" + std::string(name) + "\""; }

// A filter value in the column's type; booleans are stored as 0 and 1.
std::optional<Json> typed_value(const Column& column, const std::string& text) {
  switch (column.kind) {
    case Kind::boolean:
      if (text == "true" || text == "t" || text == "1") return Json(1);
      if (text == "false" || text == "f" || text == "0") return Json(0);
      return std::nullopt;
    case Kind::integer: {
      long long v = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
      return Json(v);
    }
    default: return Json(text);
  }
}

Json output_value(const Column& column, const Json& stored) {
  if (stored.is_null()) return nullptr;
  switch (column.kind) {
    case Kind::boolean: return stored.is_number() && stored.get<long long>() != 0;
    case Kind::json:
      if (stored.is_string()) {
        Json parsed = Json::parse(stored.get<std::string>(), nullptr, false);
        return parsed.is_discarded() ? stored : parsed;
      }
      return stored;
    default: return stored;
  }
}

struct Query {
  std::string sql;
  std::vector<Json> params;
  std::vector<const Column*> selected;
};

std::expected<Query, Refusal> build_query(const Table& table, const httplib::Request& req) {
  Query q;
  std::string select = req.has_param("select") ? req.get_param_value("select") : "*";
  if (select == "*") {
    for (const auto& c : table.columns) q.selected.push_back(&c);
  } else {
    for (const auto& name : split(select, ',')) {
      const Column* c = find_column(table, name);
      if (!c) return std::unexpected(no_column(table, name));
      q.selected.push_back(c);
    }
  }
  std::string columns;
  for (const Column* c : q.selected) columns += (columns.empty() ? "" : ", ") + sql_name(c->name);
  q.sql = "SELECT " + columns + " FROM " + sql_name(table.name);

  std::string where;
  for (const auto& [key, value] : req.params) {
    if (key == "select" || key == "order" || key == "limit" || key == "offset" || key == "apikey") continue;
    const Column* c = find_column(table, key);
    if (!c) return std::unexpected(no_column(table, key));
    auto dot = value.find('.');
    std::string op = value.substr(0, dot), operand = dot == std::string::npos ? "" : value.substr(dot + 1);
    static const std::vector<std::pair<std::string, std::string>> ops = {
        {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
    std::string condition;
    if (op == "is") {
      if (operand == "null") condition = sql_name(key) + " IS NULL";
      else if (operand == "true" && c->kind == Kind::boolean) condition = sql_name(key) + " = 1";
      else if (operand == "false" && c->kind == Kind::boolean) condition = sql_name(key) + " = 0";
      else return std::unexpected(Refusal{400, "PGRST100", "\"failed to parse filter (" + value + ")\" (line 1, column 4)"});
    } else {
      auto it = std::find_if(ops.begin(), ops.end(), [&](const auto& p) { return p.first == op; });
      if (it == ops.end() || dot == std::string::npos)
        return std::unexpected(Refusal{400, "PGRST100", "\"failed to parse filter (" + value + ")\" (line 1, column 1)"});
      auto typed = typed_value(*c, operand);
      if (!typed)
        return std::unexpected(Refusal{400, "22P02", std::string("invalid input syntax for type ") +
                                                         (c->kind == Kind::boolean ? "boolean" : "bigint") + ": \"" +
                                                         operand + "\""});
      condition = sql_name(key) + " " + it->second + " ?";
      q.params.push_back(*typed);
    }
    where += (where.empty() ? " WHERE " : " AND ") + condition;
  }
  q.sql += where;

  if (req.has_param("order")) {
    std::string order;
    for (const auto& term : split(req.get_param_value("order"), ',')) {
      auto parts = split(term, '.');
      const Column* c = find_column(table, parts[0]);
      if (!c) return std::unexpected(no_column(table, parts[0]));
      std::string direction = "ASC", nulls;
      for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "asc") direction = "ASC";
        else if (parts[i] == "desc") direction = "DESC";
        else if (parts[i] == "nullsfirst") nulls = " NULLS FIRST";
        else if (parts[i] == "nullslast") nulls = " NULLS LAST";
        else
          return std::unexpected(
              Refusal{400, "PGRST100", "\"failed to parse order (" + req.get_param_value("order") + ")\" (line 1, column 1)"});
      }
      order += (order.empty() ? " ORDER BY " : ", ") + sql_name(c->name) + " " + direction + nulls;
    }
    q.sql += order;
  }
  for (const char* key : {"limit", "offset"}) {
    if (!req.has_param(key)) continue;
    Column integer{key, Kind::integer};
    auto n = typed_value(integer, req.get_param_value(key));
    if (!n || n->get<long long>() < 0)
      return std::unexpected(Refusal{400, "PGRST100", std::string("\"failed to parse ") + key + "\""});
    // SQLite takes an offset only after a limit; -1 means none.
    bool limited = q.sql.find(" LIMIT ") != std::string::npos;
    q.sql += key == std::string_view("limit") ? " LIMIT ?" : limited ? " OFFSET ?" : " LIMIT -1 OFFSET ?";
    q.params.push_back(*n);
  }
  return q;
}

void read_table(Service& service, const httplib::Request& req, httplib::Response& res) {
  if (!require_apikey(service, req, res)) return;
  std::string profile = req.get_header_value("Accept-Profile");
  if (!profile.empty() && profile != "public")
    return refuse(res, {406, "PGRST106", "The schema must be one of the following: public"});
  // A user token must be a valid one; the anonymous key and user tokens both may read.
  bool signed_in = false;
  if (std::string token = bearer_token(req); !token.empty()) {
    auto claims = jwt_verify(token, service.secrets.jwt_secret, unix_now());
    if (!claims)
      return refuse(res, claims.error() == JwtFault::expired ? Refusal{401, "PGRST303", "JWT expired"}
                                                               : Refusal{401, "PGRST301", "No suitable key or wrong key type"});
    signed_in = claims->value("role", "") == "authenticated";
  }
  std::string name = req.matches[1];
  auto table = std::find_if(tables().begin(), tables().end(), [&](const Table& t) { return name == t.name; });
  if (table == tables().end())
    return refuse(res, {404, "PGRST205", "Could not find the table 'public." + name + "' in the schema cache"});
  if (req.method != "GET" && req.method != "HEAD")
    return refuse(res, {signed_in ? 403 : 401, "42501", "permission denied for table " + name});
  auto query = build_query(*table, req);
  if (!query) return refuse(res, query.error());
  auto rows = service.store->query(query->sql, query->params);
  if (!rows) {
    std::fprintf(stderr, "rest: %s\n", rows.error().c_str());
    return refuse(res, {500, "XX000", "internal error"});
  }
  Json out = Json::array();
  for (const auto& row : *rows) {
    Json item = Json::object();
    for (const Column* c : query->selected) item[c->name] = output_value(*c, row[c->name]);
    out.push_back(std::move(item));
  }
  fill_site(out, service.url);
  res.set_header("Content-Range", out.empty() ? std::string("*/*") : "0-" + std::to_string(out.size() - 1) + "/*");
  send_json(res, 200, out);
}

}  // namespace

void add_rest_routes(httplib::Server& server, Service& service) {
  Service* s = &service;
  auto handler = [s](const httplib::Request& req, httplib::Response& res) { read_table(*s, req, res); };
  on_every_method(server, R"(/rest/v1/([A-Za-z0-9_]+))", handler);
}

}  // namespace devsvc
