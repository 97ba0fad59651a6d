#pragma once

// The account's key pair on this device and in the server's key directory: generation and storage,
// ensure-keys, the restore step at sign-in, the private-key passphrase hook of the store, and the "/key/"
// endpoints used by the backup and rotation screens.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "e2ee/rsa_keys.h"

namespace velmora::e2ee {

using core::Task;

inline constexpr const char* kStoredPublicKey = "stored_account_public_key";
inline constexpr const char* kStoredPrivateKey = "stored_account_private_key";

// One entry of the directory as the client reads it.
struct KeyDirectoryEntry {
  std::string key_id;  // ids may arrive as numbers or texts
  std::int64_t last_updated = 0;
  std::optional<std::string> public_key;   // JWK text
  std::optional<std::string> private_key;  // JWK text; absent when the user keeps no server copy
  bool has_data = false;
};

// One public key of another user, ready to wrap for.
struct UserPublicKey {
  std::string fingerprint;
  RsaKey key;
};

// --- The directory's endpoints (general REST client). Empty results: no token or cancelled. -------------

// POST save: {data: {public_key, private_key}}. `private_key` null sends no private member.
Task<std::optional<bool>> saveKeys(core::Context& ctx, std::string public_jwk,
                                   std::optional<std::string> private_jwk, const core::AbortSignal& signal,
                                   std::string version = "v1");
Task<std::optional<std::vector<KeyDirectoryEntry>>> getOwnKeys(core::Context& ctx,
                                                               const core::AbortSignal& signal,
                                                               std::string version = "v1");
// username -> its public keys, each parsed and imported; a user without keys gets no entry. A key that
// cannot be parsed or imported raises KeyError, so the caller sends nothing.
Task<std::optional<std::map<std::string, std::vector<UserPublicKey>>>> publicKeysOfUsers(
    core::Context& ctx, std::vector<std::string> usernames, const core::AbortSignal& signal,
    std::string version = "v1");
Task<std::optional<bool>> deletePrivateKeyCopy(core::Context& ctx, std::string key_id,
                                               const core::AbortSignal& signal, std::string version = "v1");
// The `keys` list of the entries wrapped for the key.
Task<std::optional<boost::json::array>> getSymmetricKeys(core::Context& ctx, std::string key_id,
                                                         const core::AbortSignal& signal,
                                                         std::string version = "v1");
Task<std::optional<bool>> updateSymmetricKeys(core::Context& ctx, std::string key_id, boost::json::array keys,
                                              std::string new_public_jwk,
                                              std::optional<std::string> new_private_jwk,
                                              const core::AbortSignal& signal, std::string version = "v1");

// --- The pair on this device. ------------------------------------------------------------------------------

// The stored JWK texts (null members read as nothing).
Task<std::optional<std::string>> storedPublicKey(core::Context& ctx);
Task<std::optional<std::string>> storedPrivateKey(core::Context& ctx);
// The own private key imported for unwrapping; nothing when none is stored. Throws KeyError when the stored
// text is not a usable key.
Task<std::optional<RsaKey>> ownPrivateKey(core::Context& ctx);

// Generates a pair on the worker pool, stores both halves, then saves them to the directory. The pair stays
// stored when the save fails; the failure is raised.
Task<DeviceKeyPair> generateStoreAndSave(core::Context& ctx);

// Generates, stores and saves a pair when no public key is stored. True when a pair was made.
Task<bool> ensureKeys(core::Context& ctx);

// After sign-in stored the new session's tokens: the directory's pair replaces whatever the device held; with
// no directory entry, ensure keys. A failed request raises; a cancelled one stores nothing.
Task<void> restoreKeysAtSignIn(core::Context& ctx, const core::AbortSignal& signal);

// Raised by the "pk" hook when the device holds the account's public key but its private half lives only in
// a backup file the user did not hand over.
class PrivateKeyMissing : public KeyError {
 public:
  PrivateKeyMissing() : KeyError("the private key is kept in a backup file") {}
};

// Asks the user for the backup file and stores its private key; true when one was stored.
using AskForBackup = std::function<Task<bool>()>;

// Lets the store's envelopes of kind "pk" find a private key. With no pair at all, a new pair is generated,
// stored and saved first. With a stored public key and no private key the account already has a pair whose
// private half the user keeps in a file: a new pair would replace the account key and orphan everything
// wrapped for it, so `ask_for_backup` is asked instead and PrivateKeyMissing raised when that yields nothing.
// `ctx` must outlive the store's use of the hook.
void installPrivateKeyProvider(core::Context& ctx, AskForBackup ask_for_backup = {});

}  // namespace velmora::e2ee
