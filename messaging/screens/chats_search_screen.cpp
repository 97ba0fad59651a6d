/*
 * Searches the user's chats as they type: each change of the text clears the results and, after a
 * short pause in typing, asks the server for the text, dropping any answer that arrives after the
 * text has changed. The answer is split into a personal and a public list, which are published as
 * keyed rows with their counts. The chosen tab is remembered in plain storage. Tapping a row opens
 * the chat, and its menu sends back "<verb>:<chat_id>" actions that runAction carries out on the
 * server before updating the chat only if it is still among the results. The account name read in
 * start decides whether "delete" is offered.
 */
#include "messaging/screens/chats_search_screen.h"

#include <boost/json.hpp>
#include <chrono>

#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "messaging/chats_api.h"
#include "messaging/screens/chats_screen.h"
#include "messaging/screens/screen_json.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;

namespace {

using screen::textMember;

// The wait given to the debouncer before a search for the typed text runs.
constexpr auto kSearchDelay = std::chrono::milliseconds(500);
constexpr const char* kGroup = "chatssearch.chatssearch.";

json::string key(const char* name) { return screen::catalogueKey(kGroup, name); }

json::object button(const char* name, const std::string& action) {
  return screen::sheetButton(key(name), action);
}

}  // namespace

ChatsSearchScreen::ChatsSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                     core::ClientContext& cc, const core::ScreenArgs&)
    : ViewModel(ex, publisher, kChatsSearchRoute), cc_(cc), debouncer_(ex, kSearchDelay) {}

ChatsSearchScreen::~ChatsSearchScreen() = default;

void ChatsSearchScreen::start() {
  // A remembered value other than the two known tab names is ignored, and the default tab_ stays.
  if (const auto remembered = rememberedTab(cc_.context.store.plain(), kSelectedSearchTab);
      remembered && (*remembered == "personal" || *remembered == "public")) {
    tab_ = *remembered;
  }
  // Every field the view reads is set before the first results are published, so the view never
  // sees a missing value.
  setState("placeholder", key("search"));
  setState("tabs", json::array{json::object{{"name", "personal"}, {"label", key("personal")}},
                               json::object{{"name", "public"}, {"label", key("public")}}});
  setState("tab", json::string(tab_));
  setState("query", "");
  setState("searching", false);
  // Set once a search for the text in the field has answered: the view tells "no results" from "not yet".
  setState("searched", false);
  publishResults();
  // The coroutine holds `keep`, a shared pointer to the screen, so the screen still exists when
  // the stored value comes back and username_ is written.
  auto self = shared_from_this();
  run(
      [](std::shared_ptr<ViewModel> keep, ChatsSearchScreen* screen) -> Task<void> {
        const json::value username = co_await screen->cc_.context.store.read("stored_account_username");
        if (username.is_string()) screen->username_ = std::string(username.as_string());
        (void)keep;
      }(self, this),
      "reading the account name failed");
}

void ChatsSearchScreen::changeQuery(std::string text) {
  // Repeating the same text does nothing, so a duplicate event does not wipe results that have
  // already arrived.
  if (text == query_) return;
  query_ = std::move(text);
  // Results are cleared at once so rows found for the old text are never shown under the new one.
  results_ = {};
  setState("query", json::string(query_));
  setState("searched", false);
  setState("searching", false);
  publishResults();
  // An empty field cancels any pending search and leaves both lists empty, with nothing sent to
  // the server.
  if (query_.empty()) {
    debouncer_.cancel();
    return;
  }
  // The delayed call holds only a weak pointer: a closed screen is not kept alive, and if it is
  // already gone nothing runs. The captured term lets search check that it still matches the
  // field.
  std::weak_ptr<ViewModel> weak = weak_from_this();
  debouncer_.call([weak, term = query_] {
    if (auto screen = std::static_pointer_cast<ChatsSearchScreen>(weak.lock())) {
      screen->run(screen->search(term), "searching the chats failed");
    }
  });
}

Task<void> ChatsSearchScreen::search(std::string term) {
  auto self = shared_from_this();
  // A delayed call can fire for text that was typed over in the meantime. For example, "ab" is
  // scheduled, then "abc" is typed: the "ab" call returns here.
  if (term.empty() || term != query_) co_return;
  setState("searching", true);
  std::optional<std::vector<ChatRecord>> found;
  try {
    found = co_await searchChats(cc_.context, term, signal());
  } catch (const std::exception& e) {
    // No answer or an error answer: the results shown stay, and the next keystroke searches again.
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "searching the chats failed");
  }
  // The field may have changed while the server answered: those results belong to an older text.
  if (signal().aborted() || term != query_) co_return;
  setState("searching", false);
  // After a failure "searching" is cleared, but the results and "searched" are left as changeQuery
  // set them.
  if (!found) co_return;
  results_ = splitSearchResults(std::move(*found));
  setState("searched", true);
  publishResults();
}

void ChatsSearchScreen::publishResults() {
  // Each row carries its index as "order". Unread shows only for joined, unmuted chats: a muted
  // chat with 5 unread shows 0. The saved-messages chat gets a catalogue name and no description.
  const auto rows = [&](const std::vector<ChatRecord>& chats, std::string_view list) {
    json::array out;
    for (std::size_t i = 0; i < chats.size(); ++i) {
      const auto& chat = chats[i];
      const bool saved = chat.isSavedMessages();
      out.push_back(json::object{
          {"key", chat.chat_id},
          {"list", list},
          {"order", i},
          {"saved", saved},
          {"name", saved ? json::value(key("saved_messages")) : json::value(json::string(chat.chat_name))},
          {"avatar", cc_.context.picture(chatAvatarUrl(chat, cc_.context.settings))},
          {"description", saved ? std::string() : chat.chat_description},
          {"favorite", chat.is_favorite},
          {"muted", chat.is_muted},
          {"joined", chat.is_subscribed},
          {"secure", chat.is_secure},
          {"unread", chat.is_subscribed && !chat.is_muted ? chat.unread_messages : 0}});
    }
    return out;
  };
  // Both lists are sent whole on every change, and the counts follow from the same results.
  listReset("personal", rows(results_.personal, "personal"));
  listReset("public", rows(results_.in_public, "public"));
  setState("counts",
           json::object{{"personal", results_.personal.size()}, {"public", results_.in_public.size()}});
}

// Personal results are searched before public ones, and the first match wins. nullptr means the
// chat is not shown, and callers then ignore the action.
ChatRecord* ChatsSearchScreen::find(const std::string& chat_id) {
  for (auto* list : {&results_.personal, &results_.in_public}) {
    for (auto& chat : *list) {
      if (chat.chat_id == chat_id) return &chat;
    }
  }
  return nullptr;
}

void ChatsSearchScreen::showMenu(const ChatRecord& chat) {
  const std::string& id = chat.chat_id;
  // The saved-messages chat is offered only "jump to chat" and "cancel".
  json::array buttons{button("jump_to_chat", "open:" + id)};
  if (!chat.isSavedMessages()) {
    buttons.push_back(button("mark_as_read", "mark_read:" + id));
    buttons.push_back(chat.is_favorite ? button("remove_from_favorites", "unfavorite:" + id)
                                       : button("add_to_favorites", "favorite:" + id));
    buttons.push_back(chat.is_muted ? button("unmute", "unmute:" + id) : button("mute", "mute:" + id));
    buttons.push_back(chat.is_subscribed ? button("leave", "leave:" + id) : button("join", "join:" + id));
    // The first chat is the service's own lobby: it is never offered for deletion from a public list.
    const bool creator = !username_.empty() && chat.creator == username_;
    if (creator && !(chat.is_public && id == "1")) {
      json::object entry = button("delete", "delete:" + id);
      entry["role"] = "destructive";
      buttons.push_back(std::move(entry));
    }
  }
  buttons.push_back(json::object{{"text", key("cancel")}, {"role", "cancel"}});
  cc_.app.sheet(json::object{{"screen", kChatsSearchRoute}, {"buttons", std::move(buttons)}});
}

// Named actions are handled first. Any other action that has a colon is a menu verb, split at the
// first colon: "leave_confirmed:42" gives verb "leave_confirmed" and id "42". An action with no
// colon goes to the base class.
Task<json::value> ChatsSearchScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "query") {
    changeQuery(textMember(a, "text"));
    co_return nullptr;
  }
  if (action == "clear") {
    changeQuery(std::string());
    co_return nullptr;
  }
  if (action == "tab") {
    const std::string name = textMember(a, "name");
    // Only the two tabs that start accepts can be chosen, so the remembered value always passes
    // that check.
    if (name != "personal" && name != "public") throw core::BridgeError("unknown tab");
    tab_ = name;
    setState("tab", json::string(tab_));
    rememberTab(cc_.context.store.plain(), tab_, kSelectedSearchTab);
    co_return nullptr;
  }
  if (action == "open") {
    const std::string id = textMember(a, "chat_id");
    // Only chats in the current results are opened, so a stale id from the view does nothing.
    if (find(id)) cc_.app.navigate("/chats/chat/" + id, false);
    co_return nullptr;
  }
  if (action == "menu") {
    if (const auto* chat = find(textMember(a, "chat_id"))) showMenu(*chat);
    co_return nullptr;
  }
  if (action == "back") {
    cc_.app.back();
    co_return nullptr;
  }
  const auto colon = action.find(':');
  if (colon == std::string::npos) co_return co_await ViewModel::act(std::move(action), std::move(args));
  co_await runAction(action.substr(0, colon), action.substr(colon + 1));
  co_return nullptr;
}

Task<void> ChatsSearchScreen::runAction(std::string verb, std::string chat_id) {
  auto self = shared_from_this();
  // A menu entry can outlive the results it came from. An id that is no longer shown is dropped
  // before any server call.
  if (!find(chat_id)) co_return;
  // Every change is applied through a fresh lookup: the results may have been replaced while the server
  // answered, and a chat no longer shown is left alone.
  const auto apply = [&](auto change) {
    if (auto* chat = find(chat_id)) {
      change(*chat);
      publishResults();
    }
  };
  // Only ApiError is caught and logged here. Any other exception leaves runAction.
  try {
    if (verb == "open") {
      cc_.app.navigate("/chats/chat/" + chat_id, false);
    } else if (verb == "delete") {
      cc_.app.navigate("/chats/chat/" + chat_id + "/delete", false);
    } else if (verb == "mark_read") {
      const auto done = co_await markChatRead(cc_.context, chat_id, signal());
      // The chat's unread count is set to zero only once the server call has returned an answer.
      if (done) {
        apply([](ChatRecord& chat) { chat.unread_messages = 0; });
      }
    } else if (verb == "favorite" || verb == "unfavorite") {
      const bool add = verb == "favorite";
      std::optional<bool> done;
      if (add) {
        done = co_await addToFavorites(cc_.context, chat_id, signal());
      } else {
        done = co_await removeFromFavorites(cc_.context, chat_id, signal());
      }
      // The change is applied whenever `done` holds a value, and the flag is set from the verb,
      // not from that value.
      if (done) apply([add](ChatRecord& chat) { chat.is_favorite = add; });
    } else if (verb == "mute" || verb == "unmute") {
      const bool mute = verb == "mute";
      std::optional<bool> done;
      if (mute) {
        done = co_await muteChat(cc_.context, chat_id, signal());
      } else {
        done = co_await unmuteChat(cc_.context, chat_id, signal());
      }
      if (done) apply([mute](ChatRecord& chat) { chat.is_muted = mute; });
    } else if (verb == "join") {
      const auto joined = co_await joinChat(cc_.context, chat_id, signal());
      if (joined) {
        apply([](ChatRecord& chat) { chat.is_subscribed = true; });
      }
    } else if (verb == "leave") {
      // Leaving takes two steps: this alert's confirm button sends "leave_confirmed:<id>", and
      // that action is what calls the server.
      cc_.app.alert(
          json::object{{"message", key("are_you_sure_you_want_to_leave_this_chat")},
                       {"screen", kChatsSearchRoute},
                       {"buttons", json::array{json::object{{"text", key("cancel")}, {"role", "cancel"}},
                                               button("confirm", "leave_confirmed:" + chat_id)}}});
    } else if (verb == "leave_confirmed") {
      const auto left = co_await leaveChat(cc_.context, chat_id, signal());
      if (left) {
        apply([](ChatRecord& chat) { chat.is_subscribed = false; });
      }
    } else {
      // An unrecognised verb after the colon is reported back to the view as an error.
      throw core::BridgeError("unknown chat action");
    }
  } catch (const core::ApiError& e) {
    cc_.context.log(json::object{{"error", e.what()}, {"action", verb}}, "a chat action failed");
  }
}

}  // namespace velmora::messaging
