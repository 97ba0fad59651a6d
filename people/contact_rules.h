#pragma once

// The rules of the two contact lists, pure and testable as tables: cleaning address-book entries, merging
// them into one entry per person, taking in the server's answer to "who owns these numbers and addresses",
// the duplicate rule of adding a found user, and the case-sensitive search of the contacts screens.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::people {

// One entry as an address book hands it over (a device's contacts, or the combined list read back).
struct AddressBookEntry {
  std::string id;                      // position as text
  std::optional<std::string> display;  // name.display
  std::vector<std::string> numbers;    // phones[].number
  std::vector<std::string> addresses;  // emails[].address
};

// An entry of "stored_contacts_system" (and of the device and combined lists on the server).
struct SystemContact {
  std::optional<std::int64_t> id;  // absent in entries from older saves and in added users
  std::string name;
  std::vector<std::string> phones;
  std::vector<std::string> emails;

  bool operator==(const SystemContact&) const = default;
  // {id?, name, phones?: [{phone}], emails?: [{email}]}: the lists only when they hold something.
  boost::json::object toJson() const;
  // Nothing for a value that is not an object; members of the wrong type read as absent.
  static std::optional<SystemContact> fromJson(const boost::json::value& value);
};

// An entry of "stored_contacts_velmora".
struct VelmoraContact {
  std::string username;
  std::string name;  // the username
  std::vector<std::string> phones;
  std::vector<std::string> emails;

  bool operator==(const VelmoraContact&) const = default;
  boost::json::object toJson() const;  // the lists always present (possibly empty)
  static std::optional<VelmoraContact> fromJson(const boost::json::value& value);
};

std::vector<SystemContact> systemContactsFromJson(const boost::json::value& list);
std::vector<VelmoraContact> velmoraContactsFromJson(const boost::json::value& list);
boost::json::array toJson(const std::vector<SystemContact>& list);
boost::json::array toJson(const std::vector<VelmoraContact>& list);

// --- Cleaning
// ------------------------------------------------------------------------------------------------

// A kept phone number in its normalised form ("+" and digits, "+" first), or nothing when it is dropped.
std::optional<std::string> cleanPhone(std::string_view number);
// A kept e-mail address in lower case, or nothing when it is dropped.
std::optional<std::string> cleanEmail(std::string_view address);
// The cleaned entry ({name, phones, emails}, no id), or nothing when it has no name or neither a phone nor
// an address survives.
std::optional<SystemContact> cleanEntry(const AddressBookEntry& entry);
std::vector<SystemContact> cleanEntries(const std::vector<AddressBookEntry>& entries);

// The address-book form of a list read back from the server: id = position (1-based) as text.
std::vector<AddressBookEntry> toAddressBook(const std::vector<SystemContact>& list);

// --- Merging
// -------------------------------------------------------------------------------------------------

// Numbers the entries 1, 2, ... in `id`.
void numberEntries(std::vector<SystemContact>& list);
// One entry per person: entries sharing a name, a phone or an address (directly or through others) become
// one, named after the group's first entry, with the largest id and every distinct value in placing order.
std::vector<SystemContact> mergeContacts(const std::vector<SystemContact>& list);

// --- Matching to users
// ---------------------------------------------------------------------------------------

struct DetectionRequest {
  std::vector<std::string> phones;  // distinct, in list order
  std::vector<std::string> emails;
};
DetectionRequest detectionRequest(const std::vector<SystemContact>& list);

// Takes the detection answer {phones: {value: username|null}, emails: {...}} into the velmora list: a value
// owned by a user already listed joins that entry; otherwise a new entry is appended. Never removes one.
void applyDetection(std::vector<VelmoraContact>& list, const boost::json::value& answer);

// --- Adding a found user
// -------------------------------------------------------------------------------------

// The user as the global search or a profile describes it.
struct FoundUser {
  std::string username;
  std::string first_name;
  std::string last_name;
  std::string main_phone;
  std::string main_email;
  static FoundUser fromJson(const boost::json::value& value);
};

// Whether the user counts as already in the list: an entry with a phone equal to the user's main phone, an
// address equal to the main e-mail, a name or username equal to the username, or (for entries that carry
// them) an equal `main_email` or `main_phone`. Empty values never match.
bool isAlreadyIn(const boost::json::array& list, const FoundUser& user);

// The entries addUserToContacts appends. Empty contact points are left out.
SystemContact systemEntryFor(const FoundUser& user);
VelmoraContact velmoraEntryFor(const FoundUser& user);

// --- Searching
// -----------------------------------------------------------------------------------------------

// Case-sensitive substring search; an empty term matches nothing.
bool matches(const VelmoraContact& contact, std::string_view term);
bool matches(const SystemContact& contact, std::string_view term);

}  // namespace velmora::people
