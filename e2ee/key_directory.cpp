/*
 * Talks to the server's "/key/" endpoints and to the device store for the account's RSA pair. Each
 * endpoint function gets a client from core::generalAPI, sends one request and turns its answer
 * into plain values; an empty result means no client or no answer, and a missing or malformed body
 * yields an empty result rather than nothing. entryFrom and storedText turn numeric or text ids
 * and JWKs given as text or as objects into text. generateStoreAndSave, ensureKeys and
 * restoreKeysAtSignIn build on these to give the device a pair, and the hook from
 * installPrivateKeyProvider calls ensurePrivateKey whenever a "pk" envelope needs the private key.
 */
#include "e2ee/key_directory.h"

#include <boost/json.hpp>

#include "core/rest/api_client.h"
#include "core/store/cipher_envelope.h"

namespace velmora::e2ee {

namespace json = boost::json;
using core::AbortSignal;
using core::Context;
using core::Task;

namespace {

// Builds a path such as keyPath("v1", "save/") → "/key/v1/save/"; callers supply the trailing
// slash.
std::string keyPath(const std::string& version, const std::string& rest) {
  return "/key/" + version + "/" + rest;
}

// Numbers become decimal text, so an id of 42 and one of "42" compare equal; any other JSON type
// gives an empty id.
std::string idText(const json::value& id) {
  if (id.is_string()) return std::string(id.as_string());
  if (id.is_int64()) return std::to_string(id.as_int64());
  if (id.is_uint64()) return std::to_string(id.as_uint64());
  return {};
}

// A JWK member of the directory as text: the server keeps texts, but an object is accepted and written back
// out.
std::optional<std::string> jwkText(const json::object& data, const char* name) {
  const auto* value = data.if_contains(name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_string()) return std::string(value->as_string());
  if (value->is_object()) return json::serialize(*value);
  return std::nullopt;
}

// A non-object gives a default entry with has_data false. has_data turns true for any object
// "data", even one with neither key in it.
KeyDirectoryEntry entryFrom(const json::value& value) {
  KeyDirectoryEntry entry;
  if (!value.is_object()) return entry;
  const auto& record = value.as_object();
  if (const auto* id = record.if_contains("key_id")) entry.key_id = idText(*id);
  if (const auto* updated = record.if_contains("last_updated"); updated != nullptr && updated->is_number()) {
    entry.last_updated = updated->to_number<std::int64_t>();
  }
  if (const auto* data = record.if_contains("data"); data != nullptr && data->is_object()) {
    entry.has_data = true;
    entry.public_key = jwkText(data->as_object(), "public_key");
    entry.private_key = jwkText(data->as_object(), "private_key");
  }
  return entry;
}

// An absent JWK is written as JSON null, which storedText later reads back as nothing.
json::value storedOrNull(const std::optional<std::string>& text) {
  return text ? json::value(json::string(*text)) : json::value(nullptr);
}

// Only a string or an object counts as stored; null, a missing key or any other type reads as
// nothing.
Task<std::optional<std::string>> storedText(Context& ctx, const char* key) {
  json::value value = co_await ctx.store.read(key);
  if (value.is_string()) co_return std::string(value.as_string());
  if (value.is_object()) co_return json::serialize(value);
  co_return std::nullopt;
}

}  // namespace

// Any answer counts as success, so the result is true or nothing and never false.
Task<std::optional<bool>> saveKeys(Context& ctx, std::string public_jwk,
                                   std::optional<std::string> private_jwk, const AbortSignal& signal,
                                   std::string version) {
  auto api = co_await core::generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  json::object data;
  data["public_key"] = public_jwk;
  if (private_jwk) data["private_key"] = *private_jwk;
  json::object body;
  body["data"] = std::move(data);
  json::value payload(std::move(body));
  auto answer = co_await api->post(keyPath(version, "save/"), std::move(payload));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<std::vector<KeyDirectoryEntry>>> getOwnKeys(Context& ctx, const AbortSignal& signal,
                                                               std::string version) {
  auto api = co_await core::generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  auto answer = co_await api->get(keyPath(version, "get/"));
  if (!answer) co_return std::nullopt;
  std::vector<KeyDirectoryEntry> entries;
  // A body that is not an array yields an empty list, which restoreKeysAtSignIn treats like an
  // account with no entry.
  if (answer->body.is_array()) {
    for (const auto& item : answer->body.as_array()) entries.push_back(entryFrom(item));
  }
  co_return entries;
}

Task<std::optional<std::map<std::string, std::vector<UserPublicKey>>>> publicKeysOfUsers(
    Context& ctx, std::vector<std::string> usernames, const AbortSignal& signal, std::string version) {
  auto api = co_await core::generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  json::array list;
  for (const auto& name : usernames) list.emplace_back(name);
  json::object body;
  body["users_list"] = std::move(list);
  json::value payload(std::move(body));
  auto answer = co_await api->post(keyPath(version, "public/list/users/"), std::move(payload));
  if (!answer) co_return std::nullopt;
  std::map<std::string, std::vector<UserPublicKey>> result;
  if (!answer->body.is_object()) co_return result;
  const auto& by_user = answer->body.as_object();
  // Walks the requested names, not the answer's members, so members the server adds for names not
  // asked for are dropped. An import error is not caught here and ends the whole call.
  for (const auto& name : usernames) {
    const auto* keys = by_user.if_contains(name);
    if (keys == nullptr || !keys->is_array() || keys->as_array().empty()) continue;
    auto& out = result[name];
    for (const auto& jwk : keys->as_array()) {
      out.push_back(UserPublicKey{keyFingerprint(jwk), RsaKey::importPublic(jwk)});
    }
  }
  co_return result;
}

Task<std::optional<bool>> deletePrivateKeyCopy(Context& ctx, std::string key_id, const AbortSignal& signal,
                                               std::string version) {
  auto api = co_await core::generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  // The deletion is sent as a GET.
  auto answer = co_await api->get(keyPath(version, "delete-private-key/" + key_id + "/"));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<json::array>> getSymmetricKeys(Context& ctx, std::string key_id, const AbortSignal& signal,
                                                  std::string version) {
  auto api = co_await core::generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  auto answer = co_await api->get(keyPath(version, "get-symmetric-keys/" + key_id + "/"));
  if (!answer) co_return std::nullopt;
  json::array keys;
  // A missing or non-array "keys" member gives an empty list, not nothing, so an empty result
  // still means the request went through.
  if (answer->body.is_object()) {
    if (const auto* list = answer->body.as_object().if_contains("keys"); list != nullptr && list->is_array())
      keys = list->as_array();
  }
  co_return keys;
}

Task<std::optional<bool>> updateSymmetricKeys(Context& ctx, std::string key_id, json::array keys,
                                              std::string new_public_jwk,
                                              std::optional<std::string> new_private_jwk,
                                              const AbortSignal& signal, std::string version) {
  auto api = co_await core::generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  json::object body;
  body["keys"] = std::move(keys);
  body["new_public_key"] = new_public_jwk;
  // Without a private JWK the new_private_key member is left out, so the server gets no copy of
  // the new private key.
  if (new_private_jwk) body["new_private_key"] = *new_private_jwk;
  json::value payload(std::move(body));
  auto answer =
      co_await api->patch(keyPath(version, "update-symmetric-keys/" + key_id + "/"), std::move(payload));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<std::string>> storedPublicKey(Context& ctx) { return storedText(ctx, kStoredPublicKey); }
Task<std::optional<std::string>> storedPrivateKey(Context& ctx) { return storedText(ctx, kStoredPrivateKey); }

Task<std::optional<RsaKey>> ownPrivateKey(Context& ctx) {
  auto text = co_await storedPrivateKey(ctx);
  if (!text) co_return std::nullopt;
  // The text is wrapped as a JSON string so jwkObject parses it; the plain text is wiped once the
  // key is imported.
  json::value jwk = json::string(*text);
  auto key = RsaKey::importPrivate(jwk);
  core::wipe(text->data(), text->size());
  co_return key;
}

Task<DeviceKeyPair> generateStoreAndSave(Context& ctx) {
  auto generate = [] { return generateDeviceKeyPair(); };
  // Key generation is slow, so it runs on the worker pool and only storing and saving return to
  // the caller's context.
  DeviceKeyPair pair = co_await ctx.workers.run(std::move(generate));
  json::value public_value = json::string(pair.public_jwk);
  json::value private_value = json::string(pair.private_jwk);
  // Both halves are stored before the directory save, so the device keeps the pair even if the
  // save then throws.
  co_await ctx.store.write(kStoredPublicKey, std::move(public_value));
  co_await ctx.store.write(kStoredPrivateKey, std::move(private_value));
  // Nobody cancels the save of a freshly made pair: the directory must learn it.
  AbortSignal never;
  co_await saveKeys(ctx, pair.public_jwk, pair.private_jwk, never);
  co_return pair;
}

Task<bool> ensureKeys(Context& ctx) {
  // Awaited into a named value: GCC 12 mishandles a temporary awaited inside an if condition.
  const auto stored = co_await storedPublicKey(ctx);
  // Any stored public key, even one without a private half, means the account already has a pair;
  // generating here would replace it.
  if (stored) co_return false;
  co_await generateStoreAndSave(ctx);
  co_return true;
}

Task<void> restoreKeysAtSignIn(Context& ctx, const AbortSignal& signal) {
  auto entries = co_await getOwnKeys(ctx, signal);
  if (!entries) co_return;
  // Only the first entry is used. An entry without data falls through to ensureKeys, like an empty
  // list; a missing private key in the entry is stored as null, which removes the device's copy.
  if (!entries->empty() && entries->front().has_data) {
    const auto& entry = entries->front();
    json::value public_value = storedOrNull(entry.public_key);
    json::value private_value = storedOrNull(entry.private_key);
    co_await ctx.store.write(kStoredPublicKey, std::move(public_value));
    co_await ctx.store.write(kStoredPrivateKey, std::move(private_value));
    co_return;
  }
  co_await ensureKeys(ctx);
}

namespace {
// The store is checked in a fixed order: a stored private key ends the call; no public key either
// means a fresh account, so a pair is made; otherwise the user is asked for the backup file.
Task<void> ensurePrivateKey(Context& ctx, const AskForBackup& ask_for_backup) {
  const auto stored = co_await storedPrivateKey(ctx);
  if (stored) co_return;
  const auto stored_public = co_await storedPublicKey(ctx);
  if (!stored_public) {
    co_await generateStoreAndSave(ctx);
    co_return;
  }
  if (ask_for_backup) {
    const bool restored = co_await ask_for_backup();
    // The store is read again instead of trusting the callback's answer alone: both must agree
    // that a private key is now stored.
    const auto now_stored = co_await storedPrivateKey(ctx);
    if (restored && now_stored) co_return;
  }
  throw PrivateKeyMissing();
}
}  // namespace

// The lambda captures ctx by reference and moves the callback in, so every "pk" lookup reaches
// ensurePrivateKey with the same callback.
void installPrivateKeyProvider(Context& ctx, AskForBackup ask_for_backup) {
  ctx.store.setPrivateKeyProvider(
      [&ctx, ask = std::move(ask_for_backup)] { return ensurePrivateKey(ctx, ask); });
}

}  // namespace velmora::e2ee
