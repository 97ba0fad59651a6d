#include "e2ee/key_backup.h"

#include <boost/json.hpp>

#include "core/rest/api_client.h"
#include "core/store/cipher_envelope.h"

namespace velmora::e2ee {

namespace json = boost::json;
using core::AbortSignal;
using core::Context;
using core::Task;

namespace {

std::string idText(const json::value& id) {
  if (id.is_string()) return std::string(id.as_string());
  if (id.is_int64()) return std::to_string(id.as_int64());
  if (id.is_uint64()) return std::to_string(id.as_uint64());
  return {};
}

// A passphrase that wipes itself: it opens every contact backup of the account.
class Passphrase {
 public:
  explicit Passphrase(std::string_view private_jwk) : text_(core::passphraseFromPrivateJwk(private_jwk)) {}
  ~Passphrase() { core::wipe(text_.data(), text_.size()); }
  Passphrase(const Passphrase&) = delete;
  Passphrase& operator=(const Passphrase&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The plaintext of a contacts envelope, or nothing when it does not open as JSON text under `passphrase`. A
// wrong key can pass the padding check by chance; requiring JSON makes that practically impossible.
std::optional<std::string> openContacts(const std::string& envelope, const Passphrase& passphrase) {
  try {
    std::string text = core::decryptWithPassphrase(envelope, passphrase.text());
    boost::system::error_code ec;
    json::parse(text, ec);
    if (ec) {
      core::wipe(text.data(), text.size());
      return std::nullopt;
    }
    return text;
  } catch (const core::CipherError&) {
    return std::nullopt;
  }
}

Task<void> writeText(Context& ctx, const char* key, const std::string& text) {
  json::value value = json::string(text);
  co_await ctx.store.write(key, std::move(value));
}

Task<void> dropPending(Context& ctx) {
  co_await ctx.store.erase(kStoredPendingPrivateKey);
  co_await ctx.store.erase(kStoredPendingPublicKey);
}

// The new pair becomes the account pair. The pending pair goes last, so a device that stops in between still
// finds it and finishes the job when the screen opens again.
Task<void> promote(Context& ctx, const DeviceKeyPair& pair) {
  co_await writeText(ctx, kStoredPublicKey, pair.public_jwk);
  co_await writeText(ctx, kStoredPrivateKey, pair.private_jwk);
  co_await dropPending(ctx);
}

bool sameKey(const std::optional<std::string>& a, const std::string& b) {
  if (!a) return false;
  try {
    return keyFingerprint(*a) == keyFingerprint(b);
  } catch (const KeyError&) {
    return false;
  }
}

// Every entry's symmetric key for the new public key. An entry already wrapped for the new key (an earlier
// attempt of this rotation) is re-wrapped from there, so a retry never needs the server's exact state.
json::array rewrapEntries(json::array entries, const RsaKey& current, const RsaKey& pending_private,
                          const RsaKey& new_public) {
  for (auto& entry : entries) {
    if (!entry.is_object()) continue;
    auto* wrapped = entry.as_object().if_contains("symmetric_key");
    if (wrapped == nullptr || !wrapped->is_string()) throw KeyError("an entry carries no wrapped key");
    auto key = unwrapKey(wrapped->as_string(), current);
    if (!key) key = unwrapKey(wrapped->as_string(), pending_private);
    if (!key) throw KeyError("a wrapped key does not open with this account's keys");
    *wrapped = json::string(wrapKey(*key, new_public));
    key->fill(0);
  }
  return entries;
}

void report(const RotationOptions& options, double fraction) {
  if (options.progress) options.progress(fraction);
}

}  // namespace

// --- Backup file -------------------------------------------------------------------------------------------

void checkBackupFile(std::string_view text, const std::optional<std::string>& stored_public_jwk) {
  boost::system::error_code ec;
  json::value parsed = json::parse(text, ec);
  if (ec) throw BackupFileError(BackupFileError::Reason::kNotJson, "the backup file is not JSON");
  try {
    RsaKey::importPrivate(parsed);
  } catch (const KeyError&) {
    throw BackupFileError(BackupFileError::Reason::kNotAPrivateKey, "the backup file holds no private key");
  }
  // The private JWK carries n and e too, so it names the same public key by the same fingerprint.
  if (stored_public_jwk && !sameKey(stored_public_jwk, std::string(text))) {
    throw BackupFileError(BackupFileError::Reason::kOtherKey, "the backup file holds another key");
  }
}

Task<void> restorePrivateKeyFromBackup(Context& ctx, std::string text) {
  const auto stored_public = co_await storedPublicKey(ctx);
  checkBackupFile(text, stored_public);
  co_await writeText(ctx, kStoredPrivateKey, text);
  core::wipe(text.data(), text.size());
}

Task<bool> backupSwitch(Context& ctx) {
  const json::value value = co_await ctx.store.read(kStoredBackupSwitch);
  co_return !value.is_bool() || value.as_bool();
}

Task<void> setBackupSwitch(Context& ctx, bool on) { co_await ctx.store.write(kStoredBackupSwitch, on); }

// --- Contact backups ---------------------------------------------------------------------------------------

Task<std::optional<std::vector<DeviceContactsEntry>>> getDevicesContacts(Context& ctx,
                                                                         const AbortSignal& signal,
                                                                         std::string version) {
  auto api = co_await core::velmoraAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  auto answer = co_await api->get("/contacts/" + version + "/devices-contacts/");
  if (!answer) co_return std::nullopt;
  std::vector<DeviceContactsEntry> entries;
  const json::value* list = nullptr;
  if (answer->body.is_object()) list = answer->body.as_object().if_contains("data");
  if (list == nullptr || !list->is_array()) co_return entries;
  for (const auto& item : list->as_array()) {
    if (!item.is_object()) continue;
    const auto* id = item.as_object().if_contains("device_id");
    const auto* data = item.as_object().if_contains("data");
    if (id == nullptr || data == nullptr || !data->is_string()) continue;
    entries.push_back(DeviceContactsEntry{idText(*id), std::string(data->as_string())});
  }
  co_return entries;
}

Task<std::optional<bool>> saveDeviceContacts(Context& ctx, std::string device_id, std::string data,
                                             const AbortSignal& signal, std::string version) {
  auto api = co_await core::velmoraAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  json::value body = json::object{{"device_id", device_id}, {"data", data}};
  auto answer = co_await api->post("/contacts/" + version + "/device-contacts/save/", std::move(body));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<bool>> saveCombinedContacts(Context& ctx, std::string data, const AbortSignal& signal,
                                               std::string version) {
  auto api = co_await core::velmoraAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  json::value body = json::object{{"data", data}};
  auto answer = co_await api->post("/contacts/" + version + "/combined-contacts/save/", std::move(body));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<std::string>> getCombinedContacts(Context& ctx, const AbortSignal& signal,
                                                     std::string version) {
  auto api = co_await core::velmoraAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  std::optional<core::ApiResponse> answer;
  bool none_saved = false;
  try {
    answer = co_await api->get("/contacts/" + version + "/combined-contacts/");
  } catch (const core::ApiError& e) {
    if (e.status() != 404) throw;
    none_saved = true;
  }
  std::string envelope;
  if (none_saved) co_return envelope;
  if (!answer) co_return std::nullopt;
  const json::value* data = nullptr;
  if (answer->body.is_object()) data = answer->body.as_object().if_contains("data");
  if (data && data->is_string()) envelope = data->as_string();
  co_return envelope;
}

// --- Rotation ----------------------------------------------------------------------------------------------

Task<std::optional<DeviceKeyPair>> pendingPair(Context& ctx) {
  const json::value public_value = co_await ctx.store.read(kStoredPendingPublicKey);
  const json::value private_value = co_await ctx.store.read(kStoredPendingPrivateKey);
  if (!public_value.is_string() || !private_value.is_string()) co_return std::nullopt;
  co_return DeviceKeyPair{std::string(public_value.as_string()), std::string(private_value.as_string())};
}

Task<bool> settlePendingRotation(Context& ctx, const KeyDirectoryEntry& entry) {
  auto pending = co_await pendingPair(ctx);
  if (!pending || !entry.public_key) co_return false;
  if (sameKey(entry.public_key, pending->public_jwk)) {
    co_await promote(ctx, *pending);
    co_return true;
  }
  const auto stored_public = co_await storedPublicKey(ctx);
  if (stored_public && sameKey(entry.public_key, *stored_public)) co_return false;
  // The directory holds neither the old nor the new key: another device rotated, and its pair is the
  // account's now. Our half-made one can only mislead.
  co_await dropPending(ctx);
  co_return false;
}

Task<std::optional<DeviceKeyPair>> rotateKeys(Context& ctx, RotationOptions options,
                                              const AbortSignal& signal) {
  auto current_text = co_await storedPrivateKey(ctx);
  if (!current_text) {
    throw RotationError(RotationError::Step::kNoPrivateKey, "no private key is stored on this device");
  }

  // 1. The new pair: the one an earlier attempt left pending, else a fresh one stored as pending before the
  //    first server write.
  auto pending = co_await pendingPair(ctx);
  if (!pending) {
    auto generate = [] { return generateDeviceKeyPair(); };
    DeviceKeyPair fresh = co_await ctx.workers.run(std::move(generate));
    co_await writeText(ctx, kStoredPendingPublicKey, fresh.public_jwk);
    co_await writeText(ctx, kStoredPendingPrivateKey, fresh.private_jwk);
    pending = std::move(fresh);
  }
  report(options, 0.25);

  // 2. Every wrapped key of the entry, re-wrapped for the new public key.
  json::array rewrapped;
  try {
    auto entries = co_await getSymmetricKeys(ctx, options.key_id, signal);
    if (!entries) co_return std::nullopt;
    auto job = [entries = std::move(*entries), current = *current_text, pending = *pending]() mutable {
      const RsaKey current_key = RsaKey::importPrivate(json::string(current));
      const RsaKey pending_key = RsaKey::importPrivate(json::string(pending.private_jwk));
      const RsaKey new_public = RsaKey::importPublic(json::string(pending.public_jwk));
      core::wipe(current.data(), current.size());
      return rewrapEntries(std::move(entries), current_key, pending_key, new_public);
    };
    rewrapped = co_await ctx.workers.run(std::move(job));
  } catch (const KeyError& e) {
    throw RotationError(RotationError::Step::kWrappedKeys, e.what());
  } catch (const std::exception& e) {
    throw RotationError(RotationError::Step::kWrappedKeys, e.what());
  }
  report(options, 0.5);

  const Passphrase old_passphrase(*current_text);
  core::wipe(current_text->data(), current_text->size());
  const Passphrase new_passphrase(pending->private_jwk);

  // 3. The combined contacts, from the device's own copy: the same write whichever attempt makes it. A
  //    device that keeps no copy (no address book here) moves the server's list to the new key as it is:
  //    writing its nothing there would erase what the other devices saved.
  try {
    const json::value system = co_await ctx.store.read(kStoredSystemContacts);
    if (!system.is_null()) {
      std::string text = json::serialize(system);
      auto envelope = core::encryptWithPassphrase(text, new_passphrase.text());
      core::wipe(text.data(), text.size());
      if (!co_await saveCombinedContacts(ctx, std::move(envelope), signal)) co_return std::nullopt;
    } else {
      auto held = co_await getCombinedContacts(ctx, signal);
      if (!held) co_return std::nullopt;
      if (!held->empty()) {
        auto plain = openContacts(*held, old_passphrase);
        if (plain) {
          auto envelope = core::encryptWithPassphrase(*plain, new_passphrase.text());
          core::wipe(plain->data(), plain->size());
          if (!co_await saveCombinedContacts(ctx, std::move(envelope), signal)) co_return std::nullopt;
        } else if (!openContacts(*held, new_passphrase)) {
          // Under neither key: nothing this device could read or move; it stays as it is.
          ctx.log(json::object{}, "the combined contacts do not open with this account's keys");
        }
      }
    }
  } catch (const std::exception& e) {
    throw RotationError(RotationError::Step::kCombinedContacts, e.what());
  }

  // 4. Every device's contacts. An entry that already opens only under the new key was moved by an earlier
  //    attempt and stays as it is; one that opens under neither stops the rotation.
  try {
    auto devices = co_await getDevicesContacts(ctx, signal);
    if (!devices) co_return std::nullopt;
    for (auto& device : *devices) {
      auto plain = openContacts(device.data, old_passphrase);
      if (!plain) {
        if (openContacts(device.data, new_passphrase)) continue;
        throw RotationError(RotationError::Step::kDeviceContacts,
                            "a device's contacts do not open with this account's keys");
      }
      auto envelope = core::encryptWithPassphrase(*plain, new_passphrase.text());
      core::wipe(plain->data(), plain->size());
      if (!co_await saveDeviceContacts(ctx, device.device_id, std::move(envelope), signal))
        co_return std::nullopt;
    }
  } catch (const RotationError&) {
    throw;
  } catch (const std::exception& e) {
    throw RotationError(RotationError::Step::kDeviceContacts, e.what());
  }
  report(options, 0.75);

  // 5. The directory entry: new public key, re-wrapped keys and (with the server copy on) the new private
  // key.
  try {
    std::optional<std::string> private_copy;
    if (options.keep_server_copy) private_copy = pending->private_jwk;
    auto done = co_await updateSymmetricKeys(ctx, options.key_id, std::move(rewrapped), pending->public_jwk,
                                             std::move(private_copy), signal);
    if (!done) co_return std::nullopt;
  } catch (const std::exception& e) {
    throw RotationError(RotationError::Step::kKeyReplacement, e.what());
  }

  // 6. Only now is the new pair the account's.
  co_await promote(ctx, *pending);
  report(options, 1.0);
  co_return pending;
}

}  // namespace velmora::e2ee
