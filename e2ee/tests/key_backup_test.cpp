// Backup files and the "pk" hook on a device that keeps its private key in a file, on the Web Crypto fixture
// and a real store.

#include "e2ee/key_backup.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "e2ee/key_directory.h"
#include "e2ee/tests/e2ee_test_support.h"

namespace velmora::e2ee {
namespace {

namespace json = boost::json;
using testing::E2eeServices;
using testing::fixtureText;

// Tests the backup-file check, the restore that stores a chosen file as the private key, and the
// provider hook that the store's "pk" envelopes call when the private key is missing. The first
// test runs checkBackupFile over a table of files, each checked against an optional stored public
// key. The others use E2eeServices, a real store with pair a stored, to see what each call leaves
// in storage. Keys come from fixtureText pairs "a" and "b".
TEST(BackupFileTest, AcceptsOnlyThePrivateHalfOfTheAccountKey) {
  const std::string a_public = fixtureText("a", "public_jwk");
  const std::string a_private = fixtureText("a", "private_jwk");
  const std::string b_private = fixtureText("b", "private_jwk");
  using Reason = BackupFileError::Reason;
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> stored_public;
    std::optional<Reason> refused;
  };
  // Rebuilds a's private JWK with its members in reverse order, so acceptance cannot depend on
  // member order or exact text.
  json::object reordered = json::parse(a_private).as_object();
  json::object swapped;
  // The iterator is decremented before each use, so begin() is visited and end() is never
  // dereferenced.
  for (auto it = reordered.end(); it != reordered.begin();) {
    --it;
    swapped[it->key()] = it->value();
  }
  // A row with no reason must be accepted. With no public key stored there is nothing to compare,
  // so even b's key passes. Halving the text leaves invalid JSON.
  const Case cases[] = {
      {"own key", a_private, a_public, std::nullopt},
      {"own key, members reordered", json::serialize(swapped), a_public, std::nullopt},
      {"no public key stored", b_private, std::nullopt, std::nullopt},
      {"another account's key", b_private, a_public, Reason::kOtherKey},
      {"the public half", a_public, a_public, Reason::kNotAPrivateKey},
      {"empty object", "{}", a_public, Reason::kNotAPrivateKey},
      {"a JSON list", "[1, 2]", a_public, Reason::kNotAPrivateKey},
      {"plain text", "my private key", a_public, Reason::kNotJson},
      {"empty file", "", a_public, Reason::kNotJson},
      {"cut short", a_private.substr(0, a_private.size() / 2), a_public, Reason::kNotJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.refused) {
      EXPECT_NO_THROW(checkBackupFile(c.file, c.stored_public));
      continue;
    }
    try {
      checkBackupFile(c.file, c.stored_public);
      // Reached only if the file was accepted. Any exception other than BackupFileError escapes
      // and fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const BackupFileError& e) {
      EXPECT_EQ(e.reason(), *c.refused);
      // The refusal message must not quote the "d" member, so the error text carries no private
      // key material.
      EXPECT_EQ(std::string(e.what()).find("\"d\""), std::string::npos);
    }
  }
}

TEST(BackupFileTest, ARefusedFileLeavesTheStoredKeysAlone) {
  E2eeServices services;
  services.storePair(fixtureText("a", "public_jwk"), fixtureText("a", "private_jwk"));
  // b's private key does not match a's stored public key, so it is refused.
  EXPECT_THROW(services.run(restorePrivateKeyFromBackup(services.ctx(), fixtureText("b", "private_jwk"))),
               BackupFileError);
  EXPECT_THROW(services.run(restorePrivateKeyFromBackup(services.ctx(), "not a key")), BackupFileError);
  // Both refusals left a's private key text in place.
  EXPECT_EQ(services.run(services.store().read(kStoredPrivateKey)),
            json::string(fixtureText("a", "private_jwk")));

  // The file's text is stored unchanged.
  services.run(services.store().write(kStoredPrivateKey, nullptr));
  // The trailing newline makes this text differ from the fixture, so the equality below shows the
  // text is stored as given rather than re-serialised.
  const std::string file = fixtureText("a", "private_jwk") + "\n";
  services.run(restorePrivateKeyFromBackup(services.ctx(), file));
  EXPECT_EQ(services.run(services.store().read(kStoredPrivateKey)), json::string(file));
}

// The account's pair exists (its public half is stored) but the private half is kept in a file: the "pk"
// envelopes must not make a new pair, which would replace the account key.
TEST(PrivateKeyProviderTest, AskForTheBackupFileInsteadOfMakingANewPair) {
  E2eeServices services;
  const std::string a_public = fixtureText("a", "public_jwk");
  const std::string a_private = fixtureText("a", "private_jwk");
  services.storePair(a_public, a_private);
  // Sealed while the private key is still stored. The next line then removes only the private
  // half.
  const std::string sealed = services.run(services.store().encryptPk("contacts"));
  services.run(services.store().write(kStoredPrivateKey, nullptr));

  int asked = 0;
  std::optional<std::string> answer;  // what the user picks: nothing, or a file
  // Stands in for asking the user. It returns false when nothing is picked; otherwise it restores
  // the picked file and returns true. asked counts calls.
  installPrivateKeyProvider(services.ctx(), [&]() -> core::Task<bool> {
    ++asked;
    if (!answer) co_return false;
    co_await restorePrivateKeyFromBackup(services.ctx(), *answer);
    co_return true;
  });

  // With no file picked, decryptPk asks once and throws. The next checks show no new pair was made
  // or stored.
  EXPECT_THROW(services.run(services.store().decryptPk(sealed)), PrivateKeyMissing);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(services.run(services.store().read(kStoredPublicKey)), json::string(a_public));
  EXPECT_TRUE(services.run(services.store().read(kStoredPrivateKey)).is_null());

  answer = a_private;
  // The second call asks again (asked becomes 2), restores a's key and then opens the envelope.
  EXPECT_EQ(services.run(services.store().decryptPk(sealed)), "contacts");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(services.run(services.store().read(kStoredPublicKey)), json::string(a_public));
}

}  // namespace
}  // namespace velmora::e2ee
