#pragma once

// The stand-in's one SQLite database. Every statement binds its values; no text from a request is ever
// spliced into SQL.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::standin {

using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

class Row {
 public:
  explicit Row(std::vector<DbValue> values) : values_(std::move(values)) {}
  bool isNull(int column) const { return std::holds_alternative<std::nullptr_t>(values_.at(column)); }
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;

 private:
  std::vector<DbValue> values_;
};

struct DbArg {
  DbValue value;
  DbArg(std::nullptr_t) : value(nullptr) {}
  DbArg(std::int64_t v) : value(v) {}
  DbArg(int v) : value(static_cast<std::int64_t>(v)) {}
  DbArg(bool v) : value(static_cast<std::int64_t>(v ? 1 : 0)) {}
  DbArg(double v) : value(v) {}
  DbArg(std::string v) : value(std::move(v)) {}
  DbArg(std::string_view v) : value(std::string(v)) {}
  DbArg(const char* v) : value(std::string(v)) {}
  DbArg(const std::optional<std::string>& v) : value(v ? DbValue(*v) : DbValue(nullptr)) {}
};

class Database {
 public:
  // Opens (creating when needed) the database file in WAL mode and creates the schema.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  std::vector<Row> query(std::string_view sql, std::initializer_list<DbArg> args = {});
  std::optional<Row> queryOne(std::string_view sql, std::initializer_list<DbArg> args = {});
  // Runs a statement and returns the number of changed rows.
  int exec(std::string_view sql, std::initializer_list<DbArg> args = {});
  std::int64_t lastInsertId() const;

  class Transaction {
   public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

   private:
    Database& db_;
    bool done_ = false;
  };

 private:
  void execScript(const char* sql);
  std::vector<Row> run(std::string_view sql, std::initializer_list<DbArg> args, int* changes);
  sqlite3* db_ = nullptr;
  // Prepared statements by SQL text; the set of statements is fixed by the code, so this stays small.
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

}  // namespace velmora::standin
