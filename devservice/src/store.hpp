#pragma once
// One SQLite connection shared by the request threads, one statement at a time.
#include <sqlite3.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace devsvc {

using Json = nlohmann::json;
using Rows = std::vector<Json>;  // each row an object: column name -> integer, real, text or null

class Store {
 public:
  static std::expected<std::unique_ptr<Store>, std::string> open(const std::filesystem::path& file);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::expected<void, std::string> exec(std::string_view sql);
  // Parameters bind in order: strings as text, booleans and integers as integers, null as null.
  std::expected<Rows, std::string> query(std::string_view sql, const std::vector<Json>& params = {});
  // The first row, or a null value when there is none.
  std::expected<Json, std::string> one(std::string_view sql, const std::vector<Json>& params = {});

  // Holds the connection for several statements that must not interleave with other requests,
  // inside one transaction that commits on `commit()` and rolls back otherwise.
  class Transaction {
   public:
    explicit Transaction(Store& store);
    ~Transaction();
    std::expected<void, std::string> commit();

   private:
    Store& store_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool done_ = false;
  };

 private:
  explicit Store(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::recursive_mutex mutex_;
};

}  // namespace devsvc
