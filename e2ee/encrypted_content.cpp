/*
 * Encrypts and decrypts chat content objects, and finds this device's chat key in a record's
 * `specific_key` map. That map is read as an object, as JSON text or as single-quoted text. The
 * entry stored under the fingerprint of the own public key is then unwrapped with the own private
 * key to give a ChatKey. With that key, content is sealed as {encrypt_data: envelope} or opened
 * again; a failure is logged and the content comes back as received. The list helpers load the own
 * keys once and decrypt each item, `participantsKeys` wraps one chat key for every participant
 * key, and `rewrap` moves wrapped keys to a new public key.
 */
#include "e2ee/encrypted_content.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>

#include "core/store/cipher_envelope.h"
#include "e2ee/key_directory.h"

namespace velmora::e2ee {

namespace json = boost::json;
using core::Context;
using core::Task;

namespace {

// Gives nothing both for invalid JSON and for valid JSON that is not an object, such as an array
// or a bare string; the parse error lands in `ec` rather than being thrown.
std::optional<json::object> parseObject(std::string_view text) {
  boost::system::error_code ec;
  json::value value = json::parse(text, ec);
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

// Some servers write the map with Python's repr: {'fingerprint': 'wrapped'}. True when the text is quoted as
// a whole or has a member name in single quotes: "{" or "," then blanks, 'name', blanks and ":". A plain scan
// instead of a regular expression, whose backtracking recursed once per character and overflowed the stack
// on a long map; every quote opens at most one name, so the scan stays linear.
bool looksSingleQuoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return true;
  auto blanks = [&](std::size_t i) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i;
  };
  // Example: for {'fp': 'w'} the scan meets '{' at 0, the quote at 1, its close at 4 and ':' right
  // after it, so the text counts as single-quoted; in {"fp": "it's"} the quote does not follow '{'
  // or ',' and is skipped.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{' && text[i] != ',') continue;
    // `blanks` returns the first non-blank index at or after its argument, or text.size() when
    // none is left.
    const std::size_t open = blanks(i + 1);
    if (open >= text.size() || text[open] != '\'') continue;
    const std::size_t close = text.find('\'', open + 1);
    // No closing quote exists anywhere after `open`, so no later name could close either, and the
    // scan can stop here.
    if (close == std::string_view::npos) return false;
    const std::size_t colon = blanks(close + 1);
    if (colon < text.size() && text[colon] == ':') return true;
  }
  return false;
}

// Logged without the key, the envelope or the plaintext.
void logFailure(core::DiagnosticLog* log, std::string_view what) {
  if (log != nullptr) (*log)(json::value(json::string(what)), "e2ee: content left encrypted");
}

void decryptMember(json::object& item, const ChatKey& key, core::DiagnosticLog* log) {
  auto* content = item.if_contains("content");
  if (content != nullptr) *content = decryptContent(*content, key, log);
}

}  // namespace

// The forms are tried in order: object, JSON text, then single-quoted text with every single quote
// turned into a double quote, so {'fp': 'w'} is parsed as {"fp": "w"}.
std::optional<WrappedKeyMap> parseWrappedKeyMap(const json::value& specific_key) {
  if (specific_key.is_object()) return specific_key.as_object();
  if (!specific_key.is_string()) return std::nullopt;
  const std::string_view text = specific_key.as_string();
  if (auto map = parseObject(text)) return map;
  if (!looksSingleQuoted(text)) return std::nullopt;
  std::string replaced(text);
  std::replace(replaced.begin(), replaced.end(), '\'', '"');
  return parseObject(replaced);
}

std::optional<std::string> ownEntry(const json::value& specific_key, std::string_view own_public_jwk) {
  auto map = parseWrappedKeyMap(specific_key);
  if (!map) return std::nullopt;
  std::string fingerprint;
  try {
    // An own public key that cannot be fingerprinted counts as having no entry; the KeyError is
    // not passed on.
    fingerprint = keyFingerprint(own_public_jwk);
  } catch (const KeyError&) {
    return std::nullopt;
  }
  const auto* wrapped = map->if_contains(fingerprint);
  // An entry that is present but is not a string is treated like a missing one.
  if (wrapped == nullptr || !wrapped->is_string()) return std::nullopt;
  return std::string(wrapped->as_string());
}

Task<std::optional<std::string>> ownEntry(Context& ctx, json::value specific_key) {
  auto public_jwk = co_await storedPublicKey(ctx);
  if (!public_jwk) co_return std::nullopt;
  co_return ownEntry(specific_key, *public_jwk);
}

// The serialized plaintext and the key bytes held in `material` are wiped once the envelope
// exists; wiping `key` is left to the caller.
json::object encryptContent(const json::value& content, const ChatKey& key) {
  core::IskMaterial material{key};
  std::string text = json::serialize(content);
  json::object sealed;
  sealed["encrypt_data"] = core::encryptIsk(text, material);
  core::wipe(text.data(), text.size());
  core::wipe(&std::get<core::KeyBytes>(material), sizeof(core::KeyBytes));
  return sealed;
}

json::value decryptContent(const json::value& content, const ChatKey& key, core::DiagnosticLog* log) {
  // Non-object content and objects without `encrypt_data` pass through untouched, so plain content
  // in a mixed list is kept as it is.
  if (!content.is_object()) return content;
  const auto* envelope = content.as_object().if_contains("encrypt_data");
  if (envelope == nullptr) return content;
  if (!envelope->is_string()) {
    logFailure(log, "encrypt_data is not a text");
    return content;
  }
  core::IskMaterial material{key};
  std::string text;
  try {
    text = core::decryptIsk(envelope->as_string(), material);
  } catch (const core::CipherError&) {
    // The key bytes in `material` are wiped on the failure path as well, before logging and
    // returning.
    core::wipe(&std::get<core::KeyBytes>(material), sizeof(core::KeyBytes));
    logFailure(log, "the envelope does not open with this key");
    return content;
  }
  core::wipe(&std::get<core::KeyBytes>(material), sizeof(core::KeyBytes));
  boost::system::error_code ec;
  json::value plain = json::parse(text, ec);
  // The decrypted text is wiped whether or not it parsed; after a successful parse the plaintext
  // survives only in `plain`.
  core::wipe(text.data(), text.size());
  if (ec) {
    logFailure(log, "the decrypted content is not JSON");
    return content;
  }
  return plain;
}

// `items` is taken by value and changed in place; items that are not objects, and objects without
// `content`, stay unchanged.
json::array decryptContents(json::array items, const ChatKey& key, core::DiagnosticLog* log) {
  for (auto& item : items) {
    if (item.is_object()) decryptMember(item.as_object(), key, log);
  }
  return items;
}

Task<std::optional<ChatKey>> unwrapOwn(Context& ctx, std::optional<std::string> wrapped) {
  if (!wrapped) co_return std::nullopt;
  std::optional<RsaKey> private_key;
  try {
    // A stored private key that fails to import is logged and gives nothing; no stored key at all
    // also gives nothing, but without a log entry.
    private_key = co_await ownPrivateKey(ctx);
  } catch (const KeyError&) {
    logFailure(&ctx.log, "the stored private key cannot be imported");
    co_return std::nullopt;
  }
  if (!private_key) co_return std::nullopt;
  auto key = unwrapKey(*wrapped, *private_key);
  if (!key) logFailure(&ctx.log, "the wrapped key is not for this device's key");
  co_return key;
}

Task<std::optional<ChatKey>> chatKeyOf(Context& ctx, json::value record) {
  if (!record.is_object()) co_return std::nullopt;
  const auto* specific_key = record.as_object().if_contains("specific_key");
  // An explicit null `specific_key` is handled the same way as a missing one.
  if (specific_key == nullptr || specific_key->is_null()) co_return std::nullopt;
  auto wrapped = co_await ownEntry(ctx, *specific_key);
  co_return co_await unwrapOwn(ctx, std::move(wrapped));
}

bool needsKey(const json::value& record) {
  if (!record.is_object()) return false;
  const auto& chat = record.as_object();
  const auto* secure = chat.if_contains("is_secure");
  const auto* specific_key = chat.if_contains("specific_key");
  // Example: {is_secure: false, specific_key: null} gives false; {is_secure: "yes"} also gives
  // false because the value is not a bool; {specific_key: {}} gives true.
  return (secure != nullptr && secure->is_bool() && secure->as_bool()) ||
         (specific_key != nullptr && !specific_key->is_null());
}

ContentSeal ContentSeal::forChat(const std::optional<json::value>& record,
                                 const std::optional<ChatKey>& key) {
  // An unknown record closes the seal even when a key is given. A known key wins over `needsKey`,
  // and only a known record that needs no key is clear.
  if (!record) return closed();
  if (key) return withKey(*key);
  return needsKey(*record) ? closed() : clear();
}

std::optional<json::value> ContentSeal::seal(const json::value& content) const {
  switch (kind_) {
    case Kind::kClear:
      return content;
    case Kind::kKey:
      return json::value(encryptContent(content, *key_));
    case Kind::kClosed:
      break;
  }
  return std::nullopt;
}

Task<json::value> encryptContentForChat(Context& ctx, json::value content, json::value record) {
  // A record that needs no key sends its content unchanged and never reads the stored keys.
  if (!needsKey(record)) co_return content;
  auto key = co_await chatKeyOf(ctx, std::move(record));
  if (!key) {
    logFailure(&ctx.log, "refused to send into a secure chat without its key");
    // A chat that needs a key but has none usable here throws instead of sending the content in
    // the clear.
    throw ChatKeyUnavailable();
  }
  json::value sealed = encryptContent(content, *key);
  core::wipe(key->data(), key->size());
  co_return sealed;
}

Task<json::array> decryptList(Context& ctx, json::array items, std::optional<std::string> wrapped_key) {
  auto key = co_await unwrapOwn(ctx, std::move(wrapped_key));
  // Without a key the items come back exactly as received; none of them is partly decrypted.
  if (!key) co_return items;
  json::array result = decryptContents(std::move(items), *key, &ctx.log);
  core::wipe(key->data(), key->size());
  co_return result;
}

namespace {

// Decrypts the item's `content` with the key of its own `specific_key`, importing the private key once per
// list (`private_key` caches it; an empty optional after the first try means none is usable).
void decryptWithOwnKey(json::object& item, const std::optional<std::string>& own_public,
                       const std::optional<RsaKey>& private_key, core::DiagnosticLog& log) {
  const auto* specific_key = item.if_contains("specific_key");
  // A missing own public or private key skips the item without a log entry; only a failed unwrap
  // is logged.
  if (specific_key == nullptr || specific_key->is_null() || !own_public || !private_key) return;
  auto wrapped = ownEntry(*specific_key, *own_public);
  if (!wrapped) return;
  auto key = unwrapKey(*wrapped, *private_key);
  if (!key) {
    logFailure(&log, "the wrapped key is not for this device's key");
    return;
  }
  decryptMember(item, *key, &log);
  core::wipe(key->data(), key->size());
}

// Loaded once per list. Either member may stay empty, and `decryptWithOwnKey` then leaves every
// item encrypted.
struct OwnKeys {
  std::optional<std::string> public_jwk;
  std::optional<RsaKey> private_key;
};

Task<OwnKeys> loadOwnKeys(Context& ctx) {
  OwnKeys keys;
  keys.public_jwk = co_await storedPublicKey(ctx);
  try {
    // After a failed import `private_key` stays empty, while `public_jwk` is still returned.
    keys.private_key = co_await ownPrivateKey(ctx);
  } catch (const KeyError&) {
    logFailure(&ctx.log, "the stored private key cannot be imported");
  }
  co_return keys;
}

}  // namespace

Task<json::array> decryptItemsWithOwnKeys(Context& ctx, json::array items) {
  // The store reads and the private key import happen once for the whole array, not once per item.
  const OwnKeys own = co_await loadOwnKeys(ctx);
  for (auto& item : items) {
    if (item.is_object()) decryptWithOwnKey(item.as_object(), own.public_jwk, own.private_key, ctx.log);
  }
  co_return items;
}

Task<json::array> decryptBookmarks(Context& ctx, json::array items) {
  const OwnKeys own = co_await loadOwnKeys(ctx);
  // Each bookmarked member is decrypted with its own `specific_key`; members that are not objects
  // are skipped.
  static constexpr const char* kMembers[] = {"bookmarked_message", "bookmarked_post", "bookmarked_comment"};
  for (auto& item : items) {
    if (!item.is_object()) continue;
    for (const char* name : kMembers) {
      auto* member = item.as_object().if_contains(name);
      if (member != nullptr && member->is_object())
        decryptWithOwnKey(member->as_object(), own.public_jwk, own.private_key, ctx.log);
    }
  }
  co_return items;
}

json::object participantsKeys(const std::map<std::string, std::vector<UserPublicKey>>& keys,
                              const ChatKey& key) {
  json::object result;
  for (const auto& [username, user_keys] : keys) {
    json::object map;
    // Each user gets one wrapped copy of `key` per fingerprint; a repeated fingerprint overwrites
    // the earlier copy.
    for (const auto& user_key : user_keys) map[user_key.fingerprint] = wrapKey(key, user_key.key);
    result[username] = std::move(map);
  }
  return result;
}

Task<std::optional<json::object>> buildParticipantsKeys(Context& ctx, std::vector<std::string> usernames,
                                                        ChatKey key, const core::AbortSignal& signal) {
  auto keys = co_await publicKeysOfUsers(ctx, std::move(usernames), signal);
  if (!keys) {
    // `key` is passed by value and wiped on both paths, so no copy outlives the call.
    core::wipe(key.data(), key.size());
    co_return std::nullopt;
  }
  json::object result = participantsKeys(*keys, key);
  core::wipe(key.data(), key.size());
  co_return result;
}

json::array rewrapWith(json::array entries, const RsaKey& private_key, const RsaKey& new_public_key) {
  for (auto& entry : entries) {
    if (!entry.is_object()) continue;
    auto* wrapped = entry.as_object().if_contains("symmetric_key");
    if (wrapped == nullptr || !wrapped->is_string()) continue;
    auto key = unwrapKey(wrapped->as_string(), private_key);
    // A single key that does not unwrap aborts the whole call; the entries already rewrapped in
    // this local copy are dropped along with it.
    if (!key) throw KeyError("a wrapped key does not open with the current private key");
    *wrapped = wrapKey(*key, new_public_key);
    core::wipe(key->data(), key->size());
  }
  return entries;
}

Task<json::array> rewrap(Context& ctx, json::array entries, std::string new_public_jwk) {
  auto private_key = co_await ownPrivateKey(ctx);
  // Unlike `unwrapOwn`, a missing private key throws here instead of giving nothing, so a rotation
  // cannot go on without its keys.
  if (!private_key) throw KeyError("no private key is stored");
  json::value jwk = json::string(new_public_jwk);
  const RsaKey new_public = RsaKey::importPublic(jwk);
  co_return rewrapWith(std::move(entries), *private_key, new_public);
}

}  // namespace velmora::e2ee
