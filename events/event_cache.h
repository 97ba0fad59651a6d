#pragma once

// The "storedEvents" group: one record per event (the occurrence last opened), its participants and pending
// invitations, the calendars of both tabs, the day lists per date and tab, the urgent list and the week
// start. Everything is cached whole, shown first and replaced by fetches.

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "events/events_api.h"
#include "events/records.h"

namespace velmora::events {

inline constexpr const char* kStoredCalendarPrivate = "stored_events_calendar_private";
inline constexpr const char* kStoredCalendarPublic = "stored_events_calendar_public";
inline constexpr const char* kStoredUrgent = "stored_events_urgent";
inline constexpr const char* kStoredWeekStart = "stored_events_week_start";

// "stored_events_event_<event_id>" and its "_participants" / "_participants_invited".
std::string eventKey(const EventId& id, std::string_view suffix = {});
// "stored_events_date_<date>_private" / "_public".
std::string dayKey(std::string_view date, bool is_public);

Task<std::optional<EventRecord>> cachedEvent(Context& ctx, const EventId& id);
Task<void> cacheEvent(Context& ctx, const EventRecord& event);
// The cached record, else the event (or with `day`, that occurrence) fetched and cached.
Task<std::optional<EventRecord>> cachedOrFetchedEvent(Context& ctx, EventId id, std::optional<std::string> day,
                                                      ZoneQuery zone, const AbortSignal& signal);
// The event (or occurrence) from the server, cached.
Task<std::optional<EventRecord>> fetchEvent(Context& ctx, EventId id, std::optional<std::string> day, ZoneQuery zone,
                                            const AbortSignal& signal);

// A cached list of records; nothing when the key holds none.
Task<std::optional<std::vector<EventRecord>>> cachedEvents(Context& ctx, std::string key);
Task<void> cacheEvents(Context& ctx, std::string key, const std::vector<EventRecord>& events);

}  // namespace velmora::events
