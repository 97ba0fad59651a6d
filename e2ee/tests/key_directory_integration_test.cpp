// The key pair and the key directory against a real velmora-standin process on loopback.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/context.h"
#include "core/rest/api_client.h"
#include "core/tests/core_test_support.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/key_directory.h"
#include "e2ee/tests/e2ee_test_support.h"
#include "standin/testing/standin_process.h"

namespace velmora::e2ee {
namespace {

namespace json = boost::json;
using standin::testing::StandinProcess;
using testing::fixtureText;

// One device of one user: its own store, signed in against the shared stand-in.
class Device {
 public:
  Device(const StandinProcess& standin, const json::object& user) {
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
  }
  core::Context& ctx() { return services_->context(); }
  template <typename T>
  T run(core::Task<T> task) {
    return core::testing::runOn(loop_, std::move(task));
  }
  json::value read(const char* key) { return run(services_->store().read(key)); }
  void write(const char* key, json::value value) { run(services_->store().write(key, std::move(value))); }
  core::SecureStore& store() { return services_->store(); }

 private:
  core::testing::TempDir dir_;
  core::CoreLoop loop_;
  core::BuildSettings settings_;
  std::unique_ptr<core::CoreServices> services_;
};

class KeyDirectoryAgainstStandin : public ::testing::Test {
 protected:
  StandinProcess standin_;
  core::AbortSignal signal_;
};

TEST_F(KeyDirectoryAgainstStandin, SignInCarriesTheDirectoryPairToANewDevice) {
  const auto alice = standin_.createUser("alice", "alice@example.com");
  const auto bob = standin_.createUser("bob", "bob@example.com");
  Device first(standin_, alice);
  EXPECT_EQ(first.run(saveKeys(first.ctx(), fixtureText("a", "public_jwk"), fixtureText("a", "private_jwk"),
                               signal_)),
            true);
  Device bobs(standin_, bob);
  bobs.run(saveKeys(bobs.ctx(), fixtureText("b", "public_jwk"), std::nullopt, signal_));

  Device second(standin_, alice);
  second.write("stored_account_public_key", "stale");
  second.run(restoreKeysAtSignIn(second.ctx(), signal_));
  EXPECT_EQ(second.read("stored_account_public_key"), json::string(fixtureText("a", "public_jwk")));
  EXPECT_EQ(second.read("stored_account_private_key"), json::string(fixtureText("a", "private_jwk")));

  // Bob keeps no server copy: a new device of his gets the public key only.
  Device bobs_second(standin_, bob);
  bobs_second.run(restoreKeysAtSignIn(bobs_second.ctx(), signal_));
  EXPECT_EQ(bobs_second.read("stored_account_public_key"), json::string(fixtureText("b", "public_jwk")));
  EXPECT_TRUE(bobs_second.read("stored_account_private_key").is_null());

  // Public keys by username, keyed by fingerprint; an unknown user gets no entry.
  std::vector<std::string> names = {"alice", "bob", "nobody"};
  auto keys = second.run(publicKeysOfUsers(second.ctx(), names, signal_));
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->size(), 2u);
  EXPECT_EQ(keys->at("bob").at(0).fingerprint, keyFingerprint(fixtureText("b", "public_jwk")));

  // A chat key wrapped for both through the directory opens on alice's second device.
  const ChatKey key = newChatKey();
  auto participants = second.run(buildParticipantsKeys(second.ctx(), names, key, signal_));
  ASSERT_TRUE(participants.has_value());
  const json::value record = json::object{{"specific_key", participants->at("alice")}};
  EXPECT_EQ(second.run(chatKeyOf(second.ctx(), record)), key);

  // The server copy of the private key can be deleted; the entry keeps the public key.
  auto entries = second.run(getOwnKeys(second.ctx(), signal_));
  ASSERT_TRUE(entries.has_value() && !entries->empty());
  EXPECT_EQ(second.run(deletePrivateKeyCopy(second.ctx(), entries->front().key_id, signal_)), true);
  entries = second.run(getOwnKeys(second.ctx(), signal_));
  EXPECT_EQ(entries->front().private_key, std::nullopt);
  EXPECT_EQ(entries->front().public_key, fixtureText("a", "public_jwk"));
}

TEST_F(KeyDirectoryAgainstStandin, FirstSignInGeneratesOnceAndAFailedSaveKeepsThePair) {
  const auto carol = standin_.createUser("carol", "carol@example.com");
  Device device(standin_, carol);
  standin_.addFault(
      json::object{{"method", "POST"}, {"path", ".*/key/v1/save/"}, {"count", 1}, {"status", 400}});
  EXPECT_THROW(device.run(restoreKeysAtSignIn(device.ctx(), signal_)), core::ApiError);
  const json::value public_key = device.read("stored_account_public_key");
  ASSERT_TRUE(public_key.is_string());
  EXPECT_TRUE(device.read("stored_account_private_key").is_string());
  EXPECT_EQ(device.run(getOwnKeys(device.ctx(), signal_))->size(), 0u);

  // A pair exists now, so ensuring keys neither generates nor saves again.
  EXPECT_FALSE(device.run(ensureKeys(device.ctx())));
  EXPECT_EQ(device.read("stored_account_public_key"), public_key);

  // The passphrase of the store's "pk" envelopes comes from that private key.
  installPrivateKeyProvider(device.ctx());
  const std::string sealed = device.run(device.store().encryptPk("contacts backup"));
  EXPECT_EQ(device.run(device.store().decryptPk(sealed)), "contacts backup");
}

}  // namespace
}  // namespace velmora::e2ee
