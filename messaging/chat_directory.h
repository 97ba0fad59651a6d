#pragma once

// The chat list's rules as pure functions: the four lists, invitation placeholders taken out of them, the
// order of each list, the split of events and favourites, the unread counts and previews taken from the
// counters, the tabs with their counts and which tab is selected.

#include <array>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messaging/records.h"

namespace velmora::core {
class PlainSettings;
}

namespace velmora::messaging {

enum class ChatList { kPersonal, kPublic, kEvents, kFavorites };

inline constexpr std::array<ChatList, 4> kChatLists{ChatList::kPersonal, ChatList::kPublic, ChatList::kEvents,
                                                    ChatList::kFavorites};

// "personal", "public", "events", "favorites": the tab names kept in "selected_chats_tab" and given in the
// route's `tab` query.
std::string_view tabName(ChatList list);
std::optional<ChatList> tabFromName(std::string_view name);

struct WithoutInvitations {
  std::vector<ChatRecord> chats;
  std::vector<ChatRecord> invitations;  // the placeholders, in their order
};
// Moves every invitation placeholder (id 0) out of the list.
WithoutInvitations takeOutInvitations(std::vector<ChatRecord> chats);

// Personal: the saved-messages chat first, then unread before read, then newest first. Public: unread
// first, then subscribed before not, then newest first. Events, favourites and their parts: unread first,
// then newest first. Equal chats keep their order.
void sortChats(ChatList list, std::vector<ChatRecord>& chats);

struct EventParts {
  std::vector<ChatRecord> future, past, repeatable;
};
// By `additional_data.event.event_type`; chats of another or no type belong to no part. Each part sorted.
EventParts splitEvents(const std::vector<ChatRecord>& events);

struct FavoriteParts {
  std::vector<ChatRecord> personal;   // neither public nor event
  std::vector<ChatRecord> in_public;  // public, not event
  std::vector<ChatRecord> events;     // event
};
FavoriteParts splitFavorites(const std::vector<ChatRecord>& favorites);

// Takes unread counts and last-message contents from the counters record's `each_chat` (chat id ->
// {messages, last_message}): every chat gets `unread_messages` = its entry's `messages` (0 without an entry);
// a chat with `additional_data` whose entry has a `last_message` gets that message's content as its preview
// content (an empty preview is made first when it has none). Nothing changes when the record has no
// `each_chat`. The caller sorts again.
void applyChatCounters(std::vector<ChatRecord>& chats, const boost::json::object& counters);

struct ChatsTab {
  ChatList list;
  std::int64_t count = 0;  // shown in parentheses when not 0
  bool operator==(const ChatsTab&) const = default;
};

struct ListsShown {
  bool personal = false, in_public = false, events = false, favorites = false;  // true: the list is not empty
  bool has(ChatList list) const;
};

// The tabs shown, in order: personal, public, events, favourites (favourites first with
// "replaceFavoriteWithChats"), each only while its list is not empty, with its count from the counters
// (`chats_personal`, `chats_public`, `chats_events`, `chats_favorite`).
std::vector<ChatsTab> visibleTabs(const ListsShown& shown, const boost::json::object& counters,
                                  bool replace_favorite_with_chats);

// The route's `tab` when it names a non-empty list; else the remembered tab when its list is not empty; else
// the first non-empty list of personal, public, events, favourites; else personal.
ChatList chooseTab(const ListsShown& shown, std::optional<std::string_view> query_tab,
                   std::optional<std::string_view> remembered_tab);

inline constexpr const char* kSelectedChatsTab = "selected_chats_tab";
inline constexpr const char* kSelectedSearchTab = "ChatsSearch_selected_tab";
std::optional<std::string> rememberedTab(const core::PlainSettings& plain,
                                         const char* key = kSelectedChatsTab);
void rememberTab(core::PlainSettings& plain, std::string_view tab, const char* key = kSelectedChatsTab);

// The chat `by` steps after `chat_id` in `shown` (before it for a negative `by`), going round at the ends; the
// first chat (the last for a negative `by`) when `chat_id` is not in the list; nothing when no other chat is.
std::optional<std::string> neighbourChat(const std::vector<ChatRecord>& shown, std::string_view chat_id, int by);

// The invitation notice shows when the first placeholder of any of the three invitation lists is a real
// invitation.
bool invitationNoticeDue(const std::vector<ChatRecord>& personal, const std::vector<ChatRecord>& in_public,
                         const std::vector<ChatRecord>& events);

// Every list of the list screen, as shown.
struct ChatLists {
  std::vector<ChatRecord> personal, in_public, events, favorites;
  EventParts event_parts;
  FavoriteParts favorite_parts;
};

// The local side of the row actions, applied once the server accepted them:
// - favourites: the flag changes on the chat in every list; the chat joins (or leaves) the favourites list
//   and the part of its kind, which are sorted again;
// - mute: the flag changes in every list;
// - membership: the flag changes in every list; leaving a private chat also takes it out of the personal
//   list (a public chat stays listed, not subscribed).
void applyFavorite(ChatLists& lists, const std::string& chat_id, bool favorite);
void applyMuted(ChatLists& lists, const std::string& chat_id, bool muted);
void applySubscribed(ChatLists& lists, const std::string& chat_id, bool subscribed);

// Search results go to the public results when `is_public`, else to the personal ones.
struct SearchResults {
  std::vector<ChatRecord> personal, in_public;
};
SearchResults splitSearchResults(std::vector<ChatRecord> results);

}  // namespace velmora::messaging
