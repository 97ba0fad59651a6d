#pragma once

// Enterprises: the back-end switch (the chosen host, the content caches it drops), the menus whose entries
// depend on the user's rights, the form's rule and the age shown before deleting.

#include <array>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/runtime/async.h"

namespace velmora::account {

// Content that belongs to one back end: dropped whenever the client changes back end.
inline constexpr std::array<std::string_view, 9> kBackendCacheGroups = {
    "storedAttachments", "storedBookmarks", "storedCalls",  "storedChats",        "storedFiles",
    "storedTimeline",    "storedBlogs",     "storedEvents", "storedNotifications"};

// "" (the main back end) or an http(s) base address with a host and no query, fragment or blank. Anything
// else would send every authenticated request (and the enterprise token) nowhere sensible.
bool isBackendHost(std::string_view host);
// The host without trailing slashes (the client appends "/api-general/...").
std::string normalizedBackendHost(std::string_view host);

// Writes the chosen back end and drops the content caches; the caller restarts the client.
core::Task<void> switchBackend(core::Context& ctx, std::string host);

// What the signed-in user may do with an enterprise.
struct EnterpriseRights {
  bool creator = false;
  bool admin = false;
};
EnterpriseRights rightsOf(const boost::json::value& record, std::string_view username);

// The entries (actions) of an enterprise's menu in the list, in order: "switch", "details", then "edit" and
// "delete" for its creator, "participants" for its creator or an administrator; "cancel" last.
std::vector<std::string> enterpriseMenu(const EnterpriseRights& rights);

// A participant's menu: "profile" always; "remove" and "make_admin" for a participant who is not an
// administrator when the viewer is the creator or an administrator; "remove_admin" and "remove" for an
// administrator when the viewer is the creator. The creator and the viewer themselves are never removed.
struct Participant {
  std::string username;
  bool is_admin = false;
  bool is_creator = false;
};
std::vector<std::string> participantMenu(const EnterpriseRights& viewer, const Participant& participant,
                                         std::string_view viewer_username);

// "Create" may be pressed: a name, a valid host and a contact e-mail address.
bool canCreateEnterprise(std::string_view name, std::string_view host, std::string_view contact_email);

// How long an enterprise exists: whole days below a month, whole months below a year, else whole years.
struct Age {
  std::int64_t count = 0;
  std::string unit;  // "days", "months" or "years"
};
Age enterpriseAge(std::int64_t created_at, std::int64_t now);

// An id of an enterprise record or of a request, as text (numbers or texts on the wire).
std::string idText(const boost::json::value& record, std::string_view name);

}  // namespace velmora::account
