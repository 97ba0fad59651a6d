/*
 * Drives the Account screen. start() publishes placeholder state, and load() then reads the stored
 * account keys and publishes the profile, privacy and entries state. act() routes the view's
 * actions: menu buttons become navigation, an entry leads to its path, and the specialist card
 * picks its target from fresh flags. The two privacy switches are flipped and stored first, then
 * sent to the server and reverted if the request fails. The members username_, public_,
 * direct_chats_, has_did_ and approved_specialist_ carry load()'s results into the later actions.
 */
#include "account/screens/account_screen.h"

#include <boost/json.hpp>

#include "account/profile_rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"

namespace velmora::account {

namespace {

constexpr std::string_view kGroup = "account";

// Builds a catalogue key in the "account" group from the short name.
json::string text(std::string_view name) { return key(kGroup, name); }

}  // namespace

// Built once, on first call; this order is the order the entries are drawn in.
const std::vector<AccountEntry>& accountEntries() {
  static const std::vector<AccountEntry> kEntries{
      {"stats", "account.account.stats", "/account/stats"},
      {"edit_profile", "account.account.edit_profile", "/account/settings"},
      {"digital_id", "account.account.digital_id", "/account/digital-id"},
      {"specialist_card", "account.account.specialist_card", ""},
      {"enterprise", "account.account.velmora_enterprise", "/account/enterprise"},
      {"session_management", "account.account.session_management", "/account/session-management"},
      {"key_backup_management", "account.account.key_backup_management", "/account/key-backup-management"},
      {"hidden_specialists", "account.account.hidden_specialists", "/account/hidden-specialists"},
      {"blocked_users", "account.account.blocked_users", "/account/blocked-users"},
      {"delete_account", "account.account.delete_account", "/account/delete"},
  };
  return kEntries;
}

AccountScreen::AccountScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                             core::ClientContext& cc, AccountHooks hooks)
    : ScreenBase(std::move(ex), publisher, cc, kAccountRoute), hooks_(std::move(hooks)) {}

// The title and loaded=false go out at once, so the view can draw before the stored keys have been
// read.
void AccountScreen::start() {
  setState("title", text("account"));
  setState("loaded", false);
  setState("share", nullptr);
  run(load(), "loading the account failed");
}

Task<void> AccountScreen::load() {
  // Holds a reference to the screen across the suspensions below, so the screen outlives the
  // coroutine.
  auto self = shared_from_this();
  username_ = co_await storedText(keys::kUsername);
  const auto first = co_await storedText(keys::kFirstName);
  const auto last = co_await storedText(keys::kLastName);
  const auto third = co_await storedText(keys::kThirdName);
  const auto avatar = co_await storedText(keys::kAvatar);
  const auto background = co_await storedText(keys::kBackground);
  const auto email = co_await storedText(keys::kMainEmail);
  const auto phone = co_await storedText(keys::kMainPhone);
  const auto timezone = co_await storedText(keys::kTimezone);
  // Kept in a member because openEntry and the "profile" state rely on it.
  has_did_ = co_await storedFlag(keys::kHasDigitalId);
  const bool show_real = co_await storedFlag(keys::kShowRealPhoto);
  const auto real_photo = co_await storedText(keys::kRealPhoto);
  // Named first: see CONVENTIONS on braced temporaries around co_await.
  const auto real_first = co_await storedText(keys::kRealFirstName);
  const auto real_third = co_await storedText(keys::kRealThirdName);
  const auto real_last = co_await storedText(keys::kRealLastName);
  const std::string full_name =
      has_did_ ? joinNames({real_first, real_third, real_last}) : joinNames({first, third, last});
  approved_specialist_ = co_await storedFlag(keys::kIsSpecialistApproved);
  const bool enterprise = co_await storedFlag(keys::kIsEnterprise);
  public_ = co_await storedFlag(keys::kIsPublic);
  direct_chats_ = co_await storedFlag(keys::kAllowsDirectChats);
  // Nothing is published once the screen is cancelled, so a stale read never overwrites newer
  // state.
  if (signal().aborted()) co_return;

  json::array names;
  const auto named = [&](std::string_view label, const std::string& value) {
    // Only filled-in names appear; an empty one adds no row.
    if (!value.empty()) names.push_back(json::object{{"label", label}, {"value", value}});
  };
  named("accountsettings.accountsettings.first_name", first);
  named("accountsettings.accountsettings.last_name", last);
  named("accountsettings.accountsettings.third_name", third);
  json::array details;
  const auto detail = [&](std::string_view label, const std::string& value) {
    if (!value.empty()) details.push_back(json::object{{"label", label}, {"value", value}});
  };
  detail("accountsettings.accountsettings.main_email", email);
  detail("accountsettings.accountsettings.main_phone", phone);
  detail("accountsettings.accountsettings.time_zone", timezone);
  setState("profile",
           json::object{{"avatar", picture(shownAvatar(show_real, real_photo, avatar, settings().resources_host))},
                        {"background", background},
                        {"username", username_.empty() ? std::string() : "@" + username_},
                        {"full_name", full_name},
                        {"digital_id", has_did_},
                        {"approved_specialist", approved_specialist_},
                        {"names", std::move(names)},
                        {"details", std::move(details)}});
  setState("privacy",
           json::object{{"title", text("account_privacy_settings")},
                        {"public", json::object{{"label", text("make_my_profile_public")}, {"on", public_}}},
                        {"direct", json::object{{"label", text("enable_creating_a_direct_chat_with_me_using_a_"
                                                               "digital_id")},
                                                {"hint", text("another_user_will_be_able_to_create_a_chat_with_"
                                                              "you_without_your_direct_confirmation_by_"
                                                              "scanning_your_digital_id")},
                                                {"on", direct_chats_}}}});
  json::array entries;
  for (const auto& entry : accountEntries()) {
    json::object item{{"key", entry.key}, {"text", entry.text}};
    // Marks come from the flags just read; only the delete entry carries a hint.
    if (entry.key == "specialist_card" && approved_specialist_) item["mark"] = text("approved");
    if (entry.key == "enterprise" && enterprise) item["mark"] = text("active");
    if (entry.key == "delete_account") item["hint"] = text("submit_a_request_to_deactivate_your_account");
    entries.push_back(std::move(item));
  }
  setState("entries", std::move(entries));
  // Set last, so the view sees the complete profile together with loaded=true.
  setState("loaded", true);
}

Task<json::value> AccountScreen::act(std::string action, json::value args) {
  // Actions that shareAction claims end here.
  if (shareAction(action)) co_return nullptr;
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  if (action == "entry") {
    co_await openEntry(textArg(args, "key"));
    co_return nullptr;
  }
  if (action == "toggle") co_return co_await toggle(textArg(args, "name"));
  if (action == "menu") {
    // Each button's second value is the action the view sends back; cancel has none.
    sheet(text("account"),
          json::array{button("account.context.edit_my_profile", "edit"),
                      button("account.context.profile_customization", "customization"),
                      button("account.context.view_my_digital_id", "digital_id"),
                      button("account.context.share", "share"),
                      button("account.context.cancel", "", "cancel")});
    co_return nullptr;
  }
  if (action == "edit") {
    go("/account/settings");
    co_return nullptr;
  }
  if (action == "customization") {
    go("/account/customization");
    co_return nullptr;
  }
  if (action == "digital_id") {
    go("/account/digital-id");
    co_return nullptr;
  }
  if (action == "share") {
    share();
    co_return nullptr;
  }
  // Any action not handled above goes to the base class.
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// A linear search through the entries; a key that matches none raises a BridgeError below.
Task<void> AccountScreen::openEntry(std::string entry_key) {
  for (const auto& entry : accountEntries()) {
    if (entry.key != entry_key) continue;
    if (!entry.path.empty()) {
      go(std::string(entry.path));
      co_return;
    }
    // The flags may have changed since the screen was drawn (a card approved meanwhile).
    has_did_ = co_await storedFlag(keys::kHasDigitalId);
    approved_specialist_ = co_await storedFlag(keys::kIsSpecialistApproved);
    if (signal().aborted()) co_return;
    // With no digital ID there is no path, so the screen shows a notice instead of leading
    // anywhere.
    if (auto path = specialistEntryPath(has_did_, approved_specialist_)) {
      go(*path);
    } else {
      toast("account.account.a_digital_id_is_required_before_you_can_become_a_specialist");
    }
    co_return;
  }
  throw core::BridgeError("no such account entry: " + entry_key);
}

Task<json::value> AccountScreen::toggle(std::string name) {
  // Only the two switch names are accepted.
  const bool is_public = name == "is_public_account";
  if (!is_public && name != "is_allowed_direct_chats") throw core::BridgeError("no such switch: " + name);
  bool& value = is_public ? public_ : direct_chats_;
  // The value is flipped locally and stored before sending, so the body below already carries the
  // new setting.
  value = !value;
  const char* stored_key = is_public ? keys::kIsPublic : keys::kAllowsDirectChats;
  co_await ctx().store.write(stored_key, value);
  // Both switches are sent together each time, whichever one changed.
  json::object body{{"is_public_account", public_}, {"is_allowed_direct_chats", direct_chats_}};
  auto answer = co_await quietly("changing the account privacy failed", Api::kVelmora, core::Method::kPatch,
                                 "/account/v1/info/edit/", std::move(body));
  if (signal().aborted()) co_return nullptr;
  if (!answer) {
    // Not sent: the stored value goes back to what the server holds.
    value = !value;
    co_await ctx().store.write(stored_key, value);
    // Reloads to redraw the switch with its restored value, unless the screen is gone.
    if (!signal().aborted()) co_await load();
    co_return json::object{{"ok", false}};
  }
  // After a successful change the hook is handed the current path.
  if (hooks_.restart) hooks_.restart(app().currentPath());
  co_return json::object{{"ok", true}};
}

void AccountScreen::share() {
  // Without a stored username there is no profile address to share.
  if (username_.empty()) return;
  showShare(profileShareUrl(settings().share_host, username_), "account.account.velmora_share",
            "account.account.check_out_my_profile_on_velmora");
}

}  // namespace velmora::account
