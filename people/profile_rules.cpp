/*
 * Works out what another user's profile screen shows from a ProfileFacts bundle: the public
 * profile record, an optional digital-ID record and the block and contact flags. Small readers
 * (text, flag, didRecord) treat missing or wrongly typed members as empty or false. The picture,
 * name, button and menu rules build on these, and profilePart puts all of their results into one
 * object for the view. No function changes its input.
 */
#include "people/profile_rules.h"

#include <boost/json.hpp>

#include "i18n/dates.h"

namespace velmora::people {

namespace json = boost::json;

namespace {

constexpr const char* kDefaultPicture = "/avatars/default-avatar-150.webp";

// Catalogue keys share one prefix, e.g. key("share") gives "user.user.share".
std::string key(std::string_view name) { return "user.user." + std::string(name); }

// A missing member or one that is not a string reads as "".
std::string text(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Only a stored true counts; a missing member, a non-bool, or a string "true" reads as false.
bool flag(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v != nullptr && v->is_bool() && v->as_bool();
}

const json::object* didRecord(const ProfileFacts& facts) {
  return facts.digital_id.is_object() ? &facts.digital_id.as_object() : nullptr;
}

}  // namespace

// For "ann" this gives "stored_account_user_ann", and the digital-ID key gives
// "stored_account_user_ann_digital_id".
std::string userProfileKey(const std::string& username) { return "stored_account_user_" + username; }
std::string userDigitalIdKey(const std::string& username) { return userProfileKey(username) + "_digital_id"; }

bool isVerified(const ProfileFacts& facts) { return flag(facts.profile, "is_verified"); }
bool isPublicAccount(const ProfileFacts& facts) { return flag(facts.profile, "is_public_account"); }

std::string profilePicture(const ProfileFacts& facts, const std::string& resources_host) {
  if (!isVerified(facts)) {
    const auto avatar = text(facts.profile, "avatar");
    if (!avatar.empty()) return avatar;
  } else if (const auto* did = didRecord(facts)) {
    const auto photo = text(*did, "real_photo");
    if (!photo.empty()) return photo;
  }
  return resources_host + kDefaultPicture;
}

std::vector<std::string> profileNames(const ProfileFacts& facts) {
  // Once a digital-ID object is loaded it is the only source, even if its names are all empty; the
  // profile's names are then not consulted.
  const json::object& source = didRecord(facts) ? *didRecord(facts) : facts.profile;
  std::vector<std::string> names;
  for (const char* part : {"first_name", "last_name", "third_name"}) {
    auto value = text(source, part);
    if (!value.empty()) names.push_back(std::move(value));
  }
  return names;
}

std::string displayName(const ProfileFacts& facts) {
  std::string out;
  // Parts are joined with single spaces, e.g. {"Ann", "Lee"} gives "Ann Lee". With no names this
  // falls back to "@" + username, which is just "@" if the username is missing too.
  for (const auto& part : profileNames(facts)) out += (out.empty() ? "" : " ") + part;
  return out.empty() ? "@" + text(facts.profile, "username") : out;
}

std::vector<ProfileAction> profileButtons(const ProfileFacts& facts) {
  std::vector<ProfileAction> out;
  // The add-contact button only appears for a public account that is not yet a contact. The order
  // of the buttons below is the order the view shows them.
  if (!facts.contact && isPublicAccount(facts)) out.push_back({"add_contact", key("add_to_contacts"), ""});
  out.push_back({"share", key("share"), ""});
  out.push_back({"report", key("report_user"), key("submit_a_complaint_about_a_user_s_actions")});
  if (facts.blocked) {
    out.push_back({"unblock", key("unblock_user"), key("remove_this_user_from_blocked_users")});
  } else {
    out.push_back({"block", key("block_user"), key("prevent_this_user_from_interacting_with_you")});
  }
  if (flag(facts.profile, "is_specialist"))
    out.push_back({"specialist", key("specialist_card"), key("check_this_user_s_specialist_card")});
  return out;
}

std::vector<ProfileAction> profileMenu(const ProfileFacts& facts) {
  std::vector<ProfileAction> out{{"call", key("make_a_call"), ""},
                                 {"chat", key("start_a_new_chat"), ""},
                                 {"share", key("share"), ""},
                                 {"report", key("report_user"), ""},
                                 {"cancel", key("cancel"), ""}};
  // Block and unblock exclusively replace each other, and add_contact always comes last in the
  // menu.
  out.push_back(facts.blocked ? ProfileAction{"unblock", key("unblock_user"), ""}
                              : ProfileAction{"block", key("block_user"), ""});
  if (!facts.contact && isPublicAccount(facts)) out.push_back({"add_contact", key("add_to_contacts"), ""});
  return out;
}

json::object profilePart(const ProfileFacts& facts, const std::string& resources_host,
                         const i18n::DateFormatter& dates) {
  json::object part{{"username", text(facts.profile, "username")},
                    {"picture", profilePicture(facts, resources_host)},
                    {"verified", isVerified(facts)},
                    {"specialist", flag(facts.profile, "is_specialist")},
                    {"blocked", facts.blocked},
                    {"display_name", displayName(facts)}};
  json::array names;
  for (auto& name : profileNames(facts)) names.emplace_back(json::string(name));
  part["names"] = std::move(names);
  const bool open = isPublicAccount(facts);
  const auto email = text(facts.profile, "main_email");
  const auto phone = text(facts.profile, "main_phone");
  // Email and phone appear only for a public account and only when non-empty; otherwise they are
  // null, not "".
  part["email"] = open && !email.empty() ? json::value(json::string(email)) : json::value(nullptr);
  part["phone"] = open && !phone.empty() ? json::value(json::string(phone)) : json::value(nullptr);
  json::value last_online = nullptr;
  // Only an integer last_online is formatted; a string, a double or a missing value leaves it
  // null.
  if (const auto* seen = facts.profile.if_contains("last_online");
      seen && (seen->is_int64() || seen->is_uint64())) {
    last_online = json::string(dates.formatPlainDateTime(seen->to_number<std::int64_t>()));
  }
  part["last_online"] = std::move(last_online);
  json::array buttons;
  for (const auto& b : profileButtons(facts)) {
    buttons.push_back(json::object{{"action", b.action}, {"text", b.text}, {"hint", b.hint}});
  }
  part["buttons"] = std::move(buttons);
  return part;
}

}  // namespace velmora::people
