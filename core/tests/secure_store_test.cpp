#include "core/store/secure_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"
#include "core/tests/core_test_support.h"

namespace velmora::core {
namespace {

// Keeps every file of this process under `bytes` while it lives: writes past it fail the way they do on a
// full disk, without a file system of our own.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_;
    small.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() { lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }
  void lift() {
    if (set_) setrlimit(RLIMIT_FSIZE, &old_);
    set_ = false;
  }

 private:
  rlimit old_{};
  bool set_ = false;
};

using testing::runOn;
namespace json = boost::json;

class SecureStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<SecureStore> makeStore(const std::filesystem::path& dir, std::string os = "6.1.0") {
    SecureStoreOptions options;
    options.directory = dir;
    options.os_version = std::move(os);
    options.on_unreadable_value = [this] { ++unreadable_; };
    return std::make_unique<SecureStore>(loop_.executor(), std::move(options));
  }
  // Raw rows of the database file, as another program would see them.
  std::vector<std::pair<std::string, std::string>> rows(const std::filesystem::path& dir) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir / "velmora_store.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, value FROM secure_store ORDER BY id", -1, &s, nullptr);
    std::vector<std::pair<std::string, std::string>> out;
    while (sqlite3_step(s) == SQLITE_ROW) {
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
  }

  CoreLoop loop_;
  testing::TempDir dir_;
  std::atomic<int> unreadable_ = 0;
};

TEST_F(SecureStoreTest, PhysicalEntriesRoundTripAndLeaveNoPlaintextOnDisk) {
  auto store = makeStore(dir_.path());
  const json::value profile = {{"username", "alice"}, {"stored_account_access_token", "tok-secret-123"}};
  runOn(loop_, store->set("storedAccount", profile));
  runOn(loop_, store->set("storedChats", json::object{}));
  EXPECT_EQ(runOn(loop_, store->get("storedAccount")), profile);
  EXPECT_TRUE(runOn(loop_, store->get("storedNever")).is_null());
  EXPECT_EQ(runOn(loop_, store->keys()), (std::vector<std::string>{"storedAccount", "storedChats"}));

  const auto on_disk = rows(dir_.path());
  ASSERT_EQ(on_disk.size(), 2u);
  // Each value is the JSON string literal of an envelope: "<32 hex><Base64>".
  auto literal = json::parse(on_disk[0].second);
  ASSERT_TRUE(literal.is_string());
  EXPECT_EQ(literal.as_string().subview().substr(0, 32).find_first_not_of("0123456789abcdef"),
            std::string::npos);
  EXPECT_EQ(on_disk[0].second.find("alice"), std::string::npos);
  EXPECT_EQ(on_disk[0].second.find("tok-secret"), std::string::npos);

  runOn(loop_, store->remove("storedChats"));
  EXPECT_EQ(runOn(loop_, store->keys()), (std::vector<std::string>{"storedAccount"}));
  runOn(loop_, store->clear());
  EXPECT_TRUE(runOn(loop_, store->keys()).empty());
}

TEST_F(SecureStoreTest, ValuesSurviveARestartOfTheSameInstallation) {
  runOn(loop_, makeStore(dir_.path())->write("stored_settings_theme", "dark"));
  auto reopened = makeStore(dir_.path());
  EXPECT_EQ(runOn(loop_, reopened->read("stored_settings_theme")), json::value("dark"));
  EXPECT_EQ(unreadable_, 0);
}

TEST_F(SecureStoreTest, AClearedStoreTakesNoMoreWrites) {
  auto store = makeStore(dir_.path());
  runOn(loop_, store->write("stored_settings_theme", "dark"));
  runOn(loop_, store->clear());
  // A task of the ending run writes on: nothing reaches the file.
  runOn(loop_, store->write("stored_account_username", "ann"));
  EXPECT_TRUE(rows(dir_.path()).empty());
  EXPECT_TRUE(runOn(loop_, store->read("stored_account_username")).is_null());
}

TEST_F(SecureStoreTest, GroupAccessors) {
  auto store = makeStore(dir_.path());
  auto account = store->group("storedAccount");
  EXPECT_TRUE(runOn(loop_, account.read("stored_account_username")).is_null());
  runOn(loop_, account.write("stored_account_username", "bob"));
  runOn(loop_, account.write("stored_account_background", nullptr));
  runOn(loop_, store->write("stored_account_is_enterprise", true));
  EXPECT_EQ(runOn(loop_, store->read("stored_account_username")), json::value("bob"));
  EXPECT_TRUE(runOn(loop_, store->read("stored_account_background")).is_null());  // stored null reads as null
  EXPECT_EQ(runOn(loop_, store->get("storedAccount")),
            json::parse(R"({"stored_account_username":"bob","stored_account_background":null,
                           "stored_account_is_enterprise":true})"));
  runOn(loop_, account.remove("stored_account_username"));
  EXPECT_TRUE(runOn(loop_, account.read("stored_account_username")).is_null());

  // Keys map to their groups by the second word.
  runOn(loop_, store->write("stored_api_server", "http://lb.example"));
  runOn(loop_, store->write("stored_system_backend_ip", ""));
  runOn(loop_, store->write("stored_chats_chat_7_messages", json::array{1, 2}));
  const auto keys = runOn(loop_, store->keys());
  for (const char* g : {"storedApiServer", "storedSystemData", "storedChats"}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), g), keys.end()) << g;
  }
  runOn(loop_, store->group("storedApiServer").drop());
  EXPECT_TRUE(runOn(loop_, store->get("storedApiServer")).is_null());
  EXPECT_THROW(groupOf("stored_unknown_x"), std::invalid_argument);
  EXPECT_THROW(groupOf("something"), std::invalid_argument);
}

// Starts every task on the loop in the given order without waiting between them, then waits for all.
template <typename T>
std::vector<T> concurrently(CoreLoop& loop, std::vector<Task<T>> tasks) {
  std::vector<std::future<T>> futures;
  std::promise<void> started;
  loop.post([&] {
    for (auto& t : tasks)
      futures.push_back(boost::asio::co_spawn(loop.executor(), std::move(t), boost::asio::use_future));
    started.set_value();
  });
  started.get_future().wait();
  std::vector<T> out;
  for (auto& f : futures) out.push_back(f.get());
  return out;
}

TEST_F(SecureStoreTest, GetRightAfterSetSeesTheNewValue) {
  auto store = makeStore(dir_.path());
  runOn(loop_, store->set("storedBlogs", json::value("old")));
  for (int round = 0; round < 20; ++round) {
    // The closures must outlive their coroutines: a capturing lambda called as a temporary leaves its
    // coroutine reading a destroyed closure.
    auto set_then_get = [&]() -> Task<json::value> {
      json::value next("new" + std::to_string(round));
      co_await store->set("storedBlogs", std::move(next));
      co_return nullptr;
    };
    auto write_member = [&]() -> Task<json::value> {
      json::value next(round);
      co_await store->write("stored_blogs_feed", std::move(next));
      co_return nullptr;
    };
    std::vector<Task<json::value>> tasks;
    tasks.push_back(set_then_get());
    tasks.push_back(store->get("storedBlogs"));
    // Member level: a read issued after a write of the same group sees it.
    tasks.push_back(write_member());
    tasks.push_back(store->read("stored_blogs_feed"));
    auto results = concurrently(loop_, std::move(tasks));
    EXPECT_EQ(results[1], json::value("new" + std::to_string(round)));
    EXPECT_EQ(results[3], json::value(round));
  }
}

TEST_F(SecureStoreTest, ConcurrentWritesOfOneGroupAllSurvive) {
  auto store = makeStore(dir_.path());
  constexpr int kWriters = 40;
  std::vector<Task<bool>> tasks;
  for (int i = 0; i < kWriters; ++i) {
    tasks.push_back([](SecureStore& s, int i) -> Task<bool> {
      co_await s.write("stored_events_e" + std::to_string(i), i);
      co_return true;
    }(*store, i));
  }
  concurrently(loop_, std::move(tasks));
  const auto group = runOn(loop_, store->get("storedEvents"));
  ASSERT_TRUE(group.is_object());
  EXPECT_EQ(group.as_object().size(), static_cast<std::size_t>(kWriters));
  for (int i = 0; i < kWriters; ++i)
    EXPECT_EQ(group.at("stored_events_e" + std::to_string(i)), json::value(i));
}

// The group as another connection reads it from the file at this moment (null when absent).
json::value groupOnDisk(const std::filesystem::path& dir, SecureStore& store, const std::string& group) {
  const auto key = deviceStorageKey(deviceIdentifier(store.plain().installationId(), "web", "6.1.0"));
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir / "velmora_store.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM secure_store WHERE key = ?1", -1, &s, nullptr);
  sqlite3_bind_text(s, 1, group.c_str(), -1, SQLITE_TRANSIENT);
  json::value out;
  if (sqlite3_step(s) == SQLITE_ROW) {
    const auto literal = json::parse(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    out = json::parse(decryptWithKey(literal.as_string(), key));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// Writes of one group asked for while an earlier one is being written go out together: all of them land,
// in the order they were asked for, and each completes only once its value is in the file.
TEST_F(SecureStoreTest, ABurstOfMemberWritesLandsInOrderAndEachIsDurableWhenItCompletes) {
  auto store = makeStore(dir_.path());
  runOn(loop_, store->write("stored_events_seed", 0));
  constexpr int kWrites = 30;
  auto write_and_check = [](SecureStore& s, std::filesystem::path dir, int i) -> Task<json::value> {
    // Even tasks change one member over and over; odd ones each add a member of their own.
    const std::string member = i % 2 == 0 ? "stored_events_counter" : "stored_events_e" + std::to_string(i);
    json::value value(i);
    co_await s.write(member, std::move(value));
    const auto disk = groupOnDisk(dir, s, "storedEvents");
    const auto* found = disk.is_object() ? disk.as_object().if_contains(member) : nullptr;
    if (!found || !found->is_int64()) co_return "missing";
    // A later write of the same member may have landed with or after this one, never an earlier one.
    co_return found->as_int64() >= i ? "durable" : "older";
  };
  std::vector<Task<json::value>> tasks;
  for (int i = 0; i < kWrites; ++i) tasks.push_back(write_and_check(*store, dir_.path(), i));
  tasks.push_back(store->read("stored_events_counter"));
  const auto results = concurrently(loop_, std::move(tasks));
  for (int i = 0; i < kWrites; ++i) EXPECT_EQ(results[i], json::value("durable")) << "write " << i;
  EXPECT_EQ(results[kWrites], json::value(kWrites - 2)) << "a read asked for after the writes sees the last";

  store.reset();
  auto reopened = makeStore(dir_.path());
  const auto group = runOn(loop_, reopened->get("storedEvents"));
  ASSERT_TRUE(group.is_object());
  EXPECT_EQ(group.at("stored_events_seed"), json::value(0));
  EXPECT_EQ(group.at("stored_events_counter"), json::value(kWrites - 2));
  for (int i = 1; i < kWrites; i += 2) EXPECT_EQ(group.at("stored_events_e" + std::to_string(i)), json::value(i));
}

// Removing a member or dropping the group keeps its place among writes asked for around it.
TEST_F(SecureStoreTest, RemovalsKeepTheirPlaceAmongQueuedWrites) {
  auto store = makeStore(dir_.path());
  runOn(loop_, store->write("stored_calls_a", "before"));
  auto as_value = [](Task<void> task) -> Task<json::value> {
    co_await std::move(task);
    co_return nullptr;
  };
  auto calls = store->group("storedCalls");
  std::vector<Task<json::value>> tasks;
  tasks.push_back(as_value(store->write("stored_calls_a", 1)));
  tasks.push_back(as_value(store->write("stored_calls_b", 1)));
  tasks.push_back(as_value(calls.drop()));
  tasks.push_back(as_value(store->write("stored_calls_b", 2)));
  tasks.push_back(as_value(store->erase("stored_calls_b")));
  tasks.push_back(as_value(store->write("stored_calls_c", 3)));
  tasks.push_back(store->read("stored_calls_a"));
  tasks.push_back(store->read("stored_calls_b"));
  tasks.push_back(store->read("stored_calls_c"));
  const auto results = concurrently(loop_, std::move(tasks));
  EXPECT_TRUE(results[6].is_null()) << "written before the drop";
  EXPECT_TRUE(results[7].is_null()) << "erased after its last write";
  EXPECT_EQ(results[8], json::value(3));
  EXPECT_EQ(runOn(loop_, store->get("storedCalls")), json::parse(R"({"stored_calls_c":3})"));
  EXPECT_EQ(groupOnDisk(dir_.path(), *store, "storedCalls"), json::parse(R"({"stored_calls_c":3})"));
}

// The parsed group kept after a read or write is let go once unused for the keep time, is never more than
// the byte limit, and is not kept at all with a keep time of zero; reads and writes stay right throughout.
TEST_F(SecureStoreTest, RecentGroupsAreBoundedAndLetGo) {
  auto make = [&](std::chrono::milliseconds keep, std::size_t bytes) {
    SecureStoreOptions options;
    options.directory = dir_.path();
    options.os_version = "6.1.0";
    options.recent_group_keep = keep;
    options.recent_group_bytes = bytes;
    return std::make_unique<SecureStore>(loop_.executor(), std::move(options));
  };
  auto held = [&](SecureStore& s) {
    auto count = [](SecureStore& s) -> Task<std::size_t> { co_return s.recentGroups(); };
    return runOn(loop_, count(s));
  };
  {
    auto store = make(std::chrono::minutes(1), 4096);
    runOn(loop_, store->write("stored_blogs_a", "one"));
    runOn(loop_, store->write("stored_blogs_a", "two"));
    EXPECT_EQ(held(*store), 1u);
    EXPECT_EQ(runOn(loop_, store->read("stored_blogs_a")), json::value("two"));
    // Groups that do not fit together: the ones used longest ago go.
    runOn(loop_, store->write("stored_events_a", json::value(std::string(2500, 'e'))));
    EXPECT_EQ(held(*store), 2u);
    runOn(loop_, store->write("stored_calls_a", json::value(std::string(2500, 'c'))));
    EXPECT_EQ(held(*store), 1u);
    EXPECT_EQ(runOn(loop_, store->read("stored_events_a")), json::value(std::string(2500, 'e')));
    EXPECT_EQ(runOn(loop_, store->read("stored_calls_a")), json::value(std::string(2500, 'c')));
    // Larger than the limit: read from disk each time.
    runOn(loop_, store->write("stored_timeline_a", json::value(std::string(5000, 't'))));
    runOn(loop_, store->write("stored_timeline_b", 1));
    EXPECT_EQ(runOn(loop_, store->read("stored_timeline_a")), json::value(std::string(5000, 't')));
    EXPECT_EQ(held(*store), 1u);
  }
  {
    auto store = make(std::chrono::milliseconds(50), 4096);
    runOn(loop_, store->write("stored_blogs_a", "two"));
    runOn(loop_, store->write("stored_events_a", 1));
    for (int i = 0; i < 500 && held(*store) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(held(*store), 0u) << "let go after the keep time";
    EXPECT_EQ(runOn(loop_, store->read("stored_blogs_a")), json::value("two"));
  }
  auto store = make(std::chrono::milliseconds(0), 4096);
  runOn(loop_, store->write("stored_blogs_a", "three"));
  EXPECT_EQ(runOn(loop_, store->read("stored_blogs_a")), json::value("three"));
  EXPECT_EQ(held(*store), 0u);
}

// Writes acknowledged by a process that is then killed are all there when the store opens again.
TEST(SecureStoreCrash, EveryAcknowledgedWriteSurvivesAKill) {
  testing::TempDir dir;
  SecureStoreOptions options;
  options.directory = dir.path();
  options.os_version = "6.1.0";
  constexpr int kMembers = 4;
  for (int round = 0; round < 3; ++round) {
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(acks[0]);
      CoreLoop loop;
      SecureStore store(loop.executor(), options);
      const std::string filler(3000, 'f');
      auto write_member = [](SecureStore& s, int m, int i, const std::string& text) -> Task<bool> {
        std::string member = "stored_timeline_m" + std::to_string(m);
        json::value value = {{"round", i}, {"text", text}};
        co_await s.write(std::move(member), std::move(value));
        co_return true;
      };
      for (int i = 1;; ++i) {
        // A burst of writes to one group, then word of the round once every one of them has completed.
        std::vector<Task<bool>> tasks;
        for (int m = 0; m < kMembers; ++m) tasks.push_back(write_member(store, m, i, filler));
        concurrently(loop, std::move(tasks));
        if (write(acks[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(1);
      }
    }
    close(acks[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + 100 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    int acknowledged = 0, next = 0;
    while (read(acks[0], &next, sizeof next) == static_cast<ssize_t>(sizeof next)) acknowledged = next;
    close(acks[0]);

    CoreLoop loop;
    SecureStore store(loop.executor(), options);
    for (int m = 0; m < kMembers; ++m) {
      const auto value = runOn(loop, store.read("stored_timeline_m" + std::to_string(m)));
      if (acknowledged == 0 && value.is_null()) continue;
      ASSERT_TRUE(value.is_object()) << "member " << m << " after round " << acknowledged;
      EXPECT_GE(value.at("round").as_int64(), acknowledged) << "member " << m;
    }
  }
}

TEST_F(SecureStoreTest, StoreFromAnotherInstallationClearsItselfOnFirstRead) {
  runOn(loop_, makeStore(dir_.path())->write("stored_account_access_token", "secret"));
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
    std::string os;
  };
  const std::vector<Case> cases = {
      {"another installation id",
       [](const std::filesystem::path& dir) { std::filesystem::remove(dir / "plain_settings.json"); },
       "6.1.0"},
      {"an os update", [](const std::filesystem::path&) {}, "6.2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir copy;
    std::filesystem::copy(
        dir_.path(), copy.path(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    c.change(copy.path());
    auto store = makeStore(copy.path(), c.os);
    EXPECT_THROW(runOn(loop_, store->read("stored_account_access_token")), CipherError);
    EXPECT_TRUE(runOn(loop_, store->keys()).empty());
    // Usable again afterwards, under the new key.
    runOn(loop_, store->write("stored_account_access_token", "fresh"));
    EXPECT_EQ(runOn(loop_, store->read("stored_account_access_token")), json::value("fresh"));
  }
}

TEST_F(SecureStoreTest, PlaintextThatIsNotJsonEndsTheSessionAndReadsAsNull) {
  auto store = makeStore(dir_.path());
  runOn(loop_, store->set("storedCalls", json::array{}));
  // Replace the row with an envelope under the right key whose plaintext is not JSON.
  const auto installation = store->plain().installationId();
  const auto key = deviceStorageKey(deviceIdentifier(installation, "web", "6.1.0"));
  const std::string literal = json::serialize(json::value(encryptWithKey("{not json", key)));
  sqlite3* db = nullptr;
  sqlite3_open((dir_.path() / "velmora_store.sqlite3").c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "UPDATE secure_store SET value = ?1 WHERE key = 'storedCalls'", -1, &s, nullptr);
  sqlite3_bind_text(s, 1, literal.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
  sqlite3_finalize(s);
  sqlite3_close(db);

  EXPECT_TRUE(runOn(loop_, store->get("storedCalls")).is_null());
  EXPECT_EQ(unreadable_, 1);
  EXPECT_EQ(runOn(loop_, store->keys()).size(), 1u);  // not cleared: only a failed decryption clears
}

TEST_F(SecureStoreTest, AccountKeyEnvelopesUseTheStoredPrivateKeyOrAskForOne) {
  auto store = makeStore(dir_.path());
  EXPECT_THROW(runOn(loop_, store->encryptPk("x")), CipherError);  // no key and nobody to make one
  int generated = 0;
  const std::string jwk = R"({"kty":"RSA","d":"ZGVjcnlwdGlvbi1leHBvbmVudC1vZi10aGUtZGV2aWNlLWtleQ"})";
  store->setPrivateKeyProvider([&]() -> Task<void> {
    ++generated;
    co_await store->write("stored_account_private_key", json::string(jwk));
  });
  const auto env = runOn(loop_, store->encryptPk("backup secret"));
  EXPECT_EQ(generated, 1);
  EXPECT_EQ(env.substr(32, 10), "U2FsdGVkX1");
  EXPECT_EQ(runOn(loop_, store->decryptPk(env)), "backup secret");
  EXPECT_EQ(decryptWithPassphrase(env, passphraseFromPrivateJwk(jwk)), "backup secret");
  EXPECT_EQ(generated, 1);
  // A content envelope that fails leaves the store alone.
  EXPECT_THROW(runOn(loop_, store->decryptPk(encryptWithPassphrase("x", "other"))), CipherError);
  EXPECT_EQ(runOn(loop_, store->read("stored_account_private_key")), json::value(json::string(jwk)));
}

TEST_F(SecureStoreTest, FailedWriteIsRaisedAndLeavesTheGroupUsable) {
  auto store = makeStore(dir_.path());
  runOn(loop_, store->write("stored_chats_list", json::array{1}));
  // Another connection holds the write lock past the store's busy wait: the write fails and says so, and
  // neither the group's queue nor a read of the same key is left waiting on it.
  sqlite3* db = nullptr;
  sqlite3_open((dir_.path() / "velmora_store.sqlite3").c_str(), &db);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto replace_list = [&]() -> Task<json::value> {
    json::array replacement;
    replacement.push_back(2);
    try {
      co_await store->write("stored_chats_list", std::move(replacement));
    } catch (const std::runtime_error&) {
      co_return "failed";
    }
    co_return "written";
  };
  std::vector<Task<json::value>> tasks;
  tasks.push_back(replace_list());
  tasks.push_back(store->read("stored_chats_list"));
  const auto results = concurrently(loop_, std::move(tasks));
  EXPECT_EQ(results[0], json::value("failed"));
  EXPECT_EQ(results[1], json::array{1});
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  runOn(loop_, store->write("stored_chats_list", json::array{3}));
  EXPECT_EQ(runOn(loop_, store->read("stored_chats_list")), json::array{3});

  // A store that cannot open anywhere (its directory cannot be written, nor a private copy made) fails every
  // operation, none hangs.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string saved = tmpdir ? tmpdir : "";
  setenv("TMPDIR", "/proc/velmora-no-such-dir", 1);
  auto broken = makeStore("/proc/velmora-no-such-dir");
  EXPECT_THROW(runOn(loop_, broken->read("stored_chats_list")), std::runtime_error);
  EXPECT_THROW(runOn(loop_, broken->set("storedChats", json::object{})), std::runtime_error);
  if (tmpdir) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// Kills a writer process in the middle of its writes, many times over: the database always opens, and
// every group decrypts to one of the values written whole.
TEST(SecureStoreCrash, KilledWriterNeverLeavesADamagedStore) {
  testing::TempDir dir;
  for (int round = 0; round < 5; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CoreLoop loop;
      SecureStoreOptions options;
      options.directory = dir.path();
      options.os_version = "6.1.0";
      SecureStore store(loop.executor(), options);
      const std::string big(20000, 'x');
      for (int i = 0;; ++i) {
        json::object group;
        for (int m = 0; m < 50; ++m) group["stored_timeline_" + std::to_string(m)] = big + std::to_string(i);
        runOn(loop, store.set("storedTimeline", group));
        runOn(loop, store.write("stored_events_counter", i));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 70 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    CoreLoop loop;
    SecureStoreOptions options;
    options.directory = dir.path();
    options.os_version = "6.1.0";
    SecureStore store(loop.executor(), options);
    const auto timeline = runOn(loop, store.get("storedTimeline"));
    if (timeline.is_null()) continue;  // killed before the first commit
    ASSERT_TRUE(timeline.is_object());
    const auto& first = timeline.at("stored_timeline_0");
    for (const auto& [key, value] : timeline.as_object()) EXPECT_EQ(value, first) << key;
    EXPECT_EQ(timeline.as_object().size(), 50u);
  }
}

TEST(PlainSettings, KeepsValuesAndTheInstallationIdAcrossRuns) {
  testing::TempDir dir;
  const auto file = dir.path() / "plain.json";
  std::string id;
  {
    PlainSettings plain(file);
    id = plain.installationId();
    EXPECT_EQ(plain.installationId(), id);
    plain.set("Blog_selected_tab", "posts");
  }
  PlainSettings again(file);
  EXPECT_EQ(again.installationId(), id);
  EXPECT_EQ(again.get("Blog_selected_tab"), boost::json::value("posts"));
  again.clear();
  EXPECT_FALSE(again.get("Blog_selected_tab"));
  EXPECT_NE(again.installationId(), id);
}

TEST(PlainSettings, UnwritableAreaStillGivesAnIdForThisRun) {
  PlainSettings plain("/proc/velmora-no-such-dir/plain.json");
  const auto id = plain.installationId();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(plain.installationId(), id);
}

}  // namespace
}  // namespace velmora::core

namespace velmora::core {
namespace {

namespace json = boost::json;
using testing::runOn;

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The files of `dir` whose names start with `prefix` followed by a dot (the ones set aside).
std::vector<std::filesystem::path> setAsideFiles(const std::filesystem::path& dir,
                                                 const std::string& prefix) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(prefix + ".") && !name.ends_with("-wal") && !name.ends_with("-shm"))
      out.push_back(entry.path());
  }
  return out;
}

void execSql(const std::filesystem::path& db_file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(db_file.c_str(), &db);
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

class StoreOnDisk : public ::testing::Test {
 protected:
  std::unique_ptr<SecureStore> makeStore(const std::filesystem::path& dir) {
    SecureStoreOptions options;
    options.directory = dir;
    options.os_version = "6.1.0";
    options.on_notice = [this](StoreNotice n) { notices_.push_back(n); };
    options.full_retry_interval = std::chrono::milliseconds(50);
    return std::make_unique<SecureStore>(loop_.executor(), std::move(options));
  }
  // A store as a earlier run left it: one group per stored key, closed (the log folded into the file).
  void fill(const std::filesystem::path& dir, int groups) {
    auto store = makeStore(dir);
    for (int i = 0; i < groups; ++i) runOn(loop_, store->set("group" + std::to_string(i), valueOf(i)));
    notices_.clear();
  }
  static json::value valueOf(int i) {
    return json::object{{"n", i}, {"text", std::string(3000, 'a' + i % 26)}};
  }

  CoreLoop loop_;
  testing::TempDir dir_;
  std::vector<StoreNotice> notices_;
};

// Whatever start-up finds on disk, the store opens, says once what it did, keeps what it can read and moves
// what it cannot use aside instead of deleting it.
TEST_F(StoreOnDisk, OpensWhateverItFinds) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    std::vector<StoreNotice> notices;
    const char* set_aside;  // the file that must be set aside whole, or nullptr
    int groups_kept;        // -1: some (a prefix of the groups), not all
  };
  const std::string kDb = "velmora_store.sqlite3";
  const std::string kPlain = "plain_settings.json";
  const std::vector<Case> cases = {
      {"garbage database",
       [&](const auto& dir) { writeFile(dir / kDb, std::string(50000, '\x5a')); },
       {StoreNotice::kDamagedFileSetAside},
       "velmora_store.sqlite3",
       0},
      {"truncated database",
       [&](const auto& dir) {
         std::filesystem::resize_file(dir / kDb, std::filesystem::file_size(dir / kDb) / 2);
       },
       {StoreNotice::kDamagedFileSetAside},
       "velmora_store.sqlite3",
       -1},
      {"zero-length database", [&](const auto& dir) { writeFile(dir / kDb, ""); }, {}, nullptr, 0},
      {"database of a newer version",
       [&](const auto& dir) { execSql(dir / kDb, "PRAGMA user_version=7"); },
       {StoreNotice::kNewerVersionSetAside},
       "velmora_store.sqlite3",
       0},
      {"half-written settings file",
       [&](const auto& dir) {
         const auto text = fileText(dir / kPlain);
         writeFile(dir / kPlain, text.substr(0, text.find("installation_id") + 60) + ",\"selected_cha");
       },
       {StoreNotice::kDamagedFileSetAside},
       "plain_settings.json",
       12},
      {"garbled settings file, no id left",
       [&](const auto& dir) { writeFile(dir / kPlain, "\x01\x02 not json at all"); },
       {StoreNotice::kDamagedFileSetAside},
       "plain_settings.json",
       0},
      {"missing data directory", [&](const auto& dir) { std::filesystem::remove_all(dir); }, {}, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    fill(dir.path(), 12);
    const auto before = c.set_aside ? fileText(dir.path() / c.set_aside) : "";
    c.damage(dir.path());
    const auto damaged = c.set_aside ? fileText(dir.path() / c.set_aside) : "";

    auto store = makeStore(dir.path());
    std::vector<std::string> keys;
    int kept = 0;
    try {
      keys = runOn(loop_, store->keys());
      for (const auto& key : keys) {
        const auto value = runOn(loop_, store->get(key));
        EXPECT_EQ(value, valueOf(std::stoi(key.substr(5)))) << key << ": kept values read back whole";
        ++kept;
      }
    } catch (const CipherError&) {
      // The settings file that keyed the store is gone with its id: the store starts afresh, and a copy of
      // the old one stays beside it.
      EXPECT_EQ(setAsideFiles(dir.path(), kDb).size(), 1u);
      EXPECT_TRUE(runOn(loop_, store->keys()).empty());
    }
    EXPECT_EQ(notices_, c.notices);
    if (c.groups_kept >= 0) {
      EXPECT_EQ(kept, c.groups_kept);
    } else {
      EXPECT_LT(kept, 12);
    }
    if (c.set_aside) {
      const auto aside = setAsideFiles(dir.path(), c.set_aside);
      ASSERT_EQ(aside.size(), 1u);
      // Moved, never changed: the file set aside holds exactly what was found.
      EXPECT_EQ(fileText(aside[0]), damaged);
      EXPECT_NE(before, "");
    }
    // Usable afterwards, and what it writes now survives a restart.
    runOn(loop_, store->write("stored_settings_theme", "dark"));
    store.reset();
    notices_.clear();
    EXPECT_EQ(runOn(loop_, makeStore(dir.path())->read("stored_settings_theme")), json::value("dark"));
    EXPECT_TRUE(notices_.empty()) << "told once, not at every start";
  }
}

TEST_F(StoreOnDisk, ADataDirectoryThatCannotBeWrittenStillOpensForTheRun) {
  // Below a plain file, nothing can be created, whoever runs the test.
  writeFile(dir_.path() / "file", "x");
  auto store = makeStore(dir_.path() / "file" / "data");
  runOn(loop_, store->write("stored_settings_theme", "dark"));
  EXPECT_EQ(runOn(loop_, store->read("stored_settings_theme")), json::value("dark"));
  EXPECT_EQ(notices_, std::vector<StoreNotice>{StoreNotice::kReadOnlyDirectory});

  if (geteuid() == 0) return;  // permissions do not bind the superuser
  fill(dir_.path() / "kept", 3);
  std::filesystem::permissions(dir_.path() / "kept",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto read_only = makeStore(dir_.path() / "kept");
  EXPECT_EQ(runOn(loop_, read_only->get("group1")), valueOf(1));
  runOn(loop_, read_only->set("group1", json::value("changed")));
  EXPECT_EQ(notices_.back(), StoreNotice::kReadOnlyDirectory);
  read_only.reset();
  std::filesystem::permissions(dir_.path() / "kept", std::filesystem::perms::owner_all);
  EXPECT_EQ(runOn(loop_, makeStore(dir_.path() / "kept")->get("group1")), valueOf(1));
}

// A write that finds no space fails and says so, leaves the value on disk as it was, is what reads return
// meanwhile, and is written by itself once there is space again.
TEST_F(StoreOnDisk, AWriteWithoutSpaceKeepsTheEarlierValueAndIsRetried) {
  auto store = makeStore(dir_.path());
  runOn(loop_, store->write("stored_chats_list", json::array{1}));
  runOn(loop_, store->write("stored_chats_draft", "hello"));

  // No file of this process may grow past 64 KiB: the log cannot take a 300 KB value. (A file size limit
  // fails writes the way a full disk does, without a file system of our own.)
  FileSizeLimit limit(64 * 1024);
  ASSERT_TRUE(limit.set());
  json::array big;
  for (int i = 0; i < 3000; ++i) big.push_back(json::value(std::string(100, 'a' + i % 26)));
  bool failed = false;
  try {
    runOn(loop_, store->write("stored_chats_list", big));
  } catch (const StoreFullError&) {
    failed = true;
  }
  std::string second_error;
  try {
    runOn(loop_, store->write("stored_chats_other", json::value(std::string(200000, 'b'))));
  } catch (const StoreFullError& e) {
    second_error = e.what();
  }
  const auto on_disk_while_full = [&] {
    SecureStoreOptions options{.directory = dir_.path(), .os_version = "6.1.0"};
    CoreLoop other;
    SecureStore reader(other.executor(), options);
    return runOn(other, reader.read("stored_chats_list"));
  };
  const auto while_full = on_disk_while_full();
  const auto read_while_full = runOn(loop_, store->read("stored_chats_list"));
  limit.lift();

  EXPECT_TRUE(failed);
  EXPECT_NE(second_error, "");
  EXPECT_EQ(notices_, std::vector<StoreNotice>{StoreNotice::kDiskFull}) << "told once";
  EXPECT_EQ(while_full, json::array{1}) << "the earlier value stays on disk";
  EXPECT_EQ(read_while_full, big) << "the running client sees its newest value";
  EXPECT_EQ(runOn(loop_, store->read("stored_chats_draft")), json::value("hello"));

  // Space is back: the waiting write goes out by itself.
  for (int i = 0; i < 600 && store->waitingWrites() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(store->waitingWrites(), 0u);
  store.reset();
  auto reopened = makeStore(dir_.path());
  EXPECT_EQ(runOn(loop_, reopened->read("stored_chats_list")), big);
  EXPECT_EQ(runOn(loop_, reopened->read("stored_chats_other")), json::value(std::string(200000, 'b')));
  EXPECT_EQ(runOn(loop_, reopened->read("stored_chats_draft")), json::value("hello"));
}

// Writes of one group asked for together while there is no space: each says so, the group waits whole with
// all of them, reads see them, and they reach the file by themselves once there is space again.
TEST_F(StoreOnDisk, ABurstOfWritesWithoutSpaceWaitsWholeAndIsRetried) {
  auto store = makeStore(dir_.path());
  runOn(loop_, store->write("stored_chats_list", json::array{1}));

  FileSizeLimit limit(64 * 1024);
  ASSERT_TRUE(limit.set());
  auto write_big = [](SecureStore& s, std::string member, char c) -> Task<json::value> {
    try {
      json::value value(std::string(100000, c));
      co_await s.write(std::move(member), std::move(value));
    } catch (const StoreFullError&) {
      co_return "full";
    }
    co_return "written";
  };
  std::vector<Task<json::value>> tasks;
  tasks.push_back(write_big(*store, "stored_chats_a", 'a'));
  tasks.push_back(write_big(*store, "stored_chats_b", 'b'));
  tasks.push_back(write_big(*store, "stored_chats_c", 'c'));
  tasks.push_back(store->read("stored_chats_c"));
  const auto results = concurrently(loop_, std::move(tasks));
  const auto waiting = store->waitingWrites();
  const auto read_list = runOn(loop_, store->read("stored_chats_list"));
  limit.lift();

  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i], json::value("full")) << i;
  EXPECT_EQ(results[3], json::value(std::string(100000, 'c'))) << "a read after the writes sees the newest";
  EXPECT_EQ(waiting, 1u) << "one group waits, with every member written";
  EXPECT_EQ(read_list, json::array{1});
  EXPECT_EQ(notices_, std::vector<StoreNotice>{StoreNotice::kDiskFull});

  for (int i = 0; i < 600 && store->waitingWrites() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(store->waitingWrites(), 0u);
  store.reset();
  auto reopened = makeStore(dir_.path());
  for (const char c : {'a', 'b', 'c'}) {
    EXPECT_EQ(runOn(loop_, reopened->read(std::string("stored_chats_") + c)),
              json::value(std::string(100000, c)));
  }
  EXPECT_EQ(runOn(loop_, reopened->read("stored_chats_list")), json::array{1});
}

}  // namespace
}  // namespace velmora::core
