/*
 * Builds the storage keys and moves event records between ctx.store and the server. A record is
 * stored as its json. Reads treat a missing or unreadable entry as a miss rather than an error.
 * The fetch functions write whatever they get back to the store before returning it.
 */
#include "events/event_cache.h"

#include <boost/json.hpp>

namespace velmora::events {

namespace json = boost::json;

// Id text "42" with suffix "participants" gives "stored_events_event_42_participants".
std::string eventKey(const EventId& id, std::string_view suffix) {
  std::string key = "stored_events_event_" + id.text();
  if (!suffix.empty()) key += "_" + std::string(suffix);
  return key;
}

std::string dayKey(std::string_view date, bool is_public) {
  return "stored_events_date_" + std::string(date) + (is_public ? "_public" : "_private");
}

// Only RecordError is caught and logged. It turns into nothing, so cachedOrFetchedEvent then
// fetches.
Task<std::optional<EventRecord>> cachedEvent(Context& ctx, const EventId& id) {
  const json::value stored = co_await ctx.store.read(eventKey(id));
  if (stored.is_null()) co_return std::nullopt;
  try {
    co_return EventRecord::fromJson(stored);
  } catch (const RecordError& e) {
    ctx.log(json::object{{"error", e.what()}}, "a cached event could not be read");
  }
  co_return std::nullopt;
}

Task<void> cacheEvent(Context& ctx, const EventRecord& event) {
  co_await ctx.store.write(eventKey(event.event_id), event.json);
}

Task<std::optional<EventRecord>> fetchEvent(Context& ctx, EventId id, std::optional<std::string> day, ZoneQuery zone,
                                            const AbortSignal& signal) {
  std::optional<EventRecord> fetched;
  if (day) {
    // An occurrence is cached under the event's own key, replacing whatever record was there.
    fetched = co_await getOccurrence(ctx, id, *day, std::move(zone), signal);
  } else {
    fetched = co_await getEvent(ctx, id, signal);
  }
  if (!fetched) co_return std::nullopt;
  co_await cacheEvent(ctx, *fetched);
  co_return fetched;
}

Task<std::optional<EventRecord>> cachedOrFetchedEvent(Context& ctx, EventId id, std::optional<std::string> day,
                                                      ZoneQuery zone, const AbortSignal& signal) {
  auto cached = co_await cachedEvent(ctx, id);
  // A cached record is returned as it is; day and zone only matter when nothing is cached.
  if (cached) co_return cached;
  co_return co_await fetchEvent(ctx, std::move(id), std::move(day), std::move(zone), signal);
}

Task<std::optional<std::vector<EventRecord>>> cachedEvents(Context& ctx, std::string key) {
  const json::value stored = co_await ctx.store.read(std::move(key));
  // Anything but an array, including a missing entry, is a miss.
  if (!stored.is_array()) co_return std::nullopt;
  co_return eventRecordsFrom(stored, &ctx.log);
}

Task<void> cacheEvents(Context& ctx, std::string key, const std::vector<EventRecord>& events) {
  co_await ctx.store.write(std::move(key), toJsonArray(events));
}

}  // namespace velmora::events
