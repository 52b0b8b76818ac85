#pragma once
// The service's connections to its PostgreSQL cluster: a small pool shared by the request
// threads. Every value is a bound parameter ($1, $2, …); rows come back as JSON objects.
#include <libpq-fe.h>

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace devsvc {

using Json = nlohmann::json;
// Each row an object: column name -> boolean, integer, real, JSON value (json and jsonb
// columns), text (everything else) or null.
using Rows = std::vector<Json>;

class Store {
 public:
  // `conninfo`: a libpq connection string; `size`: connections opened at once.
  static std::expected<std::unique_ptr<Store>, std::string> open(const std::string& conninfo, int size);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs one or more statements without parameters (a script).
  std::expected<void, std::string> exec(std::string_view sql);
  // Parameters bind in order: strings as text, booleans as true/false, numbers as their
  // digits, null as null, arrays and objects as their JSON text.
  std::expected<Rows, std::string> query(std::string_view sql, const std::vector<Json>& params = {});
  // The first row, or a null value when there is none.
  std::expected<Json, std::string> one(std::string_view sql, const std::vector<Json>& params = {});

  // The SQLSTATE of the last failure on this thread ("" when it was not the server's).
  static const std::string& last_sqlstate();

  // Holds one connection for several statements inside one transaction, which commits on
  // `commit()` and rolls back otherwise. The statements of this thread go through it until
  // it ends.
  class Transaction {
   public:
    explicit Transaction(Store& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    std::expected<void, std::string> commit();
    bool open() const { return !done_; }

   private:
    friend class Store;
    Store& store_;
    PGconn* conn_;
    Transaction* outer_;
    bool done_ = false;
  };

 private:
  explicit Store(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  PGconn* acquire();
  void release(PGconn* conn);
  std::expected<Rows, std::string> run(PGconn* conn, std::string_view sql, const std::vector<Json>& params);

  std::string conninfo_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<PGconn*> idle_;
  std::vector<PGconn*> all_;
};

}  // namespace devsvc
