/*
 * Answers table reads over HTTP by translating the query string into one SQL statement. read_table
 * checks the API key and token, opens a transaction, takes on the caller's role there and asks the
 * catalogue which columns that role sees. build_query uses this list to check the names in the
 * request and binds filter values as parameters, so request text does not enter the SQL directly.
 * Refusals travel as a status, code and message until refuse writes them as JSON.
 */
#include "rest_api.hpp"

#include <charconv>
#include <optional>

#include "auth_api.hpp"
#include "http_util.hpp"
#include "jwt.hpp"

namespace devsvc {
namespace {

// The reads of the REST gateway run as the caller's role (anon or authenticated) with the
// caller's verified claims, as the hosted gateway runs them: the migrations' grants and
// row-level policies decide which tables, columns and rows come back.

struct Column {
  std::string name;
  std::string type;  // information_schema's data_type: text, boolean, integer, jsonb, …
};
using Columns = std::vector<Column>;

// The result points into `columns` and holds only while that vector is unchanged. Null means the
// role does not see such a column.
const Column* find_column(const Columns& columns, std::string_view name) {
  for (const auto& c : columns)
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

Refusal no_column(const std::string& table, std::string_view name) {
  return {400, "42703", "column " + table + "." + std::string(name) + " does not exist"};
}

// Keeps empty parts: "a,,b" gives three, and an empty text gives one empty part. Callers can
// therefore rely on a first element.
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

// Only names read from the catalogue reach the SQL text, quoted.
std::string sql_name(std::string_view name) {
  // Doubling an inner quote keeps it part of the identifier: a"b becomes "a""b".
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

bool is_integer(const std::string& type) { return type == "integer" || type == "bigint" || type == "smallint"; }

// Booleans and integers are checked here, in the words of the hosted gateway; other values
// go to the server as they are, bound, and its refusal is passed on.
std::optional<Json> typed_value(const Column& column, const std::string& text) {
  if (column.type == "boolean") {
    if (text == "true" || text == "t" || text == "1") return Json(true);
    if (text == "false" || text == "f" || text == "0") return Json(false);
    return std::nullopt;
  }
  if (is_integer(column.type)) {
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be a number: "12a", "+5", " 5" and the empty text are refused, as is
    // anything beyond 64 bits. The narrower ranges of integer and smallint are not checked here.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return Json(v);
  }
  return Json(text);
}

struct Query {
  std::string sql;
  std::vector<Json> params;
};

// Assembles select list, filters, order and limits in the order SQL wants them, and stops at the
// first part it cannot accept. Placeholders are numbered as they are added, so the text and
// `params` must grow together.
std::expected<Query, Refusal> build_query(const std::string& table, const Columns& columns,
                                          const httplib::Request& req) {
  Query q;
  // Stores the value and returns its placeholder: the first call gives $1, the second $2.
  auto param = [&q](Json value) {
    q.params.push_back(std::move(value));
    return "$" + std::to_string(q.params.size());
  };
  std::string select = req.has_param("select") ? req.get_param_value("select") : "*";
  std::string list;
  if (select == "*") {
    // The star is spelled out from the visible columns, as a real * would also ask for columns the
    // role may not read and fail the whole query.
    for (const auto& c : columns) list += (list.empty() ? "" : ", ") + sql_name(c.name);
  } else {
    // Names must match exactly, so "id, name" is refused because of the space before the second
    // one.
    for (const auto& name : split(select, ',')) {
      const Column* c = find_column(columns, name);
      if (!c) return std::unexpected(no_column(table, name));
      list += (list.empty() ? "" : ", ") + sql_name(c->name);
    }
  }
  q.sql = "select " + list + " from public." + sql_name(table);

  std::string where;
  // A repeated key adds one condition for each occurrence: age=gte.18&age=lt.65 becomes "age" >=
  // $1 and "age" < $2.
  for (const auto& [key, value] : req.params) {
    if (key == "select" || key == "order" || key == "limit" || key == "offset" || key == "apikey") continue;
    const Column* c = find_column(columns, key);
    if (!c) return std::unexpected(no_column(table, key));
    // Only the first dot separates, so "eq.1.5" compares with 1.5. Without a dot the whole value
    // is taken as the operator.
    auto dot = value.find('.');
    std::string op = value.substr(0, dot), operand = dot == std::string::npos ? "" : value.substr(dot + 1);
    static const std::vector<std::pair<std::string, std::string>> ops = {
        {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
    std::string condition;
    // SQL's "is" takes keywords, not bound values, so the few accepted words are written out.
    if (op == "is") {
      if (operand == "null") condition = sql_name(key) + " is null";
      else if (operand == "true" && c->type == "boolean") condition = sql_name(key) + " is true";
      else if (operand == "false" && c->type == "boolean") condition = sql_name(key) + " is false";
      else return std::unexpected(Refusal{400, "PGRST100", "\"failed to parse filter (" + value + ")\" (line 1, column 4)"});
    } else {
      auto it = std::find_if(ops.begin(), ops.end(), [&](const auto& p) { return p.first == op; });
      // The dot is tested as well: "eq" alone is malformed, while "eq." on a text column compares
      // with the empty string.
      if (it == ops.end() || dot == std::string::npos)
        return std::unexpected(Refusal{400, "PGRST100", "\"failed to parse filter (" + value + ")\" (line 1, column 1)"});
      auto typed = typed_value(*c, operand);
      if (!typed)
        return std::unexpected(Refusal{400, "22P02", "invalid input syntax for type " + c->type + ": \"" + operand + "\""});
      condition = sql_name(key) + " " + it->second + " " + param(*typed);
    }
    where += (where.empty() ? " where " : " and ") + condition;
  }
  q.sql += where;

  if (req.has_param("order")) {
    std::string order;
    for (const auto& term : split(req.get_param_value("order"), ',')) {
      // "name.desc.nullslast" becomes "name" desc nulls last. The words after the column may come
      // in any order, and the last one of a kind wins.
      auto parts = split(term, '.');
      const Column* c = find_column(columns, parts[0]);
      if (!c) return std::unexpected(no_column(table, parts[0]));
      // Left empty, `nulls` falls back to PostgreSQL's rule: last when ascending, first when
      // descending.
      std::string direction = "asc", nulls;
      for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "asc") direction = "asc";
        else if (parts[i] == "desc") direction = "desc";
        else if (parts[i] == "nullsfirst") nulls = " nulls first";
        else if (parts[i] == "nullslast") nulls = " nulls last";
        else
          return std::unexpected(
              Refusal{400, "PGRST100", "\"failed to parse order (" + req.get_param_value("order") + ")\" (line 1, column 1)"});
      }
      order += (order.empty() ? " order by " : ", ") + sql_name(c->name) + " " + direction + nulls;
    }
    q.sql += order;
  }
  for (const char* key : {"limit", "offset"}) {
    if (!req.has_param(key)) continue;
    // A made-up bigint column reuses the integer check, so the value is known to be a number
    // before get reads it. "-1" passes that check and is refused by the sign test.
    auto n = typed_value(Column{key, "bigint"}, req.get_param_value(key));
    if (!n || n->get<long long>() < 0)
      return std::unexpected(Refusal{400, "PGRST100", std::string("\"failed to parse ") + key + "\""});
    q.sql += std::string(" ") + key + " " + param(*n);
  }
  // The rows as the gateway writes them: one JSON array, in the query's order.
  q.sql = "select coalesce(json_agg(r), '[]'::json) as rows from (" + q.sql + ") r";
  // json_agg over no rows gives null, which coalesce turns into [], so the statement returns
  // exactly one row even when nothing matches.
  return q;
}

void read_table(Service& service, const httplib::Request& req, httplib::Response& res) {
  if (!require_apikey(service, req, res)) return;
  std::string profile = req.get_header_value("Accept-Profile");
  if (!profile.empty() && profile != "public")
    return refuse(res, {406, "PGRST106", "The schema must be one of the following: public"});
  // No token is the anonymous key; a user token must be a valid one.
  std::string token = bearer_token(req);
  // The anonymous key is itself a token, so both kinds of caller go through the same verification
  // and yield claims with a role.
  auto claims = jwt_verify(token.empty() ? service.secrets.anon_key : token, service.secrets.jwt_secret, unix_now());
  if (!claims)
    return refuse(res, claims.error() == JwtFault::expired ? Refusal{401, "PGRST303", "JWT expired"}
                                                             : Refusal{401, "PGRST301", "No suitable key or wrong key type"});
  // A token without a role gives an empty text and is refused below. Only the two listed roles
  // pass, so a token naming a stronger one cannot be used here.
  std::string claimed = claims->value("role", "");
  if (claimed != "anon" && claimed != "authenticated")
    return refuse(res, {401, "PGRST301", "No suitable key or wrong key type"});
  const bool signed_in = claimed == "authenticated";
  const char* role = signed_in ? "authenticated" : "anon";

  std::string table = req.matches[1];
  Store& store = *service.store;
  // Must be open before the settings below: their last argument, true, limits role, claims and
  // timeout to this transaction, so they do not carry over to later requests on the connection.
  Store::Transaction tx(store);
  // Writes the detail to stderr and gives the client only a general message.
  auto fail = [&](const std::string& detail) {
    std::fprintf(stderr, "rest: %s\n", detail.c_str());
    refuse(res, {500, "XX000", "internal error"});
  };
  // The hosted gateway's limits: 3 s for the anonymous role, 8 s for a signed-in one.
  if (auto r = store.query("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true),"
                           " set_config('statement_timeout', $3, true)",
                           {role, claims->dump(), signed_in ? "8s" : "3s"});
      !r)
    return fail(r.error());
  // What this role may see of the table: nothing at all is a table it does not know.
  auto found = store.query(
      "select column_name, data_type from information_schema.columns"
      " where table_schema = 'public' and table_name = $1 order by ordinal_position",
      {table});
  if (!found) return fail(found.error());
  // The catalogue query already runs as the caller's role, so a table that is hidden and one that
  // does not exist get the same answer.
  if (found->empty())
    return refuse(res, {404, "PGRST205", "Could not find the table 'public." + table + "' in the schema cache"});
  // Tested after the lookup, so writing to an unknown table gives 404 and to a visible one a
  // permission error: 403 when signed in, 401 when anonymous.
  if (req.method != "GET" && req.method != "HEAD")
    return refuse(res, {signed_in ? 403 : 401, "42501", "permission denied for table " + table});
  Columns columns;
  for (const auto& row : *found) columns.push_back({row["column_name"], row["data_type"]});
  auto query = build_query(table, columns, req);
  if (!query) return refuse(res, query.error());
  auto rows = store.one(query->sql, query->params);
  if (!rows) {
    // Read right after the failed query, before another one could replace it. Class 22 covers bad
    // input values, which are the caller's mistake; 42501 is a missing privilege, possible even
    // for a listed column.
    const std::string& state = Store::last_sqlstate();
    if (state.starts_with("22")) return refuse(res, {400, state, rows.error()});
    if (state == "42501") return refuse(res, {signed_in ? 403 : 401, state, "permission denied for table " + table});
    return fail(rows.error());
  }
  (void)tx.commit();
  Json out = (*rows)["rows"];
  res.set_header("Content-Range", out.empty() ? std::string("*/*") : "0-" + std::to_string(out.size() - 1) + "/*");
  send_json(res, 200, out);
}

}  // namespace

void add_rest_routes(httplib::Server& server, Service& service) {
  // The handler keeps this pointer, so the service must live as long as the server can take
  // requests.
  Service* s = &service;
  auto handler = [s](const httplib::Request& req, httplib::Response& res) { read_table(*s, req, res); };
  // Registered for all methods so that writes also reach read_table and get its refusal. The
  // pattern's one group is the table name it reads from matches[1].
  on_every_method(server, R"(/rest/v1/([A-Za-z0-9_]+))", handler);
}

}  // namespace devsvc
