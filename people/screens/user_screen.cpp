/*
 * Drives another user's profile screen. `start` publishes empty placeholders and runs `load`,
 * which takes the cached or fetched profile, then the digital-ID record of a verified user, the
 * blocked flag and contact membership, and finally the public blogs and events. View actions enter
 * through `act`, which hands the profile actions to `runAction`. Chatting, blocking and adding a
 * contact share `busy_`, so only one of them runs at a time. After every suspension the coroutines
 * check a watch of the screen's signal and stop if it fired. Server failures are logged and leave
 * their part empty; other exceptions propagate.
 */
#include "people/screens/user_screen.h"

#include <boost/json.hpp>
#include <chrono>
#include <random>

#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/rest/percent_encode.h"
#include "core/rest/reachability.h"
#include "i18n/avatar_mark.h"
#include "i18n/dates.h"
#include "messaging/chats_api.h"
#include "messaging/screens/screen_json.h"
#include "people/blocking.h"
#include "people/contacts_sync.h"
#include "people/people_api.h"
#include "realtime/push/notification_click.h"
#include "reports/report_dialog.h"

namespace velmora::people {

namespace json = boost::json;
using core::Task;
using messaging::screen::textMember;
using messaging::screen::textOf;

namespace {

// Appended to the resources host for list rows whose item has no avatar of its own.
constexpr const char* kDefaultAvatarPath = "/avatars/default-avatar-45.webp";

// Catalogue keys of this screen: `key("you_cant_add_this_contact")` gives
// "user.user.you_cant_add_this_contact", the header the alert carries.
json::string key(std::string_view name) { return messaging::screen::catalogueKey("user.user.", name); }

// Reads an id-like member as text. A string is taken as it is, and a signed or unsigned integer
// becomes its decimal form, so 42 gives "42". A missing member or any other kind gives "", which
// callers treat as absent.
std::string idText(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

// Rows of the user's items among a list answer: those whose `creator` is the user.
json::array itemsOf(const json::value& answer, const std::string& username, std::string_view id_member,
                    std::string_view name_member, std::string_view avatar_member,
                    const std::string& default_avatar, const core::Context& ctx) {
  json::array rows;
  const auto& list = dataOf(answer);
  if (!list.is_array()) return rows;
  for (const auto& item : list.as_array()) {
    if (!item.is_object()) continue;
    const auto& o = item.as_object();
    // The creator is compared as text, so a numeric creator matches only a username equal to its
    // decimal form.
    if (idText(o, "creator") != username) continue;
    const auto id = idText(o, id_member);
    // Rows need an id because it is the row key and the id sent back by "open_blog" and
    // "open_event".
    if (id.empty()) continue;
    const auto avatar = idText(o, avatar_member);
    rows.push_back(json::object{
        {"key", id}, {"name", idText(o, name_member)}, {"avatar", ctx.picture(avatar.empty() ? default_avatar : avatar)}});
  }
  return rows;
}

}  // namespace

UserScreen::UserScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                       core::ClientContext& cc, PeopleDeps deps, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kUserRoute), cc_(cc), deps_(std::move(deps)) {
  // A missing or non-string "username" leaves `username_` empty; `load` then does not redirect and
  // looks up the empty name.
  if (const auto* name = args.params.if_contains("username"); name && name->is_string())
    username_ = std::string(name->as_string());
}

// Every state member is set before loading, so the view can draw placeholders. "loaded" stays
// false until the profile steps finish.
void UserScreen::start() {
  setState("username", json::string(username_));
  setState("loaded", false);
  setState("profile", nullptr);
  setState("blogs", json::array{});
  setState("events", json::array{});
  setState("share", nullptr);
  run(load(false), "loading the profile failed");
}

// With `fresh` (the "refresh" action), the cached profile and record are not read, but the fetched
// ones are still written back.
Task<void> UserScreen::load(bool fresh) {
  // Holding `self` keeps the screen alive across the suspensions below.
  auto self = shared_from_this();
  const auto alive = signal().watch();
  // The own username is read first: it decides the redirect, and `call` and `startChat` use it
  // later.
  own_username_ = textOf(co_await cc_.context.store.read("stored_account_username"));
  if (alive.aborted()) co_return;
  if (!username_.empty() && username_ == own_username_) {
    // The signed-in user's own page is the account screen.
    cc_.app.navigate("/account", true);
    co_return;
  }
  auto& store = cc_.context.store;
  try {
    // 1. The profile, cached or loaded.
    json::value profile;
    if (!fresh) profile = co_await store.read(userProfileKey(username_));
    if (alive.aborted()) co_return;
    if (!profile.is_object()) {
      auto fetched = co_await userProfile(cc_.context, username_, signal());
      // A fetch that yields nothing ends loading here, so "loaded" stays false and no lists are
      // fetched.
      if (!fetched || alive.aborted()) co_return;
      profile = std::move(*fetched);
      co_await store.write(userProfileKey(username_), profile);
      if (alive.aborted()) co_return;
    }
    facts_.profile = profile.as_object();
    // 2. The digital-ID record of a verified user.
    facts_.digital_id = nullptr;
    if (isVerified(facts_)) {
      json::value did;
      if (!fresh) did = co_await store.read(userDigitalIdKey(username_));
      if (alive.aborted()) co_return;
      if (!did.is_object()) {
        auto fetched = co_await userDigitalId(cc_.context, username_, signal());
        if (!fetched || alive.aborted()) co_return;
        did = std::move(*fetched);
        // Only object records are cached; anything else is kept in `facts_` but fetched again next
        // time.
        if (did.is_object()) co_await store.write(userDigitalIdKey(username_), did);
        if (alive.aborted()) co_return;
      }
      facts_.digital_id = std::move(did);
    }
    // Published before the blocked check, so the profile shows without waiting for it.
    publishProfile();
    // 3. Whether the user is blocked.
    auto blocked = co_await isBlocked(cc_.context, username_, signal());
    if (alive.aborted()) co_return;
    // Without an answer, the earlier blocked value stays.
    if (blocked) facts_.blocked = *blocked;
  } catch (const std::exception& e) {
    // Anything but a server failure reaches `run`, which reports it as "loading the profile
    // failed".
    if (!core::isServerFailure(std::current_exception())) throw;
    // A profile that cannot be loaded leaves the screen without a profile part.
    cc_.context.log(json::object{{"error", e.what()}, {"user", username_}}, "loading a profile failed");
  }
  // 4. Whether the user is a velmora contact.
  const json::value velmora = co_await store.read(kStoredVelmoraContacts);
  if (alive.aborted()) co_return;
  // Cleared before the scan, so a refresh drops a user who has left the stored contacts.
  facts_.contact = false;
  for (const auto& contact : velmoraContactsFromJson(velmora)) {
    if (contact.username == username_) facts_.contact = true;
  }
  publishProfile();
  // Set before the lists load; blogs and events arrive as separate state later.
  setState("loaded", true);
  co_await loadLists();
}

void UserScreen::publishProfile() {
  // Nothing is published until a profile exists, so blocked or contact changes before that stay in
  // `facts_` only.
  if (facts_.profile.empty()) return;
  auto part = profilePart(facts_, cc_.context.settings.resources_host, deps_.dates);
  part["picture"] = cc_.context.picture(profilePicture(facts_, cc_.context.settings.resources_host));
  // Stands in for the picture when it fails to load.
  const auto display_name = json::value_to<std::string>(part.at("display_name"));
  // An empty display name falls back to the username for the mark.
  part["mark"] = i18n::avatarMark(display_name.empty() ? username_ : display_name, username_, deps_.dates.language());
  setState("profile", std::move(part));
}

Task<void> UserScreen::loadLists() {
  const auto alive = signal().watch();
  const std::string default_avatar = cc_.context.settings.resources_host + kDefaultAvatarPath;
  // The user's public blogs and events, from the lists every user may read.
  try {
    // The whole public blog list is fetched and filtered on the client by creator. Events are
    // searched by username, but the search answer is still filtered by creator.
    auto blogs = co_await people::call(cc_.context, core::ApiFamily::kGeneral, signal(), core::Method::kGet,
                                       "/blogs/v1/public/");
    if (alive.aborted()) co_return;
    if (blogs)
      setState("blogs", itemsOf(*blogs, username_, "blog_id", "blog_name", "blog_avatar", default_avatar, cc_.context));
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the user's blogs failed");
  }
  // Checked again between the requests, because the catch path above skips the abort check.
  if (alive.aborted()) co_return;
  try {
    core::RequestOptions options;
    options.query["search_term"] = username_;
    auto events = co_await people::call(cc_.context, core::ApiFamily::kGeneral, signal(), core::Method::kGet,
                                        "/events/v1/search/public/", nullptr, std::move(options));
    if (alive.aborted()) co_return;
    if (events)
      setState("events",
               itemsOf(*events, username_, "event_id", "event_name", "event_avatar", default_avatar, cc_.context));
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the user's events failed");
  }
}

void UserScreen::showMenu() {
  json::array buttons;
  for (const auto& entry : profileMenu(facts_)) {
    // "cancel" entries get the cancel role. The others become sheet buttons whose choice comes
    // back to `act` under its action name.
    if (entry.action == "cancel") {
      buttons.push_back(json::object{{"text", entry.text}, {"role", "cancel"}});
    } else {
      buttons.push_back(messaging::screen::sheetButton(json::string(entry.text), entry.action));
    }
  }
  cc_.app.sheet(json::object{{"screen", kUserRoute}, {"buttons", std::move(buttons)}});
}

Task<json::value> UserScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Non-object arguments count as an empty object, so `textMember` gives "" for every member.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "menu") {
    // The menu is ignored until a profile is loaded, since its entries come from `facts_`.
    if (!facts_.profile.empty()) showMenu();
    co_return nullptr;
  }
  if (action == "refresh") {
    co_await load(true);
    co_return nullptr;
  }
  if (action == "button") {
    const auto chosen = textMember(a, "action");
    for (const auto& b : profileButtons(facts_)) {
      // Only actions offered by the profile's current buttons run, so the view cannot trigger one
      // that the facts don't allow.
      if (b.action == chosen) co_await runAction(chosen);
    }
    co_return nullptr;
  }
  if (action == "open_blog" || action == "open_event") {
    const auto id = textMember(a, "id");
    if (!id.empty())
      cc_.app.navigate((action == "open_blog" ? "/blogs/blog/" : "/events/event/") + core::percentEncode(id),
                       false);
    co_return nullptr;
  }
  if (action == "share_close" || action == "share_copied") {
    setState("share", nullptr);
    // "share_copied" closes the share panel like "share_close" and also shows the copied toast.
    if (action == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
    co_return nullptr;
  }
  // These are the menu's and alerts' choices returned by name; any other action goes to the base
  // view model.
  for (std::string_view known : {"call", "chat", "share", "report", "block", "block_confirmed", "unblock",
                                 "add_contact", "specialist", "restart"}) {
    if (action == known) {
      co_await runAction(std::move(action));
      co_return nullptr;
    }
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

Task<void> UserScreen::runAction(std::string action) {
  auto self = shared_from_this();
  // Without a profile only "restart" goes through: it comes from the added-contact alert and needs
  // no facts.
  if (facts_.profile.empty() && action != "restart") co_return;
  if (action == "call") {
    call();
  } else if (action == "chat") {
    co_await startChat();
  } else if (action == "share") {
    setState("share", json::object{{"url", cc_.context.settings.share_host + "/user/" +
                                               core::percentEncode(username_)},
                                   {"title", key("velmora_share")},
                                   {"text", key("check_out_velmora_profile")},
                                   {"header", "components.share_data.share_it_with_your_friends"}});
  } else if (action == "report") {
    reports::reportUser(cc_, username_);
  } else if (action == "block") {
    // Blocking only asks here. The confirm button comes back through `act` as "block_confirmed".
    cc_.app.alert(json::object{
        {"message", key("are_you_sure_you_want_to_block_this_user")},
        {"screen", kUserRoute},
        {"buttons", json::array{json::object{{"text", key("cancel")}, {"role", "cancel"}},
                                messaging::screen::sheetButton(key("confirm"), "block_confirmed")}}});
  } else if (action == "block_confirmed") {
    co_await changeBlock(true);
  } else if (action == "unblock") {
    co_await changeBlock(false);
  } else if (action == "add_contact") {
    co_await addToContacts();
  } else if (action == "specialist") {
    cc_.app.navigate("/user/" + core::percentEncode(username_) + "/specialist", true);
  } else if (action == "restart") {
    // Restarting at the current path brings the client back to this screen; an empty `restart`
    // function does nothing.
    if (deps_.restart) deps_.restart(cc_.app.currentPath());
  }
}

void UserScreen::call() {
  std::random_device device;
  std::mt19937_64 random(device());
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The room name is built from the own username, the current time in milliseconds and a random
  // number in [0, 1). It goes into the call route as "crn", with the user as "to".
  const auto room =
      realtime::newCallRoomName(own_username_, now_ms, std::uniform_real_distribution<double>(0, 1)(random));
  cc_.app.navigate("/calls/call?to=" + core::percentEncode(username_) + "&crn=" + core::percentEncode(room),
                   false);
}

Task<void> UserScreen::startChat() {
  // A chat with oneself is refused as well, in case `load` did not redirect.
  if (busy_ || username_ == own_username_) co_return;
  busy_ = true;
  const auto alive = signal().watch();
  std::optional<std::string> chat_id;
  try {
    messaging::NewChat chat;
    chat.participants = std::vector<std::string>{username_};
    chat.is_public = false;
    chat.is_secure = false;
    chat_id = co_await messaging::createChat(cc_.context, std::move(chat), signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "starting a chat failed");
  }
  // After an abort, `busy_` stays set; the screen is gone by then.
  if (alive.aborted()) co_return;
  busy_ = false;
  // Navigation happens only when `createChat` gave an id; a logged failure leaves the screen as it
  // was.
  if (chat_id) cc_.app.navigate("/chats/chat/" + core::percentEncode(*chat_id), false);
}

Task<void> UserScreen::changeBlock(bool block_user) {
  if (busy_) co_return;
  busy_ = true;
  const auto alive = signal().watch();
  std::optional<bool> done;
  try {
    if (block_user) {
      done = co_await block(cc_.context, username_, signal());
    } else {
      done = co_await unblock(cc_.context, username_, signal());
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, block_user ? "blocking failed" : "unblocking failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  // No answer, or a logged failure, leaves the blocked flag and the published profile unchanged.
  if (!done) co_return;
  facts_.blocked = block_user;
  publishProfile();
}

Task<void> UserScreen::addToContacts() {
  if (busy_) co_return;
  busy_ = true;
  const auto alive = signal().watch();
  bool duplicate = false;
  bool added = false;
  try {
    // The contact is built from the loaded profile. An existing contact raises
    // `ContactAlreadyExistsError`, which leads to the "can't add" alert instead of a log entry.
    co_await addUserToContacts(cc_.context, FoundUser::fromJson(facts_.profile), signal());
    added = true;
  } catch (const ContactAlreadyExistsError&) {
    duplicate = true;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "adding a contact failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  if (duplicate) {
    cc_.app.alert(
        json::object{{"header", key("you_cant_add_this_contact")},
                     {"message", key("this_user_has_already_been_added_to_your_contact_list")},
                     {"buttons", json::array{json::object{{"text", key("ok")}, {"role", "cancel"}}}}});
  } else if (added) {
    // Closing the alert starts the client again at this screen, so that every list knows the new contact.
    cc_.app.alert(
        json::object{{"header", key("success")},
                     {"message", key("user_has_been_added_to_your_contacts")},
                     {"screen", kUserRoute},
                     {"buttons", json::array{messaging::screen::sheetButton(key("ok"), "restart")}}});
  }
}

}  // namespace velmora::people
