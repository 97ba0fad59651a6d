#pragma once

// What the user can do with the account key pair beyond holding it: keep or drop the directory's copy of the
// private key, write and read a backup file, and reissue the pair (rotation).
//
// Rotation is made resumable. The new pair is stored on the device as a *pending* pair before the first
// server write and only becomes the account pair once every write has succeeded. Until then the old pair
// stays the one every reader uses, and a retry continues with the same pending pair, so anything the server
// already holds under the new key stays readable: nothing on the server is ever left under a key this device
// lost.

#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "e2ee/key_directory.h"
#include "e2ee/rsa_keys.h"

namespace velmora::e2ee {

inline constexpr const char* kStoredBackupSwitch = "stored_account_store_key_backup_on_server";
// The pair a rotation is introducing, kept until the rotation has finished on the server.
inline constexpr const char* kStoredPendingPublicKey = "stored_account_pending_public_key";
inline constexpr const char* kStoredPendingPrivateKey = "stored_account_pending_private_key";
inline constexpr const char* kStoredSystemContacts = "stored_contacts_system";
inline constexpr const char* kBackupFileName = "private_key.txt";

// A backup file that must not replace the stored private key. Carries no part of the file.
class BackupFileError : public std::runtime_error {
 public:
  enum class Reason { kNotJson, kNotAPrivateKey, kOtherKey };
  BackupFileError(Reason reason, const char* what) : std::runtime_error(what), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

// Checks the text of a backup file: a private RSA-OAEP-256 JWK, and when the device holds the account's
// public key, the private half of exactly that key (a file of another account, or of a pair replaced by a
// rotation, would leave every secure chat unreadable). Throws BackupFileError.
void checkBackupFile(std::string_view text, const std::optional<std::string>& stored_public_jwk);

// Checks the file against the stored public key and stores its text unchanged as the private key. A refused
// file changes nothing.
Task<void> restorePrivateKeyFromBackup(core::Context& ctx, std::string text);

// The server copy switch as stored (true unless it was turned off).
Task<bool> backupSwitch(core::Context& ctx);
Task<void> setBackupSwitch(core::Context& ctx, bool on);

// --- Contact backups, protected with the key-derived passphrase (velmora REST client). -------------------

struct DeviceContactsEntry {
  std::string device_id;
  std::string data;  // CipherEnvelope
};
Task<std::optional<std::vector<DeviceContactsEntry>>> getDevicesContacts(core::Context& ctx,
                                                                         const core::AbortSignal& signal,
                                                                         std::string version = "v1");
Task<std::optional<bool>> saveDeviceContacts(core::Context& ctx, std::string device_id, std::string data,
                                             const core::AbortSignal& signal, std::string version = "v1");
Task<std::optional<bool>> saveCombinedContacts(core::Context& ctx, std::string data,
                                               const core::AbortSignal& signal, std::string version = "v1");
// The combined list's envelope as the server holds it: empty when it holds none; nothing when no request
// could be made.
Task<std::optional<std::string>> getCombinedContacts(core::Context& ctx, const core::AbortSignal& signal,
                                                     std::string version = "v1");

// --- Rotation. ---------------------------------------------------------------------------------------------

// The pending pair of an unfinished rotation, or nothing.
Task<std::optional<DeviceKeyPair>> pendingPair(core::Context& ctx);

// After the directory was read: a pending pair the directory already holds (the key replacement landed but
// the device stopped before it stored the pair) becomes the account pair; a pending pair the directory has
// moved past (another device rotated) is dropped; otherwise it stays for a retry. True when the stored pair
// changed.
Task<bool> settlePendingRotation(core::Context& ctx, const KeyDirectoryEntry& entry);

// Raised when a rotation stops part-way. The stored pair is still the old one and the pending pair is kept,
// so calling rotateKeys again completes the rotation.
class RotationError : public std::runtime_error {
 public:
  enum class Step { kNoPrivateKey, kWrappedKeys, kCombinedContacts, kDeviceContacts, kKeyReplacement };
  RotationError(Step step, const std::string& what) : std::runtime_error(what), step_(step) {}
  Step step() const { return step_; }

 private:
  Step step_;
};

struct RotationOptions {
  std::string key_id;            // the directory entry being replaced
  bool keep_server_copy = true;  // send the new private key with the replacement
  // Fractions done (0.25, 0.5, 0.75, 1.0), on the loop.
  std::function<void(double)> progress;
};

// Reissues the account pair: a new pair (or the pending one of an earlier attempt), every wrapped key of the
// entry re-wrapped for it, the contact backups re-encrypted under its passphrase (the combined list from
// this device's copy, or, on a device that keeps none, the server's copy as it is), the directory entry
// replaced, and only then the new pair stored as the account pair. Nothing when a request was cancelled (the
// pending pair stays). Throws RotationError when a step fails.
Task<std::optional<DeviceKeyPair>> rotateKeys(core::Context& ctx, RotationOptions options,
                                              const core::AbortSignal& signal);

}  // namespace velmora::e2ee
