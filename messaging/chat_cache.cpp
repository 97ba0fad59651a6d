/*
 * Maps chat lists and single chat records onto keys in ctx.store and moves them through fetch,
 * shaping and storage. A fetched list passes through shapeList (invitations out, sorted, events
 * and favourites split into parts) and storeList, which writes the main key and the part keys.
 * cachedList reads them back, and a missing part reads as empty. A single record is stored as the
 * server's JSON under chatInfoKey. The cachedOrFetched functions prefer the cache and fall back to
 * the server. dropListsOf erases keys so that the next cachedOrFetchedList fetches again.
 */
#include "messaging/chat_cache.h"

#include <algorithm>
#include <boost/json.hpp>

#include "core/log/diagnostic_log.h"
#include "messaging/chats_api.h"

namespace velmora::messaging {

namespace json = boost::json;

namespace {

// The slots hold the three part keys of events or favourites; the order of the initializers below
// decides which part each slot stores.
struct PartKeys {
  const char* a;
  const char* b;
  const char* c;
};

constexpr PartKeys kEventParts{kStoredChatsEventsFuture, kStoredChatsEventsPast,
                               kStoredChatsEventsRepeatable};
constexpr PartKeys kFavoriteParts{kStoredChatsFavoritesPersonal, kStoredChatsFavoritesPublic,
                                  kStoredChatsFavoritesEvents};

// A part key that is missing or not an array reads as an empty list, so a list whose parts were
// never written still loads.
Task<std::vector<ChatRecord>> cachedOrEmpty(core::Context& ctx, const char* key) {
  auto chats = co_await readCachedChats(ctx, key);
  co_return chats ? std::move(*chats) : std::vector<ChatRecord>{};
}

}  // namespace

const char* listKey(ChatList list) {
  switch (list) {
    case ChatList::kPersonal:
      return kStoredChatsPersonal;
    case ChatList::kPublic:
      return kStoredChatsPublic;
    case ChatList::kEvents:
      return kStoredChatsEvents;
    case ChatList::kFavorites:
      return kStoredChatsFavorites;
  }
  // Reached only for a value outside the four enumerators.
  return kStoredChatsPersonal;
}

std::string chatKey(const std::string& chat_id, std::string_view suffix) {
  // For example, chatKey("42", "info") gives "stored_chats_chat_42_info".
  return "stored_chats_chat_" + chat_id + "_" + std::string(suffix);
}

Task<std::optional<std::vector<ChatRecord>>> readCachedChats(core::Context& ctx, std::string key) {
  const json::value value = co_await ctx.store.read(key);
  // Anything other than an array means no cached list; a stored empty array still counts as one.
  if (!value.is_array()) co_return std::nullopt;
  co_return chatRecordsFrom(value, &ctx.log);
}

Task<void> writeCachedChats(core::Context& ctx, std::string key, const std::vector<ChatRecord>& chats) {
  co_await ctx.store.write(std::move(key), toJsonArray(chats));
}

LoadedList shapeList(ChatList list, std::vector<ChatRecord> fetched) {
  LoadedList loaded;
  loaded.list = list;
  auto split = takeOutInvitations(std::move(fetched));
  loaded.chats = std::move(split.chats);
  loaded.invitations = std::move(split.invitations);
  // The whole list is sorted here, and splitEvents and splitFavorites sort each of their parts
  // again.
  sortChats(list, loaded.chats);
  if (list == ChatList::kEvents) loaded.event_parts = splitEvents(loaded.chats);
  if (list == ChatList::kFavorites) loaded.favorite_parts = splitFavorites(loaded.chats);
  return loaded;
}

Task<void> storeList(core::Context& ctx, const LoadedList& loaded) {
  co_await writeCachedChats(ctx, listKey(loaded.list), loaded.chats);
  // An empty event list leaves the part keys as they are.
  if (loaded.list == ChatList::kEvents && !loaded.chats.empty()) {
    co_await writeCachedChats(ctx, kEventParts.a, loaded.event_parts.future);
    co_await writeCachedChats(ctx, kEventParts.b, loaded.event_parts.past);
    co_await writeCachedChats(ctx, kEventParts.c, loaded.event_parts.repeatable);
  }
  // Favourite parts are written even when they are empty.
  if (loaded.list == ChatList::kFavorites) {
    co_await writeCachedChats(ctx, kFavoriteParts.a, loaded.favorite_parts.personal);
    co_await writeCachedChats(ctx, kFavoriteParts.b, loaded.favorite_parts.in_public);
    co_await writeCachedChats(ctx, kFavoriteParts.c, loaded.favorite_parts.events);
  }
}

Task<std::optional<LoadedList>> cachedList(core::Context& ctx, ChatList list) {
  auto chats = co_await readCachedChats(ctx, listKey(list));
  if (!chats) co_return std::nullopt;
  LoadedList loaded;
  loaded.list = list;
  // Invitations stay empty, because only the chats without invitations were stored.
  loaded.from_cache = true;
  loaded.chats = std::move(*chats);
  if (list == ChatList::kEvents) {
    loaded.event_parts.future = co_await cachedOrEmpty(ctx, kEventParts.a);
    loaded.event_parts.past = co_await cachedOrEmpty(ctx, kEventParts.b);
    loaded.event_parts.repeatable = co_await cachedOrEmpty(ctx, kEventParts.c);
  }
  if (list == ChatList::kFavorites) {
    loaded.favorite_parts.personal = co_await cachedOrEmpty(ctx, kFavoriteParts.a);
    loaded.favorite_parts.in_public = co_await cachedOrEmpty(ctx, kFavoriteParts.b);
    loaded.favorite_parts.events = co_await cachedOrEmpty(ctx, kFavoriteParts.c);
  }
  co_return loaded;
}

Task<std::optional<std::string>> neighbourCachedChat(core::Context& ctx, std::string chat_id, int by) {
  // A remembered tab name that is absent or unknown falls back to personal. The chosen list is
  // tried first, then the rest in kChatLists order; a remembered "events" gives events first, then
  // the other lists.
  const auto remembered = rememberedTab(ctx.store.plain());
  const auto chosen = remembered ? tabFromName(*remembered) : std::nullopt;
  std::vector<ChatList> order{chosen.value_or(ChatList::kPersonal)};
  for (const auto list : kChatLists) {
    if (list != order.front()) order.push_back(list);
  }
  for (const auto list : order) {
    // Lists with no cache entry are skipped; nothing is fetched here.
    auto cached = co_await cachedList(ctx, list);
    if (!cached) continue;
    const bool holds = std::any_of(cached->chats.begin(), cached->chats.end(),
                                   [&](const ChatRecord& c) { return c.chat_id == chat_id; });
    // The first list that holds the chat decides, even when neighbourChat finds no other chat
    // there.
    if (holds) co_return neighbourChat(cached->chats, chat_id, by);
  }
  co_return std::nullopt;
}

Task<std::optional<LoadedList>> fetchList(core::Context& ctx, ChatList list,
                                          const core::AbortSignal& signal) {
  std::optional<std::vector<ChatRecord>> fetched;
  switch (list) {
    case ChatList::kPersonal:
      fetched = co_await privateChats(ctx, signal);
      break;
    case ChatList::kPublic:
      fetched = co_await publicChats(ctx, signal);
      break;
    case ChatList::kEvents:
      fetched = co_await eventChats(ctx, signal);
      break;
    case ChatList::kFavorites:
      fetched = co_await favoriteChats(ctx, signal);
      break;
  }
  // An empty answer (not started or cancelled) stores nothing.
  if (!fetched) co_return std::nullopt;
  LoadedList loaded = shapeList(list, std::move(*fetched));
  // Stored before it is returned, so the cache matches what the caller shows.
  co_await storeList(ctx, loaded);
  co_return loaded;
}

Task<std::optional<LoadedList>> cachedOrFetchedList(core::Context& ctx, ChatList list,
                                                    const core::AbortSignal& signal) {
  // A cached list wins however old it is, and the signal is then not used.
  if (auto cached = co_await cachedList(ctx, list)) co_return cached;
  co_return co_await fetchList(ctx, list, signal);
}

Task<void> dropListsOf(core::Context& ctx, const ChatRecord& chat) {
  if (chat.is_event) {
    // The events main key and all three event part keys are erased together.
    for (const char* key : {kStoredChatsEvents, kEventParts.a, kEventParts.b, kEventParts.c}) {
      co_await ctx.store.erase(key);
    }
  } else if (chat.is_public) {
    co_await ctx.store.erase(kStoredChatsPublic);
  } else {
    co_await ctx.store.erase(kStoredChatsPersonal);
  }
  if (chat.is_favorite) {
    co_await ctx.store.erase(kStoredChatsFavorites);
    // The part is chosen with the same precedence as in splitFavorites: an event first, then a
    // public chat, else personal.
    co_await ctx.store.erase(chat.is_event    ? kFavoriteParts.c
                             : chat.is_public ? kFavoriteParts.b
                                              : kFavoriteParts.a);
  }
}

Task<void> cacheChat(core::Context& ctx, const ChatRecord& chat) {
  co_await ctx.store.write(chatInfoKey(chat.chat_id), chat.json);
}

Task<std::optional<ChatRecord>> cachedOrFetchedChat(core::Context& ctx, std::string chat_id,
                                                    const core::AbortSignal& signal) {
  const json::value cached = co_await ctx.store.read(chatInfoKey(chat_id));
  // A null read means no entry; a cached record that cannot be parsed is logged and then replaced
  // by a fetch.
  if (!cached.is_null()) {
    try {
      co_return ChatRecord::fromJson(cached);
    } catch (const RecordError& error) {
      ctx.log(json::object{{"chat_id", chat_id}},
              std::string("cached chat record unusable: ") + error.what());
    }
  }
  auto fetched = co_await getChat(ctx, chat_id, signal);
  if (!fetched) co_return std::nullopt;
  // The fetched record is cached before it is returned, which also overwrites an entry that could
  // not be parsed.
  co_await cacheChat(ctx, *fetched);
  co_return fetched;
}

}  // namespace velmora::messaging
