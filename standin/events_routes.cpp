// "/events/": events, their occurrences, participants and tags, the calendar and the day lists; the event
// kind of "/invites/" and of "/bookmarks/".
//
// Every request that names a day or asks for a calendar states the caller's zone: `timezone` (a sign and
// two digits of hours) and, from this client, `zone` (the device's IANA zone or the exact custom offset).
// Days are the caller's; an event's occurrences are laid out in its creator's zone.
#include <algorithm>
#include <cctype>

#include "standin/chat_model.h"
#include "standin/event_model.h"
#include "standin/routes.h"
#include "standin/timeline_model.h"

namespace velmora::standin {

namespace json = boost::json;
namespace chr = std::chrono;
using events::Event;
using events::Occurrence;
using events::Zone;

namespace {

// Latest start accepted by create and update; currentOccurrence also uses it, plus 400 days, as
// the end of its look-ahead.
constexpr std::int64_t kLatestStart = 32503420799;  // 2999-12-28T23:59:59Z
// An edited single occurrence must last strictly less than this: end - start of 86429 is accepted,
// 86430 is rejected.
constexpr std::int64_t kLongestOccurrence = 86430;  // 24 hours and 30 seconds
// Six weeks; the calendar needs one more day boundary than this, 43 in all.
constexpr int kCalendarDays = 42;

// A 200 answer whose body is only {"detail": ...}.
Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

// Characters, not bytes: names are limited in what people see.
std::size_t characters(std::string_view text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each encoded character
  // counts once: "é", bytes C3 A9, counts as 1.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Only these exact lowercase prefixes count; a location read as a link may hold up to 2000
// characters instead of 50.
bool isLink(std::string_view text) { return text.starts_with("https://") || text.starts_with("http://"); }

// The caller's zone: the query's, else the account's.
Zone callerZone(Backend& backend, const RouteContext& ctx) {
  // A missing or non-string account timezone is read as empty text, which fromAccountText turns
  // into UTC; usable `zone` or `timezone` query parameters then take precedence.
  const auto account = backend.accountRecord(ctx.user().id);
  const auto* text = account.if_contains("timezone");
  const Zone fallback = Zone::fromAccountText(text && text->is_string() ? std::string_view(text->as_string()) : "");
  return Zone::fromQuery(ctx.request.queryParam("zone"), ctx.request.queryParam("timezone"), fallback);
}

// A malformed date in the path answers 404, the same as a date with no occurrence.
chr::year_month_day dateParam(const RouteContext& ctx) {
  const auto date = events::parseDate(ctx.param("date"));
  if (!date) throw notFound();
  return *date;
}

// Resolves usernames to ids in the order given; the first unknown name fails the request under
// `field`, and a repeated name, or two names of one user, yields a single id.
std::vector<std::int64_t> usersNamed(Backend& backend, const std::vector<std::string>& usernames,
                                     std::string_view field) {
  std::vector<std::int64_t> ids;
  for (const auto& name : usernames) {
    const auto id = backend.userByUsername(name);
    if (!id) throw fieldError(field, "User " + name + " does not exist.");
    if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
  }
  return ids;
}

// Accepts a JSON integer as it is, or a string of 1 to 17 decimal digits, which is short enough
// that stoll cannot overflow; absent or null gives nothing. Anything else, such as "-3", "12a" or
// a float, fails as event_chat.
std::optional<std::int64_t> idFrom(const json::value* value) {
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_int64()) return value->as_int64();
  if (value->is_string()) {
    const std::string text(value->as_string());
    if (!text.empty() && text.size() < 18 && std::all_of(text.begin(), text.end(), ::isdigit)) return std::stoll(text);
  }
  throw fieldError("event_chat", "A valid integer is required.");
}

// The occurrence the rule starts on the caller's `date`, or 404.
Occurrence occurrenceOnDate(Backend& backend, const Event& event, const RouteContext& ctx) {
  // The day is the caller's, in their zone, while the occurrence is matched by where the rule put
  // it. An occurrence that was moved to another day is therefore still found by its original date,
  // and a deleted one is not found at all.
  const auto [from, to] = events::dayBounds(dateParam(ctx), callerZone(backend, ctx));
  const auto found = events::occurrenceStartingBetween(events::seriesOf(backend, event), from, to);
  if (!found) throw notFound();
  return *found;
}

// The occurrence a record found in a search stands for: the next one to end, else the first.
Occurrence currentOccurrence(Backend& backend, const Event& event) {
  // Asks for at most one occurrence overlapping [now, far future), so the first one that ends
  // after now is returned, even if it started before now.
  const auto series = events::seriesOf(backend, event);
  const auto next = events::occurrencesBetween(series, backend.now(), kLatestStart + 400 * 86400, 1);
  if (!next.empty()) return next.front();
  // A series with nothing left ahead falls back to the event's stored first start and end.
  return Occurrence{event.start, event.end, event.start};
}

void requireFree(Backend& backend, const Event& event) {
  // The count already includes the creator; at the limit the event is full, so a limit of 2 with 2
  // participants refuses a third.
  if (static_cast<std::int64_t>(events::participantIds(backend, event.id).size()) >= event.participants_limit) {
    throw detailError(400, "The event is full.");
  }
}

// The user's events of one kind that they take part in; only the urgent ones when asked.
std::vector<Event> joinedEvents(Backend& backend, std::int64_t user_id, bool is_public, bool urgent_only) {
  // Filters after loading, so `is_public` selects the kind, and `urgent_only` then keeps the
  // urgent ones among those.
  auto list = events::joinedEvents(backend, user_id, is_public);
  if (urgent_only) std::erase_if(list, [](const Event& e) { return !e.is_urgent; });
  return list;
}

void addEventRoutes(Router& router, Backend& backend) {
  // Creates an event with the caller as creator and first participant, then invites named users or
  // the members of a given chat.
  router.api("POST", "/events/v1/event/create/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    Event event;
    event.name = fields.requiredString("event_name");
    event.description = fields.optionalString("event_description").value_or("");
    event.avatar = fields.optionalString("event_avatar").value_or("");
    event.location = fields.optionalString("event_location").value_or("");
    const auto start = fields.optionalInt("event_start_datetime");
    const auto end = fields.optionalInt("event_end_datetime");
    event.is_public = fields.optionalBool("is_public").value_or(false);
    // Urgent is kept only for private events, and joinable (two lines down) only for public ones;
    // a chat-bound event is later forced private and not joinable.
    event.is_urgent = fields.optionalBool("is_urgent").value_or(false) && !event.is_public;
    event.is_whole_day = fields.optionalBool("is_whole_day").value_or(false);
    event.is_joinable = fields.optionalBool("is_joinable").value_or(false) && event.is_public;
    // Seven participants, creator included, when no limit is sent.
    event.participants_limit = fields.optionalInt("participants_limit").value_or(7);
    std::vector<std::string> users;
    // An absent or null users_to_add means nobody else; any other value must be a list of strings.
    if (const auto* list = fields.raw("users_to_add"); list && !list->is_null()) {
      users = fields.requiredStringList("users_to_add");
    }
    if (characters(event.name) > 50) fields.fail("event_name", "Ensure this field has no more than 50 characters.");
    if (characters(event.description) > 300)
      fields.fail("event_description", "Ensure this field has no more than 300 characters.");
    // The limit is 2000 for a link and 50 for anything else.
    if (characters(event.location) > (isLink(event.location) ? 2000 : 50))
      fields.fail("event_location", "Ensure this field has no more than 50 characters.");
    if (event.participants_limit < 1 || event.participants_limit > 1000)
      fields.fail("participants_limit", "Ensure this value is between 1 and 1000.");
    std::string frequency_error;
    const json::value* frequency = fields.raw("event_frequency");
    // The recurrence is parsed only to validate it; what is stored is the request's JSON as sent,
    // not the parsed Frequency.
    if (frequency && !frequency->is_null()) {
      if (!events::parseFrequency(*frequency, &frequency_error)) fields.fail("event_frequency", frequency_error);
      event.frequency = *frequency;
    }
    // Without times the event starts now and lasts one hour: a start of 1000 with no end gives end
    // 4600.
    event.start = start.value_or(backend.now());
    event.end = end.value_or(event.start + 3600);
    if (event.start > kLatestStart) fields.fail("event_start_datetime", "The start is too far in the future.");
    // An end equal to the start is allowed, giving an occurrence with no length.
    if (event.end < event.start) fields.fail("event_end_datetime", "The end can not be before the start.");
    const auto chat_id = idFrom(fields.raw("event_chat"));
    fields.check();

    const auto me = ctx.user().id;
    // The creator comes first; a creator named in users_to_add is skipped here, and duplicate
    // names were already merged by usersNamed.
    std::vector<std::int64_t> participants{me};
    for (const auto id : usersNamed(backend, users, "users_to_add")) {
      if (id != me) participants.push_back(id);
    }
    // Members of the chat who are not yet listed are appended after the named users.
    if (chat_id) {
      // A call scheduled in a chat: the chat is the event's, its members take part.
      const auto chat = chats::requireMember(backend, *chat_id, me);
      event.chat_id = chat.id;
      for (const auto member : chats::memberIds(backend, chat.id)) {
        if (std::find(participants.begin(), participants.end(), member) == participants.end())
          participants.push_back(member);
      }
      event.is_public = false;
      event.is_joinable = false;
    }
    // The limit counts everyone gathered so far, creator and chat members included: with the
    // default 7, the creator plus six others pass and a seventh other fails.
    if (static_cast<std::int64_t>(participants.size()) > event.participants_limit)
      throw fieldError("users_to_add", "More participants than the limit allows.");
    event.creator_id = me;
    // The creator's zone is fixed at creation; later requests from anyone lay out this event's
    // occurrences in it.
    event.zone = callerZone(backend, ctx);
    // The event and its participant rows are written in one transaction; counters are refreshed
    // only after the commit.
    Database::Transaction tx(backend.db());
    const auto id = events::createEvent(backend, event, participants);
    tx.commit();
    for (const auto user : participants) chats::refreshCounters(backend, user);
    // Reads the event back by its new id, so the reminder and the answer see the stored row.
    const Event stored = *events::findEvent(backend, id);
    // An event that starts soon is announced at once, not at the next sweep.
    events::remindParticipants(backend, stored);
    return Response::json(201, events::eventRecord(backend, stored, me));
  });

  // Both paths share one handler and answer the same record.
  for (const char* path : {"/events/v1/event/<int:event_id>/info/", "/events/v1/event/<int:event_id>/"}) {
    router.api("GET", path, Access::kPrivate, [&backend](RouteContext& ctx) {
      const Event event = events::requireReadable(backend, ctx.intParam("event_id"), ctx.user().id);
      return Response::json(events::eventRecord(backend, event, ctx.user().id));
    });
  }
  router.api("GET", "/events/v1/event/<int:event_id>/participants/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Event event = events::requireReadable(backend, ctx.intParam("event_id"), ctx.user().id);
               json::array list;
               for (const auto id : events::participantIds(backend, event.id))
                 list.push_back(events::participantRecord(backend, id));
               return Response::json(list);
             });
  // Joining an event already joined answers 200 without changing anything. Otherwise the caller
  // needs a public and joinable event or an invitation, and then a free place.
  router.api("GET", "/events/v1/event/<int:event_id>/join/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto me = ctx.user().id;
    const Event event = events::requireReadable(backend, ctx.intParam("event_id"), me);
    if (events::isParticipant(backend, event.id, me)) return ok("Already a participant.");
    if (!(event.is_public && event.is_joinable) && !events::isInvited(backend, event.id, me))
      throw detailError(403, "This event can only be joined by invitation.");
    requireFree(backend, event);
    events::addParticipant(backend, event, me);
    return ok("Joined.");
  });
  router.api("GET", "/events/v1/event/<int:event_id>/leave/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto me = ctx.user().id;
    const Event event = events::requireReadable(backend, ctx.intParam("event_id"), me);
    // Leaving an event the caller is not part of answers 400.
    if (!events::isParticipant(backend, event.id, me)) throw detailError(400, "You do not take part in this event.");
    events::removeParticipant(backend, event, me);
    return ok("Left.");
  });
  router.api("DELETE", "/events/v1/event/<int:event_id>/participant/<username>/delete/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               // Only the creator may remove participants; an unknown username and a user who is
               // not a participant both answer 404.
               const Event event = events::requireCreator(backend, ctx.intParam("event_id"), ctx.user().id);
               const auto other = backend.userByUsername(ctx.param("username"));
               if (!other || !events::isParticipant(backend, event.id, *other)) throw notFound();
               if (*other == ctx.user().id) throw detailError(400, "The creator can not remove himself.");
               events::removeParticipant(backend, event, *other);
               return ok("Participant removed.");
             });
  router.api("GET", "/events/v1/event/<int:event_id>/tags/all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const Event event = events::requireReadable(backend, ctx.intParam("event_id"), ctx.user().id);
    json::array list;
    for (const auto& row : backend.db().query(
             "SELECT id, tag, created_by, created_at FROM event_tags WHERE event_id = ? ORDER BY id", {event.id})) {
      // is_following is always false in this answer.
      list.push_back(json::object{{"tag_id", row.integer(0)},
                                  {"tag_name", row.text(1)},
                                  {"is_following", false},
                                  {"created_by", backend.usernameOf(row.integer(2))},
                                  {"creation_datetime", isoTime(row.integer(3))}});
    }
    return Response::json(list);
  });
  router.api("GET", "/events/v1/event/<int:event_id>/tag/<tag>/add/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto me = ctx.user().id;
               const Event event = events::requireReadable(backend, ctx.intParam("event_id"), me);
               // Reading the event is not enough: only its creator or a participant may tag it.
               if (event.creator_id != me && !events::isParticipant(backend, event.id, me)) throw forbidden();
               // Tags are lowercased and one leading '#' is dropped, so "#Party" is stored as
               // "party"; empty results, more than 50 characters, whitespace and '/' are refused.
               std::string tag = toLower(ctx.param("tag"));
               if (tag.starts_with('#')) tag.erase(0, 1);
               if (tag.empty() || characters(tag) > 50 || tag.find_first_of(" \t\r\n/") != std::string::npos)
                 throw fieldError("tag", "Enter a valid tag.");
               // A result of 0 changed rows means the insert was ignored for an existing tag on
               // this event, which answers 400; the tag is announced only when it was newly
               // stored.
               if (backend.db().exec("INSERT OR IGNORE INTO event_tags(event_id, tag, created_by, created_at) "
                                     "VALUES (?, ?, ?, ?)",
                                     {event.id, tag, me, backend.now()}) == 0)
                 throw detailError(400, "This tag has already been assigned");
               timelines::announceTagged(backend, "event", event.id, tag);
               return ok("Tag added.");
             });
  router.api("DELETE", "/events/v1/event/<int:event_id>/tag/<tag>/remove/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto me = ctx.user().id;
               const Event event = events::requireReadable(backend, ctx.intParam("event_id"), me);
               if (event.creator_id != me && !events::isParticipant(backend, event.id, me)) throw forbidden();
               // Only lowercasing is applied here, with no '#' stripping; when no row is deleted
               // the answer is 404.
               if (backend.db().exec("DELETE FROM event_tags WHERE event_id = ? AND tag = ?",
                                     {event.id, toLower(ctx.param("tag"))}) == 0)
                 throw notFound();
               return ok("Tag removed.");
             });
  // Changes only the fields sent, and only the creator may call it; recurrence and zone cannot be
  // changed here.
  router.api("PATCH", "/events/v1/event/<int:event_id>/update/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Event event = events::requireCreator(backend, ctx.intParam("event_id"), ctx.user().id);
    Fields fields(ctx.body());
    const auto name = fields.optionalString("event_name");
    const auto description = fields.optionalString("event_description");
    const auto avatar = fields.optionalString("event_avatar");
    const auto location = fields.optionalString("event_location");
    const auto start = fields.optionalInt("event_start_datetime");
    const auto end = fields.optionalInt("event_end_datetime");
    // A name made only of spaces, tabs or line breaks is refused, as is one over 50 characters.
    if (name && (characters(*name) > 50 || name->find_first_not_of(" \t\r\n") == std::string::npos))
      fields.fail("event_name", "Ensure this field has 1 to 50 characters.");
    if (description && characters(*description) > 300)
      fields.fail("event_description", "Ensure this field has no more than 300 characters.");
    if (location && characters(*location) > (isLink(*location) ? 2000 : 50))
      fields.fail("event_location", "Ensure this field has no more than 50 characters.");
    // Absent times keep the stored ones, so the end-before-start check also covers sending only
    // one of the two.
    const std::int64_t new_start = start.value_or(event.start);
    const std::int64_t new_end = end.value_or(event.end);
    if (new_start > kLatestStart) fields.fail("event_start_datetime", "The start is too far in the future.");
    if (new_end < new_start) fields.fail("event_end_datetime", "The end can not be before the start.");
    fields.check();
    // Both times are compared before they are overwritten; this flag decides whether overrides are
    // dropped and reminders sent again.
    const bool moved = new_start != event.start || new_end != event.end;
    if (name) event.name = *name;
    if (description) event.description = *description;
    if (avatar) event.avatar = *avatar;
    if (location) event.location = *location;
    event.start = new_start;
    event.end = new_end;
    // Updating the row, dropping overrides and updating the event's chat share one transaction;
    // reminders wait for the commit.
    Database::Transaction tx(backend.db());
    backend.db().exec(
        "UPDATE events SET name = ?, description = ?, avatar = ?, location = ?, start_at = ?, end_at = ? WHERE id = ?",
        {event.name, event.description, event.avatar, event.location, event.start, event.end, event.id});
    // Moving the whole series starts it afresh: changes to single occurrences belonged to the old times.
    if (moved) backend.db().exec("DELETE FROM event_overrides WHERE event_id = ?", {event.id});
    events::updateChatOf(backend, event);
    tx.commit();
    if (moved) events::remindParticipants(backend, event);
    return Response::json(events::eventRecord(backend, event, ctx.user().id));
  });
  router.api("PATCH", "/events/v1/event/<int:event_id>/update/<date>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               // Only the creator may edit one occurrence, and only of a repeating event; `date`
               // picks the occurrence in the caller's zone.
               const Event event = events::requireCreator(backend, ctx.intParam("event_id"), ctx.user().id);
               if (event.frequency.is_null()) throw detailError(400, "This event does not repeat.");
               const Occurrence occurrence = occurrenceOnDate(backend, event, ctx);
               Fields fields(ctx.body());
               const auto start = fields.optionalInt("event_start_datetime");
               const auto end = fields.optionalInt("event_end_datetime");
               if (!start) fields.fail("event_start_datetime", "This field is required.");
               if (!end) fields.fail("event_end_datetime", "This field is required.");
               fields.check();
               // Both times are absolute Unix seconds and are not tied to `date`; only their order
               // and a length of 0 up to 86429 seconds are checked.
               if (*end < *start || *end - *start >= kLongestOccurrence)
                 throw fieldError("event_end_datetime", "An occurrence lasts from 0 to 24 hours.");
               // The row is keyed by where the rule put the occurrence, so editing the same
               // occurrence again overwrites its one row instead of adding another.
               backend.db().exec(
                   "INSERT INTO event_overrides(event_id, original_start, is_deleted, start_at, end_at) "
                   "VALUES (?, ?, 0, ?, ?) ON CONFLICT(event_id, original_start) DO UPDATE SET "
                   "is_deleted = 0, start_at = excluded.start_at, end_at = excluded.end_at",
                   {event.id, occurrence.original_start, *start, *end});
               return Response::json(json::object{{"event_start_datetime", *start}, {"event_end_datetime", *end}});
             });
  router.api("DELETE", "/events/v1/event/<int:event_id>/delete/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const Event event = events::requireCreator(backend, ctx.intParam("event_id"), ctx.user().id);
    events::deleteEvent(backend, event);
    return ok("Event deleted.");
  });
  router.api("DELETE", "/events/v1/event/<int:event_id>/delete/<date>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               // The occurrence is found as for an edit; deleting it keeps any times stored by an
               // earlier edit and only sets the flag.
               const Event event = events::requireCreator(backend, ctx.intParam("event_id"), ctx.user().id);
               if (event.frequency.is_null()) throw detailError(400, "This event does not repeat.");
               const Occurrence occurrence = occurrenceOnDate(backend, event, ctx);
               backend.db().exec(
                   "INSERT INTO event_overrides(event_id, original_start, is_deleted) VALUES (?, ?, 1) "
                   "ON CONFLICT(event_id, original_start) DO UPDATE SET is_deleted = 1",
                   {event.id, occurrence.original_start});
               return ok("Occurrence deleted.");
             });
  // Last: "<date>" would take the names of the routes above.
  router.api("GET", "/events/v1/event/<int:event_id>/<date>/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Shows one occurrence: found by the rule's start, then shown with its edited times when an
    // override exists, while original_start stays the rule's.
    const Event event = events::requireReadable(backend, ctx.intParam("event_id"), ctx.user().id);
    const Occurrence rule = occurrenceOnDate(backend, event, ctx);
    Occurrence shown = rule;
    const auto series = events::seriesOf(backend, event);
    if (const auto changed = series.overrides.find(rule.original_start); changed != series.overrides.end()) {
      shown = Occurrence{changed->second.start, changed->second.end, rule.original_start};
    }
    return Response::json(events::eventRecord(backend, event, ctx.user().id, shown));
  });
}

// A calendar answer: 42 days from the start of the week two weeks before the one holding `centre`; each
// day's value is its number of occurrences, or false.
json::object calendar(Backend& backend, std::int64_t user_id, bool is_public, chr::year_month_day centre,
                      int week_start, const Zone& zone) {
  // Day 0 is the week start on or before `centre`, moved back 14 days. With a Wednesday centre
  // (ISO 3) and week_start 1, it goes back (3 - 1 + 7) % 7 = 2 days to Monday, then 14 more; with
  // week_start 7 it goes back 3 days, to Sunday.
  const chr::sys_days centre_day{centre};
  const int iso = static_cast<int>(chr::weekday{centre_day}.iso_encoding());
  const chr::sys_days first = centre_day - chr::days{(iso - week_start + 7) % 7} - chr::days{14};
  std::vector<std::int64_t> counts(kCalendarDays, 0);
  std::vector<std::int64_t> bounds;
  // Each day's bounds come from the zone's own midnights, so a daylight-saving day spans 23 or 25
  // hours instead of 86400 seconds.
  for (int i = 0; i <= kCalendarDays; ++i) bounds.push_back(events::dayBounds(first + chr::days{i}, zone).first);
  for (const auto& event : joinedEvents(backend, user_id, is_public, false)) {
    const auto series = events::seriesOf(backend, event);
    // Each event contributes at most the default of 10000 occurrences in the six-week window.
    for (const auto& occurrence : events::occurrencesBetween(series, bounds.front(), bounds.back())) {
      for (int i = 0; i < kCalendarDays; ++i) {
        // An occurrence counts on each day it overlaps, so 22:00 to 02:00 counts on two days; one
        // with no length counts only on the day it starts.
        const bool inside = occurrence.end > occurrence.start
                                ? occurrence.start < bounds[i + 1] && occurrence.end > bounds[i]
                                : occurrence.start >= bounds[i] && occurrence.start < bounds[i + 1];
        if (inside) ++counts[i];
      }
    }
  }
  json::object answer;
  for (int i = 0; i < kCalendarDays; ++i) {
    const auto date = events::formatDate(first + chr::days{i});
    // Days without occurrences answer false instead of 0.
    answer[date] = counts[i] > 0 ? json::value(counts[i]) : json::value(false);
  }
  return answer;
}

// Each occurrence overlapping the caller's day becomes its own record, so an event repeated twice
// in one day appears twice.
json::array dayList(Backend& backend, std::int64_t user_id, bool is_public, bool urgent_only,
                    chr::year_month_day date, const Zone& zone) {
  const auto [from, to] = events::dayBounds(date, zone);
  std::vector<std::pair<Occurrence, json::object>> found;
  for (const auto& event : joinedEvents(backend, user_id, is_public, urgent_only)) {
    for (const auto& occurrence : events::occurrencesBetween(events::seriesOf(backend, event), from, to)) {
      found.emplace_back(occurrence, events::eventRecord(backend, event, user_id, occurrence));
    }
  }
  // A stable sort by the shown start, so occurrences with equal starts keep the order in which
  // their events were loaded.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  json::array list;
  for (auto& [occurrence, record] : found) list.push_back(std::move(record));
  return list;
}

void addCalendarRoutes(Router& router, Backend& backend) {
  // Registers the same three routes once for private and once for public events.
  for (const bool is_public : {false, true}) {
    const std::string kind = is_public ? "public" : "private";
    auto answerCalendar = [&backend, is_public](RouteContext& ctx, std::optional<chr::year_month_day> date) {
      const Zone zone = callerZone(backend, ctx);
      int week_start = 1;
      if (const auto text = ctx.request.queryParam("week_start")) {
        // A single digit from 1 (Monday) to 7 (Sunday), matching the ISO weekday numbers used by
        // calendar; without it, weeks start on Monday.
        if (text->size() != 1 || (*text)[0] < '1' || (*text)[0] > '7')
          throw fieldError("week_start", "Ensure this value is between 1 and 7.");
        week_start = (*text)[0] - '0';
      }
      // Without a date in the path, the calendar centres on today in the caller's zone.
      const auto centre = date.value_or(events::dayOf(backend.now(), zone));
      return Response::json(calendar(backend, ctx.user().id, is_public, centre, week_start, zone));
    };
    router.api("GET", "/events/v1/my/" + kind + "/calendar/", Access::kPrivate,
               [answerCalendar](RouteContext& ctx) { return answerCalendar(ctx, std::nullopt); });
    router.api("GET", "/events/v1/my/" + kind + "/calendar/<date>/", Access::kPrivate,
               [answerCalendar](RouteContext& ctx) { return answerCalendar(ctx, dateParam(ctx)); });
    router.api("GET", "/events/v1/my/" + kind + "/joined/<date>/", Access::kPrivate,
               [&backend, is_public](RouteContext& ctx) {
                 return Response::json(
                     dayList(backend, ctx.user().id, is_public, false, dateParam(ctx), callerZone(backend, ctx)));
               });
  }
  router.api("GET", "/events/v1/my/private/urgent/joined/<date>/", Access::kPrivate, [&backend](RouteContext& ctx) {
    return Response::json(dayList(backend, ctx.user().id, false, true, dateParam(ctx), callerZone(backend, ctx)));
  });
  for (const bool is_public : {false, true}) {
    // Searches events of one kind. An empty term answers an empty list, and events are scanned
    // newest id first until 100 match.
    router.api("GET", std::string("/events/v1/search/") + (is_public ? "public/" : "private/"), Access::kPrivate,
               [&backend, is_public](RouteContext& ctx) {
                 const std::string term = toLower(ctx.request.queryParam("search_term").value_or(""));
                 json::array list;
                 if (term.empty()) return Response::json(list);
                 const auto me = ctx.user().id;
                 for (const auto& row : backend.db().query(
                          "SELECT id FROM events WHERE is_deleted = 0 AND is_public = ? ORDER BY id DESC",
                          {is_public})) {
                   const auto event = events::findEvent(backend, row.integer(0));
                   if (!event) continue;
                   // Private events match only for their creator or a participant; public ones
                   // match for everyone.
                   if (!is_public && event->creator_id != me && !events::isParticipant(backend, event->id, me))
                     continue;
                   // A case-insensitive substring match on the name or the description.
                   if (toLower(event->name).find(term) == std::string::npos &&
                       toLower(event->description).find(term) == std::string::npos)
                     continue;
                   // Each result carries the occurrence from currentOccurrence, so a repeating
                   // event shows its next one.
                   list.push_back(events::eventRecord(backend, *event, me, currentOccurrence(backend, *event)));
                   if (list.size() >= 100) break;
                 }
                 return Response::json(list);
               });
  }
}

void addBookmarkRoutes(Router& router, Backend& backend) {
  router.api("POST", "/bookmarks/v1/event/<int:event_id>/add/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const Event event = events::requireReadable(backend, ctx.intParam("event_id"), ctx.user().id);
    // Ignored when the bookmark already exists, so bookmarking twice still answers 201.
    backend.db().exec("INSERT OR IGNORE INTO event_bookmarks(event_id, user_id, created_at) VALUES (?, ?, ?)",
                      {event.id, ctx.user().id, backend.now()});
    return Response::json(201, json::object{{"detail", "Bookmarked."}});
  });
  router.api("DELETE", "/bookmarks/v1/event/<int:event_id>/remove/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Event event = events::requireReadable(backend, ctx.intParam("event_id"), ctx.user().id);
               // Answers 200 even when there was no bookmark to remove.
               backend.db().exec("DELETE FROM event_bookmarks WHERE event_id = ? AND user_id = ?",
                                 {event.id, ctx.user().id});
               return ok("Bookmark removed.");
             });
}

// Removes the invitee's notification of an answered invitation.
void dropInviteNotification(Backend& backend, std::int64_t user_id, std::int64_t invite_id) {
  // Scans every notification of the user and deletes each one whose event_invite.invite_id equals
  // `invite_id`; records that do not parse as JSON objects are skipped.
  for (const auto& row :
       backend.db().query("SELECT id, record FROM notifications WHERE user_id = ?", {user_id})) {
    boost::system::error_code ec;
    const auto record = json::parse(row.text(1), ec);
    if (ec || !record.is_object()) continue;
    const auto* part = record.as_object().if_contains("event_invite");
    if (!part || !part->is_object()) continue;
    const auto* id = part->as_object().if_contains("invite_id");
    if (id && id->is_int64() && id->as_int64() == invite_id) {
      backend.db().exec("DELETE FROM notifications WHERE id = ?", {row.integer(0)});
    }
  }
  // Called whether or not anything was deleted.
  backend.notificationsChanged(user_id);
}

// The event kind of the invitations API: the creator invites in batches, the invitee accepts or rejects.
void addInviteRoutes(Router& router, Backend& backend) {
  router.api("POST", "/invites/v1/event/<int:event_id>/send/batch/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               // Only the creator may invite. More than 500 names is refused, and after that the
               // names are resolved and duplicates merged before invite.
               const Event event = events::requireCreator(backend, ctx.intParam("event_id"), ctx.user().id);
               Fields fields(ctx.body());
               const auto participants = fields.requiredStringList("participants");
               if (participants.size() > 500) fields.fail("participants", "Too many participants.");
               fields.check();
               events::invite(backend, event, ctx.user().id, usersNamed(backend, participants, "participants"));
               return Response::json(201, json::object{{"detail", "Invitations sent."}});
             });
  router.api("GET", "/invites/v1/event/<int:event_id>/sent/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const Event event = events::requireCreator(backend, ctx.intParam("event_id"), ctx.user().id);
    json::array list;
    for (const auto& row : backend.db().query(
             "SELECT id, user_id FROM event_invites WHERE event_id = ? ORDER BY id", {event.id})) {
      // Each entry is the invitee's participant record plus the id of the invitation.
      auto entry = events::participantRecord(backend, row.integer(1));
      entry["invite_id"] = row.integer(0);
      list.push_back(std::move(entry));
    }
    return Response::json(list);
  });
  router.api("DELETE", "/invites/v1/event/<int:event_id>/cancel/<int:invite_id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Event event = events::requireCreator(backend, ctx.intParam("event_id"), ctx.user().id);
               // The invitation must belong to this event, or the answer is 404; after it is
               // deleted, the invitee's notification of it is removed too.
               const auto row = backend.db().queryOne(
                   "SELECT user_id FROM event_invites WHERE id = ? AND event_id = ?",
                   {ctx.intParam("invite_id"), event.id});
               if (!row) throw notFound();
               backend.db().exec("DELETE FROM event_invites WHERE id = ?", {ctx.intParam("invite_id")});
               dropInviteNotification(backend, row->integer(0), ctx.intParam("invite_id"));
               return ok("Invitation withdrawn.");
             });
  for (const bool accept : {true, false}) {
    router.api("GET", std::string("/invites/v1/event/<int:invite_id>/") + (accept ? "accept/" : "reject/"),
               Access::kPrivate, [&backend, accept](RouteContext& ctx) {
                 const auto me = ctx.user().id;
                 const auto invite_id = ctx.intParam("invite_id");
                 // Only the invitee can answer an invitation, and an invitation to an event that
                 // no longer exists answers 404.
                 auto row = backend.db().queryOne("SELECT event_id FROM event_invites WHERE id = ? AND user_id = ?",
                                                  {invite_id, me});
                 if (!row) throw notFound();
                 const auto event = events::findEvent(backend, row->integer(0));
                 if (!event) throw notFound();
                 // Accepting needs a free place and adds the caller as a participant; rejecting
                 // deletes the invitation. Either way the notification goes.
                 if (accept) {
                   requireFree(backend, *event);
                   events::addParticipant(backend, *event, me);
                 } else {
                   backend.db().exec("DELETE FROM event_invites WHERE id = ?", {invite_id});
                 }
                 dropInviteNotification(backend, me, invite_id);
                 return Response::json(
                     json::object{{"detail", accept ? "Invitation accepted." : "Invitation rejected."},
                                  {"event_id", event->id}});
               });
  }
}

}  // namespace

void addEventsRoutes(Router& router, Backend& backend) {
  // The schema must exist before any route or housekeeping task touches the event tables.
  events::ensureSchema(backend.db());
  // Event routes are registered before calendar, bookmark and invite routes; within them, the
  // "<date>" route comes last.
  addEventRoutes(router, backend);
  addCalendarRoutes(router, backend);
  addBookmarkRoutes(router, backend);
  addInviteRoutes(router, backend);
  // Adds this module's counters to each user's notification counters.
  backend.addNotificationCounters([&backend](std::int64_t user) { return events::eventCounters(backend, user); });
  // The periodic sweep sends due reminders for all events; create and update call the same
  // reminder for one event at once.
  backend.addHousekeeping([&backend] { events::remindParticipants(backend); });
}

}  // namespace velmora::standin
