/*
 * Lists a chat's participants and, for the chat's creator, its pending invitations, with a contact
 * picker for sending new ones. load reads the account name, the chat record and the participant
 * list (cache first), then loadInvited fetches invitations, falling back to their cache. act
 * routes view actions, and sheet buttons come back as "verb:id" strings that runVerb splits and
 * runs. participants_, invited_ and the picker fields are shared state: publishLists and
 * publishPicker rebuild the view from them after every change. isCreator depends on both chat_ and
 * username_, so nothing creator-only works before load has set them.
 */
#include "messaging/admin/chat_participants_screen.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "core/store/secure_store.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/rsa_keys.h"
#include "messaging/action_messages.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"
#include "messaging/screens/chats_screen.h"
#include "messaging/screens/screen_json.h"
#include "people/invitations.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using screen::textMember;

namespace {

constexpr const char* kStoredVelmoraContacts = "stored_contacts_velmora";

// Prefixes a name with this screen's catalogue section, as in key("cancel").
json::string key(std::string_view name) {
  return screen::catalogueKey("chatparticipants.chatparticipants.", name);
}

std::string lowerCase(std::string text) {
  // Casting to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Joins the non-empty name parts with single spaces, in the order first, third, last; for example
// "Ann", "" and "Lee" give "Ann Lee", and all empty gives "".
std::string fullNameOf(const json::object& p) {
  std::string name;
  for (const char* part : {"first_name", "third_name", "last_name"}) {
    const auto text = textMember(p, part);
    if (text.empty()) continue;
    if (!name.empty()) name += " ";
    name += text;
  }
  return name;
}

// Participant records may carry the name as "user" or as "username"; "user" wins when present.
// Non-objects give "", which publishLists treats as a row to skip.
std::string userOf(const json::value& p) {
  if (!p.is_object()) return {};
  auto user = textMember(p.as_object(), "user");
  return user.empty() ? textMember(p.as_object(), "username") : user;
}

}  // namespace

ChatParticipantsScreen::ChatParticipantsScreen(boost::asio::any_io_executor ex,
                                               core::ScreenPublisher& publisher, core::ClientContext& cc,
                                               const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kChatParticipantsRoute), cc_(cc) {
  if (const auto* id = args.params.if_contains("chat_id"); id && id->is_string()) chat_id_ = id->as_string();
}

bool ChatParticipantsScreen::isCreator() const {
  // An empty username_ never counts, so a chat with an empty creator field does not make an
  // unknown account its creator.
  return chat_ && !username_.empty() && chat_->creator == username_;
}

void ChatParticipantsScreen::start() {
  setState("title", key("chat_participants"));
  if (auto remembered = cc_.context.store.plain().get(kChatParticipantsTabKey);
      remembered && remembered->is_string() && (remembered->as_string() == "invited")) {
    tab_ = "invited";
  }
  setState("tab", json::string(tab_));
  setState("creator", false);
  setState("picker", nullptr);
  setState("loaded", false);
  run(load(false), "loading the chat participants failed");
}

Task<void> ChatParticipantsScreen::load(bool from_server) {
  const auto alive = signal().watch();
  // The account name is read first because isCreator, the creator tab and the menus all compare
  // against it.
  username_ = screen::textOf(co_await cc_.context.store.read("stored_account_username"));
  if (alive.aborted()) co_return;
  try {
    auto chat = co_await cachedOrFetchedChat(cc_.context, chat_id_, signal());
    if (alive.aborted()) co_return;
    // A missing record keeps any chat_ from an earlier load rather than clearing it.
    if (chat) chat_ = std::move(chat);
    const auto participants_key = chatKey(chat_id_, "participants");
    json::value participants;
    if (!from_server) participants = co_await cc_.context.store.read(participants_key);
    if (alive.aborted()) co_return;
    if (!participants.is_array()) {
      auto fetched = co_await chatParticipants(cc_.context, chat_id_, signal());
      if (alive.aborted()) co_return;
      if (fetched) {
        participants = *fetched;
        co_await cc_.context.store.write(participants_key, participants);
        if (alive.aborted()) co_return;
      }
    }
    if (participants.is_array()) participants_ = participants.as_array();
  } catch (const std::exception& e) {
    // A server failure is logged and the screen still publishes whatever lists it already holds;
    // other exceptions propagate.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}},
                    "loading the participants failed");
  }
  setState("creator", isCreator());
  // A non-creator cannot stay on the invited tab, even when it was remembered.
  if (!isCreator() && tab_ == "invited") tab_ = "users";
  setState("tab", json::string(tab_));
  publishLists();
  // Invitations are loaded only for the creator, and "loaded" turns true only after them.
  if (isCreator()) co_await loadInvited();
  if (alive.aborted()) co_return;
  setState("loaded", true);
}

Task<void> ChatParticipantsScreen::loadInvited() {
  const auto alive = signal().watch();
  const auto cache_key = chatKey(chat_id_, "participants_invited");
  std::optional<std::vector<people::PendingInvite>> pending;
  try {
    pending = co_await people::pendingInvites(cc_.context, people::InviteKind::kChat, chat_id_, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the invitations failed");
  }
  if (alive.aborted()) co_return;
  // pending is empty both when the server answered nothing and when the request failed, so either
  // case falls back to the cache.
  if (!pending) {
    // The cached list, when the server gave none.
    const json::value cached = co_await cc_.context.store.read(cache_key);
    // With no cached array, invited_ and the lists stay as they were.
    if (alive.aborted() || !cached.is_array()) co_return;
    invited_.clear();
    for (const auto& entry : cached.as_array()) {
      if (auto invite = people::PendingInvite::fromJson(entry)) invited_.push_back(std::move(*invite));
    }
    publishLists();
    co_return;
  }
  invited_ = std::move(*pending);
  // The cache is written as objects with invite_id, user and user_data {avatar, fullname}, built
  // from the fresh list.
  json::array cache;
  for (const auto& i : invited_) {
    cache.push_back(
        json::object{{"invite_id", i.invite_id},
                     {"user", i.user},
                     {"user_data", json::object{{"avatar", i.avatar}, {"fullname", i.fullname}}}});
  }
  json::value stored = std::move(cache);
  co_await cc_.context.store.write(cache_key, std::move(stored));
  if (alive.aborted()) co_return;
  publishLists();
}

void ChatParticipantsScreen::publishLists() {
  // Empty avatars are replaced by the default avatar path on the resources host before going
  // through the picture cache.
  const auto fallback = cc_.context.settings.resources_host + kDefaultAvatarPath;
  auto avatar = [&](const std::string& a) { return cc_.context.picture(a.empty() ? fallback : a); };
  json::array users, invited;
  // order counts rows per list and restarts at 0 for the invited list; participant rows are keyed
  // by username and invitation rows by invite_id.
  std::size_t order = 0;
  for (const auto& p : participants_) {
    const auto user = userOf(p);
    if (user.empty()) continue;
    const auto& o = p.as_object();
    users.push_back(json::object{{"key", user},
                                 {"order", order++},
                                 {"list", "users"},
                                 {"username", user},
                                 {"fullname", fullNameOf(o)},
                                 {"avatar", avatar(textMember(o, "avatar"))}});
  }
  order = 0;
  for (const auto& i : invited_) {
    invited.push_back(json::object{{"key", i.invite_id},
                                   {"order", order++},
                                   {"list", "invited"},
                                   {"username", i.user},
                                   {"fullname", i.fullname},
                                   {"avatar", avatar(i.avatar)}});
  }
  listReset("users", std::move(users));
  listReset("invited", std::move(invited));
}

void ChatParticipantsScreen::publishPicker() {
  // A closed picker publishes null, which the view takes as "hide the picker".
  if (!picker_open_) {
    setState("picker", nullptr);
    return;
  }
  json::array rows;
  // The filter is a case-insensitive substring match on either name or username; for example "an"
  // matches a contact named "Joanna". An empty filter keeps every contact.
  const auto wanted = lowerCase(filter_);
  for (const auto& c : contacts_) {
    if (!wanted.empty() && lowerCase(c.name).find(wanted) == std::string::npos &&
        lowerCase(c.username).find(wanted) == std::string::npos)
      continue;
    // Members and invitees stay listed but are flagged, so the view can show them as not pickable;
    // picker_toggle enforces the same rule.
    const bool member = std::any_of(participants_.begin(), participants_.end(),
                                    [&](const json::value& p) { return userOf(p) == c.username; });
    const bool invited = std::any_of(invited_.begin(), invited_.end(),
                                     [&](const people::PendingInvite& i) { return i.user == c.username; });
    rows.push_back(json::object{{"username", c.username},
                                {"name", c.name.empty() ? c.username : c.name},
                                {"picked", picked_.contains(c.username)},
                                {"member", member},
                                {"invited", invited}});
  }
  // can_send needs at least one picked contact and no send in progress.
  setState("picker", json::object{{"contacts", std::move(rows)},
                                  {"has_contacts", !contacts_.empty()},
                                  {"filter", filter_},
                                  {"can_send", !picked_.empty() && !busy_},
                                  {"busy", busy_}});
}

Task<void> ChatParticipantsScreen::sendInvites() {
  const auto alive = signal().watch();
  // Besides the creator check, busy_ keeps a second "Done" from sending the same batch twice.
  if (!chat_ || !isCreator() || picked_.empty() || busy_) co_return;
  std::vector<std::string> usernames(picked_.begin(), picked_.end());
  busy_ = true;
  // Republishing right away turns busy on and can_send off in the view before the network wait.
  publishPicker();
  bool sent = false;
  try {
    json::value record = chat_->json;
    sent = co_await people::inviteUsers(cc_.context, people::InviteKind::kChat, chat_id_, std::move(record),
                                        usernames, signal());
  } catch (const e2ee::ChatKeyUnavailable& e) {
    // Nobody is invited into a secure chat whose key does not open here: they could never read it.
    cc_.context.log(json::object{{"error", e.what()}},
                    "inviting refused: the chat key is not on this device");
    cc_.app.toast("chat.chat.no_key_for_this_secure_chat");
  } catch (const std::exception& e) {
    // Cancellation propagates; every other failure is logged and leaves sent false.
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "sending the invitations failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  // On failure the picks and the open picker are kept so the creator can try again.
  if (!sent) {
    publishPicker();
    co_return;
  }
  picked_.clear();
  picker_open_ = false;
  publishPicker();
  // On success the picker closes, the invitations are reloaded from the server, and the invited
  // tab is shown and remembered.
  co_await loadInvited();
  if (alive.aborted()) co_return;
  tab_ = "invited";
  cc_.context.store.plain().set(kChatParticipantsTabKey, json::string(tab_));
  setState("tab", json::string(tab_));
}

Task<void> ChatParticipantsScreen::runVerb(std::string verb, std::string id) {
  const auto alive = signal().watch();
  if (verb == "profile") {
    // The user's own name opens the account page instead of a user profile.
    cc_.app.navigate(id == username_ ? std::string("/account") : "/user/" + id, false);
  } else if (verb == "remove") {
    // Only the creator may remove participants, and never the creator's own account.
    if (!isCreator() || id == username_) co_return;
    const auto found = std::find_if(participants_.begin(), participants_.end(),
                                    [&](const json::value& p) { return userOf(p) == id; });
    if (found == participants_.end()) co_return;
    // The conversation tells who was removed, with the participant's record.
    const auto& p = found->as_object();
    ContentUser removed{id, fullNameOf(p), textMember(p, "avatar")};
    // The action message goes first; if posting it fails for any reason but cancellation, the
    // failure is only logged and the removal still runs.
    try {
      std::string action = "removed_user";
      co_await postActionMessage(cc_.context, chat_id_, std::move(action), removed, signal());
    } catch (const std::exception& e) {
      if (core::detail::isCancellation(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "posting the removal message failed");
    }
    if (alive.aborted()) co_return;
    std::optional<json::value> done;
    try {
      done = co_await removeParticipant(cc_.context, chat_id_, id, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "removing a participant failed");
    }
    // An empty result, whether from a failed request or a negative answer, leaves the list and
    // cache unchanged.
    if (alive.aborted() || !done) co_return;
    participants_.erase(std::remove_if(participants_.begin(), participants_.end(),
                                       [&](const json::value& p) { return userOf(p) == id; }),
                        participants_.end());
    // The trimmed list is written back to the participants cache, so a later load without refresh
    // does not bring the removed user back.
    json::value stored = participants_;
    co_await cc_.context.store.write(chatKey(chat_id_, "participants"), std::move(stored));
    if (alive.aborted()) co_return;
    publishLists();
  } else if (verb == "withdraw") {
    // id here is the invitation's invite_id, as put into the "withdraw:" button by the menu.
    bool done = false;
    try {
      done = co_await people::withdrawInvite(cc_.context, people::InviteKind::kChat, chat_id_, id, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "cancelling an invitation failed");
    }
    if (alive.aborted() || !done) co_return;
    std::erase_if(invited_, [&](const people::PendingInvite& i) { return i.invite_id == id; });
    publishLists();
  } else {
    throw core::BridgeError("unknown participants action " + verb);
  }
}

Task<json::value> ChatParticipantsScreen::act(std::string action, json::value args) {
  auto self = shared_from_this();
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "tab") {
    const auto name = textMember(a, "name");
    if (name != "users" && name != "invited") throw core::BridgeError("unknown tab");
    // Asking for the invited tab as a non-creator is ignored without error, unlike an unknown tab
    // name.
    if (name == "invited" && !isCreator()) co_return nullptr;
    tab_ = name;
    cc_.context.store.plain().set(kChatParticipantsTabKey, json::string(tab_));
    setState("tab", json::string(tab_));
  } else if (action == "menu") {
    const auto username = textMember(a, "username");
    json::array buttons;
    json::string header;
    // Invitation rows are found by username, but the withdraw button carries the invite_id; if no
    // such invitation exists, no sheet is shown.
    if (textMember(a, "list") == "invited") {
      const auto invite = std::find_if(invited_.begin(), invited_.end(),
                                       [&](const people::PendingInvite& i) { return i.user == username; });
      if (invite == invited_.end()) co_return nullptr;
      header = key("actions_for_the_invitation");
      buttons.push_back(screen::sheetButton(key("user_info"), "profile:" + username));
      buttons.push_back(screen::sheetButton(key("cancel_an_invitation"), "withdraw:" + invite->invite_id));
    } else {
      header = key("actions_for_the_chat_participant");
      buttons.push_back(screen::sheetButton(key("view_user_profile"), "profile:" + username));
      if (isCreator() && username != username_) {
        auto remove = screen::sheetButton(key("remove_from_chat"), "remove:" + username);
        remove["role"] = "destructive";
        buttons.push_back(std::move(remove));
      }
    }
    // Every sheet ends with a cancel button, and the other buttons' actions come back through the
    // final else branch of act.
    buttons.push_back(json::object{{"text", key("cancel")}, {"role", "cancel"}});
    cc_.app.sheet(json::object{
        {"header", std::move(header)}, {"screen", kChatParticipantsRoute}, {"buttons", std::move(buttons)}});
  } else if (action == "picker_open") {
    if (!isCreator()) co_return nullptr;
    // Contacts come from the saved velmora contacts list; entries that are not objects, have no
    // username, name the user or repeat an earlier username are skipped.
    const json::value stored = co_await cc_.context.store.read(kStoredVelmoraContacts);
    if (signal().aborted()) co_return nullptr;
    contacts_.clear();
    if (stored.is_array()) {
      for (const auto& entry : stored.as_array()) {
        if (!entry.is_object()) continue;
        auto name = textMember(entry.as_object(), "username");
        if (name.empty() || name == username_) continue;
        if (std::any_of(contacts_.begin(), contacts_.end(),
                        [&](const Contact& c) { return c.username == name; }))
          continue;
        contacts_.push_back(Contact{std::move(name), textMember(entry.as_object(), "name")});
      }
    }
    // Opening the picker always starts with an empty filter and nothing picked.
    picker_open_ = true;
    filter_.clear();
    picked_.clear();
    publishPicker();
  } else if (action == "picker_filter") {
    filter_ = textMember(a, "text");
    publishPicker();
  } else if (action == "picker_toggle") {
    const auto username = textMember(a, "username");
    const bool known = std::any_of(contacts_.begin(), contacts_.end(),
                                   [&](const Contact& c) { return c.username == username; });
    const bool member = std::any_of(participants_.begin(), participants_.end(),
                                    [&](const json::value& p) { return userOf(p) == username; });
    const bool invited = std::any_of(invited_.begin(), invited_.end(),
                                     [&](const people::PendingInvite& i) { return i.user == username; });
    // Those already taking part or invited cannot be added again.
    if (known && !member && !invited) {
      // erase returns 0 when the name was not picked, and then it is inserted, so each call flips
      // the pick.
      if (!picked_.erase(username)) picked_.insert(username);
    }
    publishPicker();
  } else if (action == "picker_done") {
    co_await sendInvites();
  } else if (action == "picker_close") {
    picker_open_ = false;
    publishPicker();
  } else if (action == "find_contacts") {
    cc_.app.navigate("/account/contacts", false);
  } else {
    // The action is split at its first colon: "remove:bob" gives verb "remove" and id "bob", while
    // an action with no colon becomes the whole verb with an empty id, and runVerb throws for any
    // verb it does not know.
    const auto colon = action.find(':');
    std::string verb = action.substr(0, colon);
    std::string id = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    co_await runVerb(std::move(verb), std::move(id));
  }
  co_return nullptr;
}

}  // namespace velmora::messaging
