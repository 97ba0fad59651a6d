// "/blocked-users/": blocking and unblocking, the list, its search and the check; and the rules of blocking
// the other route files ask about.
#include "standin/blocking.h"
#include "standin/chat_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace blocking {

void ensureSchema(Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS blocked_users (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT "
      "NULL, "
      "blocked_id INTEGER NOT NULL, created_at INTEGER NOT NULL, UNIQUE(user_id, blocked_id))");
}

// Blocking has a direction: this checks only whether blocker has a row against blocked. If A
// blocks B, blocks(A, B) is true and blocks(B, A) stays false.
bool blocks(Backend& backend, std::int64_t blocker, std::int64_t blocked) {
  return backend.db()
      .queryOne("SELECT 1 FROM blocked_users WHERE user_id = ? AND blocked_id = ?", {blocker, blocked})
      .has_value();
}

// Returns the other member only when that member blocks the author. Public chats, event chats and
// missing chats give nothing.
std::optional<std::int64_t> blockedInChatOfTwo(Backend& backend, std::int64_t chat_id, std::int64_t author) {
  const auto chat = chats::findChat(backend, chat_id);
  if (!chat || chat->is_public || chat->is_event) return std::nullopt;
  const auto members = chats::memberIds(backend, chat_id);
  // Only a chat of exactly two members counts. A group of three returns nothing even if someone in
  // it blocks the author.
  if (members.size() != 2) return std::nullopt;
  const auto other = members[0] == author ? members[1] : members[0];
  // The other member is whichever entry is not the author. If both entries are the author, nothing
  // is returned.
  if (other == author || !blocks(backend, other, author)) return std::nullopt;
  return other;
}

// True when the viewer is one of exactly two members of a private, non-event, non-saved chat and
// has blocked the other member. Unlike blockedInChatOfTwo, the direction here runs from the viewer
// outward.
bool hidesChat(Backend& backend, std::int64_t chat_id, std::int64_t viewer) {
  const auto chat = chats::findChat(backend, chat_id);
  if (!chat || chat->is_public || chat->is_event || chat->is_saved) return false;
  const auto members = chats::memberIds(backend, chat_id);
  // A viewer who is not in the chat never has it hidden.
  if (members.size() != 2 || (members[0] != viewer && members[1] != viewer)) return false;
  return blocks(backend, viewer, members[0] == viewer ? members[1] : members[0]);
}

// Finds who sent a notification record: an invite's sender by username, or a chat message's author
// from its chat and message ids. Anything else gives nothing.
std::optional<std::int64_t> senderOf(Backend& backend, const json::object& record) {
  const auto part = [&](const char* name) -> const json::object* {
    const auto* v = record.if_contains(name);
    return v && v->is_object() ? &v->as_object() : nullptr;
  };
  // Ids may arrive as integers or numeric strings. A string stoll cannot parse counts as absent
  // instead of throwing.
  const auto number = [](const json::value* v) -> std::optional<std::int64_t> {
    if (v == nullptr) return std::nullopt;
    if (v->is_int64()) return v->as_int64();
    if (v->is_string()) {
      try {
        return std::stoll(std::string(v->as_string()));
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  };
  // Invite kinds are tried in this order. The first one present with a string sender decides, even
  // if that username no longer resolves.
  for (const char* invite : {"chat_invite", "blog_invite", "event_invite"}) {
    if (const auto* p = part(invite)) {
      if (const auto* sender = p->if_contains("sender"); sender && sender->is_string())
        return backend.userByUsername(sender->as_string());
    }
  }
  // A message is looked up only when both ids parse.
  if (const auto* p = part("chat_message")) {
    const auto chat = number(p->if_contains("chat_id"));
    const auto message = number(p->if_contains("message_id"));
    if (chat && message) {
      if (auto found = chats::findMessage(backend, *chat, *message)) return found->author_id;
    }
  }
  return std::nullopt;
}

}  // namespace blocking

namespace {

// Expects the row's columns as id, blocked_id, created_at. The search query adds username as a
// fourth column, so both listings can share this function.
json::object entryOf(Backend& backend, const Row& row) {
  const auto account = backend.accountRecord(row.integer(1));
  return json::object{{"id", row.integer(0)},
                      {"blocked", account.at("username")},
                      {"blocked_avatar", account.at("avatar")},
                      {"creation_datetime", isoTime(row.integer(2))}};
}

}  // namespace

void addPeopleRoutes(Router& router, Backend& backend) {
  blocking::ensureSchema(backend.db());
  router.api("GET", "/blocked-users/v1/all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    json::array list;
    for (const auto& row : backend.db().query(
             "SELECT id, blocked_id, created_at FROM blocked_users WHERE user_id = ? ORDER BY id DESC",
             {ctx.user().id})) {
      list.push_back(entryOf(backend, row));
    }
    return Response::json(list);
  });
  router.api("GET", "/blocked-users/v1/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // The match is case-insensitive because both the term and each username are lowered. An empty
    // or missing term returns empty data, not the whole list.
    const std::string term = toLower(ctx.request.queryParam("search_term").value_or(""));
    json::array data;
    if (!term.empty()) {
      for (const auto& row : backend.db().query("SELECT b.id, b.blocked_id, b.created_at, u.username FROM "
                                                "blocked_users b JOIN users u ON u.id = "
                                                "b.blocked_id WHERE b.user_id = ? ORDER BY b.id DESC",
                                                {ctx.user().id})) {
        // Substring match done in C++ after the SQL query: a term of "ob" finds "bob_stone".
        if (toLower(row.text(3)).find(term) != std::string::npos) data.push_back(entryOf(backend, row));
      }
    }
    return Response::json(json::object{{"data", std::move(data)}});
  });
  router.api(
      "GET", "/blocked-users/v1/is-blocked/<username>/", Access::kPrivate, [&backend](RouteContext& ctx) {
        const auto other = backend.userByUsername(ctx.param("username"));
        // An unknown username answers 404 instead of false.
        if (!other) throw notFound();
        return Response::json(json::object{{"is_blocked", blocking::blocks(backend, ctx.user().id, *other)}});
      });
  router.api("POST", "/blocked-users/v1/add/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string username = fields.requiredString("blocked");
    fields.check();
    const auto other = backend.userByUsername(username);
    // The field errors are checked in order: an unknown user, then a user trying to block
    // themselves.
    if (!other) throw fieldError("blocked", "User " + username + " does not exist.");
    if (*other == ctx.user().id) throw fieldError("blocked", "You can not block yourself.");
    // UNIQUE(user_id, blocked_id) together with OR IGNORE makes blocking the same user twice still
    // answer 201.
    backend.db().exec("INSERT OR IGNORE INTO blocked_users(user_id, blocked_id, created_at) VALUES (?, ?, ?)",
                      {ctx.user().id, *other, backend.now()});
    // The blocker's counters follow the lists that now leave the other user out.
    chats::refreshCounters(backend, ctx.user().id);
    return Response::json(201, json::object{{"detail", "User blocked."}});
  });
  router.api(
      "DELETE", "/blocked-users/v1/<username>/delete/", Access::kPrivate, [&backend](RouteContext& ctx) {
        const auto other = backend.userByUsername(ctx.param("username"));
        // An unknown user and a user who was never blocked both give 404. The delete's row count
        // tells these apart from a real unblock.
        if (!other || backend.db().exec("DELETE FROM blocked_users WHERE user_id = ? AND blocked_id = ?",
                                        {ctx.user().id, *other}) == 0)
          throw notFound();
        chats::refreshCounters(backend, ctx.user().id);
        return Response::json(json::object{{"detail", "User unblocked."}});
      });
  router.api("DELETE", "/blocked-users/v1/delete-all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Succeeds even when nothing was blocked. The counters are refreshed either way.
    backend.db().exec("DELETE FROM blocked_users WHERE user_id = ?", {ctx.user().id});
    chats::refreshCounters(backend, ctx.user().id);
    return Response::json(json::object{{"detail", "Everyone unblocked."}});
  });
}

}  // namespace velmora::standin
