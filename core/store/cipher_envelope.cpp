/*
 * Seals text into envelopes with AES-256-CBC through OpenSSL and opens them again. An envelope is
 * 32 hex characters followed by Base64: in key mode the hex is the IV and the Base64 the bare
 * ciphertext; in passphrase mode the hex is random and skipped on decryption, and the Base64 holds
 * the "Salted__" header, an 8-byte salt and the ciphertext, with key and IV derived by
 * EVP_BytesToKey. encryptIsk and decryptIsk choose the mode from the material's variant type.
 * Decryption returns only valid UTF-8, and intermediate key, IV and plaintext buffers are wiped.
 */
#include "core/store/cipher_envelope.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora::core {
namespace {

// Two hex characters per IV byte: 16 bytes give 32 characters.
constexpr std::size_t kPrefixChars = 32;
constexpr std::size_t kIvBytes = 16;
constexpr std::string_view kSaltedMagic = "Salted__";

// Frees the context on every way out of aesCbc, thrown errors included.
struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Secret bytes that are wiped when they go out of scope.
template <std::size_t N>
struct SecretBytes {
  std::array<std::uint8_t, N> bytes{};
  // Wiping in the destructor clears derived keys even when derivation or encryption throws.
  ~SecretBytes() { wipe(bytes.data(), bytes.size()); }
};

// The cipher is looked up in the provider once: a lookup on every call (what EVP_aes_256_cbc() leads to)
// costs more than encrypting a short message.
const EVP_CIPHER* aes256Cbc() {
  // A static local is initialised once, thread-safely; if the fetch fails, the built-in cipher
  // object is used instead.
  static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return fetched != nullptr ? fetched : EVP_aes_256_cbc();
}

std::vector<std::uint8_t> aesCbc(bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
                                 const std::uint8_t* data, std::size_t size) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::bad_alloc();
  if (EVP_CipherInit_ex2(ctx.get(), aes256Cbc(), key, iv, encrypt ? 1 : 0, nullptr) != 1) {
    throw CipherError("cipher set-up failed");
  }
  // Encryption padding adds one to sixteen bytes, so input size plus one block always fits, and
  // decryption never yields more than its input. Example: 5 bytes encrypt to 16 in a 21-byte
  // buffer.
  std::vector<std::uint8_t> out(size + kIvBytes);
  int written = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data, static_cast<int>(size)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) {
    // The partly written output is cleared before throwing; decryption whose padding does not
    // check out fails here.
    wipe(out.data(), out.size());
    throw CipherError(encrypt ? "encryption failed" : "decryption failed");
  }
  // Example: 20 bytes of plaintext give written 16 and tail 16, so 32 bytes in all.
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
}

std::string hexPrefix(const std::uint8_t* bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(kPrefixChars);
  for (std::size_t i = 0; i < kIvBytes; ++i) {
    // High nibble first: the byte 0xA5 gives "a5".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

// Both letter cases are accepted on reading, though hexPrefix writes only lower case.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes are copied into the string and cleared in the vector; a rejected string is cleared as
// well.
std::string toText(std::vector<std::uint8_t>& plain) {
  std::string text(reinterpret_cast<const char*>(plain.data()), plain.size());
  wipe(plain.data(), plain.size());
  if (!isValidUtf8(text)) {
    wipe(text.data(), text.size());
    throw CipherError("plaintext is not UTF-8 text");
  }
  return text;
}

// OpenSSL's EVP_BytesToKey with MD5 and one iteration: 32 bytes of key, then 16 of IV.
void deriveFromPassphrase(std::string_view passphrase, const std::uint8_t* salt, std::uint8_t* key,
                          std::uint8_t* iv) {
  const int n = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), salt,
                               reinterpret_cast<const unsigned char*>(passphrase.data()),
                               static_cast<int>(passphrase.size()), 1, key, iv);
  // EVP_BytesToKey returns the key length on success, so anything but 32 is a failure.
  if (n != 32) throw CipherError("key derivation failed");
}

}  // namespace

void wipe(void* data, std::size_t size) {
  // Null or empty ranges are skipped; OPENSSL_cleanse keeps the clearing from being optimised
  // away.
  if (data && size) OPENSSL_cleanse(data, size);
}

void randomBytes(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
    throw std::runtime_error("no secure random source");
}

KeyBytes sha256(std::string_view data) {
  KeyBytes digest{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32) {
    throw std::runtime_error("SHA-256 failed");
  }
  return digest;
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  // Four characters per three bytes, rounded up: 32 bytes need 44.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string base64Decode(std::string_view text) {
  // Tolerate line breaks (what `openssl enc -a` writes every 64 characters), nothing else.
  std::string clean;
  // A cleaned copy is made only when a line break is present; otherwise the text is used in place.
  if (text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos) {
    clean.reserve(text.size());
    for (char c : text) {
      if (c != '\n' && c != '\r') clean.push_back(c);
    }
    text = clean;
  }
  // The length is checked after line breaks are gone; an empty text is rejected.
  if (text.empty() || text.size() % 4 != 0) throw CipherError("malformed Base64");
  std::size_t pad = 0;
  // Only trailing '=' count as padding; an '=' anywhere earlier fails the alphabet check below.
  if (text.ends_with("==")) {
    pad = 2;
  } else if (text.ends_with('=')) {
    pad = 1;
  }
  static constexpr auto kAlphabet = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")) {
      table[static_cast<unsigned char>(c)] = true;
    }
    return table;
  }();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0, end = text.size() - pad; i < end; ++i) {
    if (!kAlphabet[bytes[i]]) throw CipherError("malformed Base64");
  }
  // Three bytes per four characters before padding is dropped: "QUI=" decodes to 3 bytes, less 1
  // pad, giving 2.
  std::string out(text.size() / 4 * 3, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) throw CipherError("malformed Base64");
  // EVP_DecodeBlock keeps the bytes the padding stands for; drop them.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    // Runs of ASCII, eight bytes at a time: most stored text is JSON of ASCII.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      // Any byte with its top bit set ends the fast path and is examined on its own below.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= text.size()) break;
    const unsigned char c = s[i];
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, which must lie inside the text.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Example: E2 82 AC builds 0x20AC, at least 0x800, and passes; C0 80 builds 0, below 0x80, and
    // is rejected as overlong.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string encryptWithKey(std::string_view plaintext, std::span<const std::uint8_t, 32> key) {
  std::array<std::uint8_t, kIvBytes> iv{};
  // A fresh random IV per message, so equal plaintexts give different envelopes.
  randomBytes(iv);
  auto cipher = aesCbc(true, key.data(), iv.data(), reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                       plaintext.size());
  // Prefix and Base64 written straight into the one result: a store value may be megabytes.
  std::string out = hexPrefix(iv.data());
  // Example: 20 bytes of plaintext give 32 of ciphertext, 44 Base64 characters and a 76-character
  // envelope.
  out.resize(kPrefixChars + 4 * ((cipher.size() + 2) / 3));
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + kPrefixChars), cipher.data(),
                                static_cast<int>(cipher.size()));
  out.resize(kPrefixChars + static_cast<std::size_t>(n));
  return out;
}

std::string decryptWithKey(std::string_view envelope, std::span<const std::uint8_t, 32> key) {
  // At least one character must follow the 32-character IV prefix.
  if (envelope.size() <= kPrefixChars) throw CipherError("envelope too short");
  std::array<std::uint8_t, kIvBytes> iv{};
  for (std::size_t i = 0; i < kIvBytes; ++i) {
    const int hi = hexValue(envelope[2 * i]), lo = hexValue(envelope[2 * i + 1]);
    if (hi < 0 || lo < 0) throw CipherError("malformed envelope prefix");
    iv[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  const std::string cipher = base64Decode(envelope.substr(kPrefixChars));
  // CBC ciphertext is made of whole 16-byte blocks; any other length is rejected before
  // decrypting.
  if (cipher.empty() || cipher.size() % kIvBytes != 0) throw CipherError("malformed ciphertext");
  auto plain = aesCbc(false, key.data(), iv.data(), reinterpret_cast<const std::uint8_t*>(cipher.data()),
                      cipher.size());
  return toText(plain);
}

std::string encryptWithPassphrase(std::string_view plaintext, std::string_view passphrase) {
  std::array<std::uint8_t, kIvBytes> prefix{};
  randomBytes(prefix);
  std::array<std::uint8_t, 8> salt{};
  randomBytes(salt);
  SecretBytes<32> key;
  SecretBytes<16> iv;
  deriveFromPassphrase(passphrase, salt.data(), key.bytes.data(), iv.bytes.data());
  auto cipher = aesCbc(true, key.bytes.data(), iv.bytes.data(),
                       reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size());
  std::vector<std::uint8_t> salted;
  salted.reserve(16 + cipher.size());
  salted.insert(salted.end(), kSaltedMagic.begin(), kSaltedMagic.end());
  salted.insert(salted.end(), salt.begin(), salt.end());
  salted.insert(salted.end(), cipher.begin(), cipher.end());
  // The random prefix only gives this mode the same layout as key mode; decryptWithPassphrase
  // skips it unread.
  return hexPrefix(prefix.data()) + base64Encode(salted);
}

std::string decryptWithPassphrase(std::string_view envelope, std::string_view passphrase) {
  if (envelope.size() <= kPrefixChars) throw CipherError("envelope too short");
  const std::string salted = base64Decode(envelope.substr(kPrefixChars));
  // 8 bytes of header and 8 of salt, then at least one block: 32 bytes at minimum, with the
  // ciphertext a multiple of 16.
  if (salted.size() < 32 || std::string_view(salted).substr(0, 8) != kSaltedMagic ||
      (salted.size() - 16) % kIvBytes != 0) {
    throw CipherError("not a salted envelope");
  }
  SecretBytes<32> key;
  SecretBytes<16> iv;
  deriveFromPassphrase(passphrase, reinterpret_cast<const std::uint8_t*>(salted.data() + 8), key.bytes.data(),
                       iv.bytes.data());
  auto plain = aesCbc(false, key.bytes.data(), iv.bytes.data(),
                      reinterpret_cast<const std::uint8_t*>(salted.data() + 16), salted.size() - 16);
  return toText(plain);
}

std::string encryptIsk(std::string_view plaintext, const IskMaterial& material) {
  // A KeyBytes value selects key mode; otherwise the passphrase string is taken, and std::get
  // throws bad_variant_access if it is not there.
  if (const auto* key = std::get_if<KeyBytes>(&material)) return encryptWithKey(plaintext, *key);
  return encryptWithPassphrase(plaintext, std::get<std::string>(material));
}

std::string decryptIsk(std::string_view envelope, const IskMaterial& material) {
  if (const auto* key = std::get_if<KeyBytes>(&material)) return decryptWithKey(envelope, *key);
  return decryptWithPassphrase(envelope, std::get<std::string>(material));
}

// A parse failure, a non-object, or a missing or non-text "d" ends in CipherError. The passphrase
// is the first 32 characters of "d", or all of it when shorter.
std::string passphraseFromPrivateJwk(std::string_view jwk_json) {
  boost::system::error_code ec;
  auto jwk = boost::json::parse(jwk_json, ec);
  const auto* d = (!ec && jwk.is_object()) ? jwk.as_object().if_contains("d") : nullptr;
  if (!d || !d->is_string()) throw CipherError("private key has no member d");
  // "Characters" of a Base64url text are bytes: it is ASCII.
  return std::string(d->as_string().subview().substr(0, 32));
}

}  // namespace velmora::core
