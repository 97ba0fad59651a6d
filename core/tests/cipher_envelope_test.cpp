/*
 * Checks the string envelopes of the cipher code: a 32-digit lowercase hex prefix followed by
 * Base64. It covers round trips by key, by passphrase and through IskMaterial, a fresh prefix on
 * each encryption, and which prefix changes matter. It also covers rejection of damaged, foreign
 * and non-UTF-8 input, the passphrase taken from a private JWK, and two-way exchange with the
 * openssl command-line tool. The DeviceKey tests check identifier cleaning, the SHA-256 storage
 * key and version 4 UUIDs.
 */
#include "core/store/cipher_envelope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/store/device_key.h"
#include "core/tests/core_test_support.h"

namespace velmora::core {
namespace {

// Byte i is seed + 7·i wrapped to 8 bits; for seed 1 the key starts 1, 8, 15. Different seeds give
// different keys for the wrong-key cases.
KeyBytes testKey(std::uint8_t seed) {
  KeyBytes key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i * 7);
  return key;
}

// Covers empty input, one byte, exactly one 16-byte block, JSON, multi-byte UTF-8 and a large
// text.
const std::vector<std::string> kPlaintexts = {
    "",
    "a",
    "exactly sixteen!",
    R"({"stored_account_access_token":"abc","list":[1,2,3]})",
    "Привет, мир — ¡hola! 你好 🎉",
    std::string(100000, 'x'),
};

TEST(CipherEnvelope, RoundTripsEveryKindOfMaterial) {
  for (const auto& text : kPlaintexts) {
    SCOPED_TRACE(text.substr(0, 40));
    const auto key = testKey(1);
    const auto by_key = encryptWithKey(text, key);
    EXPECT_EQ(decryptWithKey(by_key, key), text);
    const auto by_pass = encryptWithPassphrase(text, "correct horse battery staple");
    EXPECT_EQ(decryptWithPassphrase(by_pass, "correct horse battery staple"), text);
    // IskMaterial holds either a key or a passphrase, and both must round-trip.
    EXPECT_EQ(decryptIsk(encryptIsk(text, IskMaterial{key}), IskMaterial{key}), text);
    EXPECT_EQ(decryptIsk(encryptIsk(text, IskMaterial{std::string("pw")}), IskMaterial{std::string("pw")}),
              text);
    // Shape: 32 lowercase hex digits, then Base64.
    for (const auto& env : {by_key, by_pass}) {
      ASSERT_GT(env.size(), 32u);
      EXPECT_EQ(env.substr(0, 32).find_first_not_of("0123456789abcdef"), std::string::npos);
    }
  }
}

TEST(CipherEnvelope, FreshPrefixEveryTime) {
  const auto key = testKey(2);
  EXPECT_NE(encryptWithKey("same", key), encryptWithKey("same", key));
  // Passphrase envelopes are compared by prefix only; the prefix must still change on each call
  // even though decryption ignores it.
  EXPECT_NE(encryptWithPassphrase("same", "p").substr(0, 32),
            encryptWithPassphrase("same", "p").substr(0, 32));
}

TEST(CipherEnvelope, PassphraseEnvelopeIgnoresItsPrefix) {
  const std::string text = "a text longer than one block of sixteen bytes";
  auto env = encryptWithPassphrase(text, "secret");
  for (const std::string& prefix :
       {std::string(32, '0'), std::string(32, 'f'), std::string("0123456789abcdef0123456789abcdef")}) {
    // Any 32 hex digits work as the prefix, because everything a passphrase envelope needs sits in
    // its Base64 part.
    EXPECT_EQ(decryptWithPassphrase(prefix + env.substr(32), "secret"), text);
  }
}

TEST(CipherEnvelope, KeyEnvelopeWithChangedPrefixSpoilsOnlyTheFirstBlock) {
  // The first 16 bytes form exactly one block, so only "0123456789abcdef" may come out changed.
  const std::string text = "0123456789abcdefTHE SECOND BLOCK IS INTACT";
  const auto key = testKey(3);
  auto env = encryptWithKey(text, key);
  env[0] = env[0] == '0' ? '1' : '0';  // flips bits of the IV's first byte
  std::string out;
  try {
    out = decryptWithKey(env, key);
  } catch (const CipherError&) {
    // The spoiled block may not even be UTF-8; that is a failure too, and still not the plaintext.
    SUCCEED();
    return;
  }
  EXPECT_NE(out.substr(0, 16), text.substr(0, 16));
  EXPECT_EQ(out.substr(16), text.substr(16));
}

TEST(CipherEnvelope, SaltedMarkerOnlyForPassphrases) {
  for (const auto& text : kPlaintexts) {
    // Passphrase envelopes' Base64 part starts with these ten characters, the same start the
    // openssl tool's output is checked for below; key envelopes never do.
    EXPECT_EQ(encryptWithPassphrase(text, "p").substr(32, 10), "U2FsdGVkX1");
    EXPECT_NE(encryptWithKey(text, testKey(4)).substr(32, 10), "U2FsdGVkX1");
  }
}

TEST(CipherEnvelope, RejectsDamagedOrForeignEnvelopes) {
  const auto key = testKey(5);
  const auto good = encryptWithKey("payload", key);
  const auto salted = encryptWithPassphrase("payload", "right");
  struct Case {
    const char* name;
    std::function<std::string()> run;
  };
  // Each case must end in CipherError, never in garbage text or another exception type.
  const std::vector<Case> cases = {
      {"empty", [&] { return decryptWithKey("", key); }},
      {"prefix only", [&] { return decryptWithKey(good.substr(0, 32), key); }},
      {"bad hex", [&] { return decryptWithKey("zz" + good.substr(2), key); }},
      {"bad base64", [&] { return decryptWithKey(good.substr(0, 32) + "!!!!", key); }},
      {"truncated", [&] { return decryptWithKey(good.substr(0, good.size() - 4), key); }},
      {"wrong key", [&] { return decryptWithKey(good, testKey(6)); }},
      {"wrong passphrase", [&] { return decryptWithPassphrase(salted, "wrong"); }},
      {"key envelope as passphrase", [&] { return decryptWithPassphrase(good, "right"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.run(), CipherError);
  }
}

TEST(CipherEnvelope, DecryptedBytesMustBeUtf8) {
  // A valid ciphertext of bytes that are not UTF-8 text is a failure, like a wrong key.
  const auto key = testKey(7);
  const std::string not_text = "\xff\xfe\xfd";
  // The bytes encrypt without trouble; only the UTF-8 check after decryption rejects them.
  EXPECT_THROW(decryptWithKey(encryptWithKey(not_text, key), key), CipherError);
  EXPECT_TRUE(isValidUtf8("plain ascii"));
  EXPECT_TRUE(isValidUtf8("é 你 🎉"));
  EXPECT_FALSE(isValidUtf8("\xc3"));
  EXPECT_FALSE(isValidUtf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // surrogate
}

TEST(CipherEnvelope, PassphraseOfPrivateJwkIsTheFirst32CharactersOfD) {
  const std::string d(64, 'q');
  // Only the first 32 characters of "d" become the passphrase; a missing "d" or text that is not
  // JSON throws.
  EXPECT_EQ(passphraseFromPrivateJwk(R"({"kty":"RSA","d":")" + d + R"("})"), std::string(32, 'q'));
  EXPECT_THROW(passphraseFromPrivateJwk(R"({"kty":"RSA"})"), CipherError);
  EXPECT_THROW(passphraseFromPrivateJwk("not json"), CipherError);
}

// Interoperability with the OpenSSL command-line tool, both ways.
class OpensslCli : public ::testing::Test {
 protected:
  // Runs openssl enc with AES-256-CBC, MD5 key derivation and single-line Base64, adding args such
  // as "-d" or "-salt". The tool reads the passphrase from the file's first line, so the trailing
  // newline is not part of it. Its stderr is discarded and exit status 0 is expected.
  std::string run(const std::string& args, const std::string& input) {
    const auto in = dir_.path() / "in.txt";
    const auto out = dir_.path() / "out.txt";
    std::ofstream(in, std::ios::binary) << input;
    std::ofstream(dir_.path() / "pass.txt") << "interop passphrase\n";
    const std::string cmd = "openssl enc -aes-256-cbc -md md5 -a -A " + args +
                            " -pass file:" + (dir_.path() / "pass.txt").string() + " -in " + in.string() +
                            " -out " + out.string() + " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::stringstream result;
    result << std::ifstream(out, std::ios::binary).rdbuf();
    return result.str();
  }
  testing::TempDir dir_;
};

TEST_F(OpensslCli, ToolDecryptsOurPassphraseEnvelope) {
  const std::string text = "shared with the openssl tool: ünïcödé and a longer tail to span blocks";
  const auto env = encryptWithPassphrase(text, "interop passphrase");
  // Only the Base64 part after the 32-character prefix is the tool's own format.
  EXPECT_EQ(run("-d", env.substr(32)), text);
}

TEST_F(OpensslCli, WeDecryptWhatTheToolWrote) {
  const std::string text = "written by openssl enc";
  const auto base64 = run("-salt", text);
  ASSERT_EQ(base64.substr(0, 10), "U2FsdGVkX1");
  std::string trimmed = base64;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
  // Any hex prefix is accepted, so 32 'a' characters complete the envelope.
  EXPECT_EQ(decryptWithPassphrase(std::string(32, 'a') + trimmed, "interop passphrase"), text);
}

TEST(DeviceKey, IdentifierReplacesRunsOfOtherCharacters) {
  struct Case {
    const char* id;
    const char* platform;
    const char* os;
    const char* raw;
    const char* clean;
  };
  // The raw form joins the three parts with '_'. The clean form turns each run of other characters
  // into one '_' but keeps existing underscores: "é ü" becomes a single '_', giving "x_web__",
  // while "___1" stays as it is.
  const Case cases[] = {
      {"5f0c-4a", "web", "10.15.7", "5f0c-4a_web_10.15.7", "5f0c_4a_web_10_15_7"},
      {"ab--cd", "web", "6.1.0-13-amd64", "ab--cd_web_6.1.0-13-amd64", "ab_cd_web_6_1_0_13_amd64"},
      {"x", "web", "é ü", "x_web_é ü", "x_web__"},
      {"a", "web", "__1", "a_web___1", "a_web___1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rawDeviceIdentifier(c.id, c.platform, c.os), c.raw);
    EXPECT_EQ(deviceIdentifier(c.id, c.platform, c.os), c.clean);
  }
}

TEST(DeviceKey, StorageKeyIsSha256OfTheIdentifier) {
  const auto key = deviceStorageKey("abc");
  // SHA-256("abc")
  EXPECT_EQ(key[0], 0xba);
  EXPECT_EQ(key[1], 0x78);
  EXPECT_EQ(key[31], 0xad);
  // Identifiers differing in one character give different keys.
  EXPECT_NE(deviceStorageKey("abc_web_6_1"), deviceStorageKey("abc_web_6_2"));
}

TEST(DeviceKey, RandomUuidIsVersion4) {
  const auto a = randomUuid();
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  // Index 14 holds the version digit and index 19 the variant, one of 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_NE(a, randomUuid());
}

}  // namespace
}  // namespace velmora::core
