#include "core/store/secure_store.h"

#include <sqlite3.h>

#include <array>
#include <boost/asio/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/system/system_error.hpp>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"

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

class SqliteError : public std::runtime_error {
 public:
  SqliteError(sqlite3* db, const char* what)
      : std::runtime_error(std::string("store: ") + what + ": " + (db ? sqlite3_errmsg(db) : "no database")) {
  }
};

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

enum class ReadKind { kAbsent, kValue, kUnreadable };
struct ReadOutcome {
  ReadKind kind = ReadKind::kAbsent;
  boost::json::value value;
};

}  // namespace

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

  void open(const std::filesystem::path& directory, const std::string& device_identifier) {
    std::error_code ec;
    if (std::filesystem::create_directories(directory, ec)) {
      std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ec);
    }
    const auto file = directory / kDatabaseFile;
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      throw SqliteError(db_, "cannot open the database");
    }
    sqlite3_busy_timeout(db_, 5000);
    // WAL + full sync: a write is durable when its commit returns, and a crash mid-write leaves the last
    // committed state.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE IF NOT EXISTS secure_store (id INTEGER PRIMARY KEY, key TEXT UNIQUE, value TEXT)");
    statements_[kRead] = prepare("SELECT value FROM secure_store WHERE key = ?1 LIMIT 1");
    statements_[kWrite] = prepare("INSERT OR REPLACE INTO secure_store (key, value) VALUES (?1, ?2)");
    statements_[kRemove] = prepare("DELETE FROM secure_store WHERE key = ?1");
    statements_[kKeys] = prepare("SELECT key FROM secure_store ORDER BY id");
    statements_[kClear] = prepare("DELETE FROM secure_store");
    key_ = deviceStorageKey(device_identifier);
  }

  void set(const std::string& key, const boost::json::value& value) {
    std::string json = boost::json::serialize(value);
    const std::string envelope = encryptWithKey(json, key_);
    wipe(json.data(), json.size());
    // The row holds the envelope as a JSON string literal.
    const std::string stored = boost::json::serialize(boost::json::value(envelope));
    auto* s = statement(kWrite);
    bind(s, 1, key);
    bind(s, 2, stored);
    step(s);
  }

  ReadOutcome get(const std::string& key) {
    auto* s = statement(kRead);
    bind(s, 1, key);
    const int rc = sqlite3_step(s);
    std::string stored;
    if (rc == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      if (text) stored.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) throw SqliteError(db_, "read failed");

    std::string plaintext;
    try {
      boost::system::error_code ec;
      auto literal = boost::json::parse(stored, ec);
      if (ec || !literal.is_string()) throw CipherError("stored value is not an envelope");
      plaintext = decryptWithKey(literal.as_string(), key_);
    } catch (const CipherError&) {
      // Written under another device storage key (copied store, new installation id or os version) or
      // damaged: nothing in it is readable any more, so start afresh.
      clear();
      throw;
    }
    boost::system::error_code ec;
    auto value = boost::json::parse(plaintext, ec);
    wipe(plaintext.data(), plaintext.size());
    if (ec) return {ReadKind::kUnreadable, nullptr};
    return {ReadKind::kValue, std::move(value)};
  }

  void remove(const std::string& key) {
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

  void clear() { step(statement(kClear)); }

  const KeyBytes& key() const { return key_; }

 private:
  enum Index { kRead, kWrite, kRemove, kKeys, kClear, kCount };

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
  void bind(sqlite3_stmt* s, int index, const std::string& text) {
    if (sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
      sqlite3_reset(s);
      throw SqliteError(db_, "bind failed");
    }
  }
  void step(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc != SQLITE_DONE) throw SqliteError(db_, "write failed");
  }

  sqlite3* db_ = nullptr;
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
      // Named, not a temporary: GCC 12 destroys temporaries of a co_await expression twice.
      auto job = [this, id = std::move(id)]() mutable {
        backend_->open(options_.directory, id);
        wipe(id.data(), id.size());
      };
      const auto alive = alive_;
      co_await offload(store_thread_.executor(), std::move(job));
      throwIfGone(alive);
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
  try {
    co_await ready();
    if (cleared_) {
      finish();
      co_return;
    }
    auto job = [this, key, value = std::move(value)] { backend_->set(key, value); };
    co_await offload(store_thread_.executor(), std::move(job));
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

Task<boost::json::value> SecureStore::get(std::string key) {
  if (auto it = pending_writes_->find(key); it != pending_writes_->end()) {
    auto pending = it->second;  // the write's failure is its own caller's concern
    co_await pending->wait();
  }
  co_await ready();
  auto job = [this, key] { return backend_->get(key); };
  const auto alive = alive_;
  auto outcome = co_await offload(store_thread_.executor(), std::move(job));
  throwIfGone(alive);
  if (outcome.kind == ReadKind::kUnreadable) {
    if (options_.on_unreadable_value) options_.on_unreadable_value();
    co_return nullptr;
  }
  co_return std::move(outcome.value);
}

Task<void> SecureStore::remove(std::string key) {
  co_await ready();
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
  auto job = [this] { backend_->clear(); };
  co_await offload(store_thread_.executor(), std::move(job));
}

std::shared_ptr<AsyncMutex> SecureStore::groupLock(const std::string& group) {
  auto& lock = group_locks_[group];
  if (!lock) lock = std::make_shared<AsyncMutex>(loop_);
  return lock;
}

Task<boost::json::value> SecureStore::readMember(const std::string& group, const std::string& member) {
  // Reads queue behind the group's updates, so a read issued after a write sees it.
  // The frame keeps the mutex: a coroutine unwinding after the store is gone still releases a live one.
  const auto mutex = groupLock(group);
  const auto alive = alive_;
  auto guard = co_await mutex->lock();
  throwIfGone(alive);
  auto object = co_await get(group);
  if (!object.is_object()) co_return nullptr;
  if (auto* v = object.as_object().if_contains(member)) co_return std::move(*v);
  co_return nullptr;
}

Task<void> SecureStore::updateMember(const std::string& group, const std::string& member,
                                     std::optional<boost::json::value> value) {
  // One update of a group at a time: each rewrites the whole object, so two at once would lose one.
  // The frame keeps the mutex: a coroutine unwinding after the store is gone still releases a live one.
  const auto mutex = groupLock(group);
  const auto alive = alive_;
  auto guard = co_await mutex->lock();
  throwIfGone(alive);
  auto current = co_await get(group);
  throwIfGone(alive);
  boost::json::object object = current.is_object() ? std::move(current.as_object()) : boost::json::object{};
  if (value) {
    object[member] = std::move(*value);
  } else if (!object.erase(member)) {
    co_return;
  }
  co_await set(group, std::move(object));
}

Task<void> SecureStore::dropGroup(const std::string& group) {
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
