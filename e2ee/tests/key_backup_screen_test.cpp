// The key backup screen against a real velmora-standin process, with a platform that records what the user
// would have seen (saved files, chosen files, confirmations).

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/json.hpp>
#include <deque>
#include <memory>

#include "core/app/app.h"
#include "core/app/client_context.h"
#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/router/route_table.h"
#include "core/store/cipher_envelope.h"
#include "core/tests/core_test_support.h"
#include "e2ee/key_backup.h"
#include "e2ee/key_directory.h"
#include "e2ee/rsa_keys.h"
#include "e2ee/screens/e2ee_screens.h"
#include "e2ee/screens/key_backup_management.h"
#include "e2ee/tests/e2ee_test_support.h"
#include "standin/testing/standin_process.h"

namespace velmora::e2ee {
namespace {

namespace json = boost::json;
using standin::testing::StandinProcess;
using testing::fixtureText;

// Stands in for the native dialogs. Each call answers through its callback before returning, and
// its effects are recorded in public fields that tests set and read directly.
class RecordingPlatform : public core::Platform {
 public:
  struct Saved {
    std::string name;
    std::string bytes;
  };
  std::vector<Saved> saved;
  bool save_answer = true;
  std::deque<std::optional<std::string>> files_to_open;  // empty: the dialog is cancelled
  std::deque<bool> confirm_answers;                      // empty: confirmed
  int confirms = 0;
  int opens = 0;

  // When save_answer is false, nothing is recorded and the callback gets false. So `saved` holds
  // only files the user kept.
  void saveFile(std::string name, std::string bytes, std::function<void(bool)> done) override {
    if (save_answer) saved.push_back({std::move(name), std::move(bytes)});
    done(save_answer);
  }
  // Counts every dialog, cancelled ones included. Each call consumes the front of files_to_open,
  // so the queue's order is the order of the restore attempts.
  void openFile(std::string, std::function<void(std::optional<std::string>)> done) override {
    ++opens;
    std::optional<std::string> file;
    if (!files_to_open.empty()) {
      file = std::move(files_to_open.front());
      files_to_open.pop_front();
    }
    done(std::move(file));
  }
  // Every prompt is counted, whatever its answer. The title and message are ignored.
  void confirmUser(std::string, std::string, std::function<void(bool)> done) override {
    ++confirms;
    bool answer = true;
    if (!confirm_answers.empty()) {
      answer = confirm_answers.front();
      confirm_answers.pop_front();
    }
    done(answer);
  }
  void openExternal(std::string) override {}
  void showNotification(core::DesktopNotification) override {}
  void setNotificationHandler(std::function<void(json::value, std::string)>) override {}
};

// One signed-in device of one user with the real app and the key screens registered.
class Device {
 public:
  Device(const StandinProcess& standin, const json::object& user) : bridge_(loop_) {
    settings_.api_candidates = {"http://test-api.localhost:" + std::to_string(standin.port())};
    core::SecureStoreOptions options;
    options.directory = dir_.path();
    services_ = std::make_unique<core::CoreServices>(
        loop_.executor(), settings_, options, [](const std::string&) {}, nullptr);
    write("stored_account_access_token", user.at("access"));
    write("stored_account_refresh_token", user.at("refresh"));
    write("stored_account_enterprise_token", user.at("enterprise_token"));
    write("stored_system_backend_ip", "");
    write("stored_api_server", json::string(settings_.api_candidates.front()));
    // App, ClientContext, routes and key screens are all created on the core loop. addE2eeScreens
    // gets cc_, which refers to ctx(), platform and the App, so that order must stay.
    call([this] {
      app_ = std::make_unique<core::App>(bridge_, settings_);
      cc_ = std::make_unique<core::ClientContext>(core::ClientContext{ctx(), platform, *app_});
      core::addClientRoutes(app_->router());
      addE2eeScreens(*cc_);
    });
  }
  ~Device() {
    // The App is torn down on the loop, before the remaining members are destroyed in reverse
    // order of declaration.
    call([this] { app_.reset(); });
  }

  core::Context& ctx() { return services_->context(); }
  core::App& app() { return *app_; }
  core::ClientContext& cc() { return *cc_; }
  template <typename T>
  T run(core::Task<T> task) {
    return core::testing::runOn(loop_, std::move(task));
  }
  // Wraps a plain function in a coroutine run to completion on loop_, so it returns only after fn
  // has run there.
  void call(std::function<void()> fn) {
    run([](std::function<void()> fn) -> core::Task<void> {
      fn();
      co_return;
    }(std::move(fn)));
  }
  // read and write each run one store task on the loop and wait for it.
  json::value read(const char* key) { return run(services_->store().read(key)); }
  void write(const char* key, json::value value) { run(services_->store().write(key, std::move(value))); }
  core::SecureStore& store() { return services_->store(); }

  // Shows the key screen and waits until its opening steps are done.
  KeyBackupManagement& openScreen() {
    // Opening /account first gives the key screen a previous screen. A refused confirmation on
    // opening returns there.
    call([this] {
      app_->navigate("/account", false);
      app_->navigate("/account/key-backup-management", false);
    });
    waitOpened();
    // A null cast means opening ended on another screen, for example after a refusal, and the test
    // cannot go on.
    auto* screen = dynamic_cast<KeyBackupManagement*>(app_->currentScreen());
    if (screen == nullptr) throw std::runtime_error("the key screen is not shown");
    return *screen;
  }
  // Polls every 5 ms until the key screen reports opened(), or until the current screen is no
  // longer the key screen. There is no timeout.
  void waitOpened() {
    run([](Device* self) -> core::Task<void> {
      for (;;) {
        auto* screen = dynamic_cast<KeyBackupManagement*>(self->app_->currentScreen());
        if (screen == nullptr || screen->opened()) co_return;
        co_await core::sleepFor(std::chrono::milliseconds(5));
      }
    }(this));
  }
  // The action's answer; an object (null answers read as an empty one).
  json::object act(const char* action, json::value args = nullptr) {
    // The current screen's act runs on the loop. Any non-object answer, null included, becomes an
    // empty object, so .at("ok") on it throws in the test.
    json::value answer =
        run([](Device* self, std::string action, json::value args) -> core::Task<json::value> {
          auto* screen = self->app_->currentScreen();
          co_return co_await screen->act(std::move(action), std::move(args));
        }(this, action, std::move(args)));
    return answer.is_object() ? answer.as_object() : json::object{};
  }
  // Sends the same action twice without waiting in between; both answers, in order of sending.
  json::array actTwice(const char* action) {
    // The first act is spawned detached on the loop and the second is awaited directly. The second
    // therefore starts while the first may still be running. The shared optional keeps the first
    // answer reachable after the spawned job ends; polling waits for it, and the array is [first,
    // second].
    return run([](Device* self, std::string action) -> core::Task<json::array> {
      auto* screen = self->app_->currentScreen();
      auto first = std::make_shared<std::optional<json::value>>();
      auto job = [screen, first, action]() -> core::Task<void> {
        *first = co_await screen->act(action, nullptr);
      };
      boost::asio::co_spawn(self->loop_.executor(), std::move(job), boost::asio::detached);
      json::value second = co_await screen->act(action, nullptr);
      while (!*first) co_await core::sleepFor(std::chrono::milliseconds(5));
      co_return json::array{**first, second};
    }(this, action));
  }
  json::object state() {
    json::object out;
    // The state is read on the loop and copied out by value.
    call([&] { out = app_->currentScreen()->state(); });
    return out;
  }

  RecordingPlatform platform;

 private:
  core::testing::TempDir dir_;
  core::CoreLoop loop_;
  core::BuildSettings settings_;
  std::unique_ptr<core::CoreServices> services_;
  core::Bridge bridge_;
  std::unique_ptr<core::App> app_;
  std::unique_ptr<core::ClientContext> cc_;
};

class KeyBackupScreenTest : public ::testing::Test {
 protected:
  // Fetches the user's own directory keys and turns absent public or private parts into null. The
  // tests read entry 0, the only key each user saves.
  json::array directory(Device& device) {
    auto entries = device.run(getOwnKeys(device.ctx(), signal_));
    json::array out;
    for (const auto& e : *entries) {
      out.push_back(
          json::object{{"key_id", e.key_id},
                       {"public_key", e.public_key ? json::value(json::string(*e.public_key)) : nullptr},
                       {"private_key", e.private_key ? json::value(json::string(*e.private_key)) : nullptr}});
    }
    return out;
  }
  // The bodies the client sent to paths matching `fragment`, oldest first.
  // Stores a device's contact list through the stand-in's own route, as that device would have.
  void seedDeviceContacts(const json::object& user, const std::string& device_id, const std::string& data) {
    // This helper returns void, so the ASSERT only leaves the helper on failure; the calling test
    // continues.
    const auto saved = standin_.request("POST", standin::testing::api("/contacts/v1/device-contacts/save/"),
                                        json::object{{"device_id", device_id}, {"data", data}},
                                        std::string(user.at("access").as_string()));
    ASSERT_EQ(saved.status, 200) << saved.body;
  }
  // What the stand-in holds as the user's device lists.
  std::vector<DeviceContactsEntry> serverDevices(Device& device) {
    // Gives an empty list when getDevicesContacts returns no value.
    auto entries = device.run(getDevicesContacts(device.ctx(), signal_));
    return entries ? *entries : std::vector<DeviceContactsEntry>{};
  }
  json::array sentBodies(const std::string& method, const std::string& fragment) {
    json::array out;
    for (const auto& r : standin_.requests()) {
      const auto& request = r.as_object();
      // The method must match exactly, while the path only has to contain the fragment. Each body
      // is parsed as JSON, so a non-JSON body makes this throw.
      if (request.at("method").as_string() != method) continue;
      if (std::string(request.at("path").as_string()).find(fragment) == std::string::npos) continue;
      out.push_back(json::parse(request.at("body").as_string()));
    }
    return out;
  }
  // The stand-in has no chats that would give this user wrapped keys: these answers stand in for them.
  void answer(const char* method, const std::string& path, json::value body) {
    // The path is used as a regular expression after ".*". With count 1, only the next matching
    // request gets this 200 answer, so a retry must register it again.
    standin_.addFault(json::object{
        {"method", method}, {"path", ".*" + path}, {"count", 1}, {"status", 200}, {"body", std::move(body)}});
  }

  StandinProcess standin_;
  core::AbortSignal signal_;
};

TEST_F(KeyBackupScreenTest, ShowsTheKeysDownloadsAndRestoresTheBackupFile) {
  const auto user = standin_.createUser("alice", "alice@example.com");
  Device first(standin_, user);
  // The directory gets the full pair, while the device stores only the public key.
  first.run(saveKeys(first.ctx(), fixtureText("a", "public_jwk"), fixtureText("a", "private_jwk"), signal_));
  // This device holds only the public key; opening the screen fetches the directory's private key.
  first.write(kStoredPublicKey, json::string(fixtureText("a", "public_jwk")));
  first.openScreen();
  auto state = first.state();
  EXPECT_EQ(state.at("private_key").at("present"), true);
  EXPECT_EQ(state.at("public_key").at("jwk"), json::string(fixtureText("a", "public_jwk")));
  EXPECT_EQ(state.at("security").at("shown"), true);
  EXPECT_EQ(state.at("security").at("on"), true);
  EXPECT_EQ(state.at("rotation").at("enabled"), true);
  EXPECT_EQ(state.at("velmora_key").at("ok"), true);
  // Only the length of the last-update text is checked.
  EXPECT_EQ(std::string(state.at("public_key").at("last_update").as_string()).size(), 19u);
  EXPECT_EQ(json::serialize(state).find("\"d\""), std::string::npos)
      << "the private key never reaches the view";

  // The private JWK is saved through the platform under the name private_key.txt, exactly as
  // stored.
  EXPECT_EQ(first.act("download").at("ok"), true);
  ASSERT_EQ(first.platform.saved.size(), 1u);
  EXPECT_EQ(first.platform.saved[0].name, "private_key.txt");
  EXPECT_EQ(first.platform.saved[0].bytes, fixtureText("a", "private_jwk"));

  // A second device of the same user without a directory copy restores from that file.
  first.run(deletePrivateKeyCopy(first.ctx(), directory(first)[0].at("key_id").as_string().c_str(), signal_));
  Device second(standin_, user);
  second.write(kStoredPublicKey, json::string(fixtureText("a", "public_jwk")));
  second.openScreen();
  state = second.state();
  // Without a private key the security switch is hidden and rotation is disabled.
  EXPECT_EQ(state.at("private_key").at("present"), false);
  EXPECT_EQ(state.at("security").at("shown"), false);
  EXPECT_EQ(state.at("rotation").at("enabled"), false);

  // Bad files are refused with a message and change nothing; a cancelled dialog does nothing at all.
  second.platform.files_to_open = {std::string("hello"), fixtureText("b", "private_jwk"), std::nullopt,
                                   first.platform.saved[0].bytes};
  auto result = second.act("restore");
  EXPECT_EQ(result.at("ok"), false);
  EXPECT_EQ(result.at("reason"), "not_json");
  EXPECT_EQ(second.state().at("message").at("text"), kMessageBadFile);
  // A private key that does not belong to the stored public key is refused, and nothing is stored.
  EXPECT_EQ(second.act("restore").at("reason"), "other_key");
  EXPECT_TRUE(second.read(kStoredPrivateKey).is_null());
  EXPECT_EQ(second.act("restore").at("ok"), false);
  // Only the real backup is accepted. It becomes the stored private key, and the error message is
  // cleared.
  EXPECT_EQ(second.act("restore").at("ok"), true);
  EXPECT_EQ(second.read(kStoredPrivateKey), json::string(fixtureText("a", "private_jwk")));
  state = second.state();
  EXPECT_EQ(state.at("private_key").at("present"), true);
  EXPECT_TRUE(state.at("message").is_null());
}

TEST_F(KeyBackupScreenTest, TheSwitchMovesTheServerCopy) {
  const auto user = standin_.createUser("bob", "bob@example.com");
  Device device(standin_, user);
  device.write(kStoredPublicKey, json::string(fixtureText("a", "public_jwk")));
  device.write(kStoredPrivateKey, json::string(fixtureText("a", "private_jwk")));
  device.run(
      saveKeys(device.ctx(), fixtureText("a", "public_jwk"), fixtureText("a", "private_jwk"), signal_));
  device.openScreen();

  // Off: the user gets the file first, then the directory forgets the private key.
  device.platform.save_answer = false;
  // With the file save refused, turning the switch off fails and the directory keeps its private
  // copy.
  EXPECT_EQ(device.act("switch", json::object{{"on", false}}).at("ok"), false);
  EXPECT_TRUE(directory(device)[0].at("private_key").is_string()) << "no file saved, the copy stays";
  EXPECT_EQ(device.state().at("security").at("on"), true);

  device.platform.save_answer = true;
  // With the save accepted, the file is written first and then the directory's private key becomes
  // null. The device's own private key and the saved switch value follow.
  EXPECT_EQ(device.act("switch", json::object{{"on", false}}).at("ok"), true);
  EXPECT_TRUE(directory(device)[0].at("private_key").is_null());
  ASSERT_EQ(device.platform.saved.size(), 1u);
  EXPECT_EQ(device.platform.saved[0].bytes, fixtureText("a", "private_jwk"));
  EXPECT_EQ(device.read(kStoredBackupSwitch), false);
  EXPECT_EQ(device.state().at("security").at("on"), false);
  EXPECT_EQ(device.read(kStoredPrivateKey), json::string(fixtureText("a", "private_jwk")));

  // On: the pair goes back to the directory.
  EXPECT_EQ(device.act("switch", json::object{{"on", true}}).at("ok"), true);
  EXPECT_EQ(directory(device)[0].at("private_key"), json::string(fixtureText("a", "private_jwk")));
  EXPECT_EQ(device.read(kStoredBackupSwitch), true);

  // A failed request puts the switch back where it was.
  standin_.addFault(
      json::object{{"method", "GET"}, {"path", ".*/delete-private-key/.*"}, {"count", 1}, {"status", 400}});
  // The one-shot 400 on the delete request leaves the switch stored as true and shows the failure
  // message.
  EXPECT_EQ(device.act("switch", json::object{{"on", false}}).at("ok"), false);
  EXPECT_EQ(device.read(kStoredBackupSwitch), true);
  EXPECT_EQ(device.state().at("message").at("text"), kMessageFailed);
}

TEST_F(KeyBackupScreenTest, ProtectionAsksBeforeOpeningAndBeforeEveryAction) {
  const auto user = standin_.createUser("carol", "carol@example.com");
  Device device(standin_, user);
  device.write(kStoredPublicKey, json::string(fixtureText("a", "public_jwk")));
  device.write(kStoredPrivateKey, json::string(fixtureText("a", "private_jwk")));
  device.run(
      saveKeys(device.ctx(), fixtureText("a", "public_jwk"), fixtureText("a", "private_jwk"), signal_));

  // Off: nobody is asked.
  device.openScreen();
  EXPECT_EQ(device.act("download").at("ok"), true);
  // No prompt appears, because the protection setting has never been written and so is not true.
  EXPECT_EQ(device.platform.confirms, 0);

  device.write(kStoredProtectionSetting, true);
  // A refusal on opening goes back to the previous screen.
  device.platform.confirm_answers = {false};
  device.call([&] {
    device.app().navigate("/account", false);
    device.app().navigate("/account/key-backup-management", false);
  });
  device.waitOpened();
  EXPECT_EQ(device.app().currentPath(), "/account");

  // The first true opens the screen. The four refusals are consumed, in order, by download,
  // switch, restore and reissue.
  device.platform.confirm_answers = {true, false, false, false, false};
  device.openScreen();
  const std::size_t saved = device.platform.saved.size();
  EXPECT_EQ(device.act("download").at("ok"), false);
  EXPECT_EQ(device.platform.saved.size(), saved);
  EXPECT_EQ(device.act("switch", json::object{{"on", false}}).at("ok"), false);
  EXPECT_TRUE(directory(device)[0].at("private_key").is_string());
  EXPECT_EQ(device.state().at("security").at("on"), true);
  EXPECT_EQ(device.act("restore").at("ok"), false);
  // Restore is refused before the file dialog, so no dialog is opened.
  EXPECT_EQ(device.platform.opens, 0);
  const json::value before = directory(device);
  EXPECT_EQ(device.act("reissue").at("ok"), false);
  EXPECT_EQ(directory(device), before);
  // Six prompts in all: the refused opening, the accepted opening and the four refused actions.
  EXPECT_EQ(device.platform.confirms, 6);
}

// Rotation against the real directory and contact backups; the wrapped keys the stand-in has no chats for are
// answered through its test control, and what the client sent is read back from its request log.
TEST_F(KeyBackupScreenTest, RotationStoppedPartWayKeepsTheOldPairAndARetryFinishesIt) {
  const auto user = standin_.createUser("dave", "dave@example.com");
  Device device(standin_, user);
  const std::string old_public = fixtureText("a", "public_jwk");
  const std::string old_private = fixtureText("a", "private_jwk");
  device.write(kStoredPublicKey, json::string(old_public));
  device.write(kStoredPrivateKey, json::string(old_private));
  device.write(kStoredSystemContacts,
               json::array{json::object{{"name", "Eve"}, {"phone", "+4915112345678"}}});
  device.run(saveKeys(device.ctx(), old_public, old_private, signal_));
  installPrivateKeyProvider(device.ctx());
  device.openScreen();

  // One wrapped chat key, with id 7 and chat 3, wrapped for the old public key. It is served as
  // the get-symmetric-keys answer.
  const ChatKey chat_key = newChatKey();
  const json::value wrapped_keys = json::object{
      {"keys", json::array{json::object{
                   {"id", 7},
                   {"chat_id", 3},
                   {"symmetric_key", wrapKey(chat_key, RsaKey::importPublic(json::string(old_public)))}}}}};
  const std::string phone_book = R"([{"name":"Frank"}])";
  const std::string old_passphrase = core::passphraseFromPrivateJwk(old_private);
  // This value is sealed by the store before any rotation. It is later used to show that the
  // failed rotation left the old pair working.
  const std::string pk_sealed = device.run(device.store().encryptPk("kept"));

  // Another device of the account saved its phone book under the current key.
  seedDeviceContacts(user, "phone-1", core::encryptWithPassphrase(phone_book, old_passphrase));
  // The request log is cleared, so sentBodies sees only requests made by the rotation.
  standin_.clearRequests();

  // First attempt: every step up to the key replacement succeeds, the replacement fails.
  answer("GET", "/key/v1/get-symmetric-keys/.*", wrapped_keys);
  // Only the PATCH that replaces the keys fails; every earlier step gets real or registered
  // answers.
  standin_.addFault(json::object{
      {"method", "PATCH"}, {"path", ".*/update-symmetric-keys/.*"}, {"count", 1}, {"status", 400}});
  auto result = device.act("reissue");
  EXPECT_EQ(result.at("ok"), false);
  auto state = device.state();
  EXPECT_EQ(state.at("message").at("text"), kMessageFailed);
  // The failed rotation stays pending and shows no progress.
  EXPECT_EQ(state.at("rotation").at("pending"), true);
  EXPECT_TRUE(state.at("rotation").at("progress").is_null());

  // The old pair is still the account's, here and in the directory, and still opens what it sealed.
  EXPECT_EQ(device.read(kStoredPublicKey), json::string(old_public));
  EXPECT_EQ(device.read(kStoredPrivateKey), json::string(old_private));
  EXPECT_EQ(directory(device)[0].at("public_key"), json::string(old_public));
  EXPECT_EQ(device.run(device.store().decryptPk(pk_sealed)), "kept");
  // The new pair kept aside by the failed attempt. Its passphrase is what moved data must now open
  // with.
  const auto pending = device.run(pendingPair(device.ctx()));
  ASSERT_TRUE(pending.has_value());
  const std::string new_passphrase = core::passphraseFromPrivateJwk(pending->private_jwk);
  // The device contacts the server now holds were moved to the pending key.
  const auto moved = sentBodies("POST", "/device-contacts/save/");
  // The device contacts were re-sealed and saved once, before the key replacement failed.
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(core::decryptWithPassphrase(moved[0].at("data").as_string(), new_passphrase), phone_book);
  auto held = serverDevices(device);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].device_id, "phone-1");
  EXPECT_EQ(held[0].data, std::string(moved[0].at("data").as_string()));

  // Reopening the screen keeps the unfinished rotation for a retry.
  device.openScreen();
  EXPECT_EQ(device.state().at("rotation").at("pending"), true);
  EXPECT_EQ(device.read(kStoredPublicKey), json::string(old_public));

  // Retry: the server holds the device contacts under the new key already; they are left as they are.
  standin_.clearRequests();
  // The earlier one-shot answer was consumed, so the retry needs its own.
  answer("GET", "/key/v1/get-symmetric-keys/.*", wrapped_keys);
  result = device.act("reissue");
  EXPECT_EQ(result.at("ok"), true);
  // The retry sends no device-contacts save, since the server already holds them under the new
  // key.
  EXPECT_TRUE(sentBodies("POST", "/device-contacts/save/").empty());
  held = serverDevices(device);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].data, std::string(moved[0].at("data").as_string()));

  // The pending pair is the account's now, on the device and in the directory (with the server copy on).
  EXPECT_EQ(device.read(kStoredPublicKey), json::string(pending->public_jwk));
  EXPECT_EQ(device.read(kStoredPrivateKey), json::string(pending->private_jwk));
  // After success no pending pair remains. The directory holds both halves because the server copy
  // is on.
  EXPECT_FALSE(device.run(pendingPair(device.ctx())).has_value());
  const auto entry = directory(device)[0];
  EXPECT_EQ(entry.at("public_key"), json::string(pending->public_jwk));
  EXPECT_EQ(entry.at("private_key"), json::string(pending->private_jwk));
  state = device.state();
  EXPECT_EQ(state.at("rotation").at("pending"), false);
  EXPECT_TRUE(state.at("message").is_null());
  EXPECT_EQ(state.at("public_key").at("jwk"), json::string(pending->public_jwk));

  // What was sent: the chat key re-wrapped for the new key, the phone book under the new passphrase.
  const auto replaced = sentBodies("PATCH", "/update-symmetric-keys/");
  // The clearing before the retry means this is the retry's one PATCH. It carries key id 7 wrapped
  // for the new public key.
  ASSERT_EQ(replaced.size(), 1u);
  const auto& keys = replaced[0].at("keys").as_array();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].at("id"), 7);
  EXPECT_EQ(unwrapKey(keys[0].at("symmetric_key").as_string(),
                      RsaKey::importPrivate(json::string(pending->private_jwk))),
            chat_key);
  const auto combined = sentBodies("POST", "/combined-contacts/save/");
  ASSERT_EQ(combined.size(), 1u);
  // The combined contacts are sealed under the new passphrase and hold the locally stored system
  // contacts.
  EXPECT_EQ(json::parse(core::decryptWithPassphrase(combined[0].at("data").as_string(), new_passphrase)),
            device.read(kStoredSystemContacts));
  // The combined list the stand-in holds is that last save.
  const auto held_combined = standin_.request("GET", standin::testing::api("/contacts/v1/combined-contacts/"),
                                              nullptr, std::string(user.at("access").as_string()));
  ASSERT_EQ(held_combined.status, 200) << held_combined.body;
  EXPECT_EQ(held_combined.json.at("data"), combined[0].at("data"));
}

TEST_F(KeyBackupScreenTest, RotationWithTheSwitchOffKeepsThePrivateKeyOffTheServer) {
  const auto user = standin_.createUser("erin", "erin@example.com");
  Device device(standin_, user);
  device.write(kStoredPublicKey, json::string(fixtureText("a", "public_jwk")));
  device.write(kStoredPrivateKey, json::string(fixtureText("a", "private_jwk")));
  // The directory gets no private key, so the security switch reads off.
  device.run(saveKeys(device.ctx(), fixtureText("a", "public_jwk"), std::nullopt, signal_));
  device.openScreen();
  EXPECT_EQ(device.state().at("security").at("on"), false);
  // Two presses at once make one rotation: the second is refused while the first runs.
  const json::array answers = device.actTwice("reissue");
  // The two answers are read as booleans and summed, so exactly one of the two presses succeeds.
  EXPECT_EQ(answers.at(0).at("ok").as_bool() + answers.at(1).at("ok").as_bool(), 1);
  const auto replaced = sentBodies("PATCH", "/update-symmetric-keys/");
  ASSERT_EQ(replaced.size(), 1u);
  // With the switch off, the replacement request carries no new private key, and the directory's
  // private key stays null.
  EXPECT_FALSE(replaced[0].as_object().contains("new_private_key"));
  EXPECT_TRUE(directory(device)[0].at("private_key").is_null());
  EXPECT_NE(device.read(kStoredPublicKey), json::string(fixtureText("a", "public_jwk")));
  EXPECT_EQ(std::string(device.state().at("public_key").at("last_update").as_string()).size(), 19u);
}

// This desktop keeps no address book of its own: the rotation moves the combined list the other devices
// saved to the new key as it is, and never replaces it with an empty one.
TEST_F(KeyBackupScreenTest, RotationWithoutLocalContactsKeepsTheServersCombinedList) {
  const auto user = standin_.createUser("ivy", "ivy@example.com");
  Device device(standin_, user);
  const std::string old_private = fixtureText("a", "private_jwk");
  device.write(kStoredPublicKey, json::string(fixtureText("a", "public_jwk")));
  device.write(kStoredPrivateKey, json::string(old_private));
  device.run(saveKeys(device.ctx(), fixtureText("a", "public_jwk"), old_private, signal_));
  device.openScreen();
  // Other devices' combined list is sealed under the old passphrase and saved straight to the
  // server; this device has no system contacts stored.
  const std::string combined = R"([{"name":"Gus","phones":[{"phone":"+34612345001"}]}])";
  const auto saved = standin_.request(
      "POST", standin::testing::api("/contacts/v1/combined-contacts/save/"),
      json::object{
          {"data", core::encryptWithPassphrase(combined, core::passphraseFromPrivateJwk(old_private))}},
      std::string(user.at("access").as_string()));
  ASSERT_EQ(saved.status, 200) << saved.body;
  ASSERT_TRUE(device.read(kStoredSystemContacts).is_null());

  EXPECT_EQ(device.act("reissue").at("ok"), true);
  const std::string new_private(device.read(kStoredPrivateKey).as_string());
  ASSERT_NE(new_private, old_private);
  const auto held = standin_.request("GET", standin::testing::api("/contacts/v1/combined-contacts/"), nullptr,
                                     std::string(user.at("access").as_string()));
  ASSERT_EQ(held.status, 200) << held.body;
  // After rotation the server's list opens with the new pair's passphrase and holds the same text.
  EXPECT_EQ(core::decryptWithPassphrase(std::string(held.json.at("data").as_string()),
                                        core::passphraseFromPrivateJwk(new_private)),
            combined);

  // With nothing saved on the server either, nothing is written.
  const auto other = standin_.createUser("jon", "jon@example.com");
  // A second user with pair b and no combined list anywhere: the rotation must not save one.
  Device second(standin_, other);
  second.write(kStoredPublicKey, json::string(fixtureText("b", "public_jwk")));
  second.write(kStoredPrivateKey, json::string(fixtureText("b", "private_jwk")));
  second.run(
      saveKeys(second.ctx(), fixtureText("b", "public_jwk"), fixtureText("b", "private_jwk"), signal_));
  second.openScreen();
  standin_.clearRequests();
  EXPECT_EQ(second.act("reissue").at("ok"), true);
  EXPECT_TRUE(sentBodies("POST", "/combined-contacts/save/").empty());
}

TEST_F(KeyBackupScreenTest, ContactsThatDoNotOpenStopTheRotationBeforeTheKeyIsReplaced) {
  const auto user = standin_.createUser("hal", "hal@example.com");
  Device device(standin_, user);
  device.write(kStoredPublicKey, json::string(fixtureText("a", "public_jwk")));
  device.write(kStoredPrivateKey, json::string(fixtureText("a", "private_jwk")));
  device.run(
      saveKeys(device.ctx(), fixtureText("a", "public_jwk"), fixtureText("a", "private_jwk"), signal_));
  device.openScreen();
  // Sealed under another account's key: neither the current nor the new key opens it.
  const std::string foreign = core::passphraseFromPrivateJwk(fixtureText("b", "private_jwk"));
  const std::string sealed = core::encryptWithPassphrase("[]", foreign);
  seedDeviceContacts(user, "tablet", sealed);
  standin_.clearRequests();
  // The rotation stops before any key replacement or contacts save. The server's data, the local
  // private key and the directory stay as they were.
  EXPECT_EQ(device.act("reissue").at("ok"), false);
  EXPECT_EQ(device.state().at("message").at("text"), kMessageFailed);
  EXPECT_TRUE(sentBodies("PATCH", "/update-symmetric-keys/").empty());
  EXPECT_TRUE(sentBodies("POST", "/device-contacts/save/").empty());
  const auto held = serverDevices(device);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].data, sealed);
  EXPECT_EQ(device.read(kStoredPrivateKey), json::string(fixtureText("a", "private_jwk")));
  EXPECT_EQ(directory(device)[0].at("public_key"), json::string(fixtureText("a", "public_jwk")));
}

// A device whose rotation reached the directory but stopped before storing the pair finishes on opening.
TEST_F(KeyBackupScreenTest, OpeningFinishesARotationTheDirectoryAlreadyHolds) {
  const auto user = standin_.createUser("fay", "fay@example.com");
  Device device(standin_, user);
  device.write(kStoredPublicKey, json::string(fixtureText("a", "public_jwk")));
  device.write(kStoredPrivateKey, json::string(fixtureText("a", "private_jwk")));
  // The pending pair b is stored locally while the directory already holds b's public key. Opening
  // the screen makes b the account pair and clears the pending one.
  device.write(kStoredPendingPublicKey, json::string(fixtureText("b", "public_jwk")));
  device.write(kStoredPendingPrivateKey, json::string(fixtureText("b", "private_jwk")));
  device.run(saveKeys(device.ctx(), fixtureText("b", "public_jwk"), std::nullopt, signal_));
  device.openScreen();
  EXPECT_EQ(device.read(kStoredPublicKey), json::string(fixtureText("b", "public_jwk")));
  EXPECT_EQ(device.read(kStoredPrivateKey), json::string(fixtureText("b", "private_jwk")));
  EXPECT_FALSE(device.run(pendingPair(device.ctx())).has_value());
  EXPECT_EQ(device.state().at("rotation").at("pending"), false);
}

TEST(OnboardingKeyBackupTest, StartReplacesThePageWithTheClosingPage) {
  StandinProcess standin;
  const auto user = standin.createUser("gus", "gus@example.com");
  Device device(standin, user);
  device.call([&] {
    device.app().navigate("/onboarding/welcome", false);
    device.app().navigate("/onboarding/key-backup", true);
  });
  EXPECT_EQ(device.app().currentRouteName(), "OnbSave-an-encryption-key-backup");
  // The start label reaches the view as the catalogue key text.
  EXPECT_EQ(device.state().at("start"), "infoencryptionkeybackup.encryptionkeybackup.start");
  device.act("start");
  EXPECT_EQ(device.app().currentPath(), "/onboarding/congratulations");
  device.call([&] { device.app().back(); });
  // After start, going back stays on the congratulations page.
  EXPECT_EQ(device.app().currentPath(), "/onboarding/congratulations") << "the tour page is not revisited";
}

}  // namespace
}  // namespace velmora::e2ee
