#pragma once

// SecureStore: every value the client keeps between runs, encrypted with the device storage key.
//
// One SQLite table of (key, value) rows; each row is one group ("storedAccount", "storedChats", ...) whose
// value is the JSON string literal of a CipherEnvelope of the group's JSON object. Callers read and write
// single stored keys ("stored_account_access_token"); the group is found from the key's second word.
// All SQL and crypto run on the store thread; the loop only awaits them.

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/runtime/async.h"
#include "core/runtime/offload.h"
#include "core/store/plain_settings.h"

namespace velmora::core {

// What the store tells the person once, when it happens: something on disk was not usable as it was, or a
// write waits for space.
enum class StoreNotice {
  kDamagedFileSetAside,   // a damaged file was moved aside; whatever could still be read was kept
  kNewerVersionSetAside,  // the database was written by a newer version; moved aside, not touched
  kReadOnlyDirectory,     // the data directory cannot be written; this run works on a private copy
  kDiskFull,              // a write failed for lack of space; the earlier value stays, the write is retried
};
// The catalogue key of the notice's text.
std::string_view noticeText(StoreNotice notice);

// A write that failed for lack of space (a full disk, a quota, a file size limit). The earlier value is
// intact; the store keeps the new one for reads and writes it by itself once there is space again.
class StoreFullError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SecureStoreOptions {
  std::filesystem::path directory;  // holds the database and the plain settings file
  std::string platform = "web";
  std::string os_version;  // empty: the running system's version
  // Called on the loop when a stored value decrypts to something that is not JSON text; the client shows
  // "/out" (the session was terminated).
  std::function<void()> on_unreadable_value;
  // Called on the loop for each notice, at most once per kind and run.
  std::function<void(StoreNotice)> on_notice;
  // How long a write that failed for lack of space waits before it is tried again.
  std::chrono::milliseconds full_retry_interval{5000};
  // How long a group's parsed object stays in memory after its last read or write, so that a run of member
  // writes does not read, decrypt and parse the whole group again for each one; zero keeps none.
  std::chrono::milliseconds recent_group_keep{2000};
  // The most JSON text kept that way over all groups; a larger group is read from disk each time.
  std::size_t recent_group_bytes = std::size_t{8} << 20;
};

// The data directory under the XDG base directories for the application identifier.
std::filesystem::path defaultDataDirectory();

// The one folder of the data directory that holds the signed-in account's files besides the store:
// attachments and partial uploads, voice recordings, caches. Whatever keeps files per account puts them
// under it, since ending the session removes it whole.
std::filesystem::path accountFilesDirectory(const std::filesystem::path& data_dir);

// "stored_account_access_token" -> "storedAccount", "stored_api_server" -> "storedApiServer", ...
// Throws std::invalid_argument for a key of no known group.
std::string groupOf(std::string_view stored_key);

class SecureStore;

// The accessors of one group. Updates of one group are applied one after another.
class StoreGroup {
 public:
  StoreGroup(SecureStore& store, std::string name) : store_(&store), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  // The member, or null when absent (also when the stored value is null).
  Task<boost::json::value> read(std::string member);
  Task<void> write(std::string member, boost::json::value value);
  // Writes only when the member was present.
  Task<void> remove(std::string member);
  // Removes the whole physical entry.
  Task<void> drop();

 private:
  SecureStore* store_;
  std::string name_;
};

class SecureStore {
 public:
  SecureStore(boost::asio::any_io_executor loop, SecureStoreOptions options);
  SecureStore(const SecureStore&) = delete;
  SecureStore& operator=(const SecureStore&) = delete;
  ~SecureStore();

  // Prepares the database and derives the device storage key. Every other operation waits for it (and
  // starts it when nobody has).
  Task<void> open();

  // Physical entries. set() completes when the write is durable.
  Task<void> set(std::string key, boost::json::value value);
  // The stored value; null when absent or when it decrypted to something that is not JSON (then the
  // unreadable-value hook has run). A value that does not decrypt clears the whole store and raises.
  Task<boost::json::value> get(std::string key);
  Task<void> remove(std::string key);
  Task<std::vector<std::string>> keys();
  // Removes every entry. The store then takes no more writes: the account is gone, and what a task of the
  // ending run would still write would be sealed with a key the next run no longer derives.
  Task<void> clear();

  StoreGroup group(std::string name) { return StoreGroup(*this, std::move(name)); }
  // Shortcuts by stored key: the group is taken from the key.
  Task<boost::json::value> read(std::string stored_key);
  Task<void> write(std::string stored_key, boost::json::value value);
  Task<void> erase(std::string stored_key);

  PlainSettings& plain() { return plain_; }
  // The data directory the store lives in.
  const std::filesystem::path& directory() const { return options_.directory; }
  // Writes that failed for lack of space and wait for it (their values are what reads return meanwhile).
  std::size_t waitingWrites() const { return deferred_.size(); }
  // Groups whose parsed object is held after a recent read or write (see recent_group_keep).
  std::size_t recentGroups() const { return recent_.size(); }
  // `device_id` as sent at sign-in, and the text before character replacement (sent at registration).
  std::string deviceId();
  std::string rawDeviceId();

  // Envelopes of kind "pk", keyed by the device's private key. When none is stored yet the provider
  // (filled by the key subsystem) generates and stores the pair first.
  void setPrivateKeyProvider(std::function<Task<void>()> ensure_private_key) {
    ensure_private_key_ = std::move(ensure_private_key);
  }
  Task<std::string> encryptPk(std::string plaintext);
  Task<std::string> decryptPk(std::string envelope);

  boost::asio::any_io_executor executor() const { return loop_; }

 private:
  friend class StoreGroup;
  class Backend;
  Task<void> ready();
  std::shared_ptr<AsyncMutex> groupLock(const std::string& group);
  Task<boost::json::value> readMember(const std::string& group, const std::string& member);
  Task<void> updateMember(const std::string& group, const std::string& member,
                          std::optional<boost::json::value> value);
  Task<void> dropGroup(const std::string& group);
  Task<std::string> passphrase();
  void notice(StoreNotice notice);
  Task<void> retryDeferredWrites();
  // Waits for a write of `key` in flight and for the store to open.
  Task<void> settled(const std::string& key);
  // The entry as stored on disk (null when absent or unreadable) and the length of its JSON text.
  Task<std::pair<boost::json::value, std::size_t>> load(const std::string& key);
  // The newest value of an entry the loop holds: the one waiting for space, else the recent object.
  boost::json::value* held(const std::string& key);
  void keepRecent(const std::string& key, boost::json::value value, std::size_t bytes);
  void forgetRecent(const std::string& key);
  Task<void> dropStaleGroups();
  struct UpdateBatch;
  Task<void> writeBatch(std::string group, std::shared_ptr<UpdateBatch> batch);

  boost::asio::any_io_executor loop_;
  SecureStoreOptions options_;
  PlainSettings plain_;
  std::unique_ptr<Backend> backend_;  // store thread only
  SerialThread store_thread_;         // after backend_: joined before the backend goes away
  bool open_started_ = false;
  bool cleared_ = false;   // see clear()
  unsigned notified_ = 0;  // bit per StoreNotice already told
  // Whole physical entries whose write failed for lack of space, by key; the retry writes them.
  std::map<std::string, boost::json::value, std::less<>> deferred_;
  bool retrying_ = false;
  std::unique_ptr<AsyncEvent> opened_;
  std::exception_ptr open_error_;
  // Shared with the writes in flight: a write that unwinds after the store is gone still finds its map.
  using PendingWrites = std::map<std::string, std::shared_ptr<AsyncEvent>, std::less<>>;
  std::shared_ptr<PendingWrites> pending_writes_ = std::make_shared<PendingWrites>();
  std::map<std::string, std::shared_ptr<AsyncMutex>, std::less<>> group_locks_;
  // Parsed objects of recently read or written entries, each exactly what is durable on disk.
  struct RecentGroup {
    boost::json::value value;
    std::size_t bytes = 0;
    std::chrono::steady_clock::time_point used;
  };
  std::map<std::string, RecentGroup, std::less<>> recent_;
  std::size_t recent_bytes_ = 0;
  std::uint64_t removals_ = 0;  // entries removed so far: a value read or written before one is not kept
  bool sweeping_ = false;
  // Member updates of a group that wait for its lock behind earlier work; they are written as one row.
  std::map<std::string, std::shared_ptr<UpdateBatch>, std::less<>> open_batches_;
  std::function<Task<void>()> ensure_private_key_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once destroyed; see the destructor
};

}  // namespace velmora::core
