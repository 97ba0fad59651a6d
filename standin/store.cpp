#include "standin/store.h"

#include <sqlite3.h>

#include <stdexcept>

namespace velmora::standin {

namespace {

// Each statement uses IF NOT EXISTS, so running the script on every open leaves existing tables
// and data alone. Only sessions.user_id declares a foreign key. UNIQUE(kind, value) lets one
// contact value appear in only one extra_contacts row across all users, and UNIQUE(user_id,
// device_id) allows one device_contacts row per device of a user.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  main_email TEXT NOT NULL DEFAULT '',
  main_phone TEXT NOT NULL DEFAULT '',
  profile TEXT NOT NULL DEFAULT '{}',
  is_active INTEGER NOT NULL DEFAULT 1,
  date_joined INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS users_email ON users(main_email);
CREATE INDEX IF NOT EXISTS users_phone ON users(main_phone);
CREATE TABLE IF NOT EXISTS sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id),
  name TEXT NOT NULL,
  device_id TEXT NOT NULL DEFAULT '',
  ip TEXT NOT NULL DEFAULT '',
  is_safe_login INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_online INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
  digest TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  session_id INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS tokens_session ON tokens(session_id);
CREATE TABLE IF NOT EXISTS verifications (
  verify_id TEXT PRIMARY KEY,
  purpose TEXT NOT NULL,
  user_id INTEGER,
  target TEXT NOT NULL,
  payload TEXT NOT NULL DEFAULT '{}',
  code_digest TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS access_codes (
  code TEXT PRIMARY KEY,
  uses_left INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS extra_contacts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  value TEXT NOT NULL,
  is_verified INTEGER NOT NULL DEFAULT 0,
  UNIQUE(kind, value)
);
CREATE TABLE IF NOT EXISTS device_keys (
  key_id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  public_key TEXT NOT NULL,
  private_key TEXT,
  last_updated INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS wrapped_keys (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key_id INTEGER NOT NULL,
  record TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS counters (
  user_id INTEGER PRIMARY KEY,
  record TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS notifications (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  record TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS digital_ids (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  record TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS specialist_cards (
  user_id INTEGER PRIMARY KEY,
  record TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  record TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS activity (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  record TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS device_contacts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  device_id TEXT NOT NULL,
  data TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE(user_id, device_id)
);
CREATE TABLE IF NOT EXISTS combined_contacts (
  user_id INTEGER PRIMARY KEY,
  data TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// Appends the connection's latest SQLite error text to the step name, as in "prepare: no such
// table: x". A null handle gives "out of memory" instead.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

// Converts whatever was stored. A REAL is truncated toward zero, so 2.9 gives 2. Text goes through
// std::stoll, which throws on non-numeric text. NULL reads as 0, and at() throws for a column past
// the row's end.
std::int64_t Row::integer(int column) const {
  const auto& v = values_.at(column);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return std::stoll(*s);
  return 0;
}

// NULL reads as ""; optionalText is the way to tell NULL apart from an empty string.
std::string Row::text(int column) const { return optionalText(column).value_or(""); }

std::optional<std::string> Row::optionalText(int column) const {
  const auto& v = values_.at(column);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  // std::to_string prints six decimals, so a stored 1.5 comes back as "1.500000".
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return std::nullopt;
}

Database::Database(const std::string& path) {
  // FULLMUTEX opens the connection in serialized mode, so SQLite locks each call made on this
  // handle.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // The handle can be non-null even when the open fails, so its message is copied before
    // sqlite3_close releases it.
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open " + path + ": " + message);
  }
  // Waits up to 5000 ms for a lock held by another connection before a call fails with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
  // foreign_keys is a per-connection setting, so it is set on every open, before the schema runs.
  execScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  execScript(kSchema);
}

Database::~Database() {
  // Cached statements are finalized first because sqlite3_close will not close a connection that
  // still has unfinalized statements.
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

// Runs one or more semicolon-separated statements that take no parameters and return nothing.
// SQLite's error text is copied before sqlite3_free releases it.
void Database::execScript(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + message);
  }
}

std::vector<Row> Database::run(std::string_view sql, std::initializer_list<DbArg> args, int* changes) {
  sqlite3_stmt* raw = nullptr;
  // The std::less<> comparator lets a string_view be looked up without building a std::string.
  // Only a cache miss copies the SQL text into a new key.
  if (auto it = statements_.find(sql); it != statements_.end()) {
    raw = it->second;
  } else {
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                           nullptr) != SQLITE_OK) {
      fail(db_, "prepare");
    }
    statements_.emplace(std::string(sql), raw);
  }
  // Leaves the statement reset and unbound for its next use, whatever happens below.
  std::unique_ptr<sqlite3_stmt, void (*)(sqlite3_stmt*)> stmt(raw, [](sqlite3_stmt* s) {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  });
  // Arguments fill ?1, ?2 and so on in the order given. SQLITE_TRANSIENT makes SQLite copy each
  // string, so the argument may be destroyed before the step.
  int index = 1;
  for (const auto& arg : args) {
    int rc = SQLITE_OK;
    if (const auto* i = std::get_if<std::int64_t>(&arg.value)) {
      rc = sqlite3_bind_int64(raw, index, *i);
    } else if (const auto* d = std::get_if<double>(&arg.value)) {
      rc = sqlite3_bind_double(raw, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&arg.value)) {
      rc = sqlite3_bind_text(raw, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(raw, index);
    }
    if (rc != SQLITE_OK) fail(db_, "bind");
    ++index;
  }
  std::vector<Row> rows;
  for (;;) {
    // All rows are collected before returning. An error partway through throws, and the deleter
    // above still resets the statement.
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(db_, "step");
    const int count = sqlite3_column_count(raw);
    std::vector<DbValue> values;
    values.reserve(count);
    for (int c = 0; c < count; ++c) {
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER:
          values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(raw, c)));
          break;
        case SQLITE_FLOAT:
          values.emplace_back(sqlite3_column_double(raw, c));
          break;
        case SQLITE_NULL:
          values.emplace_back(nullptr);
          break;
        default: {
          // The text pointer is fetched before its byte length, the order that makes the length
          // match the returned text; copying by length keeps embedded zero bytes.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
          values.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, c))));
        }
      }
    }
    rows.emplace_back(std::move(values));
  }
  // sqlite3_changes counts rows touched by the connection's latest INSERT, UPDATE or DELETE.
  if (changes) *changes = sqlite3_changes(db_);
  return rows;
}

std::vector<Row> Database::query(std::string_view sql, std::initializer_list<DbArg> args) {
  return run(sql, args, nullptr);
}

std::optional<Row> Database::queryOne(std::string_view sql, std::initializer_list<DbArg> args) {
  auto rows = run(sql, args, nullptr);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

int Database::exec(std::string_view sql, std::initializer_list<DbArg> args) {
  int changes = 0;
  run(sql, args, &changes);
  return changes;
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

// BEGIN IMMEDIATE takes the write lock at once, so contention shows up here, after the busy
// timeout, rather than at the first write.
Database::Transaction::Transaction(Database& db) : db_(db) { db_.execScript("BEGIN IMMEDIATE"); }

// Rolls back on any exit without commit, including stack unwinding. A failing ROLLBACK is
// swallowed so the destructor never throws.
Database::Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.execScript("ROLLBACK");
    } catch (...) {
    }
  }
}

void Database::Transaction::commit() {
  db_.execScript("COMMIT");
  // Set only after COMMIT succeeds, so a failed commit is still rolled back by the destructor.
  done_ = true;
}

}  // namespace velmora::standin
