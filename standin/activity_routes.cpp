#include "standin/blocking.h"
#include "standin/channels.h"
#include "standin/chat_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// A session counts as online while one of its channels is open or it made a request in the last two minutes.
constexpr std::int64_t kOnlineWindow = 120;

// Every plain success answer is {"detail": text}.
Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

json::value parseStored(const std::string& text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  // A row that does not parse gives null, which callers treat as "not an object", so the row is
  // skipped instead of failing the request.
  return ec ? json::value(nullptr) : value;
}

// Does a notification record come from this chat, post or event?
bool notificationFrom(const json::value& record, std::string_view source, std::int64_t id) {
  if (!record.is_object()) return false;
  // An id matches as an integer or as its decimal text: 7 matches 7 and "7", but not 7.0 or "07".
  auto matches = [id](const json::object& part, std::string_view member) {
    const auto* value = part.if_contains(member);
    if (value == nullptr) return false;
    if (value->is_int64()) return value->as_int64() == id;
    if (value->is_string()) return value->as_string() == std::to_string(id);
    return false;
  };
  const auto& object = record.as_object();
  auto member = [&](std::string_view name) -> const json::object* {
    const auto* v = object.if_contains(name);
    return v && v->is_object() ? &v->as_object() : nullptr;
  };
  if (source == "chat") {
    for (const char* kind : {"chat_invite", "chat_message"}) {
      if (const auto* part = member(kind); part && matches(*part, "chat_id")) return true;
    }
  } else if (source == "comment") {
    // For comments the id is a post id, matched against the comment part's post member.
    if (const auto* part = member("comment"); part && matches(*part, "post")) return true;
  } else if (source == "event") {
    for (const char* kind : {"event", "event_invite"}) {
      if (const auto* part = member(kind); part && matches(*part, "event_id")) return true;
    }
  }
  // An unknown source or a record without the named parts matches nothing.
  return false;
}

void addSessionRoutes(Router& router, Backend& backend) {
  router.api("GET", "/sessions/v1/all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    json::array list;
    for (const auto& row :
         backend.db().query("SELECT id, name, ip, last_online FROM sessions WHERE user_id = ? ORDER BY id",
                            {ctx.user().id})) {
      const auto id = row.integer(0);
      // Example with the 120 s window: at now 1000, last_online 900 is online because 900 > 880,
      // while 880 is not unless the hub has the session connected.
      const bool online =
          backend.hub().sessionConnected(id) || row.integer(3) > backend.now() - kOnlineWindow;
      list.push_back(json::object{{"session_id", id},
                                  {"name", row.text(1)},
                                  {"ip", row.text(2)},
                                  {"is_online", online},
                                  {"last_online", isoTime(row.integer(3))},
                                  {"current_session", id == ctx.user().session_id}});
    }
    return Response::json(list);
  });
  router.api("DELETE", "/sessions/v1/all/clear/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // The current session is left out, so the caller stays signed in.
    for (const auto& row : backend.db().query("SELECT id FROM sessions WHERE user_id = ? AND id != ?",
                                              {ctx.user().id, ctx.user().session_id})) {
      backend.closeSession(row.integer(0));
    }
    return ok("Other sessions closed.");
  });
  router.api("DELETE", "/sessions/v1/<int:session_id>/delete/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto id = ctx.intParam("session_id");
               // The owner check comes first, so another user's session id answers notFound
               // without closing anything.
               if (!backend.db().queryOne("SELECT 1 FROM sessions WHERE id = ? AND user_id = ?",
                                          {id, ctx.user().id})) {
                 throw notFound();
               }
               backend.closeSession(id);
               return ok("Session closed.");
             });
  router.api("PUT", "/sessions/v1/<int:session_id>/rename/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string name = fields.requiredString("name");
    // The limit counts bytes.
    if (name.size() > 200) fields.fail("name", "Ensure this field has no more than 200 characters.");
    fields.check();
    const auto id = ctx.intParam("session_id");
    // No row updated means the id is unknown or belongs to another user.
    if (backend.db().exec("UPDATE sessions SET name = ? WHERE id = ? AND user_id = ?",
                          {name, id, ctx.user().id}) == 0) {
      throw notFound();
    }
    return Response::json(json::object{{"session_id", id}, {"name", name}});
  });
}

void addNotificationRoutes(Router& router, Backend& backend) {
  router.api("GET", "/counters/v1/get/all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    return Response::json(json::object{{"data", backend.counters(ctx.user().id)}});
  });
  router.api("GET", "/counters/v1/sync/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Counters are recomputed first, so the answer shows fresh values.
    backend.notificationsChanged(ctx.user().id);
    chats::refreshCounters(backend, ctx.user().id);
    return Response::json(json::object{{"data", backend.counters(ctx.user().id)}});
  });
  router.api("GET", "/notifications/v1/all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    json::array data;
    for (const auto& row : backend.db().query(
             "SELECT id, record, created_at FROM notifications WHERE user_id = ? ORDER BY id DESC",
             {ctx.user().id})) {
      json::value record = parseStored(row.text(1));
      if (!record.is_object()) continue;
      // What a blocked user did is not listed for the user who blocked them.
      if (const auto sender = blocking::senderOf(backend, record.as_object());
          sender && blocking::blocks(backend, ctx.user().id, *sender))
        continue;
      // id and created_at come from the row's columns and replace any members of that name in the
      // stored record.
      record.as_object()["id"] = row.integer(0);
      record.as_object()["created_at"] = isoTime(row.integer(2));
      data.push_back(std::move(record));
    }
    return Response::json(json::object{{"data", std::move(data)}});
  });
  router.api("DELETE", "/notifications/v1/all/delete/", Access::kPrivate, [&backend](RouteContext& ctx) {
    backend.db().exec("DELETE FROM notifications WHERE user_id = ?", {ctx.user().id});
    backend.notificationsChanged(ctx.user().id);
    return ok("Deleted.");
  });
  router.api("DELETE", "/notifications/v1/<int:id>/delete/", Access::kPrivate, [&backend](RouteContext& ctx) {
    if (backend.db().exec("DELETE FROM notifications WHERE id = ? AND user_id = ?",
                          {ctx.intParam("id"), ctx.user().id}) == 0) {
      throw notFound();
    }
    backend.notificationsChanged(ctx.user().id);
    return ok("Deleted.");
  });
  // Builds three routes; each handler keeps its own copy of the source text.
  for (const std::string source : {"chat", "comment", "event"}) {
    router.api("DELETE", "/notifications/v1/" + source + "/<int:id>/delete/", Access::kPrivate,
               [&backend, source](RouteContext& ctx) {
                 const auto id = ctx.intParam("id");
                 // Matching looks inside the JSON, so every notification of the user is scanned,
                 // and each match is deleted by its row id.
                 for (const auto& row : backend.db().query(
                          "SELECT id, record FROM notifications WHERE user_id = ?", {ctx.user().id})) {
                   if (notificationFrom(parseStored(row.text(1)), source, id)) {
                     backend.db().exec("DELETE FROM notifications WHERE id = ?", {row.integer(0)});
                   }
                 }
                 // Called, and success answered, even when nothing matched.
                 backend.notificationsChanged(ctx.user().id);
                 return ok("Deleted.");
               });
  }
}

void addPushRoutes(Router& router, Backend& backend) {
  router.api("POST", "/push/v1/new-call/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const auto users = fields.requiredStringList("external_id");
    const std::string room = fields.requiredString("room_name");
    fields.check();
    // The count is checked after the field checks, so at most 100 names are processed.
    if (users.size() > 100) throw fieldError("external_id", "Too many users.");
    // All listed names are recorded as invitees before the blocking and existence checks below.
    addCallInvitees(backend, ctx.user().id, room, users);
    for (const auto& username : users) {
      // The caller is never rung, even when listed.
      if (username == ctx.user().username) continue;
      const auto callee = backend.userByUsername(username);
      // Someone who blocked the caller is not rung.
      if (!callee || blocking::blocks(backend, *callee, ctx.user().id)) continue;
      // The payload names the sender and the room, and offers accept and decline actions.
      backend.push(
          username, "Incoming call", "@" + ctx.user().username + " is calling you",
          json::object{
              {"notificationType", "incomming_call"}, {"sender", ctx.user().username}, {"room_name", room}},
          json::array{json::object{{"id", "incoming_call_accept"}, {"text", "Accept"}},
                      json::object{{"id", "incoming_call_decline"}, {"text", "Decline"}}});
    }
    return ok("Sent.");
  });
  router.api("GET", "/push/v1/test-receiving/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Sends only to the caller, as a test of delivery.
    backend.push(ctx.user().username, "velmora", "Test notification",
                 json::object{{"notificationType", "test_notification"}});
    return ok("Sent.");
  });
}

}  // namespace

void addActivityRoutes(Router& router, Backend& backend) {
  // One call per group; each adds its own routes.
  addSessionRoutes(router, backend);
  addNotificationRoutes(router, backend);
  addPushRoutes(router, backend);
}

}  // namespace velmora::standin
