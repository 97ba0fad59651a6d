/*
 * Builds each events endpoint's path from the version text and percent-encoded ids, dates,
 * usernames and tags, then sends it through core::send with the caller's abort signal. Three
 * private helpers shape the answer: record reads one EventRecord, list collects records through
 * eventRecordsFrom, and success turns any answer into true. Requests that name a day or ask for a
 * calendar add the zone to the query through withZone. An empty answer from send becomes an empty
 * result before any parsing, so the readers only ever see a real answer body.
 */
#include "events/events_api.h"

#include <boost/json.hpp>

#include "core/rest/percent_encode.h"
#include "core/rest/request.h"
#include "events/calendar.h"

namespace velmora::events {

namespace json = boost::json;
using core::Method;
using core::percentEncode;
using core::send;

namespace {

// Every path starts here and ends with a slash, e.g. "v1" gives "/events/v1/".
std::string base(const std::string& version) { return "/events/" + version + "/"; }

// `rest` is appended exactly as given, so callers encode their own pieces and end them with a
// slash; id "42" with rest "info/" gives "/events/v1/event/42/info/", and an empty rest gives
// "/events/v1/event/42/".
std::string eventPath(const std::string& version, const EventId& id, std::string_view rest = {}) {
  return base(version) + "event/" + percentEncode(id.text()) + "/" + std::string(rest);
}

// Keys of `extra` are kept, but "timezone" is always written and overwrites an extra key of that
// name; "zone" is added only when it is not empty.
core::RequestOptions withZone(const ZoneQuery& zone, json::object extra = {}) {
  core::RequestOptions options;
  options.query = std::move(extra);
  options.query["timezone"] = zone.timezone;
  if (!zone.zone.empty()) options.query["zone"] = zone.zone;
  return options;
}

// Parsing goes through EventRecord::fromJson, so an answer that is not an object or has no usable
// event_id leaves this task as a RecordError rather than as an empty result.
Task<std::optional<EventRecord>> record(Context& ctx, const AbortSignal& signal, Method method, std::string path,
                                        json::value body = nullptr, core::RequestOptions options = {}) {
  auto answer = co_await send(ctx, signal, method, std::move(path), std::move(body), std::move(options));
  if (!answer) co_return std::nullopt;
  co_return EventRecord::fromJson(*answer);
}

// Unlike record, a bad list never throws: unreadable items are logged to ctx.log and dropped, and
// an answer that is no list gives an empty vector, not an empty result.
Task<std::optional<std::vector<EventRecord>>> list(Context& ctx, const AbortSignal& signal, std::string path,
                                                   core::RequestOptions options = {}) {
  auto answer = co_await send(ctx, signal, Method::kGet, std::move(path), nullptr, std::move(options));
  if (!answer) co_return std::nullopt;
  co_return eventRecordsFrom(*answer, &ctx.log);
}

// The answer's content is ignored; the result is true for any answer and is never false.
Task<std::optional<bool>> success(Context& ctx, const AbortSignal& signal, Method method, std::string path,
                                  core::RequestOptions options = {}) {
  auto answer = co_await send(ctx, signal, method, std::move(path), nullptr, std::move(options));
  if (!answer) co_return std::nullopt;
  co_return true;
}

// The path segment shared by search, calendar and the joined-day lists.
std::string kind(bool is_public) { return is_public ? "public" : "private"; }

}  // namespace

// Both parts come from the same formatter, so the offset and the exact zone name describe one
// zone.
ZoneQuery zoneQuery(const i18n::DateFormatter& dates) { return ZoneQuery{timezoneText(dates), zoneText(dates)}; }

Task<std::optional<EventRecord>> getEvent(Context& ctx, EventId id, const AbortSignal& signal, std::string version) {
  return record(ctx, signal, Method::kGet, eventPath(version, id));
}

Task<std::optional<EventRecord>> getOccurrence(Context& ctx, EventId id, std::string date, ZoneQuery zone,
                                               const AbortSignal& signal, std::string version) {
  // The date goes into the path as "<encoded date>/" after the id, and the zone goes into the
  // query so the server reads that date as the user's day.
  return record(ctx, signal, Method::kGet, eventPath(version, id, percentEncode(date) + "/"), nullptr, withZone(zone));
}

Task<std::optional<EventRecord>> eventInfo(Context& ctx, EventId id, const AbortSignal& signal, std::string version) {
  return record(ctx, signal, Method::kGet, eventPath(version, id, "info/"));
}

Task<std::optional<EventRecord>> createEvent(Context& ctx, json::object body, ZoneQuery zone,
                                             const AbortSignal& signal, std::string version) {
  // Creation has no id yet, so its path is built from base directly instead of eventPath.
  return record(ctx, signal, Method::kPost, base(version) + "event/create/", std::move(body), withZone(zone));
}

Task<std::optional<EventRecord>> updateEvent(Context& ctx, EventId id, json::object body, const AbortSignal& signal,
                                             std::string version) {
  // Unlike creation and the per-occurrence calls, a whole-event update sends no zone query.
  return record(ctx, signal, Method::kPatch, eventPath(version, id, "update/"), std::move(body));
}

Task<std::optional<std::pair<std::int64_t, std::int64_t>>> updateOccurrence(Context& ctx, EventId id, std::string date,
                                                                            std::int64_t start, std::int64_t end,
                                                                            ZoneQuery zone, const AbortSignal& signal,
                                                                            std::string version) {
  // Only the two times are sent; the other fields of the occurrence are not part of this request.
  json::object body{{"event_start_datetime", start}, {"event_end_datetime", end}};
  auto answer = co_await send(ctx, signal, Method::kPatch, eventPath(version, id, "update/" + percentEncode(date) + "/"),
                              std::move(body), withZone(zone));
  if (!answer) co_return std::nullopt;
  // The answer names the occurrence's times; an answer without them keeps what was sent.
  std::pair<std::int64_t, std::int64_t> times{start, end};
  // Each time is taken from the answer only when it is an int64; a non-object answer, or a time
  // given as a string or a double, keeps the value that was sent.
  if (answer->is_object()) {
    const auto& o = answer->as_object();
    if (const auto* s = o.if_contains("event_start_datetime"); s && s->is_int64()) times.first = s->as_int64();
    if (const auto* e = o.if_contains("event_end_datetime"); e && e->is_int64()) times.second = e->as_int64();
  }
  co_return times;
}

Task<std::optional<bool>> deleteEvent(Context& ctx, EventId id, const AbortSignal& signal, std::string version) {
  return success(ctx, signal, Method::kDelete, eventPath(version, id, "delete/"));
}

Task<std::optional<bool>> deleteOccurrence(Context& ctx, EventId id, std::string date, ZoneQuery zone,
                                           const AbortSignal& signal, std::string version) {
  return success(ctx, signal, Method::kDelete, eventPath(version, id, "delete/" + percentEncode(date) + "/"),
                 withZone(zone));
}

Task<std::optional<bool>> joinEvent(Context& ctx, EventId id, const AbortSignal& signal, std::string version) {
  // Joining and leaving are GET requests with no body; success still maps any answer to true.
  return success(ctx, signal, Method::kGet, eventPath(version, id, "join/"));
}

Task<std::optional<bool>> leaveEvent(Context& ctx, EventId id, const AbortSignal& signal, std::string version) {
  return success(ctx, signal, Method::kGet, eventPath(version, id, "leave/"));
}

Task<std::optional<std::vector<ParticipantRecord>>> eventParticipants(Context& ctx, EventId id,
                                                                      const AbortSignal& signal, std::string version) {
  auto answer = co_await send(ctx, signal, Method::kGet, eventPath(version, id, "participants/"));
  if (!answer) co_return std::nullopt;
  // The list may be the body itself or the `data` member of an object body; with no `data`, the
  // object itself is checked and, being no array, gives an empty vector.
  const json::value* items = &*answer;
  if (answer->is_object()) {
    if (const auto* data = answer->as_object().if_contains("data")) items = data;
  }
  std::vector<ParticipantRecord> out;
  if (items->is_array()) {
    for (const auto& item : items->as_array()) {
      // Items that are not objects or name no user are skipped without logging.
      if (auto p = ParticipantRecord::fromJson(item)) out.push_back(std::move(*p));
    }
  }
  co_return out;
}

Task<std::optional<bool>> removeEventParticipant(Context& ctx, EventId id, std::string username,
                                                 const AbortSignal& signal, std::string version) {
  return success(ctx, signal, Method::kDelete,
                 eventPath(version, id, "participant/" + percentEncode(username) + "/delete/"));
}

Task<std::optional<bool>> addEventTag(Context& ctx, EventId id, std::string tag, const AbortSignal& signal,
                                      std::string version) {
  return success(ctx, signal, Method::kGet, eventPath(version, id, "tag/" + percentEncode(tag) + "/add/"));
}

Task<std::optional<bool>> removeEventTag(Context& ctx, EventId id, std::string tag, const AbortSignal& signal,
                                         std::string version) {
  return success(ctx, signal, Method::kDelete, eventPath(version, id, "tag/" + percentEncode(tag) + "/remove/"));
}

Task<std::optional<json::array>> eventTags(Context& ctx, EventId id, const AbortSignal& signal, std::string version) {
  auto answer = co_await send(ctx, signal, Method::kGet, eventPath(version, id, "tags/all/"));
  if (!answer) co_return std::nullopt;
  // An answer that is not an array yields an empty array, so callers can tell "no tags" from a
  // failed request only by the outer empty result.
  if (answer->is_array()) co_return answer->as_array();
  co_return json::array{};
}

Task<std::optional<std::vector<EventRecord>>> searchEvents(Context& ctx, bool is_public, std::string term,
                                                           const AbortSignal& signal, std::string version) {
  core::RequestOptions options;
  // The term travels in the query, not the path, and no zone is attached.
  options.query["search_term"] = term;
  return list(ctx, signal, base(version) + "search/" + kind(is_public) + "/", std::move(options));
}

Task<std::optional<json::object>> calendar(Context& ctx, bool is_public, std::optional<std::string> date,
                                           int week_start, ZoneQuery zone, const AbortSignal& signal,
                                           std::string version) {
  // For example "/events/v1/my/public/calendar/", followed by "<encoded date>/" when a date is
  // given.
  std::string path = base(version) + "my/" + kind(is_public) + "/calendar/";
  if (date) path += percentEncode(*date) + "/";
  // Named first: a braced temporary inside a co_await expression (see CONVENTIONS).
  json::object extra;
  extra["week_start"] = week_start;
  // `week_start` is placed first, so timezone and zone are added to the same query object beside
  // it.
  auto options = withZone(zone, std::move(extra));
  auto answer = co_await send(ctx, signal, Method::kGet, std::move(path), nullptr, std::move(options));
  if (!answer) co_return std::nullopt;
  // A calendar answer must be an object; anything else throws, unlike the list calls, which fall
  // back to empty.
  if (!answer->is_object()) throw RecordError("a calendar answer is not an object");
  co_return answer->as_object();
}

Task<std::optional<std::vector<EventRecord>>> dayEvents(Context& ctx, bool is_public, std::string date, ZoneQuery zone,
                                                        const AbortSignal& signal, std::string version) {
  // Path shape: "/events/v1/my/<public|private>/joined/<encoded date>/".
  return list(ctx, signal, base(version) + "my/" + kind(is_public) + "/joined/" + percentEncode(date) + "/",
              withZone(zone));
}

Task<std::optional<std::vector<EventRecord>>> urgentEvents(Context& ctx, std::string date, ZoneQuery zone,
                                                           const AbortSignal& signal, std::string version) {
  // Urgent events are only personal ones, so this path always uses the private segment.
  return list(ctx, signal, base(version) + "my/private/urgent/joined/" + percentEncode(date) + "/", withZone(zone));
}

Task<std::optional<bool>> clearEventNotifications(Context& ctx, EventId id, const AbortSignal& signal,
                                                  std::string version) {
  // This path sits outside base: the version text is reused under "/notifications/", e.g.
  // "/notifications/v1/event/42/delete/".
  return success(ctx, signal, Method::kDelete,
                 "/notifications/" + version + "/event/" + percentEncode(id.text()) + "/delete/");
}

}  // namespace velmora::events
