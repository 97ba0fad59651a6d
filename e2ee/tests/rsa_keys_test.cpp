// RSA-OAEP keys: JWKs as Web Crypto exports and imports them, fingerprints, wrapping and generation.

#include "e2ee/rsa_keys.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "e2ee/tests/e2ee_test_support.h"

namespace velmora::e2ee {
namespace {

namespace json = boost::json;
using testing::fixtureChatKey;
using testing::fixtureText;
using testing::webCryptoFixture;

// Tests RsaKey import and export against JWKs from the Web Crypto fixture, wrapping and unwrapping
// chat keys, keyFingerprint, the base64url helpers, and one real pair generation. The fixture
// gives pairs "a" and "b", a chat key, and that chat key wrapped for a. memberNames lists a JWK's
// member names in the object's order, so export tests can check both which members appear and
// their order.
std::vector<std::string> memberNames(const json::object& jwk) {
  std::vector<std::string> names;
  for (const auto& member : jwk) names.emplace_back(member.key());
  return names;
}

TEST(JwkTest, WebCryptoPairImportsAndUnwrapsWhatWebCryptoWrapped) {
  // importPrivate takes the JWK as JSON text in a string here and as a parsed object below; both
  // forms are exercised.
  const auto private_key = RsaKey::importPrivate(json::string(fixtureText("a", "private_jwk")));
  const auto key = unwrapKey(webCryptoFixture().at("wrapped_for_a").as_string(), private_key);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, fixtureChatKey());
}

TEST(JwkTest, ExportHasTheWebCryptoShapeAndSurvivesARoundTrip) {
  const json::object original = json::parse(fixtureText("a", "private_jwk")).as_object();
  const auto private_key = RsaKey::importPrivate(original);
  const json::object exported = private_key.exportJwk();
  // The expected names are in alphabetical order, so the export must produce exactly these members
  // in this order.
  EXPECT_EQ(memberNames(exported), (std::vector<std::string>{"alg", "d", "dp", "dq", "e", "ext", "key_ops",
                                                             "kty", "n", "p", "q", "qi"}));
  EXPECT_EQ(exported.at("alg"), "RSA-OAEP-256");
  EXPECT_EQ(exported.at("kty"), "RSA");
  EXPECT_EQ(exported.at("ext"), true);
  EXPECT_EQ(exported.at("key_ops"), json::array{"decrypt"});
  // Each key number must be copied unchanged and stay in unpadded base64url, so no '=', '+' or '/'
  // may appear.
  for (const char* member : {"n", "e", "d", "p", "q", "dp", "dq", "qi"}) {
    EXPECT_EQ(exported.at(member), original.at(member)) << member;
    EXPECT_EQ(std::string(exported.at(member).as_string()).find_first_of("=+/"), std::string::npos) << member;
  }

  const json::object public_jwk =
      RsaKey::importPublic(json::string(fixtureText("a", "public_jwk"))).exportJwk();
  // The public export drops every private member, and key_ops changes from decrypt to encrypt.
  EXPECT_EQ(memberNames(public_jwk), (std::vector<std::string>{"alg", "e", "ext", "key_ops", "kty", "n"}));
  EXPECT_EQ(public_jwk.at("key_ops"), json::array{"encrypt"});

  // Exported text imports again and still opens keys wrapped for the original.
  const auto reimported = RsaKey::importPrivate(json::string(json::serialize(exported)));
  EXPECT_EQ(unwrapKey(webCryptoFixture().at("wrapped_for_a").as_string(), reimported), fixtureChatKey());
}

TEST(WrapTest, WrapsForAPublicKeyAndOnlyItsPrivateKeyUnwraps) {
  const auto public_a = RsaKey::importPublic(json::string(fixtureText("a", "public_jwk")));
  const auto private_a = RsaKey::importPrivate(json::string(fixtureText("a", "private_jwk")));
  const auto private_b = RsaKey::importPrivate(json::string(fixtureText("b", "private_jwk")));
  const ChatKey key = newChatKey();
  const std::string wrapped = wrapKey(key, public_a);
  // Standard Base64 with padding of a 512-byte ciphertext.
  EXPECT_EQ(wrapped.size(), 684u);
  // 512 bytes is 170 full three-byte groups plus 2 bytes, giving 171 × 4 = 684 characters, and the
  // two-byte tail ends in one '='.
  EXPECT_EQ(wrapped.back(), '=');
  EXPECT_NE(wrapKey(key, public_a), wrapped) << "OAEP is randomised";
  EXPECT_EQ(unwrapKey(wrapped, private_a), key);
  // A wrong key, non-Base64 text or empty text gives nullopt. Passing a public key as the unwrap
  // key is misuse and throws instead.
  EXPECT_EQ(unwrapKey(wrapped, private_b), std::nullopt);
  EXPECT_EQ(unwrapKey("not base64 at all!", private_a), std::nullopt);
  EXPECT_EQ(unwrapKey("", private_a), std::nullopt);
  EXPECT_THROW(unwrapKey(wrapped, public_a), KeyError);
}

TEST(FingerprintTest, UsesOnlyNAndEWhateverTheMemberOrder) {
  // A minimal JWK with only kty, n and e must hash to this fixed digest, pinning the exact input
  // the fingerprint is computed from.
  EXPECT_EQ(keyFingerprint(R"({"kty":"RSA","n":"abc","e":"AQAB"})"),
            "a81eabe76143ac54b562f8b4ac38aafc6790b14604ace532bdbdd98761e451b8");
  const std::string public_a = fixtureText("a", "public_jwk");
  const std::string fingerprint = keyFingerprint(public_a);
  // Lowercase hex of 32 bytes.
  EXPECT_EQ(fingerprint.size(), 64u);
  EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);

  json::object reordered;  // the same key, members written the other way round
  const json::object parsed = json::parse(public_a).as_object();
  for (auto it = parsed.end(); it != parsed.begin();) {
    --it;
    reordered[it->key()] = it->value();
  }
  EXPECT_EQ(keyFingerprint(json::serialize(reordered)), fingerprint);
  // A parsed json::value is accepted as well as text.
  EXPECT_EQ(keyFingerprint(json::value(reordered)), fingerprint);
  // The private JWK carries the same n and e, so it has the same fingerprint as its public half.
  EXPECT_EQ(keyFingerprint(fixtureText("a", "private_jwk")), fingerprint);
  EXPECT_EQ(keyFingerprint(json::serialize(RsaKey::importPublic(parsed).exportJwk())), fingerprint);
  EXPECT_NE(keyFingerprint(fixtureText("b", "public_jwk")), fingerprint);
}

TEST(JwkTest, RefusesWhatIsNotAnRsaOaepKey) {
  json::object good = json::parse(fixtureText("a", "public_jwk")).as_object();
  // A null value removes the member; any other value replaces it. The result is the edited JWK
  // serialised into a JSON string.
  auto with = [&](const char* member, json::value value) {
    json::object copy = good;
    if (value.is_null()) {
      copy.erase(member);
    } else {
      copy[member] = std::move(value);
    }
    return json::value(json::string(json::serialize(copy)));
  };
  // Cases cover broken JSON, wrong shapes, a non-RSA kty, a non-OAEP alg, a missing modulus, and a
  // modulus using the standard '+' and '/' characters that base64url does not use.
  const std::vector<std::pair<const char*, json::value>> cases = {
      {"not JSON", json::string("{kty:")}, {"an array", json::string("[]")},
      {"an EC key", with("kty", "EC")},    {"another algorithm", with("alg", "RSA1_5")},
      {"no modulus", with("n", nullptr)},  {"padding-free alphabet only", with("n", "ab+/cd")},
      {"a number", json::value(42)},
  };
  for (const auto& [name, jwk] : cases) {
    EXPECT_THROW(RsaKey::importPublic(jwk), KeyError) << name;
  }
  // A public JWK has no private members to unwrap with.
  EXPECT_THROW(RsaKey::importPrivate(json::string(fixtureText("a", "public_jwk"))), KeyError);
  // Without n there is nothing to fingerprint, so it throws rather than hashing what remains.
  EXPECT_THROW(keyFingerprint(R"({"kty":"RSA","e":"AQAB"})"), KeyError);
}

TEST(Base64UrlTest, EncodesWithoutPaddingAndDecodesEitherForm) {
  // Without padding, 1 byte gives 2 characters, 3 bytes give 4 and 4 bytes give 6. Bytes 0xfb 0xff
  // check the '-' and '_' characters that replace '+' and '/'.
  const std::vector<std::pair<std::string, std::string>> cases = {{"", ""},
                                                                  {"\x01", "AQ"},
                                                                  {std::string("\x01\x00\x01", 3), "AQAB"},
                                                                  {"\xfb\xff", "-_8"},
                                                                  {"abcd", "YWJjZA"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64UrlEncode(bytes), text);
    EXPECT_EQ(base64UrlDecode(text), bytes);
  }
  // Decoding also accepts the padded form of the same text.
  EXPECT_EQ(base64UrlDecode("YWJjZA=="), "abcd");
  EXPECT_THROW(base64UrlDecode("+/8"), KeyError);
  // A single character holds only 6 bits, too few for a byte.
  EXPECT_THROW(base64UrlDecode("A"), KeyError);
}

// The one slow test: a real 4096-bit generation.
TEST(GenerationTest, MakesA4096BitOaepPairWithExponent65537) {
  const DeviceKeyPair pair = generateDeviceKeyPair();
  const json::object public_jwk = json::parse(pair.public_jwk).as_object();
  const json::object private_jwk = json::parse(pair.private_jwk).as_object();
  // A 512-byte modulus is 4096 bits.
  EXPECT_EQ(base64UrlDecode(public_jwk.at("n").as_string()).size(), 512u);
  EXPECT_EQ(public_jwk.at("e"), "AQAB");
  EXPECT_EQ(public_jwk.at("alg"), "RSA-OAEP-256");
  EXPECT_EQ(private_jwk.at("n"), public_jwk.at("n"));
  EXPECT_FALSE(public_jwk.contains("d"));
  EXPECT_EQ(keyFingerprint(pair.public_jwk), keyFingerprint(pair.private_jwk));
  const ChatKey key = newChatKey();
  EXPECT_EQ(unwrapKey(wrapKey(key, RsaKey::importPublic(json::string(pair.public_jwk))),
                      RsaKey::importPrivate(json::string(pair.private_jwk))),
            key);
}

}  // namespace
}  // namespace velmora::e2ee
