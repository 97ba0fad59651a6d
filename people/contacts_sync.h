#pragma once

// The two stored contact lists and the synchronisation that rebuilds them: the combined list the account's
// devices saved, plus (on the desktop, which has no address book) the cards of an imported vCard file, are
// cleaned, saved as this device's list, merged with every device's list into one entry per person, saved
// back as the combined list, and matched to velmora users. Every backup is sealed with the account key's
// passphrase (kind "pk"). Also adding a found user to the lists.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "e2ee/key_backup.h"
#include "people/contact_rules.h"

namespace velmora::people {

using core::Task;

// The system list is also what a key rotation seals again as the combined list.
inline constexpr const char* kStoredSystemContacts = e2ee::kStoredSystemContacts;
inline constexpr const char* kStoredVelmoraContacts = "stored_contacts_velmora";
// Plain preferences: the tab last chosen on the contacts list and on the contacts search.
inline constexpr std::string_view kContactsTabKey = "subContacts_selected_tab";
inline constexpr std::string_view kContactsSearchTabKey = "ContactsSearch_selected_tab";
inline constexpr const char* kCombinedLoadError = "Error loading real contacts from server:";

// Raised by addUserToContacts when the user already is in one of the lists.
class ContactAlreadyExistsError : public std::runtime_error {
 public:
  ContactAlreadyExistsError() : std::runtime_error("User already in contacts") {}
};

struct ContactLists {
  std::optional<std::vector<SystemContact>> system;  // absent: no synchronisation stored it yet
  std::optional<std::vector<VelmoraContact>> velmora;
  bool complete() const { return system && velmora; }
};

Task<ContactLists> storedContactLists(core::Context& ctx);
Task<void> removeContactLists(core::Context& ctx);

// "<username>-web-<operating system version>".
std::string contactsDeviceId(std::string_view username, std::string_view os_version);

struct SyncResult {
  std::vector<SystemContact> system;
  std::vector<VelmoraContact> velmora;
};

// One full synchronisation. `imported` are the cards of a vCard file the user chose (none for a plain
// synchronisation); `velmora_shown` is the velmora list as currently shown, which the matching only adds
// to. Nothing when a request could not start or was cancelled. A failing step raises and leaves what the
// earlier steps stored; a combined list that cannot be loaded or opened is logged and read as empty.
Task<std::optional<SyncResult>> synchroniseContacts(core::Context& ctx,
                                                    std::vector<AddressBookEntry> imported,
                                                    std::vector<VelmoraContact> velmora_shown,
                                                    const core::AbortSignal& signal);

// Seals the stored system list and saves it as the combined list ("Update server backup").
Task<std::optional<bool>> saveServerBackup(core::Context& ctx, const core::AbortSignal& signal);

// Appends the user to each stored list (a list not stored is left alone) and saves the combined list when
// the system list changed. Throws ContactAlreadyExistsError for a user already in a list; an addition made to
// the system list before the velmora list found the duplicate stays.
Task<void> addUserToContacts(core::Context& ctx, FoundUser user, const core::AbortSignal& signal);

}  // namespace velmora::people
