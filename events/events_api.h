#pragma once

// The events REST API ("/events/", the event kind of "/bookmarks/" and the clearing of an event's
// notifications), through the general REST client. Every operation takes its own arguments, then the
// screen's abort signal, then the version text. An empty result means the request could not start (no
// token) or was cancelled; error answers raise core::ApiError, an unreadable single record RecordError.
//
// Requests that name a day or ask for a calendar carry the user's zone: `timezone` (a sign and two digits
// of hours) and `zone` (the exact zone), so that days are the user's and repeats keep their wall-clock time.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "events/records.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::events {

using core::AbortSignal;
using core::Context;
using core::Task;

struct ZoneQuery {
  std::string timezone;
  std::string zone;
};
ZoneQuery zoneQuery(const i18n::DateFormatter& dates);

Task<std::optional<EventRecord>> getEvent(Context& ctx, EventId id, const AbortSignal& signal,
                                          std::string version = "v1");
// One occurrence, by its start date "yyyy-MM-dd" in the user's zone.
Task<std::optional<EventRecord>> getOccurrence(Context& ctx, EventId id, std::string date, ZoneQuery zone,
                                               const AbortSignal& signal, std::string version = "v1");
Task<std::optional<EventRecord>> eventInfo(Context& ctx, EventId id, const AbortSignal& signal,
                                           std::string version = "v1");
Task<std::optional<EventRecord>> createEvent(Context& ctx, boost::json::object body, ZoneQuery zone,
                                             const AbortSignal& signal, std::string version = "v1");
Task<std::optional<EventRecord>> updateEvent(Context& ctx, EventId id, boost::json::object body,
                                             const AbortSignal& signal, std::string version = "v1");
// The occurrence's new start and end as the server answered them.
Task<std::optional<std::pair<std::int64_t, std::int64_t>>> updateOccurrence(Context& ctx, EventId id, std::string date,
                                                                            std::int64_t start, std::int64_t end,
                                                                            ZoneQuery zone, const AbortSignal& signal,
                                                                            std::string version = "v1");
Task<std::optional<bool>> deleteEvent(Context& ctx, EventId id, const AbortSignal& signal, std::string version = "v1");
Task<std::optional<bool>> deleteOccurrence(Context& ctx, EventId id, std::string date, ZoneQuery zone,
                                           const AbortSignal& signal, std::string version = "v1");
Task<std::optional<bool>> joinEvent(Context& ctx, EventId id, const AbortSignal& signal, std::string version = "v1");
Task<std::optional<bool>> leaveEvent(Context& ctx, EventId id, const AbortSignal& signal, std::string version = "v1");
Task<std::optional<std::vector<ParticipantRecord>>> eventParticipants(Context& ctx, EventId id,
                                                                      const AbortSignal& signal,
                                                                      std::string version = "v1");
Task<std::optional<bool>> removeEventParticipant(Context& ctx, EventId id, std::string username,
                                                 const AbortSignal& signal, std::string version = "v1");
Task<std::optional<bool>> addEventTag(Context& ctx, EventId id, std::string tag, const AbortSignal& signal,
                                      std::string version = "v1");
Task<std::optional<bool>> removeEventTag(Context& ctx, EventId id, std::string tag, const AbortSignal& signal,
                                         std::string version = "v1");
Task<std::optional<boost::json::array>> eventTags(Context& ctx, EventId id, const AbortSignal& signal,
                                                  std::string version = "v1");
// Personal (`is_public` false) or public search by `search_term`.
Task<std::optional<std::vector<EventRecord>>> searchEvents(Context& ctx, bool is_public, std::string term,
                                                           const AbortSignal& signal, std::string version = "v1");

// The calendar answer (the personal or public one), around `date` when given; `week_start` 1 to 7.
Task<std::optional<boost::json::object>> calendar(Context& ctx, bool is_public, std::optional<std::string> date,
                                                  int week_start, ZoneQuery zone, const AbortSignal& signal,
                                                  std::string version = "v1");
// The occurrences of one day the user takes part in.
Task<std::optional<std::vector<EventRecord>>> dayEvents(Context& ctx, bool is_public, std::string date, ZoneQuery zone,
                                                        const AbortSignal& signal, std::string version = "v1");
Task<std::optional<std::vector<EventRecord>>> urgentEvents(Context& ctx, std::string date, ZoneQuery zone,
                                                           const AbortSignal& signal, std::string version = "v1");

// DELETE "/notifications/v1/event/<id>/delete/": the event's notifications leave the centre.
Task<std::optional<bool>> clearEventNotifications(Context& ctx, EventId id, const AbortSignal& signal,
                                                  std::string version = "v1");

}  // namespace velmora::events
