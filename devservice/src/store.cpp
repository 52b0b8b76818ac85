#include "store.hpp"

#include <cstdlib>

namespace devsvc {
namespace {

// The open transaction of this thread, if any: its statements share its connection.
thread_local Store::Transaction* current = nullptr;
thread_local std::string sqlstate;

// Type identifiers of the built-in types (pg_type.h), fixed across PostgreSQL versions.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kJson = 114, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700, kJsonb = 3802;

Json value_of(const PGresult* res, int row, int col) {
  if (PQgetisnull(res, row, col)) return nullptr;
  const char* text = PQgetvalue(res, row, col);
  std::string_view view(text, static_cast<std::size_t>(PQgetlength(res, row, col)));
  switch (PQftype(res, col)) {
    case kBool: return view == "t";
    case kInt2:
    case kInt4:
    case kInt8: return std::strtoll(text, nullptr, 10);
    case kFloat4:
    case kFloat8:
    case kNumeric: return std::strtod(text, nullptr);
    case kJson:
    case kJsonb: {
      Json parsed = Json::parse(view, nullptr, false);
      return parsed.is_discarded() ? Json(std::string(view)) : parsed;
    }
    default: return std::string(view);
  }
}

std::string param_text(const Json& p) {
  if (p.is_boolean()) return p.get<bool>() ? "true" : "false";
  if (p.is_string()) return p.get<std::string>();
  return p.dump();
}

std::string failure(PGconn* conn, PGresult* res) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  sqlstate = state ? state : "";
  const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message = primary ? primary : res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message.empty() ? std::string("database error") : message;
}

}  // namespace

std::expected<std::unique_ptr<Store>, std::string> Store::open(const std::string& conninfo, int size) {
  std::unique_ptr<Store> store(new Store(conninfo));
  for (int i = 0; i < size; ++i) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      std::string message = PQerrorMessage(conn);
      PQfinish(conn);
      return std::unexpected("database: " + message);
    }
    store->all_.push_back(conn);
    store->idle_.push_back(conn);
  }
  return store;
}

Store::~Store() {
  for (PGconn* conn : all_) PQfinish(conn);
}

const std::string& Store::last_sqlstate() { return sqlstate; }

PGconn* Store::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !idle_.empty(); });
  PGconn* conn = idle_.back();
  idle_.pop_back();
  // A connection the server dropped (a restart of the cluster) is opened again.
  if (PQstatus(conn) != CONNECTION_OK) PQreset(conn);
  return conn;
}

void Store::release(PGconn* conn) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(conn);
  }
  freed_.notify_one();
}

std::expected<Rows, std::string> Store::run(PGconn* conn, std::string_view sql, const std::vector<Json>& params) {
  sqlstate.clear();
  std::vector<std::string> texts;
  texts.reserve(params.size());
  std::vector<const char*> values;
  for (const auto& p : params) {
    if (p.is_null()) {
      values.push_back(nullptr);
      continue;
    }
    texts.push_back(param_text(p));
    values.push_back(texts.back().c_str());
  }
  std::string statement(sql);
  PGresult* res = PQexecParams(conn, statement.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
  std::unique_ptr<PGresult, decltype(&PQclear)> owned(res, PQclear);
  auto status = PQresultStatus(res);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return std::unexpected(failure(conn, res));
  Rows rows;
  int n = PQntuples(res), columns = PQnfields(res);
  rows.reserve(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    Json row = Json::object();
    for (int c = 0; c < columns; ++c) row[PQfname(res, c)] = value_of(res, r, c);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::expected<void, std::string> Store::exec(std::string_view sql) {
  PGconn* conn = current && &current->store_ == this ? current->conn_ : acquire();
  std::string script(sql);
  sqlstate.clear();
  PGresult* res = PQexec(conn, script.c_str());
  auto status = PQresultStatus(res);
  std::expected<void, std::string> out;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
    out = std::unexpected(failure(conn, res));
  PQclear(res);
  if (!(current && &current->store_ == this)) release(conn);
  return out;
}

std::expected<Rows, std::string> Store::query(std::string_view sql, const std::vector<Json>& params) {
  if (current && &current->store_ == this) return run(current->conn_, sql, params);
  PGconn* conn = acquire();
  auto rows = run(conn, sql, params);
  release(conn);
  return rows;
}

std::expected<Json, std::string> Store::one(std::string_view sql, const std::vector<Json>& params) {
  auto rows = query(sql, params);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return Json(nullptr);
  return std::move(rows->front());
}

Store::Transaction::Transaction(Store& store) : store_(store), conn_(store.acquire()), outer_(current) {
  current = this;
  if (!store_.run(conn_, "BEGIN", {})) done_ = true;
}

Store::Transaction::~Transaction() {
  if (!done_) (void)store_.run(conn_, "ROLLBACK", {});
  current = outer_;
  store_.release(conn_);
}

std::expected<void, std::string> Store::Transaction::commit() {
  if (done_) return std::unexpected(std::string("transaction not open"));
  done_ = true;
  auto r = store_.run(conn_, "COMMIT", {});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace devsvc
