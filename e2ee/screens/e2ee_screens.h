#pragma once

// The key screens of the client and the hook that lets the store's "pk" envelopes ask for a backup file.

#include "core/app/client_context.h"

namespace velmora::e2ee {

// Registers "KeyBackupManagement" and "OnbSave-an-encryption-key-backup". `cc` must outlive the app.
void addE2eeScreens(core::ClientContext& cc);

// installPrivateKeyProvider with the backup file as the answer for a device that holds only the public key:
// the platform's file chooser asks for "private_key.txt" and a file of the account's key is stored.
void installPrivateKeyProvider(core::ClientContext& cc);

}  // namespace velmora::e2ee
