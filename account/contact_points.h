#pragma once

// The additional e-mail addresses and phone numbers as stored ("stored_account_extra_emails" and
// "stored_account_extra_phones"): entries {email | phone, id, is_verified, verify_id}, where `verify_id` names
// the pending confirmation of an entry added on this device. Pure list rules, checked as tables.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::account {

enum class ContactPoint { kEmail, kPhone };

// "email" or "phone": the member of an entry and the word of the endpoints.
std::string_view contactWord(ContactPoint kind);
const char* extraListKey(ContactPoint kind);

// Marks the entry whose `verify_id` matches as verified; false when none matches.
bool markVerified(boost::json::array& list, std::string_view verify_id);
// Takes the entry with this value out; false when none had it.
bool removeEntry(boost::json::array& list, ContactPoint kind, std::string_view value);
// The entry with this value.
const boost::json::object* findEntry(const boost::json::array& list, ContactPoint kind, std::string_view value);
// Replaces the `verify_id` of the entry with this value (a code sent again).
void setVerifyId(boost::json::array& list, ContactPoint kind, std::string_view value, std::string verify_id);

// The rows the edit screen shows: {key (the value), value, verified, status (catalogue key)}.
boost::json::array contactRows(const boost::json::array& list, ContactPoint kind);

// Whether a typed value may be sent for this kind: an e-mail address with an at sign, or "+" and digits.
bool looksLike(ContactPoint kind, std::string_view value);

}  // namespace velmora::account
