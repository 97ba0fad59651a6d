/*
 * Checks and trims back-end addresses, switches the client to a chosen back end, and works out
 * what the signed-in user may do with an enterprise and its participants. Record fields are read
 * defensively: a missing field or one of the wrong JSON type counts as false or empty instead of
 * throwing. rightsOf turns a record into EnterpriseRights, which enterpriseMenu and
 * participantMenu then map to ordered action names. switchBackend stores the host first and then
 * drops each content group that belongs to the old back end.
 */
#include "account/enterprise.h"

#include <boost/json.hpp>
#include <regex>

#include "account/profile_rules.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

// True only for a JSON boolean true, so a string "true" or the number 1 reads as false.
bool isTrue(const json::value& record, std::string_view name) {
  const auto* v = record.is_object() ? record.as_object().if_contains(name) : nullptr;
  return v && v->is_bool() && v->as_bool();
}

std::string textIn(const json::value& record, std::string_view name) {
  const auto* v = record.is_object() ? record.as_object().if_contains(name) : nullptr;
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

bool isBackendHost(std::string_view host) {
  // An empty host is accepted because it stands for the main back end.
  if (host.empty()) return true;
  static const std::regex kHost(R"(^https?://[A-Za-z0-9.-]+(:[0-9]{1,5})?(/[A-Za-z0-9._~/-]*)?$)");
  return host.size() <= 2048 && std::regex_match(host.begin(), host.end(), kHost);
}

std::string normalizedBackendHost(std::string_view host) {
  std::string out = trimmed(host);
  while (out.size() > 8 && out.back() == '/') out.pop_back();
  return out;
}

core::Task<void> switchBackend(core::Context& ctx, std::string host) {
  co_await ctx.store.write(keys::kBackendHost, json::string(host));
  // The groups are dropped one after another, each awaited before the next.
  for (std::string_view name : kBackendCacheGroups) {
    auto group = ctx.store.group(std::string(name));  // named: see CONVENTIONS on GCC 12 temporaries
    co_await group.drop();
  }
}

EnterpriseRights rightsOf(const json::value& record, std::string_view username) {
  EnterpriseRights rights;
  // The empty check matters because textIn gives "" for a record without "creator", which would
  // otherwise make an anonymous user its creator.
  rights.creator = !username.empty() && textIn(record, "creator") == username;
  rights.admin = isTrue(record, "is_user_admin");
  return rights;
}

std::vector<std::string> enterpriseMenu(const EnterpriseRights& rights) {
  std::vector<std::string> out{"switch", "details"};
  if (rights.creator) {
    out.push_back("edit");
    out.push_back("delete");
  }
  if (rights.creator || rights.admin) out.push_back("participants");
  out.push_back("cancel");
  return out;
}

std::vector<std::string> participantMenu(const EnterpriseRights& viewer, const Participant& participant,
                                         std::string_view viewer_username) {
  std::vector<std::string> out{"profile"};
  const bool untouchable = participant.is_creator || participant.username == viewer_username;
  if (!untouchable) {
    // Worked case: an administrator viewing another administrator matches neither branch and gets
    // only "profile" and "cancel".
    if (!participant.is_admin && (viewer.creator || viewer.admin)) {
      out.push_back("remove");
      out.push_back("make_admin");
    } else if (participant.is_admin && viewer.creator) {
      out.push_back("remove_admin");
      out.push_back("remove");
    }
  }
  out.push_back("cancel");
  return out;
}

bool canCreateEnterprise(std::string_view name, std::string_view host, std::string_view contact_email) {
  // The host is normalized before validation, so trailing slashes don't count against it.
  const std::string h = normalizedBackendHost(host);
  return !trimmed(name).empty() && !h.empty() && isBackendHost(h) && !trimmed(contact_email).empty();
}

Age enterpriseAge(std::int64_t created_at, std::int64_t now) {
  // A zero creation time or a clock at or before it yields 0 days; 45 days gives {1, "months"},
  // and 400 days gives {1, "years"}.
  const std::int64_t days = created_at > 0 && now > created_at ? (now - created_at) / 86400 : 0;
  if (days < 30) return {days, "days"};
  if (days < 365) return {days / 30, "months"};
  return {days / 365, "years"};
}

std::string idText(const json::value& record, std::string_view name) {
  const auto* v = record.is_object() ? record.as_object().if_contains(name) : nullptr;
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  // Boost.JSON keeps a non-negative integer as int64 when it fits and as uint64 only above that,
  // so both are checked; doubles, booleans and null yield "".
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

}  // namespace velmora::account
