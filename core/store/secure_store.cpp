#include "core/store/secure_store.h"

#include <sqlite3.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/serializer.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"
#include "core/store/store_files.h"

namespace velmora::core {
namespace {

constexpr const char* kDatabaseFile = "velmora_store.sqlite3";
constexpr const char* kPlainFile = "plain_settings.json";
constexpr const char* kApplicationId = "com.velmora.velmoraapp";

struct GroupWord {
  std::string_view word;
  std::string_view group;
};
// The group of a stored key is named by the key's second word.
constexpr std::array<GroupWord, 14> kGroups{{
    {"account", "storedAccount"},
    {"settings", "storedSettings"},
    {"system", "storedSystemData"},
    {"api", "storedApiServer"},
    {"chats", "storedChats"},
    {"blogs", "storedBlogs"},
    {"timeline", "storedTimeline"},
    {"events", "storedEvents"},
    {"contacts", "storedContacts"},
    {"calls", "storedCalls"},
    {"bookmarks", "storedBookmarks"},
    {"attachments", "storedAttachments"},
    {"notifications", "storedNotifications"},
    {"files", "storedFiles"},
}};

// The schema this build writes (PRAGMA user_version; 0 is a database of the first builds, the same schema).
constexpr int kSchemaVersion = 1;

class SqliteError : public std::runtime_error {
 public:
  SqliteError(sqlite3* db, const char* what)
      : std::runtime_error(std::string("store: ") + what + ": " + (db ? sqlite3_errmsg(db) : "no database")),
        code_(db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN) {}
  // The file is not a database or its pages do not add up.
  bool damaged() const {
    const int primary = code_ & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
  }

 private:
  int code_;
};

// A failed write for lack of space: SQLite says "full" on a short write, and a write error when the space
// (or the file size limit) ran out at the first byte; the system's reason is not always kept by then.
bool outOfSpace(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db);
  if ((code & 0xff) == SQLITE_FULL) return true;
  if (code != SQLITE_IOERR_WRITE) return false;
  const int why = sqlite3_system_errno(db);
  return why == 0 || why == ENOSPC || why == EDQUOT || why == EFBIG;
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

enum class ReadKind { kAbsent, kValue, kUnreadable };
struct ReadOutcome {
  ReadKind kind = ReadKind::kAbsent;
  boost::json::value value;
  std::size_t bytes = 0;  // of the JSON text
};

// The row holds the envelope as a JSON string literal. An envelope is hex digits and Base64, which a literal
// holds as they are: only quotes are added, without serialising (and scanning) a copy of maybe megabytes.
bool plainLiteralText(std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

void storedLiteral(const std::string& envelope, std::string& stored) {
  stored.clear();
  if (!plainLiteralText(envelope)) {
    stored = boost::json::serialize(boost::json::value(envelope));
    return;
  }
  stored.reserve(envelope.size() + 2);
  stored.push_back('"');
  stored.append(envelope);
  stored.push_back('"');
}

// The plaintext of a stored literal; a literal with escapes (written by another program) goes through the
// JSON parser.
std::string openLiteral(std::string_view stored, const KeyBytes& key) {
  if (stored.size() >= 2 && stored.front() == '"' && stored.back() == '"' &&
      plainLiteralText(stored.substr(1, stored.size() - 2))) {
    return decryptWithKey(stored.substr(1, stored.size() - 2), key);
  }
  boost::system::error_code ec;
  auto literal = boost::json::parse(stored, ec);
  if (ec || !literal.is_string()) throw CipherError("stored value is not an envelope");
  return decryptWithKey(literal.as_string(), key);
}

}  // namespace

std::string_view noticeText(StoreNotice notice) {
  switch (notice) {
    case StoreNotice::kDamagedFileSetAside:
      return "app.storage.some_saved_data_was_damaged_it_was_set_aside_and_the_rest_was_kept";
    case StoreNotice::kNewerVersionSetAside:
      return "app.storage.data_from_a_newer_version_was_set_aside_this_version_starts_afresh";
    case StoreNotice::kReadOnlyDirectory:
      return "app.storage.the_data_folder_cannot_be_written_changes_will_not_be_kept";
    case StoreNotice::kDiskFull:
      return "app.storage.the_disk_is_full_changes_will_be_saved_when_there_is_space";
  }
  return {};
}

std::filesystem::path defaultDataDirectory() {
  // XDG base directories: $XDG_DATA_HOME, else ~/.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / kApplicationId;
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / kApplicationId;
}

std::filesystem::path accountFilesDirectory(const std::filesystem::path& data_dir) {
  return data_dir / "account";
}

std::string groupOf(std::string_view stored_key) {
  constexpr std::string_view kPrefix = "stored_";
  if (stored_key.starts_with(kPrefix)) {
    auto rest = stored_key.substr(kPrefix.size());
    auto word = rest.substr(0, rest.find('_'));
    for (const auto& g : kGroups) {
      if (g.word == word) return std::string(g.group);
    }
  }
  throw std::invalid_argument("not a stored key: " + std::string(stored_key));
}

// Owns the SQLite connection and the device storage key. Lives on the store thread only.
class SecureStore::Backend {
 public:
  ~Backend() {
    wipe(key_.data(), key_.size());
    statements_ = {};
    if (db_) sqlite3_close_v2(db_);
  }

  // Opens the database in `directory`. A file that is not a database, or whose pages do not add up, is moved
  // aside after every row that still reads has been copied out of it; a database of a newer schema is moved
  // aside untouched. Both are told through `notices`.
  void open(const std::filesystem::path& directory, const std::string& device_identifier,
            std::vector<StoreNotice>& notices) {
    const auto file = directory / kDatabaseFile;
    bool damaged = false;
    try {
      connect(file);
      if (userVersion() > kSchemaVersion) {
        disconnect();
        setAside(file, "newer-version");
        notices.push_back(StoreNotice::kNewerVersionSetAside);
        connect(file);
      } else {
        damaged = !healthy();
      }
    } catch (const SqliteError& e) {
      if (!e.damaged()) throw;
      damaged = true;
    }
    std::vector<std::pair<std::string, std::string>> kept;
    if (damaged) {
      disconnect();
      kept = readableRows(file);
      setAside(file, "damaged");
      notices.push_back(StoreNotice::kDamagedFileSetAside);
      connect(file);
    }
    exec("CREATE TABLE IF NOT EXISTS secure_store (id INTEGER PRIMARY KEY, key TEXT UNIQUE, value TEXT)");
    exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    statements_[kRead] = prepare("SELECT value FROM secure_store WHERE key = ?1 LIMIT 1");
    statements_[kWrite] = prepare("INSERT OR REPLACE INTO secure_store (key, value) VALUES (?1, ?2)");
    statements_[kRemove] = prepare("DELETE FROM secure_store WHERE key = ?1");
    statements_[kKeys] = prepare("SELECT key FROM secure_store ORDER BY id");
    statements_[kClear] = prepare("DELETE FROM secure_store");
    if (!kept.empty()) {
      exec("BEGIN");
      for (const auto& [key, value] : kept) {
        auto* s = statement(kWrite);
        bind(s, 1, key);
        bind(s, 2, value);
        step(s);
      }
      exec("COMMIT");
    }
    key_ = deviceStorageKey(device_identifier);
  }

  // Returns the length of the value's JSON text. With `keep_buffers` the text buffers stay for the writes
  // that follow (a run of writes of a big group then touches no fresh memory) until releaseBuffers().
  std::size_t set(const std::string& key, const boost::json::value& value, bool keep_buffers) {
    struct Release {
      Backend& backend;
      bool keep;
      ~Release() {
        wipe(backend.text_.data(), backend.text_.size());
        backend.text_.clear();
        if (!keep) backend.releaseBuffers();
      }
    } release{*this, keep_buffers};
    jsonText(value, sizes_[key], text_);
    const std::size_t bytes = text_.size();
    sizes_[key] = bytes;
    storedLiteral(encryptWithKey(text_, key_), stored_);
    wipe(text_.data(), text_.size());
    text_.clear();
    auto* s = statement(kWrite);
    bind(s, 1, key);
    // The text outlives the step, so SQLite need not copy a value of maybe megabytes.
    bind(s, 2, stored_, SQLITE_STATIC);
    step(s);
    return bytes;
  }

  void releaseBuffers() {
    text_ = std::string();
    stored_ = std::string();
  }

  ReadOutcome get(const std::string& key) {
    auto* s = statement(kRead);
    bind(s, 1, key);
    const int rc = sqlite3_step(s);
    // Opened straight from SQLite's copy of the row, before the statement lets go of it.
    std::string plaintext;
    std::exception_ptr unreadable;
    if (rc == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      const std::string_view stored(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
      try {
        plaintext = openLiteral(stored, key_);
      } catch (const CipherError&) {
        unreadable = std::current_exception();
      }
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) throw SqliteError(db_, "read failed");

    if (unreadable) {
      // Written under another device storage key (copied store, new installation id or os version) or
      // damaged: nothing in it is readable any more, so start afresh. A copy stays beside it: the key may
      // come back (a restored settings file), and what is in it is not ours to destroy.
      keepCopy("unreadable");
      clear();
      std::rethrow_exception(unreadable);
    }
    boost::system::error_code ec;
    auto value = boost::json::parse(plaintext, ec);
    wipe(plaintext.data(), plaintext.size());
    if (ec) return {ReadKind::kUnreadable, nullptr};
    sizes_[key] = plaintext.size();
    return {ReadKind::kValue, std::move(value), plaintext.size()};
  }

  void remove(const std::string& key) {
    sizes_.erase(key);
    auto* s = statement(kRemove);
    bind(s, 1, key);
    step(s);
  }

  std::vector<std::string> keys() {
    auto* s = statement(kKeys);
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      out.emplace_back(text ? text : "");
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) throw SqliteError(db_, "listing keys failed");
    return out;
  }

  void clear() {
    sizes_.clear();
    step(statement(kClear));
  }

  const KeyBytes& key() const { return key_; }

 private:
  enum Index { kRead, kWrite, kRemove, kKeys, kClear, kCount };

  void connect(const std::filesystem::path& file) {
    file_ = file;
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      throw SqliteError(db_, "cannot open the database");
    }
    sqlite3_busy_timeout(db_, 5000);
    // WAL + full sync: a write is durable when its commit returns, and a crash mid-write leaves the last
    // committed state.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
  }
  void disconnect() {
    statements_ = {};
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  int userVersion() {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &raw, nullptr) != SQLITE_OK) {
      throw SqliteError(db_, "reading the schema version failed");
    }
    Statement s(raw);
    const int rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) throw SqliteError(db_, "reading the schema version failed");
    return sqlite3_column_int(raw, 0);
  }
  // The quick check reads every page once: a few milliseconds for a store of a few megabytes.
  bool healthy() {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &raw, nullptr) != SQLITE_OK) {
      throw SqliteError(db_, "checking the database failed");
    }
    Statement s(raw);
    if (sqlite3_step(raw) != SQLITE_ROW) throw SqliteError(db_, "checking the database failed");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    return text && std::string_view(text) == "ok";
  }
  // Every row of a damaged file that still reads, in order, up to the first that does not.
  static std::vector<std::pair<std::string, std::string>> readableRows(const std::filesystem::path& file) {
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT key, value FROM secure_store ORDER BY id", -1, &raw, nullptr) ==
          SQLITE_OK) {
        while (sqlite3_step(raw) == SQLITE_ROW) {
          const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
          const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
          if (key && value) rows.emplace_back(key, value);
        }
      }
      sqlite3_finalize(raw);
    }
    sqlite3_close_v2(db);
    return rows;
  }
  // A consistent copy of the whole database beside it; best effort, the caller goes on either way.
  void keepCopy(std::string_view reason) {
    const std::string target =
        file_.string() + "." + std::string(reason) + "-" + std::to_string(::time(nullptr));
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, "VACUUM INTO ?1", -1, &raw, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(raw, 1, target.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(raw);
    }
    sqlite3_finalize(raw);
  }

  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw SqliteError(db_, sql);
  }
  Statement prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
      throw SqliteError(db_, "prepare failed");
    }
    return Statement(s);
  }
  sqlite3_stmt* statement(Index i) {
    if (!statements_[i]) throw std::logic_error("store used before open");
    return statements_[i].get();
  }
  void bind(sqlite3_stmt* s, int index, const std::string& text, sqlite3_destructor_type copy = SQLITE_TRANSIENT) {
    if (sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), copy) != SQLITE_OK) {
      sqlite3_reset(s);
      throw SqliteError(db_, "bind failed");
    }
  }
  void step(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    const bool full = rc != SQLITE_DONE && outOfSpace(db_);
    const std::string message = rc != SQLITE_DONE ? sqlite3_errmsg(db_) : "";
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (full) throw StoreFullError("store: write failed for lack of space: " + message);
    if (rc != SQLITE_DONE) throw SqliteError(db_, "write failed");
  }

  // The JSON text of a value, in a string reserved for the length the entry had last time: a group of
  // thousands of members is not regrown (and copied) a dozen times on its way out.
  static void jsonText(const boost::json::value& value, std::size_t expected, std::string& out) {
    boost::json::serializer serializer;
    serializer.reset(&value);
    out.clear();
    if (expected > 0) out.reserve(expected + expected / 8 + 64);
    std::array<char, 16384> chunk;
    while (!serializer.done()) out.append(serializer.read(chunk.data(), chunk.size()));
    wipe(chunk.data(), chunk.size());
  }

  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
  std::map<std::string, std::size_t, std::less<>> sizes_;  // last JSON text length of each entry
  std::string text_;    // a value's JSON text while it is written; wiped right after
  std::string stored_;  // the row's text while it is written
  std::array<Statement, kCount> statements_;
  KeyBytes key_{};
};

SecureStore::SecureStore(boost::asio::any_io_executor loop, SecureStoreOptions options)
    : loop_(std::move(loop)),
      options_(std::move(options)),
      plain_(options_.directory / kPlainFile),
      backend_(std::make_unique<Backend>()) {
  if (options_.os_version.empty()) options_.os_version = systemOsVersion();
}

namespace {

// Ends a coroutine that resumed after its store was destroyed; callers see it as a cancellation.
struct StoreGone : boost::system::system_error {
  StoreGone() : boost::system::system_error(boost::asio::error::operation_aborted) {}
};

void throwIfGone(const std::shared_ptr<bool>& alive) {
  if (!*alive) throw StoreGone();
}

}  // namespace

// Store-thread jobs still running finish while store_thread_ joins, and their completions reach the loop
// after this object is gone: the flag tells the resumed coroutines not to touch it.
SecureStore::~SecureStore() { *alive_ = false; }

std::string SecureStore::deviceId() {
  return deviceIdentifier(plain_.installationId(), options_.platform, options_.os_version);
}

std::string SecureStore::rawDeviceId() {
  return rawDeviceIdentifier(plain_.installationId(), options_.platform, options_.os_version);
}

Task<void> SecureStore::open() {
  if (!open_started_) {
    open_started_ = true;
    opened_ = std::make_unique<AsyncEvent>(loop_);
    try {
      std::string id = deviceId();
      auto notices = std::make_shared<std::vector<StoreNotice>>();
      if (plain_.wasDamaged()) notices->push_back(StoreNotice::kDamagedFileSetAside);
      // Named, not a temporary: GCC 12 destroys temporaries of a co_await expression twice.
      auto job = [this, id = std::move(id), notices]() mutable {
        auto directory = options_.directory;
        if (!directoryWritable(directory)) {
          // What is there is shown; what changes is kept for this run only.
          directory = privateCopyOf(directory, {kDatabaseFile});
          notices->push_back(StoreNotice::kReadOnlyDirectory);
        }
        backend_->open(directory, id, *notices);
        wipe(id.data(), id.size());
      };
      const auto alive = alive_;
      co_await offload(store_thread_.executor(), std::move(job));
      throwIfGone(alive);
      for (const auto n : *notices) notice(n);
    } catch (const StoreGone&) {
      throw;
    } catch (...) {
      open_error_ = std::current_exception();
    }
    opened_->notify();
  } else {
    co_await opened_->wait();
  }
  if (open_error_) std::rethrow_exception(open_error_);
}

Task<void> SecureStore::ready() {
  if (!opened_ || !opened_->isSet()) co_await open();
  if (open_error_) std::rethrow_exception(open_error_);
}

Task<void> SecureStore::set(std::string key, boost::json::value value) {
  // Registered before the first suspension, so a get() issued after this call started waits for it.
  auto pending = std::make_shared<AsyncEvent>(loop_);
  (*pending_writes_)[key] = pending;
  auto finish = [writes = pending_writes_, &key, pending] {
    pending->notify();
    if (auto it = writes->find(key); it != writes->end() && it->second == pending) writes->erase(it);
  };
  // What is held of the entry is no longer what is on disk; the new value is held once it is durable.
  forgetRecent(key);
  const auto removals = removals_;
  try {
    co_await ready();
    if (cleared_) {
      finish();
      co_return;
    }
    // The frame outlives the job: the value is kept for a retry when there is no space for it.
    // The write buffers stay on the store thread while groups are kept, and go with the last of them.
    const bool keep_buffers = options_.recent_group_keep.count() > 0;
    auto job = [this, &key, &value, keep_buffers] { return backend_->set(key, value, keep_buffers); };
    const auto alive = alive_;
    try {
      const std::size_t bytes = co_await offload(store_thread_.executor(), std::move(job));
      throwIfGone(alive);
      deferred_.erase(key);
      if (keep_buffers && !sweeping_) {
        sweeping_ = true;
        boost::asio::co_spawn(loop_, dropStaleGroups(), boost::asio::detached);
      }
      // Unless a later write or a removal of the entry started meanwhile: then this value is not the last.
      const auto latest = pending_writes_->find(key);
      if (removals == removals_ && latest != pending_writes_->end() && latest->second == pending)
        keepRecent(key, std::move(value), bytes);
    } catch (const StoreFullError&) {
      throwIfGone(alive);
      deferred_.insert_or_assign(key, std::move(value));
      notice(StoreNotice::kDiskFull);
      if (!retrying_) {
        retrying_ = true;
        boost::asio::co_spawn(loop_, retryDeferredWrites(), boost::asio::detached);
      }
      throw;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void SecureStore::notice(StoreNotice notice) {
  const unsigned bit = 1u << static_cast<unsigned>(notice);
  if (notified_ & bit) return;
  notified_ |= bit;
  if (options_.on_notice) options_.on_notice(notice);
}

// Writes the values that found no space, each under its group's lock (an update of the group in between
// has replaced or cleared it), until none is left.
Task<void> SecureStore::retryDeferredWrites() {
  const auto alive = alive_;
  const auto interval = options_.full_retry_interval;
  while (true) {
    co_await sleepFor(interval);
    if (!*alive) co_return;
    std::vector<std::string> keys;
    for (const auto& [key, value] : deferred_) keys.push_back(key);
    for (const auto& key : keys) {
      const auto mutex = groupLock(key);
      auto guard = co_await mutex->lock();
      if (!*alive) co_return;
      const auto it = deferred_.find(key);
      if (it == deferred_.end() || cleared_) continue;
      auto value = it->second;
      auto job = [this, &key, &value] { backend_->set(key, value, false); };
      try {
        co_await offload(store_thread_.executor(), std::move(job));
        if (!*alive) co_return;
        if (auto again = deferred_.find(key); again != deferred_.end() && again->second == value)
          deferred_.erase(again);
      } catch (const StoreFullError&) {
        if (!*alive) co_return;
        break;  // still no space: the others would fail the same way
      } catch (const std::exception&) {
        if (!*alive) co_return;
      }
    }
    if (deferred_.empty() || cleared_) break;
  }
  retrying_ = false;
  // Told again if space runs out another time.
  notified_ &= ~(1u << static_cast<unsigned>(StoreNotice::kDiskFull));
}

Task<void> SecureStore::settled(const std::string& key) {
  if (auto it = pending_writes_->find(key); it != pending_writes_->end()) {
    auto pending = it->second;  // the write's failure is its own caller's concern
    co_await pending->wait();
  }
  co_await ready();
}

Task<std::pair<boost::json::value, std::size_t>> SecureStore::load(const std::string& key) {
  auto job = [this, key] { return backend_->get(key); };
  const auto alive = alive_;
  ReadOutcome outcome;
  try {
    outcome = co_await offload(store_thread_.executor(), std::move(job));
  } catch (const CipherError&) {
    throwIfGone(alive);
    // The store has cleared itself: nothing held from it is current.
    recent_.clear();
    recent_bytes_ = 0;
    ++removals_;
    throw;
  }
  throwIfGone(alive);
  if (outcome.kind == ReadKind::kUnreadable) {
    if (options_.on_unreadable_value) options_.on_unreadable_value();
    co_return std::pair<boost::json::value, std::size_t>(nullptr, 0);
  }
  co_return std::pair<boost::json::value, std::size_t>(std::move(outcome.value), outcome.bytes);
}

boost::json::value* SecureStore::held(const std::string& key) {
  // The newest value is the one waiting for space, not the older one on disk.
  if (auto it = deferred_.find(key); it != deferred_.end()) return &it->second;
  if (auto it = recent_.find(key); it != recent_.end()) {
    it->second.used = std::chrono::steady_clock::now();
    return &it->second.value;
  }
  return nullptr;
}

void SecureStore::keepRecent(const std::string& key, boost::json::value value, std::size_t bytes) {
  forgetRecent(key);
  const auto limit = options_.recent_group_bytes;
  if (options_.recent_group_keep.count() <= 0 || bytes > limit || cleared_) return;
  while (recent_bytes_ + bytes > limit && !recent_.empty()) {
    auto oldest = recent_.begin();
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
      if (it->second.used < oldest->second.used) oldest = it;
    }
    recent_bytes_ -= oldest->second.bytes;
    recent_.erase(oldest);
  }
  recent_.emplace(key, RecentGroup{std::move(value), bytes, std::chrono::steady_clock::now()});
  recent_bytes_ += bytes;
  if (!sweeping_) {
    sweeping_ = true;
    boost::asio::co_spawn(loop_, dropStaleGroups(), boost::asio::detached);
  }
}

void SecureStore::forgetRecent(const std::string& key) {
  if (auto it = recent_.find(key); it != recent_.end()) {
    recent_bytes_ -= it->second.bytes;
    recent_.erase(it);
  }
}

// Lets go of each held object once it has not been used for the keep time, until none is left, and then
// of the store thread's write buffers.
Task<void> SecureStore::dropStaleGroups() {
  const auto alive = alive_;
  const auto keep = options_.recent_group_keep;
  auto wait = keep;
  while (true) {
    co_await sleepFor(wait);
    if (!*alive) co_return;
    const auto now = std::chrono::steady_clock::now();
    auto next = keep;
    for (auto it = recent_.begin(); it != recent_.end();) {
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second.used);
      if (idle >= keep) {
        recent_bytes_ -= it->second.bytes;
        it = recent_.erase(it);
      } else {
        next = std::min(next, keep - idle);
        ++it;
      }
    }
    if (recent_.empty()) break;
    wait = std::max(next, std::chrono::milliseconds(1));
  }
  sweeping_ = false;
  // The store thread lets go of its write buffers too (the thread is joined before the backend goes).
  boost::asio::post(store_thread_.executor(), [this] { backend_->releaseBuffers(); });
}

Task<boost::json::value> SecureStore::get(std::string key) {
  co_await settled(key);
  // The newest value is the one waiting for space, not the older one on disk. A whole entry is read from
  // disk otherwise; the recent objects serve the member reads and writes.
  if (auto it = deferred_.find(key); it != deferred_.end()) co_return it->second;
  auto loaded = co_await load(key);
  co_return std::move(loaded.first);
}

Task<void> SecureStore::remove(std::string key) {
  forgetRecent(key);
  ++removals_;
  co_await ready();
  deferred_.erase(key);
  auto job = [this, key = std::move(key)] { backend_->remove(key); };
  co_await offload(store_thread_.executor(), std::move(job));
}

Task<std::vector<std::string>> SecureStore::keys() {
  co_await ready();
  auto job = [this] { return backend_->keys(); };
  co_return co_await offload(store_thread_.executor(), std::move(job));
}

Task<void> SecureStore::clear() {
  co_await ready();
  cleared_ = true;
  deferred_.clear();
  recent_.clear();
  recent_bytes_ = 0;
  ++removals_;
  auto job = [this] { backend_->clear(); };
  co_await offload(store_thread_.executor(), std::move(job));
}

std::shared_ptr<AsyncMutex> SecureStore::groupLock(const std::string& group) {
  auto& lock = group_locks_[group];
  if (!lock) lock = std::make_shared<AsyncMutex>(loop_);
  return lock;
}

namespace {

boost::json::value memberOf(const boost::json::value& group, const std::string& member) {
  if (!group.is_object()) return nullptr;
  if (const auto* v = group.as_object().if_contains(member)) return *v;
  return nullptr;
}

}  // namespace

Task<boost::json::value> SecureStore::readMember(const std::string& group, const std::string& member) {
  // Reads queue behind the group's updates, so a read issued after a write sees it.
  // The frame keeps the mutex: a coroutine unwinding after the store is gone still releases a live one.
  const auto mutex = groupLock(group);
  const auto alive = alive_;
  auto guard = co_await mutex->lock();
  throwIfGone(alive);
  co_await settled(group);
  throwIfGone(alive);
  if (const auto* value = held(group)) co_return memberOf(*value, member);
  const auto removals = removals_;
  auto loaded = co_await load(group);
  auto found = memberOf(loaded.first, member);
  // Kept for the reads and writes that usually follow, unless the entry changed while it was read.
  if (loaded.first.is_object() && removals == removals_ && !pending_writes_->contains(group))
    keepRecent(group, std::move(loaded.first), loaded.second);
  co_return found;
}

// Member updates of one group that arrive while earlier work on it runs wait together, in the order they
// arrived, and are written as one row: each update rewrites the whole group, so a burst of them costs one
// write instead of one each. Every one completes when the row holding it is durable (or fails with it).
struct SecureStore::UpdateBatch {
  explicit UpdateBatch(boost::asio::any_io_executor ex) : done(std::move(ex)) {}
  std::vector<std::pair<std::string, std::optional<boost::json::value>>> updates;
  AsyncEvent done;
  std::exception_ptr error;
};

Task<void> SecureStore::updateMember(const std::string& group, const std::string& member,
                                     std::optional<boost::json::value> value) {
  if (const auto open = open_batches_.find(group); open != open_batches_.end()) {
    const auto batch = open->second;
    batch->updates.emplace_back(member, std::move(value));
    co_await batch->done.wait();
    if (batch->error) std::rethrow_exception(batch->error);
    co_return;
  }
  const auto batch = std::make_shared<UpdateBatch>(loop_);
  open_batches_.emplace(group, batch);
  batch->updates.emplace_back(member, std::move(value));
  // Written by a task of its own: the updates that join this one must land even when the task that asked
  // for it is cancelled. It starts here and now (we are on the loop), so it queues for the group's lock
  // before anything asked for after this update.
  boost::asio::co_spawn(loop_, writeBatch(group, batch), boost::asio::detached);
  co_await batch->done.wait();
  if (batch->error) std::rethrow_exception(batch->error);
}

Task<void> SecureStore::writeBatch(std::string group, std::shared_ptr<UpdateBatch> batch) {
  const auto alive = alive_;
  try {
    // One update of a group at a time: each rewrites the whole object, so two at once would lose one.
    // The frame keeps the mutex: a coroutine unwinding after the store is gone still releases a live one.
    const auto mutex = groupLock(group);
    auto guard = co_await mutex->lock();
    throwIfGone(alive);
    // Closed: what arrives from now on waits behind this batch in the next one.
    if (auto open = open_batches_.find(group); open != open_batches_.end() && open->second == batch)
      open_batches_.erase(open);
    co_await settled(group);
    throwIfGone(alive);
    boost::json::object object;
    if (deferred_.contains(group)) {
      if (auto& waiting = deferred_.find(group)->second; waiting.is_object()) object = waiting.as_object();
    } else if (auto recent = recent_.extract(group)) {
      // Taken out while it changes and is written; set() holds it again once the new value is durable.
      recent_bytes_ -= recent.mapped().bytes;
      if (recent.mapped().value.is_object()) object = std::move(recent.mapped().value.as_object());
    } else {
      auto loaded = co_await load(group);
      throwIfGone(alive);
      if (loaded.first.is_object()) object = std::move(loaded.first.as_object());
    }
    bool changed = false;
    for (auto& [member, value] : batch->updates) {
      if (value) {
        object[member] = std::move(*value);
        changed = true;
      } else if (object.erase(member)) {
        changed = true;
      }
    }
    if (changed) co_await set(group, std::move(object));
  } catch (...) {
    batch->error = std::current_exception();
    if (*alive) {
      if (auto open = open_batches_.find(group); open != open_batches_.end() && open->second == batch)
        open_batches_.erase(open);
    }
  }
  batch->done.notify();
}

Task<void> SecureStore::dropGroup(const std::string& group) {
  // Updates asked for after this drop are not folded into a batch that is written before it.
  open_batches_.erase(group);
  // The frame keeps the mutex: a coroutine unwinding after the store is gone still releases a live one.
  const auto mutex = groupLock(group);
  const auto alive = alive_;
  auto guard = co_await mutex->lock();
  throwIfGone(alive);
  co_await remove(group);
}

Task<boost::json::value> SecureStore::read(std::string stored_key) {
  co_return co_await readMember(groupOf(stored_key), stored_key);
}

Task<void> SecureStore::write(std::string stored_key, boost::json::value value) {
  co_await updateMember(groupOf(stored_key), stored_key, std::move(value));
}

Task<void> SecureStore::erase(std::string stored_key) {
  co_await updateMember(groupOf(stored_key), stored_key, std::nullopt);
}

Task<std::string> SecureStore::passphrase() {
  constexpr const char* kPrivateKey = "stored_account_private_key";
  auto jwk = co_await read(kPrivateKey);
  if (jwk.is_null() && ensure_private_key_) {
    co_await ensure_private_key_();
    jwk = co_await read(kPrivateKey);
  }
  if (jwk.is_string()) co_return passphraseFromPrivateJwk(jwk.as_string());
  if (jwk.is_object()) co_return passphraseFromPrivateJwk(boost::json::serialize(jwk));
  throw CipherError("no device key pair");
}

Task<std::string> SecureStore::encryptPk(std::string plaintext) {
  std::string pass = co_await passphrase();
  auto envelope = encryptWithPassphrase(plaintext, pass);
  wipe(pass.data(), pass.size());
  co_return envelope;
}

Task<std::string> SecureStore::decryptPk(std::string envelope) {
  std::string pass = co_await passphrase();
  try {
    auto text = decryptWithPassphrase(envelope, pass);
    wipe(pass.data(), pass.size());
    co_return text;
  } catch (...) {
    wipe(pass.data(), pass.size());
    throw;
  }
}

Task<boost::json::value> StoreGroup::read(std::string member) {
  co_return co_await store_->readMember(name_, member);
}

Task<void> StoreGroup::write(std::string member, boost::json::value value) {
  co_await store_->updateMember(name_, member, std::move(value));
}

Task<void> StoreGroup::remove(std::string member) {
  co_await store_->updateMember(name_, member, std::nullopt);
}

Task<void> StoreGroup::drop() { co_await store_->dropGroup(name_); }

}  // namespace velmora::core
