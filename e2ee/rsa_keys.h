#pragma once

// The account's RSA-OAEP key pair (SHA-256, 4096 bits, exponent 65537) and its JWK texts, in the form the
// Web Cryptography API exports, so that keys move freely between this client and the web and mobile ones.
// Wrapping and unwrapping of 32-byte symmetric keys under such keys.

#include <array>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::e2ee {

// Raised when a JWK cannot be parsed or imported, or a key cannot be wrapped or unwrapped. Carries no part
// of the key material.
class KeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Both halves as the JSON texts of their JWKs, exactly what is stored and sent to the key directory.
struct DeviceKeyPair {
  std::string public_jwk;
  std::string private_jwk;
};

constexpr unsigned kRsaBits = 4096;
constexpr const char* kJwkAlgorithm = "RSA-OAEP-256";

// Slow (seconds): callers run it on the worker pool.
DeviceKeyPair generateDeviceKeyPair(unsigned bits = kRsaBits);

// The lowercase hex SHA-256 of `n` + ":" + `e`, the members exactly as written in the JWK. Independent of the
// member order and of the private members, so it is the same on every device holding the key.
std::string keyFingerprint(std::string_view jwk_text);
std::string keyFingerprint(const boost::json::value& jwk);
inline std::string keyFingerprint(const char* jwk_text) { return keyFingerprint(std::string_view(jwk_text)); }

// The value as a parsed JWK object: a text is parsed, an object is taken as it is. Throws KeyError.
boost::json::object jwkObject(const boost::json::value& jwk);

// An imported key. Copies share the same underlying key; usable from any one thread at a time.
class RsaKey {
 public:
  // A public JWK (text or object) for wrapping. Throws KeyError.
  static RsaKey importPublic(const boost::json::value& jwk);
  // A private JWK (text or object) for unwrapping. Throws KeyError.
  static RsaKey importPrivate(const boost::json::value& jwk);

  bool isPrivate() const { return private_; }
  // The key's own JWK object in the exported form (private keys include the private members).
  boost::json::object exportJwk() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  RsaKey(std::shared_ptr<Impl> impl, bool is_private) : impl_(std::move(impl)), private_(is_private) {}
  std::shared_ptr<Impl> impl_;
  bool private_ = false;
};

using ChatKey = std::array<std::uint8_t, 32>;

// 32 bytes from the secure random source.
ChatKey newChatKey();

// Standard Base64 (with padding) of the RSA-OAEP (SHA-256, MGF1 SHA-256, no label) ciphertext.
std::string wrapKey(const ChatKey& key, const RsaKey& public_key);
// The 32 key bytes; nothing when the text is not a key wrapped for this private key.
std::optional<ChatKey> unwrapKey(std::string_view wrapped, const RsaKey& private_key);

// Base64url without padding, as JWK members are written.
std::string base64UrlEncode(std::string_view bytes);
// Accepts the text with or without padding; throws KeyError on anything else.
std::string base64UrlDecode(std::string_view text);

}  // namespace velmora::e2ee
