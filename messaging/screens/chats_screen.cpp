/*
 * Shows the user's chats as four kinds of list (personal, public, events and favourites), with
 * events and favourites also split into parts. load() reads each kind, applies the stored
 * counters, chooses a tab and publishes, then starts a poll that fetches every kind again every
 * ten seconds. The lists live in lists_, and publishList() sends each part to the view, after the
 * first time only the rows that changed or left. Row menus, the screen menu and alerts come back
 * to act(), and "<verb>:<id>" actions run through runAction(), which republishes after the changes
 * it makes.
 */
#include "messaging/screens/chats_screen.h"

#include <boost/json.hpp>
#include <chrono>

#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "e2ee/encrypted_content.h"
#include "i18n/avatar_mark.h"
#include "i18n/dates.h"
#include "messaging/action_messages.h"
#include "messaging/chat_actions.h"
#include "messaging/chats_api.h"
#include "messaging/screens/screen_json.h"
#include "realtime/counters/counters.h"
#include "reports/report_dialog.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;

namespace {

using screen::isTrue;
using screen::textMember;

// Interval between fetches of every list, once the first load has finished.
constexpr auto kPollPeriod = std::chrono::seconds(10);
constexpr const char* kGroup = "chats.chats.";

json::string key(const char* name) { return screen::catalogueKey(kGroup, name); }

json::object button(const char* name, const std::string& action) {
  return screen::sheetButton(key(name), action);
}

// A ChatList value is used directly as an index into kind_loaded_.
std::size_t indexOf(ChatList list) { return static_cast<std::size_t>(list); }

// Applies `fn` to every list and part the screen holds.
template <typename F>
void forEachList(ChatLists& lists, F fn) {
  // The whole lists come first, then the parts; each part passes the tag of its whole list, so
  // sortChats orders a part by the same rule as that list.
  fn(ChatList::kPersonal, lists.personal);
  fn(ChatList::kPublic, lists.in_public);
  fn(ChatList::kEvents, lists.events);
  fn(ChatList::kFavorites, lists.favorites);
  fn(ChatList::kEvents, lists.event_parts.future);
  fn(ChatList::kEvents, lists.event_parts.past);
  fn(ChatList::kEvents, lists.event_parts.repeatable);
  fn(ChatList::kFavorites, lists.favorite_parts.personal);
  fn(ChatList::kFavorites, lists.favorite_parts.in_public);
  fn(ChatList::kFavorites, lists.favorite_parts.events);
}

// The menu a chat gets: the favourites list uses the one of the chat's kind.
std::string_view menuKind(const ChatRecord& chat, std::string_view list) {
  // Saved messages get their own menu in any list, and showMenu has no branch for it, so the sheet
  // holds only jump and cancel. In favourites an event chat takes the events menu even when
  // public, and a public chat that is not an event the public one.
  if (chat.isSavedMessages()) return "saved";
  if (list == "favorites") return chat.is_event ? "events" : chat.is_public ? "public" : "personal";
  return list;
}

}  // namespace

// An empty string for saved messages; otherwise the chat's own picture, or the resources host's
// default avatar when it has none.
std::string chatAvatarUrl(const ChatRecord& chat, const core::BuildSettings& settings) {
  if (chat.isSavedMessages()) return {};
  return chat.chat_avatar.empty() ? settings.resources_host + kDefaultAvatarPath : chat.chat_avatar;
}

ChatsScreen::ChatsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                         core::ClientContext& cc, ChatsScreenDeps deps, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kChatsRoute), cc_(cc), deps_(deps), args_(args) {}

ChatsScreen::~ChatsScreen() = default;

void ChatsScreen::countersChanged() {
  // A screen already left may linger while its last request unwinds; only the shown one publishes.
  if (loaded_once_ && cc_.app.currentScreen() == this) publishTabs();
}

void ChatsScreen::start() {
  setState("title", key("chats"));
  // Every kind starts as not loaded and the tab as personal until load() chooses one.
  setState("loaded", json::object{{"personal", false}, {"public", false}, {"events", false},
                                  {"favorites", false}});
  setState("tabs", json::array{});
  setState("tab", "personal");
  setState("invitations", false);
  setState("share", nullptr);
  run(load(false), "loading the chat lists failed");
}

// With full set, every kind is fetched from the server, as refresh and mark-all-read ask;
// otherwise cachedOrFetchedList is used, as start and mark-read ask.
Task<void> ChatsScreen::load(bool full) {
  auto self = shared_from_this();  // the screen outlives the awaits below
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  // This setting is passed to visibleTabs when the tabs are published.
  replace_favorite_with_chats_ =
      isTrue(co_await cc_.context.store.read("stored_settings_replaceFavoriteWithChats"));

  // The kinds load one after another in kChatLists order. Each is marked loaded even when it
  // failed, so the view stops waiting for it.
  for (ChatList list : kChatLists) {
    std::optional<LoadedList> loaded;
    try {
      if (full) {
        loaded = co_await fetchList(cc_.context, list, signal());
      } else {
        loaded = co_await cachedOrFetchedList(cc_.context, list, signal());
      }
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      // A kind that failed keeps what it showed; the others still load.
      cc_.context.log(json::object{{"error", e.what()}, {"list", tabName(list)}}, "loading a chat list failed");
    }
    // An ended screen stops here, before it changes any list.
    if (signal().aborted()) co_return;
    if (loaded) takeList(std::move(*loaded));
    kind_loaded_[indexOf(list)] = true;
  }
  // The counters' unread numbers and last messages are newer than a cached list.
  co_await applyCounters();

  // The tab comes from which lists have chats, the route's "tab" query and the tab remembered from
  // last time, weighed as chooseTab decides.
  const ListsShown shown{!lists_.personal.empty(), !lists_.in_public.empty(), !lists_.events.empty(),
                         !lists_.favorites.empty()};
  std::optional<std::string_view> query_tab;
  if (const auto* tab = args_.query.if_contains("tab"); tab && tab->is_string()) query_tab = tab->as_string();
  const auto remembered = rememberedTab(cc_.context.store.plain());
  tab_ = chooseTab(shown, query_tab, remembered ? std::optional<std::string_view>(*remembered) : std::nullopt);
  setState("tab", json::string(tabName(tab_)));
  // The rows go out before loaded_once_ is set and the tabs published, so the first tabs arrive
  // with their rows already in place.
  co_await publishRows();
  loaded_once_ = true;
  publishTabs();

  // A later load (refresh, mark read) starts no second poll; the poll is tied to the screen's
  // signal.
  if (!polling_) {
    polling_ = true;
    std::weak_ptr<ViewModel> weak = weak_from_this();
    // The timer holds the screen weakly, and each tick runs poll() as a task of its own.
    core::every(
        executor(), kPollPeriod,
        [weak] {
          if (auto screen = std::static_pointer_cast<ChatsScreen>(weak.lock())) {
            screen->run(screen->poll(), "polling the chat lists failed");
          }
        },
        signal());
  }
}

// Fetches every kind from the server. Unlike load(), it neither applies the stored counters, nor
// marks kinds loaded, nor changes the tab.
Task<void> ChatsScreen::poll() {
  auto self = shared_from_this();
  for (ChatList list : kChatLists) {
    std::optional<LoadedList> loaded;
    try {
      loaded = co_await fetchList(cc_.context, list, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      cc_.context.log(json::object{{"error", e.what()}, {"list", tabName(list)}}, "polling a chat list failed");
    }
    if (signal().aborted()) co_return;
    if (loaded) takeList(std::move(*loaded));
  }
  co_await publishRows();
  publishTabs();
}

// Replaces a kind's list whole, and for events and favourites its parts too; the favourites carry
// no invitations.
void ChatsScreen::takeList(LoadedList loaded) {
  // A list read from the cache carries no invitations: its notice goes until the next fetch.
  switch (loaded.list) {
    case ChatList::kPersonal:
      lists_.personal = std::move(loaded.chats);
      invitations_personal_ = std::move(loaded.invitations);
      break;
    case ChatList::kPublic:
      lists_.in_public = std::move(loaded.chats);
      invitations_public_ = std::move(loaded.invitations);
      break;
    case ChatList::kEvents:
      lists_.events = std::move(loaded.chats);
      lists_.event_parts = std::move(loaded.event_parts);
      invitations_events_ = std::move(loaded.invitations);
      break;
    case ChatList::kFavorites:
      lists_.favorites = std::move(loaded.chats);
      lists_.favorite_parts = std::move(loaded.favorite_parts);
      break;
  }
  // The notice is worked out again from all three invitation sets after each kind, so a kind not
  // yet taken counts with what it last held.
  setState("invitations", invitationNoticeDue(invitations_personal_, invitations_public_, invitations_events_));
}

Task<void> ChatsScreen::applyCounters() {
  // The last counters record as stored: a run whose counters have not arrived yet changes nothing.
  const json::value stored = co_await cc_.context.store.read(realtime::kStoredCounters);
  // A stored value that is not an object, such as nothing stored yet, leaves the lists as they
  // are.
  if (!stored.is_object()) co_return;
  const json::object& counters = stored.as_object();
  // Every list and part is sorted again, since the counters may change its unread numbers and last
  // messages.
  forEachList(lists_, [&](ChatList list, std::vector<ChatRecord>& chats) {
    applyChatCounters(chats, counters);
    sortChats(list, chats);
  });
}

// Tabs appear as visibleTabs allows from which lists are non-empty, the counters' JSON and the
// favourites setting; each carries its name, a label key named after it and its count.
void ChatsScreen::publishTabs() {
  const ListsShown shown{!lists_.personal.empty(), !lists_.in_public.empty(), !lists_.events.empty(),
                         !lists_.favorites.empty()};
  json::array tabs;
  for (const auto& tab : visibleTabs(shown, deps_.counters.toJson(), replace_favorite_with_chats_)) {
    tabs.push_back(json::object{{"name", tabName(tab.list)},
                                {"label", key(std::string(tabName(tab.list)).c_str())},
                                {"count", tab.count}});
  }
  setState("tabs", std::move(tabs));
  json::object loaded;
  // Each tab name maps to whether its kind has finished its first load.
  for (ChatList list : kChatLists) loaded[tabName(list)] = kind_loaded_[indexOf(list)];
  setState("loaded", std::move(loaded));
}

// Plain content is returned as it is. For encrypted content the chat's key is looked up in keys_
// and unwrapped only once per chat; a failed unwrap is kept as an empty key, so that chat shows
// the encrypted preview from then on without another try.
Task<std::optional<json::object>> ChatsScreen::previewContent(const ChatRecord& chat) {
  // The caller checks most_recent_message before calling; this dereference relies on it.
  const auto& recent = *chat.most_recent_message;
  if (!recent.content.isEncrypted()) co_return recent.content.json;
  auto found = keys_.find(chat.chat_id);
  if (found == keys_.end()) {
    std::optional<e2ee::ChatKey> chat_key;
    try {
      chat_key = co_await e2ee::chatKeyOf(cc_.context, json::value(chat.json));
    } catch (const std::exception& e) {
      // Any exception here, not only a server failure, is logged and counts as no key.
      cc_.context.log(json::object{{"error", e.what()}}, "unwrapping a chat key failed");
    }
    found = keys_.emplace(chat.chat_id, chat_key).first;
  }
  if (!found->second) co_return std::nullopt;
  const json::value plain = e2ee::decryptContent(recent.content.json, *found->second, &cc_.context.log);
  // Content that still holds encrypt_data after decryption counts as not decrypted.
  if (!plain.is_object() || plain.as_object().contains("encrypt_data")) co_return std::nullopt;
  co_return plain.as_object();
}

// Builds one row's JSON. The list name decides the pinned and joined marks, and the preview
// depends on whether the user is subscribed and on the last message.
Task<json::object> ChatsScreen::rowOf(const ChatRecord& chat, std::string_view list) {
  const bool saved = chat.isSavedMessages();
  json::object row{{"key", chat.chat_id}, {"list", list}, {"saved", saved}};
  row["name"] = saved ? json::value(key("saved_messages")) : json::value(json::string(chat.chat_name));
  // A chat without a picture of its own shows its initials rather than the anonymous default picture.
  row["avatar"] = chat.chat_avatar.empty() ? std::string() : cc_.context.picture(chat.chat_avatar);
  // The mark is made from the chat's name and id in the formatter's language.
  row["mark"] = i18n::avatarMark(chat.chat_name, chat.chat_id, deps_.dates.language());
  row["favorite"] = chat.is_favorite;
  // Saved messages are pinned only in the personal list.
  row["pinned"] = saved && list == "personal";
  row["joined"] = list == "public" && chat.is_subscribed;
  // The unread number shows only for a subscribed chat that is not muted: a muted chat with 5
  // unread shows 0.
  row["unread"] = chat.unread_messages != 0 && chat.is_subscribed && !chat.is_muted ? chat.unread_messages : 0;
  std::string ticks;
  if (!saved && chat.most_recent_message) {
    // Ticks appear only for a chat other than saved messages and only for "read" or "delivered";
    // any other status gives an empty string.
    if (chat.most_recent_message->status == "read") ticks = "read";
    if (chat.most_recent_message->status == "delivered") ticks = "delivered";
  }
  row["ticks"] = ticks;

  // The preview: the last message for a member, else the description. `html` marks message text, which
  // carries inline formatting the view sanitises.
  json::object preview{{"text", saved ? json::value(key("this_chat_is_for_saving_messages"))
                                      : json::value(json::string(chat.chat_description))},
                       {"kind", saved ? "key" : "plain"}};
  std::string date;
  if (chat.is_subscribed && chat.most_recent_message) {
    const auto& recent = *chat.most_recent_message;
    // A last message without content keeps the description as preview, though the date is still
    // set.
    if (recent.has_content) {
      const auto content = co_await previewContent(chat);
      // No key, or a decryption that did not yield plain content, shows the encrypted placeholder
      // key.
      if (!content) {
        preview = json::object{{"text", kEncryptedPreview}, {"kind", "key"}};
      } else {
        const auto shown = MessageContent::fromJson(*content);
        // Text wins over media: a message with both shows its text, and one with neither shows the
        // deleted-message key.
        if (!shown.text.empty()) {
          preview = json::object{{"text", shown.text}, {"kind", "html"}};
        } else if (!shown.media.empty()) {
          preview = json::object{{"text", key("media_files")}, {"kind", "key"}};
        } else {
          preview = json::object{{"text", key("deleted_message")}, {"kind", "key"}};
        }
      }
    }
    // A creation time of zero or below leaves the date empty.
    if (recent.creation_datetime > 0) date = deps_.dates.formatListDate(recent.creation_datetime);
  }
  row["preview"] = std::move(preview);
  row["date"] = date;
  co_return row;
}

// Sends one part's rows to the view, giving each an order equal to its place. The first publish of
// a name resets the list with every row; later ones remove the keys that left and upsert only rows
// whose JSON differs from what was sent, order included. Example: shown A,B,C, new B,C,D: A is
// removed, B and C move from order 1,2 to 0,1 and are upserted, and D is upserted.
void ChatsScreen::publishList(const std::string& name, json::array rows) {
  const bool first = !shown_.contains(name);
  auto& shown = shown_[name];
  std::map<std::string, json::object> next;
  json::array changed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Each row must be an object with a string "key", as rowOf builds it.
    auto& row = rows[i].as_object();
    row["order"] = i;
    std::string id(row.at("key").as_string());
    const auto before = shown.find(id);
    if (first || before == shown.end() || before->second != row) changed.push_back(row);
    next.emplace(std::move(id), std::move(row));
  }
  if (first) {
    listReset(name, std::move(changed));
  } else {
    json::array gone;
    for (const auto& entry : shown) {
      if (!next.contains(entry.first)) gone.push_back(json::string(entry.first));
    }
    if (!gone.empty()) listRemove(name, std::move(gone));
    if (!changed.empty()) listUpsert(name, std::move(changed));
  }
  // What was sent is kept per name, to compare with the next publish.
  shown = std::move(next);
}

Task<void> ChatsScreen::publishRows() {
  auto self = shared_from_this();
  struct Target {
    const char* name;
    const char* list;  // the list a row's menu and marks belong to
    const std::vector<ChatRecord>* chats;
  };
  const Target targets[] = {
      {"personal", "personal", &lists_.personal},
      {"public", "public", &lists_.in_public},
      {"events_future", "events", &lists_.event_parts.future},
      {"events_past", "events", &lists_.event_parts.past},
      {"events_repeatable", "events", &lists_.event_parts.repeatable},
      {"favorites_personal", "favorites", &lists_.favorite_parts.personal},
      {"favorites_public", "favorites", &lists_.favorite_parts.in_public},
      {"favorites_events", "favorites", &lists_.favorite_parts.events},
  };
  // Every list is built before any is published, so that the view never shows a mix of two loads. Rows
  // are built from copies: an action may change the lists while a key is being unwrapped.
  std::vector<json::array> built;
  for (const auto& target : targets) {
    const std::vector<ChatRecord> chats = *target.chats;
    json::array rows;
    rows.reserve(chats.size());
    // rowOf may await a key unwrap, so the rows are built one at a time.
    for (const auto& chat : chats) rows.push_back(co_await rowOf(chat, target.list));
    built.push_back(std::move(rows));
  }
  // An ended screen publishes none of what it built.
  if (signal().aborted()) co_return;
  // built holds one array per target in the same order, so index i names the part each array
  // belongs to.
  for (std::size_t i = 0; i < built.size(); ++i) publishList(targets[i].name, std::move(built[i]));
}

// The four whole lists are searched in personal, public, events, favourites order and the first
// match wins. The pointer is into lists_ and is no longer valid once a list is replaced.
const ChatRecord* ChatsScreen::find(const std::string& chat_id) const {
  for (const auto* list : {&lists_.personal, &lists_.in_public, &lists_.events, &lists_.favorites}) {
    for (const auto& chat : *list) {
      if (chat.chat_id == chat_id) return &chat;
    }
  }
  return nullptr;
}

void ChatsScreen::showMenu(const ChatRecord& chat, std::string_view list) {
  const std::string& id = chat.chat_id;
  const std::string_view kind = menuKind(chat, list);
  // creator is false while the user name is unknown, so no delete is offered then.
  const bool creator = !username_.empty() && chat.creator == username_;
  json::array buttons{button("jump_to_chat", "open:" + id)};
  const char* header = "actions_for_the_chat_with_yourself";
  const auto favorite = [&] {
    buttons.push_back(chat.is_favorite ? button("remove_from_favorites", "unfavorite:" + id)
                                       : button("add_to_favorites", "favorite:" + id));
  };
  const auto membership = [&] {
    buttons.push_back(chat.is_subscribed ? button("leave", "leave:" + id) : button("join", "join:" + id));
  };
  const auto mark_read = [&] {
    if (chat.is_subscribed) buttons.push_back(button("mark_as_read", "mark_read:" + id));
  };
  const auto mute_toggle = [&] {
    buttons.push_back(chat.is_muted ? button("unmute", "unmute:" + id) : button("mute", "mute:" + id));
  };
  const auto share_report = [&] {
    if (!chat.is_public) return;
    buttons.push_back(button("share", "share:" + id));
    buttons.push_back(button("report_chat", "report:" + id));
  };
  const auto remove = [&](bool allowed) {
    if (allowed) {
      json::object entry = button("delete", "delete:" + id);
      entry["role"] = "destructive";
      buttons.push_back(std::move(entry));
    }
  };
  // Each kind has its own order of buttons; a public chat offers mute only when joined, and delete
  // only to its creator and never for the chat whose id is "1".
  if (kind == "personal") {
    header = "actions_for_personal_chat";
    mark_read();
    favorite();
    mute_toggle();
    membership();
    remove(creator);
  } else if (kind == "public") {
    header = "actions_for_the_public_chat";
    favorite();
    mark_read();
    if (chat.is_subscribed) mute_toggle();
    share_report();
    membership();
    remove(creator && id != "1");
  } else if (kind == "events") {
    header = "actions_for_the_event_chat";
    // The event button appears only when the chat names an event.
    if (chat.event_id) buttons.push_back(button("jump_to_related_event", "event:" + id));
    mark_read();
    favorite();
    mute_toggle();
    share_report();
    membership();
    remove(creator);
  }
  buttons.push_back(json::object{{"text", key("cancel")}, {"role", "cancel"}});
  cc_.app.sheet(json::object{{"header", key(header)}, {"screen", kChatsRoute}, {"buttons", std::move(buttons)}});
}

void ChatsScreen::showScreenMenu() {
  cc_.app.sheet(json::object{{"header", key("actions_in_chat_list")},
                             {"screen", kChatsRoute},
                             {"buttons", json::array{button("create_a_new_personal_chat", "create_personal"),
                                                     button("create_a_new_public_chat", "create_public"),
                                                     button("search_for_a_chat", "search"),
                                                     button("explore_public_chats", "explore"),
                                                     button("mark_all_as_read", "mark_all_read"),
                                                     json::object{{"text", key("cancel")}, {"role", "cancel"}}}}});
}

Task<json::value> ChatsScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "tab") {
    // An unknown tab name is rejected; a known one is shown and remembered for later loads.
    const auto list = tabFromName(textMember(a, "name"));
    if (!list) throw core::BridgeError("unknown tab");
    tab_ = *list;
    setState("tab", json::string(tabName(tab_)));
    rememberTab(cc_.context.store.plain(), tabName(tab_));
    co_return nullptr;
  }
  if (action == "menu") {
    const auto* chat = find(textMember(a, "chat_id"));
    if (chat) showMenu(*chat, textMember(a, "list"));
    co_return nullptr;
  }
  if (action == "screen_menu") {
    showScreenMenu();
    co_return nullptr;
  }
  if (action == "step_chat") {
    // Ctrl+Tab from the list opens its first chat, Ctrl+Shift+Tab its last, of the tab shown.
    const auto* by = a.if_contains("by");
    // A negative "by" steps back; any other value, or none, steps forward.
    const int step = by && by->is_number() && by->to_number<double>() < 0 ? -1 : 1;
    // The tab shown picks the list, with personal for any tab not named here.
    const auto& shown = tab_ == ChatList::kPublic  ? lists_.in_public
                        : tab_ == ChatList::kEvents ? lists_.events
                        : tab_ == ChatList::kFavorites ? lists_.favorites
                                                       : lists_.personal;
    if (auto next = neighbourChat(shown, "", step)) cc_.app.navigate("/chats/chat/" + *next, false);
    co_return nullptr;
  }
  if (action == "open") {
    cc_.app.navigate("/chats/chat/" + textMember(a, "chat_id"), false);
    co_return nullptr;
  }
  if (action == "search" || action == "create_personal" || action == "create_public") {
    cc_.app.navigate(action == "search"            ? "/chats/search"
                     : action == "create_personal" ? "/chats/chat/create?personal=true"
                                                   : "/chats/chat/create",
                     false);
    co_return nullptr;
  }
  if (action == "explore") {
    // The public chats are what there is to explore; the tab moves there when that list has any.
    if (!lists_.in_public.empty()) {
      tab_ = ChatList::kPublic;
      setState("tab", "public");
      rememberTab(cc_.context.store.plain(), "public");
    }
    co_return nullptr;
  }
  if (action == "refresh") {
    co_await load(true);
    co_return nullptr;
  }
  if (action == "mark_all_read") {
    co_await markAllRead();
    co_return nullptr;
  }
  if (action == "invitations_ignore" || action == "invitations_view") {
    setState("invitations", false);
    if (action == "invitations_view") cc_.app.navigate("/notifications", false);
    co_return nullptr;
  }
  if (action == "share_close" || action == "share_copied") {
    setState("share", nullptr);
    if (action == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
    co_return nullptr;
  }
  // An action without a colon that matched nothing goes to the base class; "<verb>:<id>" from the
  // menus and alerts goes to runAction.
  const auto colon = action.find(':');
  if (colon == std::string::npos) co_return co_await ViewModel::act(std::move(action), std::move(args));
  co_await runAction(action.substr(0, colon), action.substr(colon + 1));
  co_return nullptr;
}

// The chat is found and copied, then the verb runs. Verbs with no early return (open, event,
// delete, favourite, mute, join) end by republishing rows and tabs; leave, mark_read, share and
// report return early, since they show an alert or sheet, reload or publish on their own. An
// ApiError is logged and ends the action with nothing republished.
Task<void> ChatsScreen::runAction(std::string verb, std::string chat_id) {
  auto self = shared_from_this();
  const ChatRecord* found = find(chat_id);
  if (!found) co_return;
  const ChatRecord chat = *found;  // the lists may change while the server answers
  try {
    if (verb == "open") {
      cc_.app.navigate("/chats/chat/" + chat_id, false);
    } else if (verb == "event") {
      if (chat.event_id) cc_.app.navigate("/events/event/" + *chat.event_id, true);
    } else if (verb == "delete") {
      cc_.app.navigate("/chats/chat/" + chat_id + "/delete", false);
    } else if (verb == "favorite" || verb == "unfavorite") {
      const bool add = verb == "favorite";
      // A false answer changes nothing locally.
      const bool done = co_await setFavorite(cc_.context, chat_id, add, signal());
      if (!done) co_return;
      // The change goes into the lists first; the favourites list with its parts is then stored,
      // so a later load from the store shows it.
      applyFavorite(lists_, chat_id, add);
      LoadedList favorites{.list = ChatList::kFavorites,
                           .chats = lists_.favorites,
                           .favorite_parts = lists_.favorite_parts};
      co_await storeList(cc_.context, favorites);
    } else if (verb == "mute" || verb == "unmute") {
      const bool mute = verb == "mute";
      const bool done = co_await setMuted(cc_.context, chat_id, mute, signal());
      if (!done) co_return;
      // Muting changes only the lists in memory; nothing is stored.
      applyMuted(lists_, chat_id, mute);
    } else if (verb == "join") {
      co_await join(chat_id);
    } else if (verb == "leave") {
      // Leaving asks first: the alert's confirm button comes back as "leave_confirmed:<id>".
      cc_.app.alert(json::object{
          {"message", key("are_you_sure_you_want_to_leave_this_chat")},
          {"screen", kChatsRoute},
          {"buttons", json::array{json::object{{"text", key("cancel")}, {"role", "cancel"}},
                                  button("confirm", "leave_confirmed:" + chat_id)}}});
      co_return;
    } else if (verb == "leave_confirmed") {
      co_await leave(chat_id);
      co_return;
    } else if (verb == "mark_read") {
      co_await markRead(chat_id);
      co_return;
    } else if (verb == "share") {
      share(chat);
      co_return;
    } else if (verb == "report") {
      // "Report chat": a chat, also when its record names the event it belongs to.
      reports::reportContent(cc_, chat.json, reports::ReportKind::kChat);
      co_return;
    } else {
      throw core::BridgeError("unknown chat action");
    }
  } catch (const core::ApiError& e) {
    cc_.context.log(json::object{{"error", e.what()}, {"action", verb}}, "a chat action failed");
    co_return;
  }
  co_await publishRows();
  publishTabs();
}

Task<void> ChatsScreen::join(std::string chat_id) {
  const auto joined = co_await joinAndAnnounce(cc_.context, chat_id, signal());
  if (!joined) co_return;
  // The chat shows as joined only after the server has confirmed.
  applySubscribed(lists_, chat_id, true);
}

Task<void> ChatsScreen::leave(std::string chat_id) {
  auto self = shared_from_this();
  const ChatRecord* found = find(chat_id);
  if (!found) co_return;
  // is_public is read before the await, since the pointer from find() may not be valid once it
  // returns.
  const bool is_public = found->is_public;
  std::optional<ChatRecord> left;
  try {
    left = co_await announceAndLeave(cc_.context, chat_id, signal());
  } catch (const core::ApiError& e) {
    cc_.context.log(json::object{{"error", e.what()}}, "leaving the chat failed");
    co_return;
  }
  // Nothing changes unless the leave was confirmed.
  if (!left) co_return;
  applySubscribed(lists_, chat_id, false);
  if (!is_public) {
    // A private chat the user left is gone from the list: the list starts over as a new root.
    // A named list: GCC 12 destroys an aggregate temporary of a co_await expression twice.
    LoadedList personal{.list = ChatList::kPersonal, .chats = lists_.personal};
    co_await storeList(cc_.context, personal);
    cc_.app.navigate("/chats", true);
    cc_.app.forgetHistory();
    co_return;
  }
  // A public chat stays listed, now as not joined.
  co_await publishRows();
  publishTabs();
}

// After the server confirms, the counters are refreshed first and then the lists load again, so
// the cleared unread number shows.
Task<void> ChatsScreen::markRead(std::string chat_id) {
  auto self = shared_from_this();
  const ChatRecord* found = find(chat_id);
  if (!found) co_return;
  const ChatRecord chat = *found;
  try {
    const bool done = co_await markReadAndDropLists(cc_.context, chat, signal());
    if (!done) co_return;
  } catch (const core::ApiError& e) {
    cc_.context.log(json::object{{"error", e.what()}}, "marking a chat read failed");
    co_return;
  }
  co_await refreshCountersQuietly();
  co_await load(false);
}

Task<void> ChatsScreen::markAllRead() {
  auto self = shared_from_this();
  try {
    const auto done = co_await markAllChatsRead(cc_.context, signal());
    if (!done) co_return;
  } catch (const core::ApiError& e) {
    cc_.context.log(json::object{{"error", e.what()}}, "marking every chat read failed");
    co_return;
  }
  co_await refreshCountersQuietly();
  // After marking every chat read the lists are fetched from the server rather than read from the
  // store.
  co_await load(true);
}

Task<void> ChatsScreen::refreshCountersQuietly() {
  // The counters are applied to the reloaded lists: without a fresh copy the unread numbers the server just
  // cleared would come back from the last one.
  try {
    co_await realtime::refreshCounters(cc_.context, deps_.counters, signal());
  } catch (const std::exception& e) {
    cc_.context.log(json::object{{"error", e.what()}}, "refreshing the counters failed");
  }
}

void ChatsScreen::share(const ChatRecord& chat) {
  // A chat without a description shares a catalogue key as its text, and text_is_key tells the
  // view so.
  const std::string text =
      chat.chat_description.empty() ? "components.share_data.join_chat_in_velmora_app" : chat.chat_description;
  setState("share", json::object{{"url", cc_.context.settings.share_host + "/chat/" + chat.chat_id},
                                 {"title", chat.chat_name},
                                 {"text", text},
                                 {"text_is_key", chat.chat_description.empty()},
                                 {"header", "components.share_data.share_it_with_your_friends"}});
}

}  // namespace velmora::messaging
