/*
 * Holds the list logic behind the chats screen: tab names, sort orders, splitting events and
 * favourites into parts, stepping through a shown list, applying the server's counters, the
 * visible and the starting tab, and flag changes across every list held. When a record's JSON is
 * edited, the record is rebuilt with ChatRecord::fromJson, so its fields follow the JSON. Nothing
 * here reaches the server; the remembered tab is read and written through PlainSettings.
 */
#include "messaging/chat_directory.h"

#include <algorithm>
#include <boost/json.hpp>

#include "core/store/plain_settings.h"

namespace velmora::messaging {

namespace json = boost::json;

namespace {

bool unread(const ChatRecord& chat) { return chat.unread_messages > 0; }

// A strict weak order from a list of keys, each "true comes first".
template <typename... Keys>
bool before(const ChatRecord& a, const ChatRecord& b, Keys... keys) {
  // Keys are compared in order, and the first that differs decides, true before false. When all
  // keys agree, the chat with the later lastActivity comes first. With the keys (saved,
  // has_unread), a saved chat without unread messages sorts before an unsaved one with unread
  // messages.
  for (auto key : {keys...}) {
    const bool ka = key(a), kb = key(b);
    if (ka != kb) return ka;
  }
  return a.lastActivity() > b.lastActivity();
}

// Counters may arrive as int64, uint64 or double; a double is truncated toward zero, and a missing
// or other-typed value counts as 0.
std::int64_t counterOf(const json::object& counters, const char* name) {
  const auto* value = counters.if_contains(name);
  if (value == nullptr) return 0;
  if (value->is_int64()) return value->as_int64();
  if (value->is_uint64()) return static_cast<std::int64_t>(value->as_uint64());
  if (value->is_double()) return static_cast<std::int64_t>(value->as_double());
  return 0;
}

// The full shape of a most_recent_message, used when a record has none; only its content is filled
// in afterwards.
json::object emptyPreview() {
  return json::object{
      {"author_avatar", ""},
      {"author_username", ""},
      {"content", json::object{{"text", ""},
                               {"media", nullptr},
                               {"action", ""},
                               {"timestamp", ""},
                               {"user", json::object{{"avatar", ""}, {"fullname", ""}, {"username", ""}}}}},
      {"creation_datetime", 0},
      {"status", ""}};
}

}  // namespace

std::string_view tabName(ChatList list) {
  switch (list) {
    case ChatList::kPersonal:
      return "personal";
    case ChatList::kPublic:
      return "public";
    case ChatList::kEvents:
      return "events";
    case ChatList::kFavorites:
      return "favorites";
  }
  // Reached only for a value outside the four enumerators.
  return "personal";
}

std::optional<ChatList> tabFromName(std::string_view name) {
  for (const auto list : kChatLists) {
    if (tabName(list) == name) return list;
  }
  return std::nullopt;
}

std::optional<std::string> neighbourChat(const std::vector<ChatRecord>& shown, std::string_view chat_id, int by) {
  const auto n = static_cast<std::ptrdiff_t>(shown.size());
  // An empty list or a step of zero gives nothing.
  if (n == 0 || by == 0) return std::nullopt;
  const auto at = std::find_if(shown.begin(), shown.end(), [&](const ChatRecord& c) { return c.chat_id == chat_id; });
  // A chat that is not in the list steps onto the first entry when moving forward and onto the
  // last when moving back.
  if (at == shown.end()) return by > 0 ? shown.front().chat_id : shown.back().chat_id;
  if (n == 1) return std::nullopt;
  // Wraps around both ways. With n=5, index 0 and by=-1: (-1 % 5 + 5) % 5 = 4, the last entry.
  // With index 3 and by=7: 10 % 5 = 0, the first entry.
  const auto index = ((at - shown.begin() + by) % n + n) % n;
  return shown[static_cast<std::size_t>(index)].chat_id;
}

WithoutInvitations takeOutInvitations(std::vector<ChatRecord> chats) {
  WithoutInvitations result;
  for (auto& chat : chats) {
    (chat.isInvitationPlaceholder() ? result.invitations : result.chats).push_back(std::move(chat));
  }
  return result;
}

void sortChats(ChatList list, std::vector<ChatRecord>& chats) {
  using Key = bool (*)(const ChatRecord&);
  // The captureless lambdas become plain function pointers, so {keys...} in before() forms an
  // initializer list of one type.
  const Key saved = [](const ChatRecord& c) { return c.isSavedMessages(); };
  const Key has_unread = [](const ChatRecord& c) { return unread(c); };
  const Key subscribed = [](const ChatRecord& c) { return c.is_subscribed; };
  // Personal: saved messages first, then unread chats. Public: unread, then subscribed. Events and
  // favourites: unread only. All of them fall back to recent activity, and stable_sort keeps the
  // input order for full ties.
  switch (list) {
    case ChatList::kPersonal:
      std::stable_sort(chats.begin(), chats.end(), [&](const ChatRecord& a, const ChatRecord& b) {
        return before(a, b, saved, has_unread);
      });
      break;
    case ChatList::kPublic:
      std::stable_sort(chats.begin(), chats.end(), [&](const ChatRecord& a, const ChatRecord& b) {
        return before(a, b, has_unread, subscribed);
      });
      break;
    case ChatList::kEvents:
    case ChatList::kFavorites:
      std::stable_sort(chats.begin(), chats.end(),
                       [&](const ChatRecord& a, const ChatRecord& b) { return before(a, b, has_unread); });
      break;
  }
}

EventParts splitEvents(const std::vector<ChatRecord>& events) {
  EventParts parts;
  for (const auto& chat : events) {
    // An event_type outside these three leaves the chat out of every part, though it stays in the
    // main list.
    if (chat.event_type == "future")
      parts.future.push_back(chat);
    else if (chat.event_type == "past")
      parts.past.push_back(chat);
    else if (chat.event_type == "repeatable")
      parts.repeatable.push_back(chat);
  }
  for (auto* part : {&parts.future, &parts.past, &parts.repeatable}) sortChats(ChatList::kEvents, *part);
  return parts;
}

FavoriteParts splitFavorites(const std::vector<ChatRecord>& favorites) {
  FavoriteParts parts;
  for (const auto& chat : favorites) {
    // Being an event wins over being public, so a public event goes to the events part.
    if (chat.is_event)
      parts.events.push_back(chat);
    else if (chat.is_public)
      parts.in_public.push_back(chat);
    else
      parts.personal.push_back(chat);
  }
  for (auto* part : {&parts.personal, &parts.in_public, &parts.events})
    sortChats(ChatList::kFavorites, *part);
  return parts;
}

void applyChatCounters(std::vector<ChatRecord>& chats, const json::object& counters) {
  // Without an each_chat object, no record changes.
  const auto* each = counters.if_contains("each_chat");
  if (each == nullptr || !each->is_object()) return;
  for (auto& chat : chats) {
    // The JSON is edited on a copy, and the record is rebuilt from it below, so its fields pick up
    // the new values.
    json::object record = chat.json;
    const auto* entry_value = each->as_object().if_contains(chat.chat_id);
    const json::object* entry = entry_value && entry_value->is_object() ? &entry_value->as_object() : nullptr;
    // A chat absent from each_chat gets 0 unread messages.
    std::int64_t messages = 0;
    if (entry) messages = counterOf(*entry, "messages");
    record["unread_messages"] = messages;
    const auto* last = entry ? entry->if_contains("last_message") : nullptr;
    auto* extra = record.if_contains("additional_data");
    // The preview changes only when a last_message object exists and additional_data is already an
    // object; additional_data is not created here.
    if (last && last->is_object() && extra && extra->is_object()) {
      auto& additional = extra->as_object();
      auto* preview = additional.if_contains("most_recent_message");
      if (preview == nullptr || !preview->is_object()) {
        additional["most_recent_message"] = emptyPreview();
        // The pointer is looked up again after the placeholder is inserted, since the earlier one
        // was null or held a non-object.
        preview = additional.if_contains("most_recent_message");
      }
      const auto* content = last->as_object().if_contains("content");
      // Only the content of the preview is replaced; a last_message without content sets it to
      // null.
      preview->as_object()["content"] = content ? *content : json::value(nullptr);
    }
    chat = ChatRecord::fromJson(record);
  }
}

bool ListsShown::has(ChatList list) const {
  switch (list) {
    case ChatList::kPersonal:
      return personal;
    case ChatList::kPublic:
      return in_public;
    case ChatList::kEvents:
      return events;
    case ChatList::kFavorites:
      return favorites;
  }
  return false;
}

std::vector<ChatsTab> visibleTabs(const ListsShown& shown, const json::object& counters,
                                  bool replace_favorite_with_chats) {
  // With replace_favorite_with_chats the order is favourites, personal, public, events; otherwise
  // favourites come last.
  std::vector<ChatList> order{ChatList::kPersonal, ChatList::kPublic, ChatList::kEvents};
  if (replace_favorite_with_chats) {
    order.insert(order.begin(), ChatList::kFavorites);
  } else {
    order.push_back(ChatList::kFavorites);
  }
  std::vector<ChatsTab> tabs;
  for (const auto list : order) {
    // Hidden lists are skipped; each tab's count comes from its counter, and a missing counter
    // gives 0.
    if (!shown.has(list)) continue;
    const char* counter = list == ChatList::kPersonal ? "chats_personal"
                          : list == ChatList::kPublic ? "chats_public"
                          : list == ChatList::kEvents ? "chats_events"
                                                      : "chats_favorite";
    tabs.push_back(ChatsTab{list, counterOf(counters, counter)});
  }
  return tabs;
}

ChatList chooseTab(const ListsShown& shown, std::optional<std::string_view> query_tab,
                   std::optional<std::string_view> remembered_tab) {
  // The query's tab is tried before the remembered one; each counts only if it names a list that
  // is shown.
  for (const auto& wanted : {query_tab, remembered_tab}) {
    if (!wanted) continue;
    if (const auto list = tabFromName(*wanted); list && shown.has(*list)) return *list;
  }
  // Otherwise the first shown list in kChatLists order is used, and personal when none is shown.
  for (const auto list : kChatLists) {
    if (shown.has(list)) return list;
  }
  return ChatList::kPersonal;
}

std::optional<std::string> rememberedTab(const core::PlainSettings& plain, const char* key) {
  const auto value = plain.get(key);
  // A stored value that is not a string counts as none.
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

void rememberTab(core::PlainSettings& plain, std::string_view tab, const char* key) {
  plain.set(key, json::string(tab));
}

bool invitationNoticeDue(const std::vector<ChatRecord>& personal, const std::vector<ChatRecord>& in_public,
                         const std::vector<ChatRecord>& events) {
  for (const auto* list : {&personal, &in_public, &events}) {
    // Only the first entry of each list is checked.
    if (!list->empty() && list->front().is_invite) return true;
  }
  return false;
}

namespace {

// All ten lists, parts included, so that a flag change reaches every copy of a chat.
std::vector<std::vector<ChatRecord>*> everyList(ChatLists& lists) {
  return {&lists.personal,
          &lists.in_public,
          &lists.events,
          &lists.favorites,
          &lists.event_parts.future,
          &lists.event_parts.past,
          &lists.event_parts.repeatable,
          &lists.favorite_parts.personal,
          &lists.favorite_parts.in_public,
          &lists.favorite_parts.events};
}

// Sets `additional_data.<flag>` on every copy of the chat; the first copy found, after the change.
std::optional<ChatRecord> setFlag(ChatLists& lists, const std::string& chat_id, const char* flag,
                                  bool value) {
  std::optional<ChatRecord> changed;
  for (auto* list : everyList(lists)) {
    for (auto& chat : *list) {
      if (chat.chat_id != chat_id) continue;
      json::object record = chat.json;
      // operator[] adds additional_data when it is missing, and any non-object value is replaced
      // by an empty object.
      auto& extra = record["additional_data"];
      if (!extra.is_object()) extra = json::object{};
      extra.as_object()[flag] = value;
      chat = ChatRecord::fromJson(record);
      // The first copy in everyList order is returned, which is the personal list first.
      if (!changed) changed = chat;
    }
  }
  return changed;
}

void removeChat(std::vector<ChatRecord>& list, const std::string& chat_id) {
  std::erase_if(list, [&](const ChatRecord& c) { return c.chat_id == chat_id; });
}

std::vector<ChatRecord>& favoritePartOf(ChatLists& lists, const ChatRecord& chat) {
  if (chat.is_event) return lists.favorite_parts.events;
  if (chat.is_public) return lists.favorite_parts.in_public;
  return lists.favorite_parts.personal;
}

}  // namespace

void applyFavorite(ChatLists& lists, const std::string& chat_id, bool favorite) {
  const auto chat = setFlag(lists, chat_id, "is_favorite", favorite);
  // A chat found in no list changes nothing.
  if (!chat) return;
  auto& part = favoritePartOf(lists, *chat);
  // Removed from both places before it is re-added, so marking the same chat a favourite twice
  // adds no duplicate.
  removeChat(part, chat_id);
  removeChat(lists.favorites, chat_id);
  if (favorite) {
    part.push_back(*chat);
    lists.favorites.push_back(*chat);
  }
  // The new entry was appended, so the list and all three parts are sorted again.
  sortChats(ChatList::kFavorites, lists.favorites);
  for (auto* p :
       {&lists.favorite_parts.personal, &lists.favorite_parts.in_public, &lists.favorite_parts.events}) {
    sortChats(ChatList::kFavorites, *p);
  }
}

void applyMuted(ChatLists& lists, const std::string& chat_id, bool muted) {
  // Only the flag changes; no chat moves between lists.
  setFlag(lists, chat_id, "is_muted", muted);
}

void applySubscribed(ChatLists& lists, const std::string& chat_id, bool subscribed) {
  const auto chat = setFlag(lists, chat_id, "is_subscribed", subscribed);
  // Unsubscribing from a non-public chat takes it out of the personal list; public chats stay,
  // with the flag off.
  if (chat && !subscribed && !chat->is_public) removeChat(lists.personal, chat_id);
}

SearchResults splitSearchResults(std::vector<ChatRecord> results) {
  SearchResults split;
  // Public chats go to in_public; every other chat goes to personal.
  for (auto& chat : results) (chat.is_public ? split.in_public : split.personal).push_back(std::move(chat));
  return split;
}

}  // namespace velmora::messaging
