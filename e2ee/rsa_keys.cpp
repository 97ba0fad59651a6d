/*
 * Handles the account's RSA-OAEP-256 keys with OpenSSL's EVP interface: it generates pairs, moves
 * keys between OpenSSL and Web Crypto style JWKs, fingerprints public keys and wraps 32-byte chat
 * keys. RsaKey::Impl owns one EVP_PKEY and is shared between RsaKey copies through a shared_ptr.
 * Import and export walk the same kMembers table, so the members read and the members written
 * match; oaepContext gives both wrapKey and unwrapKey the same OAEP settings. Base64url helpers
 * convert the JWK numbers to and from the standard alphabet of core::base64Encode.
 */
#include "e2ee/rsa_keys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <boost/json.hpp>
#include <span>
#include <vector>

#include "core/store/cipher_envelope.h"

namespace velmora::e2ee {

namespace json = boost::json;

// Frees the key when the last RsaKey sharing it goes; copying is deleted so two owners can never
// free one key.
struct RsaKey::Impl {
  explicit Impl(EVP_PKEY* key) : pkey(key) {}
  ~Impl() { EVP_PKEY_free(pkey); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  EVP_PKEY* pkey;
};

namespace {

// BN_clear_free zeroes a number before freeing it, since private members pass through these.
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// The JWK members of an RSA key with their OpenSSL parameter names, in the order Web Crypto writes them.
struct Member {
  const char* jwk;
  const char* param;
  bool is_private;
};
// Public import and export use only e and n; a private key needs all eight.
constexpr Member kMembers[] = {
    {"d", OSSL_PKEY_PARAM_RSA_D, true},          {"dp", OSSL_PKEY_PARAM_RSA_EXPONENT1, true},
    {"dq", OSSL_PKEY_PARAM_RSA_EXPONENT2, true}, {"e", OSSL_PKEY_PARAM_RSA_E, false},
    {"n", OSSL_PKEY_PARAM_RSA_N, false},         {"p", OSSL_PKEY_PARAM_RSA_FACTOR1, true},
    {"q", OSSL_PKEY_PARAM_RSA_FACTOR2, true},    {"qi", OSSL_PKEY_PARAM_RSA_COEFFICIENT1, true},
};

// Big-endian bytes with no leading zeros; a zero value gives an empty string.
std::string bnBytes(const BIGNUM* bn) {
  std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string memberBase64(EVP_PKEY* pkey, const char* param) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, param, &raw) != 1) throw KeyError("RSA key member missing");
  Bn bn(raw);
  std::string bytes = bnBytes(bn.get());
  std::string text = base64UrlEncode(bytes);
  core::wipe(bytes.data(), bytes.size());
  return text;
}

// The exported form: alg, the private members, e, ext, key_ops, kty, n — alphabetical like Web Crypto's
// output.
json::object exportFrom(EVP_PKEY* pkey, bool with_private) {
  json::object jwk;
  jwk["alg"] = kJwkAlgorithm;
  for (const auto& m : kMembers) {
    if (m.is_private && !with_private) continue;
    if (std::string_view(m.jwk) == "n") {
      jwk["key_ops"] = json::array{with_private ? "decrypt" : "encrypt"};
      jwk["kty"] = "RSA";
    }
    if (std::string_view(m.jwk) == "e") {
      jwk["e"] = memberBase64(pkey, m.param);
      jwk["ext"] = true;
      continue;
    }
    jwk[m.jwk] = memberBase64(pkey, m.param);
  }
  return jwk;
}

// An empty text counts as missing, so a member set to "" is refused before decoding.
const json::string& requiredMember(const json::object& jwk, const char* name) {
  const auto* value = jwk.if_contains(name);
  if (value == nullptr || !value->is_string() || value->as_string().empty())
    throw KeyError(std::string("JWK member missing: ") + name);
  return value->as_string();
}

// kty must be "RSA", while alg is optional and checked only when present. The returned Impl is a
// raw owner that the caller must wrap at once.
RsaKey::Impl* importFrom(const json::object& jwk, bool with_private) {
  const auto* kty = jwk.if_contains("kty");
  if (kty == nullptr || !kty->is_string() || kty->as_string() != "RSA")
    throw KeyError("JWK is not an RSA key");
  if (const auto* alg = jwk.if_contains("alg");
      alg != nullptr && (!alg->is_string() || alg->as_string() != kJwkAlgorithm))
    throw KeyError("JWK is not an RSA-OAEP-256 key");

  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  if (builder == nullptr) throw KeyError("out of memory");
  // The builder keeps pointers to these numbers until OSSL_PARAM_BLD_to_param copies them, so they
  // must live until then; the vector frees and clears them on every path.
  std::vector<Bn> numbers;
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* pkey = nullptr;
  try {
    for (const auto& m : kMembers) {
      if (m.is_private && !with_private) continue;
      std::string bytes = base64UrlDecode(requiredMember(jwk, m.jwk));
      numbers.emplace_back(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()), nullptr));
      core::wipe(bytes.data(), bytes.size());
      if (!numbers.back() || OSSL_PARAM_BLD_push_BN(builder, m.param, numbers.back().get()) != 1)
        throw KeyError("cannot import JWK");
    }
    params = OSSL_PARAM_BLD_to_param(builder);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (params == nullptr || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &pkey, with_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) !=
            1)
      throw KeyError("cannot import JWK");
    // Keys below 1024 bits are refused even when OpenSSL accepts them.
    if (EVP_PKEY_get_bits(pkey) < 1024) throw KeyError("RSA key too small");
  } catch (...) {
    // Frees whatever was made before the failure; pkey and params are still null if the failure
    // came earlier, and freeing null does nothing.
    EVP_PKEY_free(pkey);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    throw;
  }
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  return new RsaKey::Impl(pkey);
}

// SHA-256 is set for both the OAEP digest and MGF1, matching Web Crypto's RSA-OAEP with SHA-256,
// so keys wrapped on either side unwrap on the other.
PkeyCtx oaepContext(EVP_PKEY* pkey, bool encrypt) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1)
    throw KeyError("cannot prepare RSA-OAEP");
  return ctx;
}

}  // namespace

DeviceKeyPair generateDeviceKeyPair(unsigned bits) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  Bn exponent(BN_new());
  // The public exponent is fixed at 65537.
  if (!ctx || !exponent || BN_set_word(exponent.get(), 65537) != 1 || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1)
    throw KeyError("cannot prepare RSA key generation");
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &raw) != 1) throw KeyError("RSA key generation failed");
  // The stack Impl frees the generated key on return; only the two JWK texts leave.
  RsaKey::Impl key(raw);
  DeviceKeyPair pair;
  pair.public_jwk = json::serialize(exportFrom(key.pkey, false));
  pair.private_jwk = json::serialize(exportFrom(key.pkey, true));
  return pair;
}

// Takes a JWK given either as an object or as its JSON text, so stored texts and server objects
// share one path.
json::object jwkObject(const json::value& jwk) {
  if (jwk.is_object()) return jwk.as_object();
  if (!jwk.is_string()) throw KeyError("JWK is neither text nor object");
  boost::system::error_code ec;
  json::value parsed = json::parse(jwk.as_string(), ec);
  if (ec || !parsed.is_object()) throw KeyError("JWK text is not a JSON object");
  return std::move(parsed.as_object());
}

// The fingerprint depends only on n and e, so a public JWK and the private JWK of the same pair
// give the same value whatever alg, key_ops or private members they carry. The result is 64
// lowercase hex digits; a hash byte 0xa7 becomes "a7".
std::string keyFingerprint(const json::value& jwk) {
  const json::object key = jwkObject(jwk);
  const std::string text =
      std::string(requiredMember(key, "n")) + ":" + std::string(requiredMember(key, "e"));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t byte : core::sha256(text)) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

std::string keyFingerprint(std::string_view jwk_text) {
  return keyFingerprint(json::value(json::string(jwk_text)));
}

RsaKey RsaKey::importPublic(const json::value& jwk) {
  return RsaKey(std::shared_ptr<Impl>(importFrom(jwkObject(jwk), false)), false);
}

RsaKey RsaKey::importPrivate(const json::value& jwk) {
  return RsaKey(std::shared_ptr<Impl>(importFrom(jwkObject(jwk), true)), true);
}

json::object RsaKey::exportJwk() const { return exportFrom(impl_->pkey, private_); }

ChatKey newChatKey() {
  ChatKey key;
  core::randomBytes(key);
  return key;
}

std::string wrapKey(const ChatKey& key, const RsaKey& public_key) {
  auto ctx = oaepContext(public_key.impl().pkey, true);
  std::size_t size = 0;
  // The first call, with no output buffer, only reports the largest size; the second writes, and
  // the vector is cut to the length actually written.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, key.data(), key.size()) != 1)
    throw KeyError("cannot wrap key");
  std::vector<std::uint8_t> out(size);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &size, key.data(), key.size()) != 1)
    throw KeyError("cannot wrap key");
  out.resize(size);
  // The wrapped key is sent in standard base64, not base64url.
  return core::base64Encode(out);
}

std::optional<ChatKey> unwrapKey(std::string_view wrapped, const RsaKey& private_key) {
  // A public key is a caller error and throws; bad input is not an error and gives nothing.
  if (!private_key.isPrivate()) throw KeyError("unwrapping needs a private key");
  std::string cipher;
  try {
    cipher = core::base64Decode(wrapped);
  } catch (const core::CipherError&) {
    return std::nullopt;
  }
  auto ctx = oaepContext(private_key.impl().pkey, false);
  std::size_t size = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
  // Bad base64 and failed decryption both give nothing, so a key wrapped for another pair reads as
  // unusable rather than throwing.
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, in, cipher.size()) != 1) return std::nullopt;
  std::vector<std::uint8_t> out(size);
  // Only a plaintext of exactly 32 bytes is accepted as a chat key.
  const bool ok = EVP_PKEY_decrypt(ctx.get(), out.data(), &size, in, cipher.size()) == 1 && size == 32;
  std::optional<ChatKey> key;
  if (ok) {
    key.emplace();
    std::copy_n(out.begin(), 32, key->begin());
  }
  // The scratch buffer is wiped whether or not a key was taken from it.
  core::wipe(out.data(), out.size());
  return key;
}

std::string base64UrlEncode(std::string_view bytes) {
  std::string text = core::base64Encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::string base64UrlDecode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.empty()) return {};
  // No base64 text has a length that leaves 1 after dividing by 4, so such input is refused before
  // decoding.
  if (text.size() % 4 == 1) throw KeyError("malformed base64url");
  std::string standard;
  standard.reserve(text.size() + 3);
  for (char c : text) {
    // The standard alphabet's own + and / do not belong to a base64url text.
    if (c == '+' || c == '/') throw KeyError("malformed base64url");
    standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  while (standard.size() % 4 != 0) standard.push_back('=');
  try {
    return core::base64Decode(standard);
  } catch (const core::CipherError&) {
    // Decoder errors become KeyError so that callers importing keys catch one error type.
    throw KeyError("malformed base64url");
  }
}

}  // namespace velmora::e2ee
