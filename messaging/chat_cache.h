#pragma once

// The chat entries of the "storedChats" group: the four lists (and the parts of events and favourites) as
// the JSON the server sent after the client's own changes, and the last fetched record of each chat. Lists
// are cached whole, shown first and replaced by fetches.

#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "messaging/chat_directory.h"
#include "messaging/records.h"

namespace velmora::messaging {

using core::Task;

inline constexpr const char* kStoredChatsPersonal = "stored_chats_personal";
inline constexpr const char* kStoredChatsPublic = "stored_chats_public";
inline constexpr const char* kStoredChatsEvents = "stored_chats_events";
inline constexpr const char* kStoredChatsEventsFuture = "stored_chats_events_future";
inline constexpr const char* kStoredChatsEventsPast = "stored_chats_events_past";
inline constexpr const char* kStoredChatsEventsRepeatable = "stored_chats_events_repeatable";
inline constexpr const char* kStoredChatsFavorites = "stored_chats_favorites";
inline constexpr const char* kStoredChatsFavoritesPersonal = "stored_chats_favorites_personal";
inline constexpr const char* kStoredChatsFavoritesPublic = "stored_chats_favorites_public";
inline constexpr const char* kStoredChatsFavoritesEvents = "stored_chats_favorites_events";

// The main key of a list.
const char* listKey(ChatList list);
// "stored_chats_chat_<chat_id>_<suffix>".
std::string chatKey(const std::string& chat_id, std::string_view suffix);
inline std::string chatInfoKey(const std::string& chat_id) { return chatKey(chat_id, "info"); }

// A cached list, or nothing when the key holds none. Unreadable entries are logged and left out.
Task<std::optional<std::vector<ChatRecord>>> readCachedChats(core::Context& ctx, std::string key);
Task<void> writeCachedChats(core::Context& ctx, std::string key, const std::vector<ChatRecord>& chats);

// One list as shown: the chats sorted, the parts of events and favourites, the invitations taken out.
struct LoadedList {
  ChatList list = ChatList::kPersonal;
  std::vector<ChatRecord> chats;
  EventParts event_parts;               // events only
  FavoriteParts favorite_parts;         // favourites only
  std::vector<ChatRecord> invitations;  // empty when loaded from the cache
  bool from_cache = false;
};

// Builds the shown form of a fetched list: invitations out, sorted, parts split and sorted.
LoadedList shapeList(ChatList list, std::vector<ChatRecord> fetched);
// Writes the main key and, for events and favourites, the part keys. An empty event list writes only the
// main key.
Task<void> storeList(core::Context& ctx, const LoadedList& loaded);
// The cached list when its main key holds one (parts from their keys); nothing otherwise.
Task<std::optional<LoadedList>> cachedList(core::Context& ctx, ChatList list);
// The chat `by` steps from `chat_id` (Ctrl+Tab and its kin) in the cached list of the tab the person last
// chose, or else in the first cached list that holds the chat; nothing when no list has another chat.
Task<std::optional<std::string>> neighbourCachedChat(core::Context& ctx, std::string chat_id, int by);
// Fetches, shapes and stores one list; nothing when the request could not start or was cancelled.
Task<std::optional<LoadedList>> fetchList(core::Context& ctx, ChatList list, const core::AbortSignal& signal);
// The cached list, else the fetched one.
Task<std::optional<LoadedList>> cachedOrFetchedList(core::Context& ctx, ChatList list,
                                                    const core::AbortSignal& signal);

// After marking one chat read: the cached lists of its kind (and its favourites part and the favourites list
// when it is a favourite) are dropped so that they are fetched again.
Task<void> dropListsOf(core::Context& ctx, const ChatRecord& chat);

// The cached record of a chat, else fetched with the chat call and cached.
Task<std::optional<ChatRecord>> cachedOrFetchedChat(core::Context& ctx, std::string chat_id,
                                                    const core::AbortSignal& signal);
Task<void> cacheChat(core::Context& ctx, const ChatRecord& chat);

}  // namespace velmora::messaging
