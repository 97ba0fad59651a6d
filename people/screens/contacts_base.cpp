/*
 * Implements what the contacts screens share. The row builders turn velmora and system contacts
 * into keyed list rows, and the sheet builders encode each choice as "<verb>:<argument>".
 * contactAction decodes those choices into navigation, a new chat, the "existing" state or a call.
 * Every check for the user's own account compares against own_username_, so readOwnUsername has to
 * finish before rows are built or menus shown. The async actions log and swallow server failures
 * and let any other exception propagate.
 */
#include "people/screens/contacts_base.h"

#include <boost/json.hpp>
#include <chrono>
#include <random>

#include "core/rest/percent_encode.h"
#include "core/rest/reachability.h"
#include "i18n/avatar_mark.h"
#include "messaging/chats_api.h"
#include "messaging/screens/chats_screen.h"
#include "messaging/screens/screen_json.h"
#include "realtime/push/notification_click.h"

namespace velmora::people {

namespace json = boost::json;
using core::Task;
using messaging::screen::textMember;

// An empty vector gives "". The separator is skipped only while the output is still empty, so
// {"a", "", "c"} gives "a, , c" and {"", "b"} gives "b".
std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& value : values) {
    if (!out.empty()) out += ", ";
    out += value;
  }
  return out;
}

// The base class is built first, so it receives `route` before route_ moves from it. route_ is
// then reused as each sheet's "screen", so the sheet's answers come back to this screen.
ContactsBase::ContactsBase(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                           core::ClientContext& cc, PeopleDeps deps, std::string route, std::string group)
    : ViewModel(std::move(ex), publisher, route),
      cc_(cc),
      deps_(std::move(deps)),
      route_(std::move(route)),
      group_(std::move(group)) {}

// The result feeds every self check in the rows, menus, chats and calls below.
Task<void> ContactsBase::readOwnUsername() {
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  own_username_ = messaging::screen::textOf(username);
}

// The key is the bare username while "username" shows it with "@"; "order" is the row's position,
// and "self" flags the user's own row.
json::object ContactsBase::velmoraRow(const VelmoraContact& contact, std::size_t order) const {
  return json::object{{"key", contact.username},
                      {"order", order},
                      {"username", "@" + contact.username},
                      {"phones", joined(contact.phones)},
                      {"emails", joined(contact.emails)},
                      // No contact carries a picture: the row shows the person's initials.
                      {"avatar", ""},
                      {"mark", i18n::avatarMark(contact.username, contact.username, "")},
                      {"self", contact.username == own_username_}};
}

// Unlike a velmora row, this row has a display name and no self flag, and the caller chooses its
// key.
json::object ContactsBase::systemRow(const SystemContact& contact, std::string key, std::size_t order) const {
  return json::object{{"key", std::move(key)},
                      {"order", order},
                      {"name", contact.name},
                      {"phones", joined(contact.phones)},
                      {"emails", joined(contact.emails)},
                      {"avatar", ""},
                      {"mark", i18n::avatarMark(contact.name, contact.name, "")}};
}

// An empty username does nothing. The own username opens "/account"; anyone else opens
// "/user/<percent-encoded name>", for example "ann" becomes "/user/ann".
void ContactsBase::openVelmora(const std::string& username) {
  if (username.empty()) return;
  cc_.app.navigate(username == own_username_ ? "/account" : "/user/" + core::percentEncode(username), false);
}

// Each button sends "<verb>:<username>", for example "chat:ann", which contactAction decodes. The
// search order is call, existing chat, new chat, then profile, and the list order is the reverse.
// For the user's own account only the profile button and cancel appear.
void ContactsBase::showVelmoraMenu(const std::string& username, bool search_order) {
  const auto entry = [&](const char* text, const char* verb) {
    return messaging::screen::sheetButton(json::string(group_ + text), std::string(verb) + ":" + username);
  };
  json::array buttons;
  const bool self = username == own_username_;
  if (search_order) {
    if (!self) {
      buttons.push_back(entry("make_a_call", "call"));
      buttons.push_back(entry("open_an_existing_chat", "existing"));
      buttons.push_back(entry("start_a_new_chat", "chat"));
    }
    buttons.push_back(entry("view_user_profile", "profile"));
  } else {
    buttons.push_back(entry("view_user_profile", "profile"));
    if (!self) {
      buttons.push_back(entry("start_a_new_chat", "chat"));
      buttons.push_back(entry("open_an_existing_chat", "existing"));
      buttons.push_back(entry("make_a_call", "call"));
    }
  }
  // The cancel button carries only a role and no action string.
  buttons.push_back(json::object{{"text", group_ + "cancel"}, {"role", "cancel"}});
  cc_.app.sheet(json::object{{"header", group_ + "actions_for_the_synced_contact"},
                             {"screen", route_},
                             {"buttons", std::move(buttons)}});
}

// The key is passed through unchanged and comes back as "invite:<key>".
void ContactsBase::showSystemMenu(const std::string& key) {
  cc_.app.sheet(json::object{
      {"header", group_ + "actions_for_the_system_contact"},
      {"screen", route_},
      {"buttons",
       json::array{messaging::screen::sheetButton(json::string(group_ + "send_an_invite"), "invite:" + key),
                   json::object{{"text", group_ + "cancel"}, {"role", "cancel"}}}}});
}

// The two existing-chats actions contain no colon, so they are matched before the split.
Task<bool> ContactsBase::contactAction(const std::string& action, const json::object& args) {
  if (action == "existing_close") {
    // Closing the sheet comes first; an empty chat_id only closes it.
    setState("existing", nullptr);
    co_return true;
  }
  if (action == "existing_open") {
    setState("existing", nullptr);
    const auto chat_id = textMember(args, "chat_id");
    if (!chat_id.empty()) cc_.app.navigate("/chats/chat/" + core::percentEncode(chat_id), false);
    co_return true;
  }
  // The split is at the first colon: "chat:ann" gives verb "chat" and argument "ann", and
  // "profile:a:b" gives argument "a:b". Text without a colon, or an unknown verb, returns false so
  // that the caller can try its own handlers.
  const auto colon = action.find(':');
  if (colon == std::string::npos) co_return false;
  const std::string verb = action.substr(0, colon);
  const std::string argument = action.substr(colon + 1);
  if (verb == "profile") {
    openVelmora(argument);
  } else if (verb == "chat") {
    co_await startChat(argument);
  } else if (verb == "existing") {
    co_await showExistingChats(argument);
  } else if (verb == "call") {
    call(argument);
  } else if (verb == "invite") {
    // Inviting someone who is not on velmora yet has no channel of its own on the desktop.
    cc_.context.log(json::object{}, "an invitation to a system contact was asked for");
  } else {
    co_return false;
  }
  co_return true;
}

Task<void> ContactsBase::startChat(std::string username) {
  // busy_ drops further requests while a creation is in flight. Empty usernames and the user's own
  // are ignored.
  if (busy_ || username.empty() || username == own_username_) co_return;
  busy_ = true;
  const auto alive = signal().watch();
  std::optional<std::string> chat_id;
  try {
    messaging::NewChat chat;
    chat.participants = std::vector<std::string>{username};
    chat.is_public = false;
    chat.is_secure = false;
    chat_id = co_await messaging::createChat(cc_.context, std::move(chat), signal());
  } catch (const std::exception& e) {
    // Only server failures are logged; anything else, cancellation included, propagates to the
    // caller.
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "starting a chat failed");
  }
  // If the screen was aborted during the request, nothing more is touched.
  if (alive.aborted()) co_return;
  busy_ = false;
  // chat_id is set only when createChat returned. After a logged failure the screen stays where it
  // is, with busy_ cleared.
  if (chat_id) cc_.app.navigate("/chats/chat/" + core::percentEncode(*chat_id), false);
}

Task<void> ContactsBase::showExistingChats(std::string username) {
  const auto alive = signal().watch();
  std::optional<std::vector<messaging::ChatRecord>> chats;
  try {
    chats = co_await messaging::privateChatsWith(cc_.context, username, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the shared chats failed");
  }
  // After a failure chats stays empty, so no sheet opens.
  if (alive.aborted() || !chats) co_return;
  json::array rows;
  for (const auto& chat : *chats) {
    // The saved-messages chat gets a catalogue key as its name, and "name_is_key" tells the view
    // not to show that key verbatim.
    const bool saved = chat.isSavedMessages();
    // A chat without an avatar gets "", and the view falls back to the mark.
    rows.push_back(json::object{
        {"key", chat.chat_id},
        {"name",
         saved ? json::value("contacts.contacts.saved_messages") : json::value(json::string(chat.chat_name))},
        {"name_is_key", saved},
        {"saved", saved},
        {"avatar", chat.chat_avatar.empty() ? std::string() : cc_.context.picture(chat.chat_avatar)},
        {"mark", i18n::avatarMark(chat.chat_name, chat.chat_id, "")},
        {"unread",
         chat.unread_messages != 0 && chat.is_subscribed && !chat.is_muted ? chat.unread_messages : 0}});
  }
  // Setting "existing" opens the sheet; "existing_close" and "existing_open" reset it to null.
  setState("existing", json::object{{"header", group_ + "existing_chats"}, {"chats", std::move(rows)}});
}

void ContactsBase::call(const std::string& username) {
  // Calls to nobody or to the user's own account are ignored.
  if (username.empty() || username == own_username_) return;
  std::random_device device;
  std::mt19937_64 random(device());
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The room name is built from the own username, the current milliseconds since the epoch and a
  // number in [0, 1) drawn from an mt19937_64 seeded by random_device.
  const auto room =
      realtime::newCallRoomName(own_username_, now_ms, std::uniform_real_distribution<double>(0, 1)(random));
  // Both query values are percent-encoded, so characters such as "&" in a name cannot break the
  // query string.
  cc_.app.navigate("/calls/call?to=" + core::percentEncode(username) + "&crn=" + core::percentEncode(room),
                   false);
}

}  // namespace velmora::people
