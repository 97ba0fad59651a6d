// Wrapped key maps, chat keys and encrypted content, on the Web Crypto fixture and a real store.

#include "e2ee/encrypted_content.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <sstream>

#include "core/store/cipher_envelope.h"
#include "e2ee/tests/e2ee_test_support.h"

namespace velmora::e2ee {
namespace {

namespace json = boost::json;
using testing::E2eeServices;
using testing::fixtureChatKey;
using testing::fixtureText;
using testing::webCryptoFixture;

// Reads the named fixture pair's member on each call and imports it as a public key. The JSON
// fixture file itself is parsed only once, by webCryptoFixture's function-local static.
RsaKey publicOf(const char* pair) {
  return RsaKey::importPublic(json::string(fixtureText(pair, "public_jwk")));
}
RsaKey privateOf(const char* pair) {
  return RsaKey::importPrivate(json::string(fixtureText(pair, "private_jwk")));
}
// The fingerprint is computed from the public JWK text, which is the same input ownEntry receives.
// So the value returned here is the map name that a device holding that pair looks for.
std::string fingerprintOf(const char* pair) { return keyFingerprint(fixtureText(pair, "public_jwk")); }

// The entry has to be found by fingerprint among other entries. Three of the forms put pair b's
// entry before pair a's, so a reader that just took the first entry would return "WB==" and fail.
TEST(OwnEntryTest, ReadsEveryFormOfSpecificKey) {
  const std::string fp = fingerprintOf("a");
  const std::string other = fingerprintOf("b");
  // Each case carries a name that is streamed into the failure message, so a failing form is
  // identified in the test output.
  const std::vector<std::pair<const char*, json::value>> found = {
      {"object", json::object{{other, "WB=="}, {fp, "WA=="}}},
      {"JSON text", json::string("{\"" + other + "\": \"WB==\", \"" + fp + "\": \"WA==\"}")},
      {"single-quoted names and values", json::string("{'" + other + "': 'WB==', '" + fp + "': 'WA=='}")},
      {"single-quoted, no blanks", json::string("{'" + fp + "':'WA=='}")},
  };
  for (const auto& [name, specific_key] : found) {
    EXPECT_EQ(ownEntry(specific_key, fixtureText("a", "public_jwk")), "WA==") << name;
  }
  // Every case here must give nullopt rather than throw. That covers a map without the own
  // fingerprint, unquoted names, an unclosed double-quoted map with an apostrophe inside a value,
  // null, an array, and a number in place of the wrapped text.
  const std::vector<std::pair<const char*, json::value>> missing = {
      {"no own fingerprint", json::object{{other, "WB=="}}},
      {"not JSON", json::string("{" + fp + ": WA==}")},
      {"a quote inside a double-quoted text", json::string("{\"" + fp + "\": \"it's\"")},
      {"null", nullptr},
      {"a list", json::array{fp}},
      {"a number as wrapped key", json::object{{fp, 1}}},
  };
  for (const auto& [name, specific_key] : missing) {
    EXPECT_EQ(ownEntry(specific_key, fixtureText("a", "public_jwk")), std::nullopt) << name;
  }
}

TEST(OwnEntryTest, ALongMapIsReadWithoutExhaustingTheStack) {
  // The single-quote check once used a regular expression whose backtracking recursed once per character.
  const std::string fp = fingerprintOf("a");
  // The value between single quotes is 300000 characters long, so any reader whose depth grows per
  // character would fail here long before finding the own entry that follows it.
  const std::string long_value(300000, 'W');
  EXPECT_EQ(
      ownEntry(json::string("{'" + fingerprintOf("b") + "': '" + long_value + "', '" + fp + "': 'WA=='}"),
               fixtureText("a", "public_jwk")),
      "WA==");
  // A 300000-character single-quoted name followed by stray text is not a readable map. It must
  // end in nullopt, not in a crash or a hang.
  EXPECT_EQ(
      ownEntry(json::string("{'" + std::string(300000, 'x') + "'x: 1}"), fixtureText("a", "public_jwk")),
      std::nullopt);
}

// The keys map has one member per user, each a list of (fingerprint, public key) pairs.
// participantsKeys wraps the same chat key once per listed key: alice gets two entries, bob gets
// one, and the result has one member per user.
TEST(ParticipantsKeysTest, AUserWithTwoKeysGetsTwoEntriesEachDeviceFindsItsOwn) {
  std::map<std::string, std::vector<UserPublicKey>> keys;
  keys["alice"] = {{fingerprintOf("a"), publicOf("a")}, {fingerprintOf("b"), publicOf("b")}};
  keys["bob"] = {{fingerprintOf("b"), publicOf("b")}};
  const ChatKey key = newChatKey();
  const json::object participants = participantsKeys(keys, key);
  ASSERT_EQ(participants.size(), 2u);
  const json::value& alice = participants.at("alice");
  EXPECT_EQ(alice.as_object().size(), 2u);
  EXPECT_EQ(participants.at("bob").as_object().size(), 1u);
  // Either of alice's devices finds its own entry and opens it with its own private key.
  for (const char* device : {"a", "b"}) {
    // ownEntry gets alice's whole per-user map and picks the entry named by the fingerprint of the
    // given device's public JWK.
    const auto entry = ownEntry(alice, fixtureText(device, "public_jwk"));
    ASSERT_TRUE(entry.has_value()) << device;
    // Unwrapping with the matching private key must give back exactly the chat key that
    // participantsKeys was given.
    EXPECT_EQ(unwrapKey(*entry, privateOf(device)), key) << device;
  }
}

TEST(ContentTest, SealsFreshlyEachTimeAndOpensWhatWebCryptoSealed) {
  const ChatKey key = fixtureChatKey();
  const json::value content = json::object{{"text", "hello"}, {"media", json::array{}}, {"quote", nullptr}};
  const json::object first = encryptContent(content, key);
  const json::object second = encryptContent(content, key);
  // The sealed form is an object with exactly one member, "encrypt_data". No field of the original
  // content remains beside it.
  ASSERT_EQ(first.size(), 1u);
  const std::string envelope(first.at("encrypt_data").as_string());
  // Only the format of the first 32 characters is checked: they must all be lowercase hex digits.
  EXPECT_EQ(envelope.substr(0, 32).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(envelope.find("hello"), std::string::npos);
  // Two seals of the same content under the same key must differ. Both must still open to the same
  // content.
  EXPECT_NE(first, second);
  EXPECT_EQ(decryptContent(first, key), content);
  EXPECT_EQ(decryptContent(second, key), content);

  // The Web Crypto envelope is put into the same one-member object shape before decrypting. This
  // checks that content sealed outside this code opens to the fixture's "content" value.
  const json::value from_web = json::object{{"encrypt_data", webCryptoFixture().at("encrypt_data")}};
  EXPECT_EQ(decryptContent(from_web, key), webCryptoFixture().at("content"));
}

// In every case decryptContent returns its input unchanged instead of throwing. This holds for a
// wrong key, a malformed envelope, an envelope that is not a text, and a correct envelope whose
// plaintext is not JSON.
TEST(ContentTest, AFailedDecryptionLeavesTheContentAsReceived) {
  const ChatKey key = fixtureChatKey();
  ChatKey wrong = key;
  // XOR with 1 flips the lowest bit of the first byte, so the wrong key differs from the right one
  // in a single bit.
  wrong[0] ^= 1;
  // encryptWithKey takes core::KeyBytes; the chat key is copied into one so that the
  // plaintext-not-JSON case is sealed under the right key.
  core::KeyBytes bytes = key;
  const std::vector<std::pair<const char*, json::value>> cases = {
      {"wrong key", encryptContent(json::object{{"text", "secret"}}, wrong)},
      {"malformed envelope", json::object{{"encrypt_data", "zz-not-an-envelope"}}},
      {"envelope not a text", json::object{{"encrypt_data", 7}}},
      {"plaintext not JSON", json::object{{"encrypt_data", core::encryptWithKey("plain words", bytes)}}},
  };
  for (const auto& [name, content] : cases) {
    EXPECT_EQ(decryptContent(content, key), content) << name;
  }
  // Open content needs no key and passes through.
  const json::value open = json::object{{"text", "before encryption was on"}};
  EXPECT_EQ(decryptContent(open, key), open);
}

TEST(ContentTest, AListKeepsOldOpenMessagesAmongDecryptedOnes) {
  const ChatKey key = newChatKey();
  json::array items;
  items.push_back(json::object{{"id", 1}, {"content", json::object{{"text", "old and open"}}}});
  items.push_back(json::object{{"id", 2}, {"content", encryptContent(json::object{{"text", "new"}}, key)}});
  items.push_back(json::object{{"id", 3}});
  // Only the middle item's content is replaced by its decrypted object. An item whose content is
  // open, and one with no "content" field at all, come out equal to the input.
  const json::array out = decryptContents(items, key);
  EXPECT_EQ(out.at(0), items.at(0));
  EXPECT_EQ(out.at(1).at("content"), (json::object{{"text", "new"}}));
  EXPECT_EQ(out.at(2), items.at(2));
}

// The chat key comes from the store's own pair; failures leave items and the store as they were.
class StoredKeysTest : public ::testing::Test {
 protected:
  // The services log to console_, so tests can search everything written. console_ is declared
  // before services_, so it is constructed first and outlives it.
  StoredKeysTest() : services_(&console_) {}

  // The pair is written as the stored account public and private key, which is what chatKeyOf,
  // decryptList and rewrap read.
  void storeOwnPair(const char* pair) {
    services_.storePair(fixtureText(pair, "public_jwk"), fixtureText(pair, "private_jwk"));
  }
  // Every stored entry is read by value. Comparing two snapshots shows whether any entry was
  // added, removed or changed in between.
  json::object snapshot() {
    json::object all;
    for (const auto& key : services_.run(services_.store().keys())) {
      all[key] = services_.run(services_.store().get(key));
    }
    return all;
  }
  // The content {"text": text} is sealed under the given key. Tests that pass the wrapped key
  // separately to decryptList give specific_key as null.
  json::value messageFor(int id, const json::value& specific_key, const ChatKey& key, const char* text) {
    return json::object{{"id", id},
                        {"specific_key", specific_key},
                        {"content", encryptContent(json::object{{"text", text}}, key)}};
  }

  std::ostringstream console_;
  E2eeServices services_;
};

// The record's specific_key is a text holding a single-quoted map. The wrapped key in it comes
// from Web Crypto, and unwrapping it with pair a's stored private key must give the fixture's chat
// key.
TEST_F(StoredKeysTest, ChatKeyOfARecordWithASingleQuotedMap) {
  storeOwnPair("a");
  const std::string wrapped(webCryptoFixture().at("wrapped_for_a").as_string());
  const json::value record = json::object{
      {"id", 5}, {"is_secure", true}, {"specific_key", "{'" + fingerprintOf("a") + "': '" + wrapped + "'}"}};
  EXPECT_EQ(services_.run(chatKeyOf(services_.ctx(), record)), fixtureChatKey());
  // A record with no specific_key gives no chat key.
  EXPECT_EQ(services_.run(chatKeyOf(services_.ctx(), json::object{{"id", 6}})), std::nullopt);

  // A map made for another key only: no key, nothing else happens.
  const json::value foreign = json::object{{"specific_key", json::object{{fingerprintOf("b"), wrapped}}}};
  EXPECT_EQ(services_.run(chatKeyOf(services_.ctx(), foreign)), std::nullopt);
}

TEST_F(StoredKeysTest, SendingIntoASecureChatIsEncryptedOrRefused) {
  storeOwnPair("a");
  const ChatKey key = newChatKey();
  const json::value content = json::object{{"text", "to the chat"}};
  const json::value secure =
      json::object{{"id", 5},
                   {"is_secure", true},
                   {"specific_key", json::object{{fingerprintOf("a"), wrapKey(key, publicOf("a"))}}}};
  // The stored pair a finds its own entry in the record's map, and the unwrapped key seals the
  // content; decrypting with the same chat key restores it.
  const json::value sealed = services_.run(encryptContentForChat(services_.ctx(), content, secure));
  ASSERT_TRUE(sealed.as_object().contains("encrypt_data"));
  EXPECT_EQ(decryptContent(sealed, key), content);

  const json::value open_chat = json::object{{"id", 6}, {"is_secure", false}};
  // A chat with is_secure false gets its content back as given, not sealed.
  EXPECT_EQ(services_.run(encryptContentForChat(services_.ctx(), content, open_chat)), content);

  // Both records must throw ChatKeyUnavailable instead of returning open content. The second has
  // no is_secure field at all, so a map alone makes the chat count as one that needs encryption.
  const std::vector<std::pair<const char*, json::value>> refused = {
      {"secure without a map", json::object{{"id", 7}, {"is_secure", true}}},
      {"a map without an own entry",
       json::object{{"id", 8},
                    {"specific_key", json::object{{fingerprintOf("b"), wrapKey(key, publicOf("b"))}}}}},
  };
  for (const auto& [name, record] : refused) {
    EXPECT_THROW(services_.run(encryptContentForChat(services_.ctx(), content, record)), ChatKeyUnavailable)
        << name;
  }
  // The plaintext must not appear in anything logged, including while the refused sends were
  // thrown.
  EXPECT_EQ(console_.str().find("to the chat"), std::string::npos);
}

TEST_F(StoredKeysTest, AWrongKeyLeavesItemsAndStoreUntouchedAndLogsNoSecret) {
  storeOwnPair("a");
  // An unrelated stored entry, so that the snapshot holds more than the key pair.
  services_.run(services_.store().write("stored_chats_chat_5_info", json::object{{"id", 5}}));
  const ChatKey key = newChatKey();
  json::array items;
  items.push_back(messageFor(1, nullptr, key, "first secret words"));
  const json::object before = snapshot();

  // Wrapped for b's key, so a's private key cannot open it.
  const std::string wrapped_for_b = wrapKey(key, publicOf("b"));
  // Pair a's private key cannot unwrap a key wrapped for b, so decryptList returns the list
  // exactly as given.
  EXPECT_EQ(services_.run(decryptList(services_.ctx(), items, wrapped_for_b)), items);
  // The right key wrapped, but the content sealed under another key.
  ChatKey other = newChatKey();
  json::array sealed_elsewhere;
  sealed_elsewhere.push_back(messageFor(2, nullptr, other, "second secret words"));
  const std::string wrapped_for_a = wrapKey(key, publicOf("a"));
  // Here the unwrap succeeds but the content was sealed under another key. The list must still
  // come back unchanged.
  EXPECT_EQ(services_.run(decryptList(services_.ctx(), sealed_elsewhere, wrapped_for_a)), sealed_elsewhere);

  // Neither failure may write to the store or remove anything from it.
  EXPECT_EQ(snapshot(), before);
  const std::string log = console_.str();
  EXPECT_EQ(log.find("secret words"), std::string::npos);
  EXPECT_EQ(log.find(wrapped_for_a), std::string::npos);
  // Only the first 40 characters of the private JWK are searched; that is enough to catch the key
  // being written out.
  EXPECT_EQ(log.find(fixtureText("a", "private_jwk").substr(0, 40)), std::string::npos);
  EXPECT_EQ(log.find(std::string(sealed_elsewhere.at(0).at("content").at("encrypt_data").as_string())),
            std::string::npos);

  // The right pair opens the list.
  json::array good;
  good.push_back(messageFor(3, nullptr, key, "third"));
  // The same wrapped key with content sealed under the matching key opens, so the earlier failures
  // came from the mismatches.
  EXPECT_EQ(services_.run(decryptList(services_.ctx(), good, wrapped_for_a)).at(0).at("content"),
            (json::object{{"text", "third"}}));
}

// Only the public key is stored. With no private key, both the explicit wrapped-key path and the
// per-item own-map path return the items unchanged.
TEST_F(StoredKeysTest, WithoutAPrivateKeyEverythingStaysEncrypted) {
  services_.run(
      services_.store().write("stored_account_public_key", json::string(fixtureText("a", "public_jwk"))));
  const ChatKey key = newChatKey();
  json::array items;
  items.push_back(messageFor(1, json::object{{fingerprintOf("a"), wrapKey(key, publicOf("a"))}}, key, "x"));
  EXPECT_EQ(services_.run(decryptList(services_.ctx(), items, wrapKey(key, publicOf("a")))), items);
  EXPECT_EQ(services_.run(decryptItemsWithOwnKeys(services_.ctx(), items)), items);
}

// Each item carries its own map. The post map is a JSON object, the chat map a single-quoted text,
// and the foreign map holds only pair b's entry.
TEST_F(StoredKeysTest, ItemsAndBookmarksOpenWithTheirOwnKeys) {
  storeOwnPair("a");
  const ChatKey post_key = newChatKey();
  const ChatKey chat_key = newChatKey();
  const json::value post_map = json::object{{fingerprintOf("a"), wrapKey(post_key, publicOf("a"))}};
  const json::value chat_map =
      json::string("{'" + fingerprintOf("a") + "': '" + wrapKey(chat_key, publicOf("a")) + "'}");
  const json::value foreign_map = json::object{{fingerprintOf("b"), wrapKey(chat_key, publicOf("b"))}};

  json::array items;
  items.push_back(messageFor(1, post_map, post_key, "post"));
  items.push_back(messageFor(2, chat_map, chat_key, "message"));
  items.push_back(messageFor(3, foreign_map, chat_key, "not mine"));
  items.push_back(json::object{{"id", 4}, {"content", json::object{{"text", "open"}}}});
  // Items one and two open with their own keys. Item three has no entry for pair a and item four
  // is open content, so both come out as given.
  const json::array out = services_.run(decryptItemsWithOwnKeys(services_.ctx(), items));
  EXPECT_EQ(out.at(0).at("content"), (json::object{{"text", "post"}}));
  EXPECT_EQ(out.at(1).at("content"), (json::object{{"text", "message"}}));
  EXPECT_EQ(out.at(2), items.at(2));
  EXPECT_EQ(out.at(3), items.at(3));

  // decryptBookmarks opens items nested under the bookmarked_post, bookmarked_message and
  // bookmarked_comment fields. The comment uses the foreign map and stays as it was.
  json::array bookmarks;
  bookmarks.push_back(json::object{{"id", 10}, {"bookmarked_post", items.at(0)}});
  bookmarks.push_back(
      json::object{{"id", 11}, {"bookmarked_message", items.at(1)}, {"bookmarked_comment", items.at(2)}});
  const json::array opened = services_.run(decryptBookmarks(services_.ctx(), bookmarks));
  EXPECT_EQ(opened.at(0).at("bookmarked_post").at("content"), (json::object{{"text", "post"}}));
  EXPECT_EQ(opened.at(1).at("bookmarked_message").at("content"), (json::object{{"text", "message"}}));
  EXPECT_EQ(opened.at(1).at("bookmarked_comment"), items.at(2));
}

TEST_F(StoredKeysTest, RewrapMovesEveryKeyToTheNewPublicKeyOrFailsWhole) {
  storeOwnPair("a");
  const ChatKey first = newChatKey();
  const ChatKey second = newChatKey();
  json::array entries;
  entries.push_back(json::object{{"id", 1}, {"chat", 7}, {"symmetric_key", wrapKey(first, publicOf("a"))}});
  entries.push_back(json::object{{"id", 2}, {"symmetric_key", wrapKey(second, publicOf("a"))}});
  // Each symmetric_key is unwrapped with the stored private key of pair a and wrapped again for
  // pair b's public JWK. Other fields such as "chat" are carried over.
  const json::array out = services_.run(rewrap(services_.ctx(), entries, fixtureText("b", "public_jwk")));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.at(0).at("chat"), 7);
  EXPECT_EQ(unwrapKey(out.at(0).at("symmetric_key").as_string(), privateOf("b")), first);
  EXPECT_EQ(unwrapKey(out.at(1).at("symmetric_key").as_string(), privateOf("b")), second);

  // An entry this device cannot open would be lost by a rotation, so the whole re-wrap fails.
  entries.push_back(json::object{{"id", 3}, {"symmetric_key", wrapKey(second, publicOf("b"))}});
  // The third entry is wrapped for b, so a's stored private key cannot open it. The whole call
  // throws KeyError and gives no partial result.
  EXPECT_THROW(services_.run(rewrap(services_.ctx(), entries, fixtureText("b", "public_jwk"))), KeyError);
}

}  // namespace
}  // namespace velmora::e2ee
