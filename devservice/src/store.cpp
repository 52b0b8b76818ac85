#include "store.hpp"

namespace devsvc {

std::expected<std::unique_ptr<Store>, std::string> Store::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected(file.string() + ": " + message);
  }
  std::unique_ptr<Store> store(new Store(db));
  if (auto r = store->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000;"); !r)
    return std::unexpected(r.error());
  return store;
}

Store::~Store() { sqlite3_close(db_); }

std::expected<void, std::string> Store::exec(std::string_view sql) {
  std::lock_guard lock(mutex_);
  char* error = nullptr;
  std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "sqlite error";
    sqlite3_free(error);
    return std::unexpected(message);
  }
  return {};
}

std::expected<Rows, std::string> Store::query(std::string_view sql, const std::vector<Json>& params) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    return std::unexpected(std::string(sqlite3_errmsg(db_)));
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);

  for (std::size_t i = 0; i < params.size(); ++i) {
    const Json& p = params[i];
    int at = static_cast<int>(i + 1);
    if (p.is_null()) sqlite3_bind_null(raw, at);
    else if (p.is_boolean()) sqlite3_bind_int64(raw, at, p.get<bool>() ? 1 : 0);
    else if (p.is_number_integer()) sqlite3_bind_int64(raw, at, p.get<long long>());
    else if (p.is_number()) sqlite3_bind_double(raw, at, p.get<double>());
    else if (p.is_string()) {
      const auto& s = p.get_ref<const std::string&>();
      sqlite3_bind_text(raw, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    } else {
      std::string s = p.dump();
      sqlite3_bind_text(raw, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }

  Rows rows;
  for (;;) {
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return std::unexpected(std::string(sqlite3_errmsg(db_)));
    Json row = Json::object();
    int n = sqlite3_column_count(raw);
    for (int c = 0; c < n; ++c) {
      const char* name = sqlite3_column_name(raw, c);
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER: row[name] = sqlite3_column_int64(raw, c); break;
        case SQLITE_FLOAT: row[name] = sqlite3_column_double(raw, c); break;
        case SQLITE_NULL: row[name] = nullptr; break;
        default: {
          auto text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
          row[name] = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, c)));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::expected<Json, std::string> Store::one(std::string_view sql, const std::vector<Json>& params) {
  auto rows = query(sql, params);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return Json(nullptr);
  return std::move(rows->front());
}

Store::Transaction::Transaction(Store& store) : store_(store), lock_(store.mutex_) {
  if (!store_.exec("BEGIN IMMEDIATE")) done_ = true;
}

Store::Transaction::~Transaction() {
  if (!done_) (void)store_.exec("ROLLBACK");
}

std::expected<void, std::string> Store::Transaction::commit() {
  if (done_) return std::unexpected(std::string("transaction not open"));
  done_ = true;
  return store_.exec("COMMIT");
}

}  // namespace devsvc
