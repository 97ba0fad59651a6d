/*
 * Stores events in SQL tables together with their participants, invitations, per-occurrence
 * overrides, tags, bookmarks and sent reminders, and provides the model functions that event
 * handlers call. Every read goes through the kColumns list, and eventFrom decodes each row by
 * position. Deleting an event only sets is_deleted, so every lookup filters on that flag. Creating
 * an event also creates its chat unless one is supplied; owns_chat then ties later participant
 * changes, renames and deletion to that chat. Notifications about events are stored as JSON
 * records, and eventNotice recognises them both when an event is deleted and when counters are
 * computed.
 */
#include "standin/event_model.h"

#include "standin/blocking.h"
#include "standin/chat_model.h"
#include "standin/http.h"

namespace velmora::standin::events {

namespace json = boost::json;

namespace {

// frequency holds serialized JSON, or NULL for a one-off event; participants_limit defaults to 7.
// event_reminders records each occurrence already reminded, keyed by its original start.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS events ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '',"
    " avatar TEXT NOT NULL DEFAULT '', location TEXT NOT NULL DEFAULT '', start_at INTEGER NOT NULL,"
    " end_at INTEGER NOT NULL, frequency TEXT, is_public INTEGER NOT NULL DEFAULT 0,"
    " is_urgent INTEGER NOT NULL DEFAULT 0, is_whole_day INTEGER NOT NULL DEFAULT 0,"
    " is_joinable INTEGER NOT NULL DEFAULT 0, is_deleted INTEGER NOT NULL DEFAULT 0,"
    " participants_limit INTEGER NOT NULL DEFAULT 7, chat_id INTEGER, owns_chat INTEGER NOT NULL DEFAULT 0,"
    " creator_id INTEGER NOT NULL, created_at INTEGER NOT NULL, zone TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS event_participants ("
    " event_id INTEGER NOT NULL, user_id INTEGER NOT NULL, joined_at INTEGER NOT NULL,"
    " PRIMARY KEY(event_id, user_id))",
    "CREATE INDEX IF NOT EXISTS event_participants_user ON event_participants(user_id)",
    "CREATE TABLE IF NOT EXISTS event_invites ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, event_id INTEGER NOT NULL, user_id INTEGER NOT NULL,"
    " sender_id INTEGER NOT NULL, created_at INTEGER NOT NULL, UNIQUE(event_id, user_id))",
    "CREATE TABLE IF NOT EXISTS event_overrides ("
    " event_id INTEGER NOT NULL, original_start INTEGER NOT NULL, is_deleted INTEGER NOT NULL DEFAULT 0,"
    " start_at INTEGER NOT NULL DEFAULT 0, end_at INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY(event_id, original_start))",
    "CREATE TABLE IF NOT EXISTS event_tags ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, event_id INTEGER NOT NULL, tag TEXT NOT NULL,"
    " created_by INTEGER NOT NULL, created_at INTEGER NOT NULL, UNIQUE(event_id, tag))",
    "CREATE TABLE IF NOT EXISTS event_bookmarks ("
    " event_id INTEGER NOT NULL, user_id INTEGER NOT NULL, created_at INTEGER NOT NULL,"
    " PRIMARY KEY(event_id, user_id))",
    "CREATE TABLE IF NOT EXISTS event_reminders ("
    " event_id INTEGER NOT NULL, original_start INTEGER NOT NULL, PRIMARY KEY(event_id, original_start))",
};

// This order is what eventFrom's indexes 0 to 17 assume; adding or moving a column means changing
// both.
constexpr const char* kColumns =
    "id, name, description, avatar, location, start_at, end_at, frequency, is_public, is_urgent, is_whole_day, "
    "is_joinable, participants_limit, chat_id, owns_chat, creator_id, created_at, zone";

// NULL text and unparsable text both become JSON null, so a damaged frequency reads as a one-off
// event and a damaged notification record is not recognised.
json::value parseStored(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  boost::system::error_code ec;
  auto value = json::parse(*text, ec);
  return ec ? json::value(nullptr) : value;
}

Event eventFrom(const Row& row) {
  Event e;
  e.id = row.integer(0);
  e.name = row.text(1);
  e.description = row.text(2);
  e.avatar = row.text(3);
  e.location = row.text(4);
  e.start = row.integer(5);
  e.end = row.integer(6);
  e.frequency = parseStored(row.optionalText(7));
  e.is_public = row.integer(8) != 0;
  e.is_urgent = row.integer(9) != 0;
  e.is_whole_day = row.integer(10) != 0;
  e.is_joinable = row.integer(11) != 0;
  e.participants_limit = row.integer(12);
  // A NULL chat_id leaves the optional empty, and the chat helpers below then skip the chat.
  if (!row.isNull(13)) e.chat_id = row.integer(13);
  e.owns_chat = row.integer(14) != 0;
  e.creator_id = row.integer(15);
  e.created_at = row.integer(16);
  e.zone = Zone::fromText(row.text(17));
  return e;
}

// Joins the non-empty first and last name with one space, skipping missing or non-string parts:
// 'Ann' and '' give 'Ann', and two missing parts give an empty string.
std::string fullnameOf(const json::object& account) {
  std::string name;
  for (const char* part : {"first_name", "last_name"}) {
    const auto* v = account.if_contains(part);
    if (!v || !v->is_string() || v->as_string().empty()) continue;
    if (!name.empty()) name += ' ';
    name += v->as_string();
  }
  return name;
}

// An event notification of this user, and the kind of event it is about.
struct EventNotice {
  // Stays 0 when the record has no integer event_id.
  std::int64_t event_id = 0;
  bool is_public = false;
};

// Recognises a record by an 'event_invite' or 'event' object, the two shapes that invite and
// remindParticipants store; the first one present wins. is_public is true only for an actual
// boolean true.
std::optional<EventNotice> eventNotice(const json::value& record) {
  if (!record.is_object()) return std::nullopt;
  for (const char* kind : {"event_invite", "event"}) {
    const auto* part = record.as_object().if_contains(kind);
    if (!part || !part->is_object()) continue;
    const auto* id = part->as_object().if_contains("event_id");
    const auto* pub = part->as_object().if_contains("is_public");
    EventNotice notice;
    if (id && id->is_int64()) notice.event_id = id->as_int64();
    notice.is_public = pub && pub->is_bool() && pub->as_bool();
    return notice;
  }
  return std::nullopt;
}

}  // namespace

// Safe to run more than once because every statement uses IF NOT EXISTS.
void ensureSchema(Database& db) {
  for (const char* statement : kSchema) db.exec(statement);
}

// Soft-deleted events count as absent here.
std::optional<Event> findEvent(Backend& backend, std::int64_t event_id) {
  auto row = backend.db().queryOne(
      std::string("SELECT ") + kColumns + " FROM events WHERE id = ? AND is_deleted = 0", {event_id});
  if (!row) return std::nullopt;
  return eventFrom(*row);
}

// Events the user takes part in, limited to public or to private ones by the flag, in id order.
std::vector<Event> joinedEvents(Backend& backend, std::int64_t user_id, bool is_public) {
  std::vector<Event> list;
  for (const auto& row : backend.db().query(
           std::string("SELECT ") + kColumns +
               " FROM events JOIN event_participants ON event_participants.event_id = events.id AND "
               "event_participants.user_id = ? WHERE is_deleted = 0 AND is_public = ? ORDER BY id",
           {user_id, is_public})) {
    list.push_back(eventFrom(row));
  }
  return list;
}

bool isParticipant(Backend& backend, std::int64_t event_id, std::int64_t user_id) {
  return backend.db()
      .queryOne("SELECT 1 FROM event_participants WHERE event_id = ? AND user_id = ?", {event_id, user_id})
      .has_value();
}

bool isInvited(Backend& backend, std::int64_t event_id, std::int64_t user_id) {
  return backend.db()
      .queryOne("SELECT 1 FROM event_invites WHERE event_id = ? AND user_id = ?", {event_id, user_id})
      .has_value();
}

// Sorted by join time, then user id, so the order stays stable when several users join in the same
// second.
std::vector<std::int64_t> participantIds(Backend& backend, std::int64_t event_id) {
  std::vector<std::int64_t> ids;
  for (const auto& row : backend.db().query(
           "SELECT user_id FROM event_participants WHERE event_id = ? ORDER BY joined_at, user_id", {event_id})) {
    ids.push_back(row.integer(0));
  }
  return ids;
}

// Public events are readable by everyone; private ones only by the creator, participants and
// invitees. Anyone else gets not-found, the same answer as for a missing or deleted event.
Event requireReadable(Backend& backend, std::int64_t event_id, std::int64_t user_id) {
  auto event = findEvent(backend, event_id);
  if (!event) throw notFound();
  if (event->is_public || event->creator_id == user_id || isParticipant(backend, event_id, user_id) ||
      isInvited(backend, event_id, user_id)) {
    return *event;
  }
  throw notFound();
}

// Readability is checked first, so a stranger gets not-found and only a reader who is not the
// creator gets forbidden.
Event requireCreator(Backend& backend, std::int64_t event_id, std::int64_t user_id) {
  Event event = requireReadable(backend, event_id, user_id);
  if (event.creator_id != user_id) throw forbidden();
  return event;
}

// When parseFrequency yields no frequency, the series is the single start and end and overrides
// are not loaded. Overrides are keyed by the original start of the occurrence they move or cancel.
Series seriesOf(Backend& backend, const Event& event) {
  Series series{event.start, event.end, parseFrequency(event.frequency, nullptr), {}, event.zone};
  if (!series.frequency) return series;
  for (const auto& row : backend.db().query(
           "SELECT original_start, is_deleted, start_at, end_at FROM event_overrides WHERE event_id = ?",
           {event.id})) {
    series.overrides[row.integer(0)] = Override{row.integer(1) != 0, row.integer(2), row.integer(3)};
  }
  return series;
}

// A repeating event is 'repeatable'; a one-off event is 'future' until its end passes and then
// 'past'. The test is strict, so an end equal to now already counts as past.
std::string chatGroup(Backend& backend, const Event& event) {
  if (!event.frequency.is_null()) return "repeatable";
  return event.end > backend.now() ? "future" : "past";
}

// A supplied created_at is kept; otherwise the event is stamped with now. owns_chat is inserted
// false and set only after a chat is created here, so a supplied chat_id stays unowned and later
// participant changes leave that chat alone. Repeated participant ids are absorbed by INSERT OR
// IGNORE.
std::int64_t createEvent(Backend& backend, Event event, const std::vector<std::int64_t>& participants) {
  auto& db = backend.db();
  event.created_at = event.created_at ? event.created_at : backend.now();
  db.exec(
      "INSERT INTO events(name, description, avatar, location, start_at, end_at, frequency, is_public, "
      "is_urgent, is_whole_day, is_joinable, participants_limit, chat_id, owns_chat, creator_id, created_at, "
      "zone) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {event.name, event.description, event.avatar, event.location, event.start, event.end,
       event.frequency.is_null() ? DbArg(nullptr) : DbArg(json::serialize(event.frequency)), event.is_public,
       event.is_urgent, event.is_whole_day, event.is_joinable, event.participants_limit,
       event.chat_id ? DbArg(*event.chat_id) : DbArg(nullptr), false, event.creator_id, event.created_at,
       event.zone.text()});
  event.id = db.lastInsertId();
  for (const auto user : participants) {
    db.exec("INSERT OR IGNORE INTO event_participants(event_id, user_id, joined_at) VALUES (?, ?, ?)",
            {event.id, user, backend.now()});
  }
  // The chat is created with the same participants and then linked back, so the chat's event_id
  // and the event's chat_id point at each other.
  if (!event.chat_id) {
    chats::Chat chat;
    chat.name = event.name;
    chat.description = event.description;
    chat.avatar = event.avatar;
    chat.creator_id = event.creator_id;
    chat.is_public = event.is_public;
    chat.is_event = true;
    chat.event_id = event.id;
    chat.event_type = chatGroup(backend, event);
    const auto chat_id = chats::createChat(backend, chat, participants);
    db.exec("UPDATE events SET chat_id = ?, owns_chat = 1 WHERE id = ?", {chat_id, event.id});
  }
  return event.id;
}

// Joining consumes any pending invitation; chat membership follows only for an owned chat.
void addParticipant(Backend& backend, const Event& event, std::int64_t user_id) {
  backend.db().exec("INSERT OR IGNORE INTO event_participants(event_id, user_id, joined_at) VALUES (?, ?, ?)",
                    {event.id, user_id, backend.now()});
  backend.db().exec("DELETE FROM event_invites WHERE event_id = ? AND user_id = ?", {event.id, user_id});
  if (event.chat_id && event.owns_chat) {
    chats::addMember(backend, *event.chat_id, user_id);
    chats::refreshCounters(backend, user_id);
  }
}

// In the owned chat the member row is kept but unsubscribed rather than deleted.
void removeParticipant(Backend& backend, const Event& event, std::int64_t user_id) {
  backend.db().exec("DELETE FROM event_participants WHERE event_id = ? AND user_id = ?", {event.id, user_id});
  if (event.chat_id && event.owns_chat) {
    backend.db().exec("UPDATE chat_members SET is_subscribed = 0 WHERE chat_id = ? AND user_id = ?",
                      {*event.chat_id, user_id});
    chats::refreshCounters(backend, user_id);
  }
}

// Copies name, description, avatar and the recomputed group to the owned chat; call it after
// saving event changes so that the chat matches the event.
void updateChatOf(Backend& backend, const Event& event) {
  if (!event.chat_id || !event.owns_chat) return;
  backend.db().exec("UPDATE chats SET name = ?, description = ?, avatar = ?, event_type = ? WHERE id = ?",
                    {event.name, event.description, event.avatar, chatGroup(backend, event), *event.chat_id});
}

// Sets is_deleted and removes invitations, overrides and bookmarks, while participant, tag and
// reminder rows remain. An owned chat is moved to 'past'. Stored notifications about the event are
// deleted, and the users concerned are told only after commit, once for each deleted notification.
void deleteEvent(Backend& backend, const Event& event) {
  auto& db = backend.db();
  Database::Transaction tx(db);
  db.exec("UPDATE events SET is_deleted = 1 WHERE id = ?", {event.id});
  db.exec("DELETE FROM event_invites WHERE event_id = ?", {event.id});
  db.exec("DELETE FROM event_overrides WHERE event_id = ?", {event.id});
  db.exec("DELETE FROM event_bookmarks WHERE event_id = ?", {event.id});
  if (event.chat_id && event.owns_chat) {
    db.exec("UPDATE chats SET event_type = 'past' WHERE id = ?", {*event.chat_id});
  }
  std::vector<std::int64_t> touched;
  // Scans every user's notifications, so the cost grows with the whole notifications table.
  for (const auto& row : db.query("SELECT id, user_id, record FROM notifications")) {
    const auto notice = eventNotice(parseStored(row.text(2)));
    if (!notice || notice->event_id != event.id) continue;
    db.exec("DELETE FROM notifications WHERE id = ?", {row.integer(0)});
    touched.push_back(row.integer(1));
  }
  tx.commit();
  for (const auto user : touched) backend.notificationsChanged(user);
}

// Username plus a small profile made of the full name from fullnameOf and the avatar.
json::object participantRecord(Backend& backend, std::int64_t user_id) {
  const auto account = backend.accountRecord(user_id);
  return json::object{{"user", account.at("username")},
                      {"user_data", json::object{{"fullname", fullnameOf(account)}, {"avatar", account.at("avatar")}}}};
}

// Without an occurrence, the first one is used, with start, end and original start taken from the
// event itself. participants_count is the length of the participants list, is_ended is true when
// the series has no occurrence after now, and event_chat is left out when there is no chat.
json::object eventRecord(Backend& backend, const Event& event, std::int64_t viewer,
                         std::optional<Occurrence> occurrence) {
  const Series series = seriesOf(backend, event);
  if (!occurrence) occurrence = Occurrence{event.start, event.end, event.start};
  json::array participants;
  for (const auto id : participantIds(backend, event.id)) participants.push_back(json::string(backend.usernameOf(id)));
  json::array tags;
  for (const auto& row : backend.db().query("SELECT tag FROM event_tags WHERE event_id = ? ORDER BY id", {event.id})) {
    tags.push_back(json::string(row.text(0)));
  }
  const bool bookmarked =
      backend.db()
          .queryOne("SELECT 1 FROM event_bookmarks WHERE event_id = ? AND user_id = ?", {event.id, viewer})
          .has_value();
  const auto count = static_cast<std::int64_t>(participants.size());
  json::object record{
      {"event_id", event.id},
      {"event_name", event.name},
      {"event_description", event.description},
      {"event_avatar", event.avatar},
      {"event_location", event.location},
      {"event_start_datetime", event.start},
      {"event_end_datetime", event.end},
      {"current_event_data_datetime",
       json::object{{"event_start_datetime", occurrence->start}, {"event_end_datetime", occurrence->end}}},
      {"event_frequency", event.frequency},
      {"is_public", event.is_public},
      {"is_urgent", event.is_urgent},
      {"is_whole_day", event.is_whole_day},
      {"is_joinable", event.is_joinable},
      {"is_deleted", false},
      {"participants_limit", event.participants_limit},
      {"participants", std::move(participants)},
      {"participants_count", count},
      {"creator", backend.usernameOf(event.creator_id)},
      {"creation_datetime", isoTime(event.created_at)},
      {"is_bookmarked", bookmarked},
      {"is_ended", !hasFutureOccurrence(series, backend.now())},
      {"tags", std::move(tags)}};
  if (event.chat_id) record["event_chat"] = *event.chat_id;
  return record;
}

// Skips the sender, existing participants, users who blocked the sender, and users already invited
// (INSERT OR IGNORE then changes 0 rows). Returns pairs of user id and new invite id.
// Notifications and pushes go out only after commit, one for each newly stored invite, so calling
// again does not notify twice.
std::vector<std::pair<std::int64_t, std::int64_t>> invite(Backend& backend, const Event& event,
                                                          std::int64_t sender_id,
                                                          const std::vector<std::int64_t>& users) {
  std::vector<std::pair<std::int64_t, std::int64_t>> sent;
  {
    Database::Transaction tx(backend.db());
    for (const auto user : users) {
      if (user == sender_id || isParticipant(backend, event.id, user)) continue;
      // Someone who blocked the sender gets no invitation from them.
      if (blocking::blocks(backend, user, sender_id)) continue;
      if (backend.db().exec(
              "INSERT OR IGNORE INTO event_invites(event_id, user_id, sender_id, created_at) VALUES (?, ?, ?, ?)",
              {event.id, user, sender_id, backend.now()}) == 0) {
        continue;
      }
      sent.emplace_back(user, backend.db().lastInsertId());
    }
    tx.commit();
  }
  const std::string sender = backend.usernameOf(sender_id);
  for (const auto& [user, invite_id] : sent) {
    backend.addNotification(user, json::object{{"event_invite", json::object{{"invite_id", invite_id},
                                                                             {"event_id", event.id},
                                                                             {"is_public", event.is_public},
                                                                             {"event_avatar", event.avatar}}}});
    backend.push(backend.usernameOf(user), "Invitation to event",
                 "@" + sender + " invites you to " + event.name,
                 json::object{{"notificationType", "new_invite_event"}, {"event_id", std::to_string(event.id)}},
                 json::array{json::object{{"id", "event_invite_accept"}, {"text", "Accept"}}});
  }
  return sent;
}

void remindParticipants(Backend& backend, const Event& event) {
  const std::int64_t now = backend.now();
  const Series series = seriesOf(backend, event);
  // Considers up to 16 occurrences in the window from now to now + kReminderLead. event_reminders
  // makes each reminder fire once, keyed by original start, so a moved occurrence is not reminded
  // again. Minutes round down: an occurrence 125 seconds away gives 'Starts in 2 minutes'.
  for (const auto& occurrence : occurrencesBetween(series, now, now + kReminderLead + 1, 16)) {
    if (occurrence.start <= now) continue;
    if (backend.db().exec("INSERT OR IGNORE INTO event_reminders(event_id, original_start) VALUES (?, ?)",
                          {event.id, occurrence.original_start}) == 0) {
      continue;
    }
    const auto minutes = std::to_string((occurrence.start - now) / 60);
    for (const auto user : participantIds(backend, event.id)) {
      backend.addNotification(user, json::object{{"event", json::object{{"event_id", event.id},
                                                                        {"event_avatar", event.avatar},
                                                                        {"is_public", event.is_public}}}});
      backend.push(backend.usernameOf(user), event.name, "Starts in " + minutes + " minutes",
                   json::object{{"notificationType", "event_will_begin"}, {"event_id", std::to_string(event.id)}},
                   json::array{json::object{{"id", "event_start_soon_go_to_event"}, {"text", "Go to event"}},
                               json::object{{"id", "event_will_begin_do_not_remind"}, {"text", "Do not remind"}}});
    }
  }
  // Moves the owned chat of a finished one-off event from 'future' to 'past'; the event_type =
  // 'future' guard leaves other groups untouched.
  if (event.owns_chat && event.chat_id && event.frequency.is_null() && event.end <= now) {
    backend.db().exec("UPDATE chats SET event_type = 'past' WHERE id = ? AND event_type = 'future'", {*event.chat_id});
  }
}

// Runs the reminder pass over every non-deleted event, decoding each row with eventFrom.
void remindParticipants(Backend& backend) {
  for (const auto& row : backend.db().query(std::string("SELECT ") + kColumns + " FROM events WHERE is_deleted = 0")) {
    remindParticipants(backend, eventFrom(row));
  }
}

// Counts the user's event notifications, split by the public flag, and events is their sum. E.g.
// two invitations to private events and one reminder for a public event give events 3,
// events_personal 2 and events_public 1.
json::object eventCounters(Backend& backend, std::int64_t user_id) {
  std::int64_t personal = 0, in_public = 0;
  for (const auto& row : backend.db().query("SELECT record FROM notifications WHERE user_id = ?", {user_id})) {
    const auto notice = eventNotice(parseStored(row.text(0)));
    if (!notice) continue;
    (notice->is_public ? in_public : personal) += 1;
  }
  return json::object{{"events", personal + in_public}, {"events_personal", personal}, {"events_public", in_public}};
}

}  // namespace velmora::standin::events
