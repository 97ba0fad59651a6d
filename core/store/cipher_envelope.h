#pragma once

// CipherEnvelope: 32 lowercase hex digits of a random 16-byte prefix followed by the Base64 text of an
// AES-256-CBC (PKCS#7) ciphertext of UTF-8 text.
//  - with raw key bytes the prefix is the IV and the Base64 part is the bare ciphertext;
//  - with a passphrase the prefix is ignored on decryption and the Base64 part is OpenSSL's salted format
//    ("Salted__", 8-byte salt, ciphertext; key and IV from EVP_BytesToKey, MD5, one iteration), so
//    `openssl enc -aes-256-cbc -md md5 -a` reads and writes it.

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::core {

using KeyBytes = std::array<std::uint8_t, 32>;

// Raised when an envelope cannot be opened: malformed text, bad Base64, wrong key (bad padding) or a
// plaintext that is not valid UTF-8. Carries no part of the data.
class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string encryptWithKey(std::string_view plaintext, std::span<const std::uint8_t, 32> key);
std::string decryptWithKey(std::string_view envelope, std::span<const std::uint8_t, 32> key);

std::string encryptWithPassphrase(std::string_view plaintext, std::string_view passphrase);
std::string decryptWithPassphrase(std::string_view envelope, std::string_view passphrase);

// Key material of kind "isk": the 32 key bytes of a chat or post, or the passphrase of the contacts backup.
using IskMaterial = std::variant<KeyBytes, std::string>;
std::string encryptIsk(std::string_view plaintext, const IskMaterial& material);
std::string decryptIsk(std::string_view envelope, const IskMaterial& material);

// The passphrase of kind "pk": the first 32 characters of member "d" of the private key's JWK text.
std::string passphraseFromPrivateJwk(std::string_view jwk_json);

// Helpers shared with the store and its tests.
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Decode(std::string_view text);  // throws CipherError on malformed input
bool isValidUtf8(std::string_view text);
void randomBytes(std::span<std::uint8_t> out);
KeyBytes sha256(std::string_view data);
// Overwrites secret bytes so they do not linger in freed memory.
void wipe(void* data, std::size_t size);

}  // namespace velmora::core
