/*
 * Works on the stored JSON arrays of extra e-mail addresses and phone numbers, matching entries by
 * the member contactWord names, "email" or "phone". Screens use these functions to mark, remove,
 * look up and re-code entries in place, and to turn a list into display rows. Entries that are not
 * objects never match; removeEntry keeps them in the list.
 */
#include "account/contact_points.h"

#include <boost/json.hpp>

#include "auth/login_rules.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

std::string textIn(const json::object& entry, std::string_view name) {
  const auto* v = entry.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::string_view contactWord(ContactPoint kind) { return kind == ContactPoint::kEmail ? "email" : "phone"; }

const char* extraListKey(ContactPoint kind) {
  return kind == ContactPoint::kEmail ? "stored_account_extra_emails" : "stored_account_extra_phones";
}

bool markVerified(json::array& list, std::string_view verify_id) {
  // An empty id matches nothing, so entries without a verify_id are never marked.
  if (verify_id.empty()) return false;
  bool found = false;
  // Every entry with this id is marked, not only the first.
  for (auto& entry : list) {
    if (!entry.is_object() || textIn(entry.as_object(), "verify_id") != verify_id) continue;
    entry.as_object()["is_verified"] = true;
    found = true;
  }
  return found;
}

bool removeEntry(json::array& list, ContactPoint kind, std::string_view value) {
  const std::string_view word = contactWord(kind);
  const auto before = list.size();
  json::array rest;
  for (auto& entry : list) {
    // Every entry holding the value is dropped; the list is rebuilt from the rest, and the size
    // change tells whether any went.
    if (entry.is_object() && textIn(entry.as_object(), word) == value) continue;
    rest.push_back(std::move(entry));
  }
  list = std::move(rest);
  return list.size() != before;
}

const json::object* findEntry(const json::array& list, ContactPoint kind, std::string_view value) {
  for (const auto& entry : list) {
    if (entry.is_object() && textIn(entry.as_object(), contactWord(kind)) == value) return &entry.as_object();
  }
  return nullptr;
}

void setVerifyId(json::array& list, ContactPoint kind, std::string_view value, std::string verify_id) {
  for (auto& entry : list) {
    if (entry.is_object() && textIn(entry.as_object(), contactWord(kind)) == value) {
      entry.as_object()["verify_id"] = verify_id;
    }
  }
}

json::array contactRows(const json::array& list, ContactPoint kind) {
  json::array rows;
  const bool email = kind == ContactPoint::kEmail;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    const std::string value = textIn(entry.as_object(), contactWord(kind));
    // Entries without a text value for this kind are left out of the rows.
    if (value.empty()) continue;
    const auto* verified = entry.as_object().if_contains("is_verified");
    // Only a JSON true counts as verified; a missing member or the string "true" shows
    // verification required.
    const bool is_verified = verified && verified->is_bool() && verified->as_bool();
    rows.push_back(json::object{
        {"key", value},
        {"value", value},
        {"verified", is_verified},
        {"status", is_verified ? (email ? "accountsettings.accountsettings.added_and_verified_email"
                                        : "accountsettings.accountsettings.added_and_verified_phone_number")
                               : "accountsettings.accountsettings.verification_required"}});
  }
  return rows;
}

bool looksLike(ContactPoint kind, std::string_view value) {
  // Delegates to the login rules' classifier, so the accepted shapes are the same as at sign-in.
  const auto found = auth::classifyContact(value);
  return kind == ContactPoint::kEmail ? found == auth::ContactKind::kEmail : found == auth::ContactKind::kPhone;
}

}  // namespace velmora::account
