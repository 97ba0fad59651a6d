// What this client writes opens in a standard Web Cryptography implementation (Node's crypto.webcrypto):
// the exported private JWK imports there, a key wrapped here unwraps there, content sealed here decrypts
// there.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdio>
#include <fstream>

#include "core/tests/core_test_support.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/tests/e2ee_test_support.h"

namespace velmora::e2ee {
namespace {

namespace json = boost::json;

// Runs inside Node. It reads the input file named by the script's first argument, imports the
// private JWK for RSA-OAEP with SHA-256 and unwraps the raw AES key. It then splits encrypt_data
// into a 32-hex-digit IV (16 bytes) and a base64 ciphertext for AES-CBC. It prints one JSON line
// either way: the key as hex with the decoded text, or an error string from the catch.
constexpr const char* kScript = R"(
const fs = require('fs');
const { subtle } = require('crypto').webcrypto;
(async () => {
  const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  const priv = await subtle.importKey('jwk', JSON.parse(input.private_jwk), { name: 'RSA-OAEP', hash: 'SHA-256' },
                                      false, ['decrypt']);
  const raw = new Uint8Array(await subtle.decrypt({ name: 'RSA-OAEP' }, priv, Buffer.from(input.wrapped, 'base64')));
  const aes = await subtle.importKey('raw', raw, 'AES-CBC', false, ['decrypt']);
  const iv = Buffer.from(input.encrypt_data.slice(0, 32), 'hex');
  const plain = await subtle.decrypt({ name: 'AES-CBC', iv }, aes, Buffer.from(input.encrypt_data.slice(32), 'base64'));
  console.log(JSON.stringify({ key_hex: Buffer.from(raw).toString('hex'), content: new TextDecoder().decode(plain) }));
})().catch((e) => { console.log(JSON.stringify({ error: String(e) })); });
)";

TEST(WebCryptoInteropTest, NodeOpensKeysAndContentMadeHere) {
  // Without a node binary on the path, the test is skipped rather than failed.
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  core::testing::TempDir dir;
  // The private key goes through our own export, so Node imports exactly what this client stores.
  const auto private_key = RsaKey::importPrivate(json::string(testing::fixtureText("a", "private_jwk")));
  const auto public_key = RsaKey::importPublic(json::string(testing::fixtureText("a", "public_jwk")));
  const ChatKey key = newChatKey();
  // The non-ASCII text checks that UTF-8 survives sealing here and TextDecoder there.
  const json::value content = json::object{{"text", "grüße aus C++"}, {"media", json::array{1, 2}}};
  json::object input;
  input["private_jwk"] = json::serialize(private_key.exportJwk());
  input["wrapped"] = wrapKey(key, public_key);
  input["encrypt_data"] = encryptContent(content, key).at("encrypt_data");
  std::ofstream(dir.path() / "input.json") << json::serialize(input);
  std::ofstream(dir.path() / "open.js") << kScript;

  const std::string command =
      "node " + (dir.path() / "open.js").string() + " " + (dir.path() / "input.json").string();
  std::string output;
  // If popen fails, output stays empty and the parse below throws, so the test fails there.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  const json::object answer = json::parse(output).as_object();
  // The error text is read only when the assertion fails, so at() is never reached on success.
  ASSERT_FALSE(answer.contains("error")) << answer.at("error").as_string();
  std::string hex;
  static constexpr char kHex[] = "0123456789abcdef";
  // Lowercase hex of the key bytes, high nibble first, to match Node's Buffer toString('hex').
  for (std::uint8_t byte : key) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  EXPECT_EQ(answer.at("key_hex"), json::string(hex));
  // Compared as parsed JSON values rather than as text, so Node's serialization spacing does not
  // matter.
  EXPECT_EQ(json::parse(answer.at("content").as_string()), content);
}

}  // namespace
}  // namespace velmora::e2ee
