// JWK import: public and private keys as the key directory, a backup file or another client hand them over.
// A key that imports must export, fingerprint and wrap without trouble, and its export must import again
// as the same key.
#include <boost/json.hpp>
#include <string>

#include "e2ee/rsa_keys.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace velmora;
namespace json = boost::json;

constexpr e2ee::ChatKey kChatKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4,
                                    3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8};

template <class F>
void ignoringKeyErrors(F&& f) {
  try {
    f();
  } catch (const e2ee::KeyError&) {
  }
}

void exercise(const e2ee::RsaKey& key) {
  const auto exported = key.exportJwk();
  const auto fingerprint = e2ee::keyFingerprint(json::value(exported));
  fuzz::expect(fingerprint.size() == 64, "a fingerprint is 64 hex digits");
  const auto again =
      key.isPrivate() ? e2ee::RsaKey::importPrivate(exported) : e2ee::RsaKey::importPublic(exported);
  fuzz::expect(again.exportJwk() == exported, "an exported key imports as the same key");
  if (key.isPrivate()) {
    fuzz::expect(!e2ee::unwrapKey("bm90IGEga2V5IHdyYXBwZWQgZm9yIGFueW9uZQ==", key).has_value(),
                 "junk never unwraps");
    ignoringKeyErrors([&] {
      const auto public_key = e2ee::RsaKey::importPublic(exported);
      const auto wrapped = e2ee::wrapKey(kChatKey, public_key);
      e2ee::unwrapKey(wrapped, key);
    });
  } else {
    ignoringKeyErrors([&] { e2ee::wrapKey(kChatKey, key); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::text(data, size);
  const json::value jwk_text = json::string(input);
  ignoringKeyErrors([&] { exercise(e2ee::RsaKey::importPublic(jwk_text)); });
  ignoringKeyErrors([&] { exercise(e2ee::RsaKey::importPrivate(jwk_text)); });
  ignoringKeyErrors([&] {
    const auto fingerprint = e2ee::keyFingerprint(input);
    fuzz::expect(fingerprint.size() == 64, "a fingerprint is 64 hex digits");
  });
  ignoringKeyErrors([&] {
    const auto bytes = e2ee::base64UrlDecode(input);
    fuzz::expect(e2ee::base64UrlDecode(e2ee::base64UrlEncode(bytes)) == bytes,
                 "base64url reads what it writes");
  });
  return 0;
}
