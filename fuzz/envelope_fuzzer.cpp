// The envelope opener: CipherEnvelope texts as they arrive from the store or the server (any prefix, any
// Base64, any length), and sealed content of secure chats. The first byte picks the path:
//   0  the bytes as an envelope under raw key bytes, then under a passphrase;
//   1  the bytes as the plaintext blocks of an envelope sealed without padding, so that the opener's
//      padding, UTF-8 and JSON checks see every value a wrong key or a forged envelope can produce;
//   2  the bytes as a content record ({encrypt_data: ...} or anything else) decrypted with the chat key;
//   3  the bytes as a private key's JWK text the passphrase is taken from.
#include <openssl/evp.h>

#include <array>
#include <boost/json.hpp>
#include <string>
#include <vector>

#include "core/store/cipher_envelope.h"
#include "e2ee/encrypted_content.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace velmora;
namespace json = boost::json;

constexpr core::KeyBytes kKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr std::array<std::uint8_t, 16> kIv = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                              0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};

// The plain byte-at-a-time reading of UTF-8 the opener's faster check must agree with.
bool referenceUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || i + n >= s.size()) return false;
    std::uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// AES-256-CBC of whole blocks without padding: the envelope a forger (or a wrong key) hands the opener.
std::string sealRaw(std::string blocks) {
  blocks.resize((blocks.size() + 15) / 16 * 16, '\0');
  if (blocks.empty()) blocks.assign(16, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<std::uint8_t> out(blocks.size() + 16);
  int written = 0, tail = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey.data(), kIv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &written, reinterpret_cast<const std::uint8_t*>(blocks.data()),
                    static_cast<int>(blocks.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + written, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(written + tail));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string prefix;
  for (auto b : kIv) prefix += {kHex[b >> 4], kHex[b & 15]};
  return prefix + core::base64Encode(out);
}

// What a correct opener makes of those blocks: the text without its PKCS#7 padding, or nothing.
std::optional<std::string> expectedPlain(std::string blocks) {
  blocks.resize((blocks.size() + 15) / 16 * 16, '\0');
  if (blocks.empty()) blocks.assign(16, '\0');
  const auto pad = static_cast<unsigned char>(blocks.back());
  if (pad == 0 || pad > 16) return std::nullopt;
  for (std::size_t k = 0; k < pad; ++k) {
    if (static_cast<unsigned char>(blocks[blocks.size() - 1 - k]) != pad) return std::nullopt;
  }
  blocks.resize(blocks.size() - pad);
  if (!referenceUtf8(blocks)) return std::nullopt;
  return blocks;
}

template <class F>
void ignoringCipherErrors(F&& f) {
  try {
    f();
  } catch (const core::CipherError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto input = fuzz::text(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      ignoringCipherErrors([&] {
        const auto plain = core::decryptWithKey(input, kKey);
        fuzz::expect(core::isValidUtf8(plain), "an opened envelope is UTF-8");
      });
      ignoringCipherErrors(
          [&] { core::decryptWithPassphrase(input, "a passphrase of the contacts backup"); });
      ignoringCipherErrors([&] { core::base64Decode(input); });
      fuzz::expect(core::isValidUtf8(input) == referenceUtf8(input), "UTF-8 check agrees with the reference");
      break;
    }
    case 1: {
      const std::string blocks(input);
      const auto envelope = sealRaw(blocks);
      const auto want = expectedPlain(blocks);
      std::optional<std::string> got;
      ignoringCipherErrors([&] { got = core::decryptWithKey(envelope, kKey); });
      fuzz::expect(got == want, "the opener takes off exactly the padding and accepts only UTF-8");
      // The same envelope as secure content: opened and parsed, or left as it was.
      const json::value sealed = json::object{{"encrypt_data", envelope}};
      const auto content = e2ee::decryptContent(sealed, kKey);
      if (content == sealed) break;
      fuzz::expect(want.has_value(), "content opens only when the envelope does");
      boost::system::error_code ec;
      fuzz::expect(json::parse(*want, ec) == content && !ec, "opened content is the plaintext's JSON");
      break;
    }
    case 2: {
      boost::system::error_code ec;
      const auto record = json::parse(input, ec);
      if (ec) break;
      const auto content = e2ee::decryptContent(record, kKey);
      if (content != record) {
        fuzz::expect(record.is_object() && record.as_object().contains("encrypt_data"),
                     "only sealed content changes");
      }
      if (record.is_array()) e2ee::decryptContents(record.as_array(), kKey);
      if (input.size() < 4096 && core::isValidUtf8(input)) {
        const auto round = core::decryptWithKey(core::encryptWithKey(input, kKey), kKey);
        fuzz::expect(round == input, "sealing and opening gives the text back");
      }
      break;
    }
    case 3: {
      ignoringCipherErrors([&] {
        const auto passphrase = core::passphraseFromPrivateJwk(input);
        fuzz::expect(passphrase.size() <= 32, "the passphrase is at most 32 characters");
      });
      break;
    }
  }
  return 0;
}
