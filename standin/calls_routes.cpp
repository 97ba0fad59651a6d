/*
 * Keeps a shared calls table with one row per room and one call_records row per participant, and
 * serves a user's call history from those records. Adding a call stores the room, an outgoing
 * record for the caller and incoming records for the callees, then announces the state on each
 * participant's "call" channel. Updates change only the caller's own record; when someone leaves
 * or declines, CallBook::endIfOver decides whether the call is over and sends missed-call notices.
 * The read, search and delete routes all go through CallBook::recordJson, and deleting only hides
 * a record. addCallInvitees adds callees to a running call, and seedDemoCalls fills an empty table
 * with finished calls.
 */
#include <algorithm>

#include "standin/blocking.h"
#include "standin/channels.h"
#include "standin/meeting.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// A call rings for this long unless someone answers or it ends.
constexpr std::int64_t kRingingSeconds = 60;
// Caps the participants list of a new call. The check counts names before repeats or unknown users
// are dropped, so 101 names are refused even if most are duplicates.
constexpr std::size_t kMaxParticipants = 100;
// A room name longer than this fails roomOfCaller, so it cannot be added.
constexpr std::size_t kMaxRoomName = 200;
// Largest duration accepted by the update route: 7 * 24 * 3600 = 604800 seconds. Negative values
// are refused as well.
constexpr std::int64_t kMaxDuration = 7 * 24 * 3600;

// Every addCallRoutes call runs these statements; IF NOT EXISTS makes the repeats harmless.
// UNIQUE(call_id, user_id) allows at most one record per user per call, and addCallees relies on
// it to skip repeats. The index serves the per-user history queries ordered by id.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS calls ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, room_name TEXT NOT NULL UNIQUE, caller_id INTEGER NOT NULL,"
    " created_at INTEGER NOT NULL, ended INTEGER NOT NULL DEFAULT 0, duration INTEGER NOT NULL DEFAULT 0)",
    // One user's record of a call: what the history lists and the per-call endpoints address by id.
    "CREATE TABLE IF NOT EXISTS call_records ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, call_id INTEGER NOT NULL, user_id INTEGER NOT NULL,"
    " is_incoming INTEGER NOT NULL, is_accepted INTEGER NOT NULL DEFAULT 0,"
    " is_dropped INTEGER NOT NULL DEFAULT 0, has_left INTEGER NOT NULL DEFAULT 0,"
    " is_hidden INTEGER NOT NULL DEFAULT 0, UNIQUE(call_id, user_id))",
    "CREATE INDEX IF NOT EXISTS call_records_user ON call_records(user_id, id)",
};

// Copy of one calls row. endIfOver sets ended here as well as in the table, so a later check
// within the same request returns early.
struct Call {
  std::int64_t id = 0;
  std::string room;
  std::int64_t caller_id = 0;
  std::int64_t created_at = 0;
  bool ended = false;
  std::int64_t duration = 0;
};

// room_name is unique, so at most one call matches. Returns nullopt when there is none.
std::optional<Call> findCall(Backend& backend, std::string_view room) {
  auto row = backend.db().queryOne(
      "SELECT id, room_name, caller_id, created_at, ended, duration FROM calls WHERE room_name = ?", {room});
  if (!row) return std::nullopt;
  return Call{row->integer(0), row->text(1), row->integer(2), row->integer(3), row->integer(4) != 0,
              row->integer(5)};
}

// Returns an empty string when the member is missing or is not a string. Absent name parts and
// avatars therefore come out as "".
json::string text(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? v->as_string() : json::string();
}

// {username, user_avatar, fullname}; a deactivated account is named "deleted_account".
json::object participantOf(Backend& backend, std::int64_t user_id) {
  // A missing user row and an inactive one both get the placeholder entry.
  auto active = backend.db().queryOne("SELECT is_active FROM users WHERE id = ?", {user_id});
  if (!active || active->integer(0) == 0) {
    return json::object{{"username", "deleted_account"}, {"user_avatar", ""}, {"fullname", ""}};
  }
  const auto account = backend.accountRecord(user_id);
  std::string fullname;
  // Joins the non-empty name parts with single spaces in this order. For example, "Ann", an empty
  // third name and "Lee" give "Ann Lee".
  for (const char* part : {"first_name", "third_name", "last_name"}) {
    const auto value = text(account, part);
    if (value.empty()) continue;
    if (!fullname.empty()) fullname += ' ';
    fullname += value;
  }
  return json::object{{"username", account.at("username")}, {"user_avatar", text(account, "avatar")}, {"fullname", fullname}};
}

// The callees get incoming records; users that do not exist, the caller and repeats are skipped.
void addCallees(Backend& backend, const Call& call, const std::vector<std::string>& usernames) {
  for (const auto& name : usernames) {
    const auto user = backend.userByUsername(name);
    if (!user || *user == call.caller_id) continue;
    // Because of the unique pair, a user who is already in the call keeps the record they have,
    // with its flags untouched.
    backend.db().exec("INSERT OR IGNORE INTO call_records(call_id, user_id, is_incoming) VALUES (?, ?, 1)",
                      {call.id, *user});
  }
}

// Route handlers share one instance through a shared_ptr. It holds references to the backend and
// the meeting hub, so both must outlive the registered handlers.
class CallBook {
 public:
  CallBook(Backend& backend, const MeetingHub& meetings) : backend_(backend), meetings_(meetings) {}

  Database& db() { return backend_.db(); }

  // A user's record as the calls API answers it.
  json::object recordJson(std::int64_t record_id) {
    // Throws notFound for an unknown record id. The per-user routes check ownership and visibility
    // before calling this.
    auto row = db().queryOne(
        "SELECT r.id, r.call_id, r.is_incoming, r.is_accepted, r.is_dropped, c.room_name, c.created_at, "
        "c.duration, c.caller_id, c.ended FROM call_records r JOIN calls c ON c.id = r.call_id WHERE r.id = ?",
        {record_id});
    if (!row) throw notFound();
    const auto call_id = row->integer(1);
    const auto caller = row->integer(8);
    // The caller comes first, followed by every other record's user in insertion order. The
    // viewing callee is therefore listed too.
    json::array people{participantOf(backend_, caller)};
    for (const auto& other : db().query(
             "SELECT user_id FROM call_records WHERE call_id = ? AND user_id != ? ORDER BY id", {call_id, caller})) {
      people.push_back(participantOf(backend_, other.integer(0)));
    }
    const std::string room = row->text(5);
    // "call_id" is the record id, not the calls row id, because the per-call routes address
    // records. "active" is 0 for an ended call; otherwise it is the meeting hub's count for the
    // room.
    return json::object{{"call_id", row->integer(0)},
                        {"call_record_name", room},
                        {"participants_users_data", std::move(people)},
                        {"call_datetime", row->integer(6)},
                        {"is_incoming", row->integer(2) != 0},
                        {"is_accepted", row->integer(3) != 0},
                        {"is_dropped", row->integer(4) != 0},
                        {"is_ended", row->integer(9) != 0},
                        {"active", row->integer(9) != 0 ? 0 : meetings_.activeIn(room)},
                        {"duration", row->integer(7)}};
  }

  // The query's first column must be a call_records id. Each row is expanded with recordJson,
  // keeping the row order.
  json::array listOf(std::string_view sql, std::initializer_list<DbArg> args) {
    json::array list;
    for (const auto& row : db().query(sql, args)) list.push_back(recordJson(row.integer(0)));
    return list;
  }

  // Tells every participant's "call" channel how the call stands now, each with their own record.
  void announce(const Call& call) {
    // Each participant gets a separate message built from their own record, so fields such as
    // is_incoming differ per user. The payload is a one-element array.
    for (const auto& row : db().query("SELECT id, user_id FROM call_records WHERE call_id = ?", {call.id})) {
      json::object state = recordJson(row.integer(0));
      state["room_name"] = call.room;
      backend_.hub().publishToUser("call", row.integer(1), json::serialize(json::array{std::move(state)}));
    }
  }

  // A call ends once fewer than two participants are still in it (neither gone nor declined). Whoever never
  // answered missed it; an outgoing call every callee declined was dropped.
  void endIfOver(Call& call) {
    // Returning early here means missed-call notices go out at most once per call.
    if (call.ended) return;
    const auto staying = db().queryOne(
        "SELECT COUNT(*) FROM call_records WHERE call_id = ? AND has_left = 0 AND is_dropped = 0", {call.id});
    // Counts participants who have neither left nor declined. For example, a caller and two
    // callees where one callee declined leaves 2, so the call goes on; when one more leaves, 1
    // remains and the call ends.
    if (staying && staying->integer(0) >= 2) return;
    call.ended = true;
    db().exec("UPDATE calls SET ended = 1 WHERE id = ?", {call.id});
    const auto callees = db().queryOne(
        "SELECT COUNT(*), SUM(is_dropped) FROM call_records WHERE call_id = ? AND is_incoming = 1", {call.id});
    // SUM is NULL when there are no rows, hence the count and null checks. If both of two callees
    // dropped, SUM 2 equals COUNT 2 and the caller's outgoing record is marked dropped too.
    if (callees && callees->integer(0) > 0 && !callees->isNull(1) && callees->integer(1) == callees->integer(0)) {
      db().exec("UPDATE call_records SET is_dropped = 1 WHERE call_id = ? AND is_incoming = 0", {call.id});
    }
    const std::string caller = backend_.usernameOf(call.caller_id);
    // A callee who never accepted and never declined counts as having missed the call. Each such
    // callee gets a stored notification and a push with "Call back" and "Dismiss" actions.
    for (const auto& row : db().query(
             "SELECT id, user_id FROM call_records WHERE call_id = ? AND is_incoming = 1 AND is_accepted = 0 "
             "AND is_dropped = 0",
             {call.id})) {
      // A callee who blocked the caller is not told of the call he missed.
      if (blocking::blocks(backend_, row.integer(1), call.caller_id)) continue;
      // The record is built only to reuse its record id and participant list in the notification.
      const auto record = recordJson(row.integer(0));
      backend_.addNotification(
          row.integer(1), json::object{{"call", json::object{{"call_id", record.at("call_id")},
                                                             {"is_accepted", false},
                                                             {"participants_users_data",
                                                              record.at("participants_users_data")}}}});
      const std::string callee = backend_.usernameOf(row.integer(1));
      backend_.push(callee, "Missed call", "You missed a call from @" + caller,
                    json::object{{"notificationType", "missed_call"}, {"username", caller}, {"current_user", callee}},
                    json::array{json::object{{"id", "missed_call_call_back"}, {"text", "Call back"}},
                                json::object{{"id", "missed_call_dismiss"}, {"text", "Dismiss"}}});
    }
  }

 private:
  Backend& backend_;
  const MeetingHub& meetings_;
};

// Room names are "call_<digits>_<caller's username>_<random>": nobody opens a room in someone else's name.
bool roomOfCaller(std::string_view room, std::string_view username) {
  // A room name must be at most 200 characters, start with "call_", and use only ASCII letters,
  // digits, '_', '-' or '.'.
  if (room.size() > kMaxRoomName || !room.starts_with("call_")) return false;
  if (!std::all_of(room.begin(), room.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
      }))
    return false;
  // Strips the five characters of "call_".
  room.remove_prefix(5);
  const auto digits = room.find('_');
  // A position of 0 means the digit run is empty; npos means there is no underscore after it.
  if (digits == 0 || digits == std::string_view::npos) return false;
  if (!std::all_of(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(digits),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  room.remove_prefix(digits + 1);
  // The username must be followed by '_' and at least one more character. For "call_42_ann_x" and
  // user "ann": "42" passes the digit check, and the rest "ann_x" starts with "ann_" and is longer
  // than 4 characters, so the name is accepted.
  return room.starts_with(std::string(username) + "_") && room.size() > username.size() + 1;
}

}  // namespace

void addCallRoutes(Router& router, Backend& backend, const MeetingHub& meetings) {
  for (const char* statement : kSchema) backend.db().exec(statement);
  // Each handler captures a copy of this pointer, which keeps the book alive as long as the
  // handlers exist.
  auto book = std::make_shared<CallBook>(backend, meetings);

  router.api("GET", "/calls/v1/history/", Access::kPrivate, [book](RouteContext& ctx) {
    return Response::json(book->listOf(
        "SELECT id FROM call_records WHERE user_id = ? AND is_hidden = 0 ORDER BY id DESC LIMIT 1000",
        {ctx.user().id}));
  });

  router.api("POST", "/calls/v1/history/add/", Access::kPrivate, [book, &backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string room = fields.requiredString("call_record_name");
    const auto participants = fields.requiredStringList("participants");
    // Ties the room to the signed-in user's username, so a client cannot create a room under
    // someone else's name.
    if (!room.empty() && !roomOfCaller(room, ctx.user().username)) {
      fields.fail("call_record_name", "Not a room name of yours.");
    }
    if (participants.size() > kMaxParticipants) fields.fail("participants", "Too many participants.");
    fields.check();
    // Checked before the transaction so a duplicate room returns a field error; the UNIQUE column
    // would reject it anyway.
    if (findCall(backend, room)) throw fieldError("call_record_name", "This room already exists.");
    Database::Transaction transaction(backend.db());
    backend.db().exec("INSERT INTO calls(room_name, caller_id, created_at) VALUES (?, ?, ?)",
                      {room, ctx.user().id, backend.now()});
    Call call{backend.db().lastInsertId(), room, ctx.user().id, backend.now()};
    // The caller's outgoing record is inserted first, so it has the lowest record id of the call.
    backend.db().exec("INSERT INTO call_records(call_id, user_id, is_incoming) VALUES (?, ?, 0)",
                      {call.id, ctx.user().id});
    addCallees(backend, call, participants);
    transaction.commit();
    // Announced after the commit, so channel listeners only ever see stored state.
    book->announce(call);
    return Response::json(201, json::object{{"detail", "Added."}});
  });

  router.api("PATCH", "/calls/v1/call/<room>/update/", Access::kPrivate, [book, &backend](RouteContext& ctx) {
    const std::string room = percentDecode(ctx.param("room"), false);
    Fields fields(ctx.body());
    const auto accepted = fields.optionalBool("is_accepted");
    const auto dropped = fields.optionalBool("is_dropped");
    const auto ended = fields.optionalBool("is_ended");
    const auto duration = fields.optionalInt("duration");
    if (duration && (*duration < 0 || *duration > kMaxDuration)) fields.fail("duration", "Out of range.");
    fields.check();
    auto call = findCall(backend, room);
    if (!call) throw notFound();
    // A user with no record in the call gets the same notFound as for a missing room.
    auto own = backend.db().queryOne("SELECT id FROM call_records WHERE call_id = ? AND user_id = ?",
                                     {call->id, ctx.user().id});
    if (!own) throw notFound();
    const auto record = own->integer(0);
    Database::Transaction transaction(backend.db());
    if (accepted) backend.db().exec("UPDATE call_records SET is_accepted = ? WHERE id = ?", {*accepted, record});
    if (dropped) backend.db().exec("UPDATE call_records SET is_dropped = ? WHERE id = ?", {*dropped, record});
    // The duration is the participant's who closes the meeting: the longest one written stands.
    if (duration) {
      // MAX keeps the largest duration reported so far; a shorter report later does not overwrite
      // it.
      backend.db().exec("UPDATE calls SET duration = MAX(duration, ?) WHERE id = ?", {*duration, call->id});
    }
    // Leaving sets has_left and may end the call. Declining is checked too, because a dropped
    // record also lowers the count of participants still in the call. Accepting alone never ends a
    // call.
    if (ended && *ended) {
      backend.db().exec("UPDATE call_records SET has_left = 1 WHERE id = ?", {record});
      book->endIfOver(*call);
    } else if (dropped && *dropped) {
      book->endIfOver(*call);
    }
    transaction.commit();
    // Every participant is announced the new state, even when the body changed nothing.
    book->announce(*call);
    return Response::json(json::object{{"detail", "Updated."}});
  });

  // A record that belongs to someone else or is hidden returns notFound before any JSON is built.
  router.api("GET", "/calls/v1/call/<int:call_id>/", Access::kPrivate, [book](RouteContext& ctx) {
    if (!book->db().queryOne("SELECT 1 FROM call_records WHERE id = ? AND user_id = ? AND is_hidden = 0",
                             {ctx.intParam("call_id"), ctx.user().id})) {
      throw notFound();
    }
    return Response::json(book->recordJson(ctx.intParam("call_id")));
  });

  router.api("DELETE", "/calls/v1/call/<int:call_id>/delete/", Access::kPrivate, [book](RouteContext& ctx) {
    // exec returns the number of changed rows, which is 0 for a record the user does not own or
    // has already hidden. A second delete of the same record therefore returns notFound.
    if (book->db().exec("UPDATE call_records SET is_hidden = 1 WHERE id = ? AND user_id = ? AND is_hidden = 0",
                        {ctx.intParam("call_id"), ctx.user().id}) == 0) {
      throw notFound();
    }
    return Response::json(json::object{{"detail", "Deleted."}});
  });

  router.api("DELETE", "/calls/v1/history/clear/", Access::kPrivate, [book](RouteContext& ctx) {
    // Hides every record of the user and succeeds even when there is nothing to hide.
    book->db().exec("UPDATE call_records SET is_hidden = 1 WHERE user_id = ?", {ctx.user().id});
    return Response::json(json::object{{"detail", "Cleared."}});
  });

  // Records one of whose participants' username or full name holds the term, in any case.
  router.api("GET", "/calls/v1/history/search/", Access::kPrivate, [book, &backend](RouteContext& ctx) {
    // Both the term and the compared fields are lowercased, so matching ignores case and works on
    // substrings.
    const std::string term = toLower(ctx.request.queryParam("search_term").value_or(""));
    json::array data;
    // An empty term, or one longer than 200 characters, returns empty data without querying.
    if (!term.empty() && term.size() <= 200) {
      // Builds each of the user's 1000 newest visible records and filters them in memory.
      for (const auto& row : backend.db().query(
               "SELECT id FROM call_records WHERE user_id = ? AND is_hidden = 0 ORDER BY id DESC LIMIT 1000",
               {ctx.user().id})) {
        json::object record = book->recordJson(row.integer(0));
        const auto& people = record.at("participants_users_data").as_array();
        const bool matches = std::any_of(people.begin(), people.end(), [&](const json::value& p) {
          return toLower(text(p.as_object(), "username")).find(term) != std::string::npos ||
                 toLower(text(p.as_object(), "fullname")).find(term) != std::string::npos;
        });
        if (matches) data.push_back(std::move(record));
      }
    }
    return Response::json(json::object{{"data", std::move(data)}});
  });

  // Calls ringing for the user now: incoming, neither answered nor declined, not over, and recent.
  router.api("GET", "/calls/v1/call-incomings/", Access::kPrivate, [book, &backend](RouteContext& ctx) {
    // A call rings only if it was created no more than 60 seconds ago. For example, with now at
    // 1000, calls created at 940 or later are listed.
    return Response::json(book->listOf(
        "SELECT r.id FROM call_records r JOIN calls c ON c.id = r.call_id WHERE r.user_id = ? AND "
        "r.is_incoming = 1 AND r.is_accepted = 0 AND r.is_dropped = 0 AND r.has_left = 0 AND c.ended = 0 AND "
        "c.created_at >= ? ORDER BY r.id DESC",
        {ctx.user().id, backend.now() - kRingingSeconds}));
  });
}

void addCallInvitees(Backend& backend, std::int64_t sender_id, const std::string& room,
                     const std::vector<std::string>& usernames) {
  auto call = findCall(backend, room);
  // Only a participant of a running call brings others into it.
  if (!call || call->ended ||
      !backend.db().queryOne("SELECT 1 FROM call_records WHERE call_id = ? AND user_id = ?", {call->id, sender_id})) {
    return;
  }
  // New callees only get incoming records; nothing is announced from here.
  addCallees(backend, *call, usernames);
}

void seedDemoCalls(Backend& backend) {
  auto& db = backend.db();
  // Seeding runs only while the calls table is empty, so the demo calls are inserted once.
  if (db.queryOne("SELECT COUNT(*) FROM calls")->integer(0) > 0) return;
  struct DemoCall {
    const char* caller;
    std::vector<const char*> callees;
    std::int64_t ago_s;     // started this long before now
    std::int64_t duration;  // 0: nobody answered
    bool declined;
  };
  const DemoCall demo[] = {
      {"ann_lee", {"bob_stone"}, 40 * 60, 312, false},
      {"bob_stone", {"ann_lee"}, 3 * 3600, 0, false},
      {"carla_diaz", {"ann_lee"}, 26 * 3600, 1475, false},
      {"ann_lee", {"dmitri"}, 27 * 3600, 0, true},
      {"dmitri", {"ann_lee", "bob_stone"}, 4 * 24 * 3600, 3725, false},
  };
  int n = 0;
  for (const auto& call : demo) {
    const auto caller = backend.userByUsername(call.caller);
    if (!caller) continue;
    const std::int64_t started = backend.now() - call.ago_s;
    // The name follows the "call_<digits>_<username>_..." pattern that roomOfCaller expects. n
    // grows only for calls that are actually seeded, so each room name is unique.
    const std::string room =
        "call_" + std::to_string(started * 1000) + "_" + call.caller + "_demo" + std::to_string(++n);
    db.exec("INSERT INTO calls(room_name, caller_id, created_at, ended, duration) VALUES (?, ?, ?, 1, ?)",
            {room, *caller, started, call.duration});
    const auto id = db.lastInsertId();
    // The caller has always left; the caller's record is marked dropped only for a declined call.
    db.exec("INSERT INTO call_records(call_id, user_id, is_incoming, is_dropped, has_left) VALUES (?, ?, 0, ?, 1)",
            {id, *caller, call.declined});
    for (const char* name : call.callees) {
      if (const auto callee = backend.userByUsername(name)) {
        // A callee counts as accepted when the call has a nonzero duration, and is marked dropped
        // when the call was declined.
        db.exec(
            "INSERT INTO call_records(call_id, user_id, is_incoming, is_accepted, is_dropped, has_left) "
            "VALUES (?, ?, 1, ?, ?, 1)",
            {id, *callee, call.duration > 0, call.declined});
      }
    }
  }
}

}  // namespace velmora::standin
