// "/chats/": the chat lists, one chat's record and settings, membership, creation and deletion; and the
// chat kind of "/invites/".
#include <algorithm>
#include <set>

#include "standin/blocking.h"
#include "standin/channels.h"
#include "standin/chat_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;
using chats::Chat;

namespace {

// A 200 answer whose body is just {"detail": detail}.
Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

// One value per list endpoint. It selects both which membership rows are read and which chats pass
// belongs().
enum class ListKind { kPrivate, kPublic, kEvents, kFavorites, kAvailable };

// Event chats belong only to kEvents, even when public: a chat with is_public and is_event both
// true is left out of kPublic. Favourites and the available list take any kind.
bool belongs(ListKind kind, const Chat& chat) {
  switch (kind) {
    case ListKind::kPrivate:
      return !chat.is_public && !chat.is_event;
    case ListKind::kPublic:
      return chat.is_public && !chat.is_event;
    case ListKind::kEvents:
      return chat.is_event;
    case ListKind::kFavorites:
    case ListKind::kAvailable:
      return true;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// Ids go into a std::set, so each chat is listed once and in ascending id order, even when it
// comes from both queries. Invitation placeholders are appended after all chats, in invitation id
// order.
json::array chatList(Backend& backend, std::int64_t user_id, ListKind kind) {
  std::set<std::int64_t> ids;
  // Called only for its effect of creating the user's saved-messages chat on first use. It runs
  // before the membership query, so that query can already see the new chat.
  if (kind == ListKind::kPrivate) chats::savedChatOf(backend, user_id);
  // Favourites are read regardless of subscription: a favourite row can exist for a public chat
  // the user never joined or has left.
  const char* own_sql = kind == ListKind::kFavorites
                            ? "SELECT chat_id FROM chat_members WHERE user_id = ? AND is_favorite = 1"
                            : "SELECT chat_id FROM chat_members WHERE user_id = ? AND is_subscribed = 1";
  for (const auto& row : backend.db().query(own_sql, {user_id})) ids.insert(row.integer(0));
  // Public chats are listed for everyone: the list is where they are found and joined.
  if (kind == ListKind::kPublic || kind == ListKind::kEvents) {
    for (const auto& row : backend.db().query("SELECT id FROM chats WHERE is_public = 1")) {
      ids.insert(row.integer(0));
    }
  }
  json::array list;
  for (const auto id : ids) {
    const auto chat = chats::findChat(backend, id);
    if (!chat || !belongs(kind, *chat)) continue;
    // A favourite row can outlive the user's membership, because leaving clears only
    // is_subscribed. The chat is therefore listed only while it is still readable.
    if (kind == ListKind::kFavorites && !chats::mayRead(backend, *chat, user_id)) continue;
    // A chat of two with someone the user blocked is gone from the user's lists while the block lasts.
    if (blocking::hidesChat(backend, chat->id, user_id)) continue;
    list.push_back(chats::chatRecord(backend, *chat, user_id));
  }
  // Pending invitations appear as placeholders only in the three lists sorted by kind. The
  // favourites and available lists show none.
  if (kind == ListKind::kPrivate || kind == ListKind::kPublic || kind == ListKind::kEvents) {
    for (const auto& row : backend.db().query(
             "SELECT id, chat_id FROM chat_invites WHERE user_id = ? ORDER BY id", {user_id})) {
      const auto chat = chats::findChat(backend, row.integer(1));
      if (chat && belongs(kind, *chat))
        list.push_back(chats::invitationPlaceholder(backend, *chat, row.integer(0)));
    }
  }
  return list;
}

// Resolves each username in order and keeps only the first occurrence of each user: ["bob", "ann",
// "bob"] gives two ids. The first unknown name fails the whole call with a field error on `field`.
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

// A deleted chat's members learn it on their "messages" channel before its rows go.
void deleteChat(Backend& backend, const Chat& chat) {
  // Members are read before anything is deleted, because afterwards memberIds would find no rows
  // for the chat.
  const auto members = chats::memberIds(backend, chat.id);
  // The frame uses message_id 0 because no message stands behind it. The action inside the content
  // tells the client the chat is gone.
  const json::object frame{{"message_id", 0},
                           {"chat", std::to_string(chat.id)},
                           {"content", json::object{{"action", "deleted chat"}}}};
  for (const auto member : members) backend.hub().publishToUser("messages", member, json::serialize(frame));
  // The transaction makes the deletion all or nothing. Rows keyed by message id go first, since
  // their subqueries on chat_messages would match nothing once the messages were deleted.
  Database::Transaction tx(backend.db());
  auto& db = backend.db();
  db.exec("DELETE FROM message_history WHERE message_id IN (SELECT id FROM chat_messages WHERE chat_id = ?)",
          {chat.id});
  db.exec(
      "DELETE FROM message_reactions WHERE message_id IN (SELECT id FROM chat_messages WHERE chat_id = ?)",
      {chat.id});
  db.exec("DELETE FROM message_tags WHERE message_id IN (SELECT id FROM chat_messages WHERE chat_id = ?)",
          {chat.id});
  db.exec("DELETE FROM chat_messages WHERE chat_id = ?", {chat.id});
  db.exec("DELETE FROM chat_gallery WHERE chat_id = ?", {chat.id});
  db.exec("DELETE FROM chat_invites WHERE chat_id = ?", {chat.id});
  db.exec("DELETE FROM chat_members WHERE chat_id = ?", {chat.id});
  // Wrapped chat keys are found through the chat_id inside their JSON record rather than through a
  // column.
  db.exec("DELETE FROM wrapped_keys WHERE json_extract(record, '$.chat_id') = ?", {chat.id});
  db.exec("DELETE FROM chats WHERE id = ?", {chat.id});
  tx.commit();
  // Runs after the commit. Each former member's entry for this chat is set to zero messages and no
  // last message, then the recount runs over tables that no longer hold the chat.
  for (const auto member : members) {
    backend.changeCounters(
        member, json::object{
                    {"each_chat", json::object{{std::to_string(chat.id),
                                                json::object{{"messages", 0}, {"last_message", nullptr}}}}}});
    chats::refreshCounters(backend, member);
  }
}

// The username is given twice, under "user" and "username", alongside the name parts and avatar
// from the account record.
json::object participantRecord(Backend& backend, std::int64_t user_id) {
  const auto account = backend.accountRecord(user_id);
  return json::object{{"user", account.at("username")},         {"username", account.at("username")},
                      {"first_name", account.at("first_name")}, {"third_name", account.at("third_name")},
                      {"last_name", account.at("last_name")},   {"avatar", account.at("avatar")}};
}

// Pending invitations for the users not yet in the chat: (user, invite id) of each new one.
std::vector<std::pair<std::int64_t, std::int64_t>> recordInvites(Backend& backend, const Chat& chat,
                                                                 std::int64_t sender_id,
                                                                 const std::vector<std::int64_t>& users) {
  // The sender, current members and users who block the sender are skipped. When INSERT OR IGNORE
  // changes no row, no new invitation is recorded, so that user is not announced twice.
  std::vector<std::pair<std::int64_t, std::int64_t>> sent;
  for (const auto user : users) {
    if (user == sender_id || chats::isMember(backend, chat.id, user)) continue;
    // Someone who blocked the sender gets no invitation from them.
    if (blocking::blocks(backend, user, sender_id)) continue;
    if (backend.db().exec(
            "INSERT OR IGNORE INTO chat_invites(chat_id, user_id, sender_id, created_at) VALUES (?, ?, ?, ?)",
            {chat.id, user, sender_id, backend.now()}) == 0)
      continue;
    // lastInsertId is read right after the insert, before any other statement can change it.
    sent.emplace_back(user, backend.db().lastInsertId());
  }
  return sent;
}

// The invitee's notification and push; a peer-to-peer chat's invitation carries the creator's offer.
void announceInvites(Backend& backend, const Chat& chat, const std::string& sender,
                     const std::vector<std::pair<std::int64_t, std::int64_t>>& sent,
                     const std::optional<std::string>& offer) {
  // Each new invitation gets one notification and one push. When an offer is given, it goes into
  // both the notification and the push data.
  for (const auto& [user, invite_id] : sent) {
    json::object invite{{"invite_id", invite_id},
                        {"chat_id", chat.id},
                        {"is_public", chat.is_public},
                        {"chat_avatar", chat.avatar},
                        {"sender", sender}};
    json::object data{
        {"notificationType", "new_invite_chat"}, {"chat_id", std::to_string(chat.id)}, {"sender", sender}};
    if (offer) {
      invite["offer"] = *offer;
      data["offer"] = *offer;
    }
    backend.addNotification(user, json::object{{"chat_invite", std::move(invite)}});
    backend.push(backend.usernameOf(user), "Invitation to chat", "@" + sender + " invites you to a chat",
                 std::move(data),
                 json::array{json::object{{"id", "chat_invite_accept"}, {"text", "Accept"}}});
  }
}

// One GET route per list kind. Each route differs only in the ListKind its handler passes to
// chatList.
void addListRoutes(Router& router, Backend& backend) {
  const std::pair<const char*, ListKind> lists[] = {{"/chats/v1/private/", ListKind::kPrivate},
                                                    {"/chats/v1/public/", ListKind::kPublic},
                                                    {"/chats/v1/events/", ListKind::kEvents},
                                                    {"/chats/v1/favorites/", ListKind::kFavorites},
                                                    {"/chats/v1/all-available-chats/", ListKind::kAvailable}};
  for (const auto& [path, kind] : lists) {
    // kind is copied into the handler because the array is local to this function and gone by the
    // time requests arrive. backend is held by reference and must outlive the router.
    router.api("GET", path, Access::kPrivate, [&backend, kind = kind](RouteContext& ctx) {
      return Response::json(chatList(backend, ctx.user().id, kind));
    });
  }
  // Private chats the caller shares with one user.
  router.api("GET", "/chats/v1/private/<username>/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // An unknown username answers 404 rather than an empty list.
    const auto other = backend.userByUsername(ctx.param("username"));
    if (!other) throw notFound();
    json::array list;
    // Both users must be subscribed. Public, event and saved chats are excluded, so direct chats
    // and private group chats shared by the two remain, ordered by id.
    for (const auto& row : backend.db().query(
             "SELECT a.chat_id FROM chat_members a JOIN chat_members b ON b.chat_id = a.chat_id "
             "JOIN chats c ON c.id = a.chat_id WHERE a.user_id = ? AND b.user_id = ? AND a.is_subscribed = 1 "
             "AND b.is_subscribed = 1 AND c.is_public = 0 AND c.is_event = 0 AND c.is_saved = 0 ORDER BY "
             "c.id",
             {ctx.user().id, *other})) {
      list.push_back(chats::chatRecord(backend, chats::requireChat(backend, row.integer(0)), ctx.user().id));
    }
    return Response::json(list);
  });
  router.api("GET", "/chats/v1/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Matching is case-insensitive because both the term and the compared text are lowercased. An
    // empty or missing term returns no results, not every chat.
    const std::string term = toLower(ctx.request.queryParam("search_term").value_or(""));
    json::array data;
    if (!term.empty()) {
      // Scans every chat in id order and keeps those the caller may read, so public chats and
      // chats with a pending invitation can match as well as the caller's own.
      for (const auto& row : backend.db().query("SELECT id FROM chats ORDER BY id")) {
        const auto chat = chats::findChat(backend, row.integer(0));
        if (!chat || !chats::mayRead(backend, *chat, ctx.user().id)) continue;
        // The saved-messages chat is matched by the fixed phrase "saved messages" instead of its
        // stored name, so the term "saved" finds it.
        const std::string name = chat->is_saved ? "saved messages" : toLower(chat->name);
        if (name.find(term) == std::string::npos &&
            toLower(chat->description).find(term) == std::string::npos)
          continue;
        data.push_back(chats::chatRecord(backend, *chat, ctx.user().id));
        // The scan stops at 100 results. Later chats in id order are not reached.
        if (data.size() >= 100) break;
      }
    }
    return Response::json(json::object{{"data", std::move(data)}});
  });
}

void addMembershipRoutes(Router& router, Backend& backend) {
  // The "info/" and plain paths answer the same record.
  router.api("GET", "/chats/v1/chat/<int:chat_id>/info/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
    return Response::json(chats::chatRecord(backend, chat, ctx.user().id));
  });
  router.api("GET", "/chats/v1/chat/<int:chat_id>/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
    return Response::json(chats::chatRecord(backend, chat, ctx.user().id));
  });
  // Anyone may join a public chat; a private one only with a pending invitation.
  router.api("POST", "/chats/v1/chat/<int:chat_id>/join/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // requireReadable runs first, so a private chat the caller may not see answers 404 before the
    // invitation rule can answer 403.
    const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
    const auto user = ctx.user().id;
    // The caller may join when the chat is public, when they are already a member, or when they
    // hold a pending invitation.
    if (!chat.is_public && !chats::isMember(backend, chat.id, user) &&
        !chats::hasPendingInvite(backend, chat.id, user))
      throw detailError(403, "This chat can only be joined by invitation.");
    // The saved-messages chat is refused even when the earlier check passes, for instance for its
    // own member.
    if (chat.is_saved) throw detailError(403, "This chat can not be joined.");
    chats::addMember(backend, chat.id, user);
    chats::refreshCounters(backend, user);
    return Response::json(chats::chatRecord(backend, chat, user));
  });
  router.api(
      "DELETE", "/chats/v1/chat/<int:chat_id>/leave/", Access::kPrivate, [&backend](RouteContext& ctx) {
        const auto user = ctx.user().id;
        const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), user);
        // Leaving clears only is_subscribed. The row stays, so favourite, mute and read position
        // survive.
        if (chat.is_saved) throw detailError(400, "The saved-messages chat can not be left.");
        backend.db().exec("UPDATE chat_members SET is_subscribed = 0 WHERE chat_id = ? AND user_id = ?",
                          {chat.id, user});
        // The chat's entry in each_chat is zeroed before the recount, in the same shape deleteChat
        // uses.
        backend.changeCounters(
            user, json::object{{"each_chat",
                                json::object{{std::to_string(chat.id),
                                              json::object{{"messages", 0}, {"last_message", nullptr}}}}}});
        chats::refreshCounters(backend, user);
        // The answer is given even though a private chat is no longer readable for the caller.
        return Response::json(chats::chatRecord(backend, chat, user));
      });
  // One row per flag route: HTTP method, path suffix, column written, value written, and whether
  // membership is required.
  struct Toggle {
    const char* method;
    const char* suffix;
    const char* column;
    bool value;
    bool members_only;
  };
  // Favourite and safe mode need only a readable chat, so a public chat can be marked without
  // joining. Mute needs membership. Setting uses GET and clearing uses DELETE.
  static constexpr Toggle kToggles[] = {
      {"GET", "add-to-favorites/", "is_favorite", true, false},
      {"DELETE", "remove-from-favorites/", "is_favorite", false, false},
      {"GET", "mute/", "is_muted", true, true},
      {"DELETE", "unmute/", "is_muted", false, true},
      {"GET", "approve/", "is_safe_mode", true, false},
      {"GET", "approve/remove/", "is_safe_mode", false, false},
  };
  for (const auto& toggle : kToggles) {
    router.api(toggle.method, std::string("/chats/v1/chat/<int:chat_id>/") + toggle.suffix, Access::kPrivate,
               [&backend, toggle](RouteContext& ctx) {
                 const auto user = ctx.user().id;
                 const Chat chat = toggle.members_only
                                       ? chats::requireMember(backend, ctx.intParam("chat_id"), user)
                                       : chats::requireReadable(backend, ctx.intParam("chat_id"), user);
                 chats::setFlag(backend, chat.id, user, toggle.column, toggle.value);
                 // Only the favourite flag changes the counters, since the favourites list has its
                 // own totals.
                 if (std::string_view(toggle.column) == "is_favorite") chats::refreshCounters(backend, user);
                 return ok("Done.");
               });
  }
  // Only subscribed chats are marked. The counters are recomputed once at the end rather than once
  // per chat.
  router.api("GET", "/chats/v1/mark-as-read/", Access::kPrivate, [&backend](RouteContext& ctx) {
    for (const auto& row : backend.db().query(
             "SELECT chat_id FROM chat_members WHERE user_id = ? AND is_subscribed = 1", {ctx.user().id})) {
      chats::markRead(backend, row.integer(0), ctx.user().id);
    }
    chats::refreshCounters(backend, ctx.user().id);
    return ok("All chats marked as read.");
  });
  router.api("GET", "/chats/v1/chat/<int:chat_id>/mark-as-read/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
               chats::markRead(backend, chat.id, ctx.user().id);
               chats::refreshCounters(backend, ctx.user().id);
               return ok("Chat marked as read.");
             });
}

void addManagementRoutes(Router& router, Backend& backend) {
  router.api("POST", "/chats/v1/chat/create/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Every field is optional. Failures are gathered with fields.fail and reported together by
    // fields.check.
    Fields fields(ctx.body());
    Chat chat;
    chat.name = fields.optionalString("chat_name").value_or("");
    chat.description = fields.optionalString("chat_description").value_or("");
    chat.avatar = fields.optionalString("chat_avatar").value_or("");
    chat.is_public = fields.optionalBool("is_public").value_or(false);
    chat.is_secure = fields.optionalBool("is_secure").value_or(false);
    chat.is_p2p = fields.optionalBool("is_p2p").value_or(false);
    std::vector<std::string> participants;
    // The participants field may be absent, which leaves the list empty.
    if (fields.raw("participants") != nullptr) participants = fields.requiredStringList("participants");
    const auto* keys = fields.raw("participants_keys");
    const auto offer = fields.optionalString("offer");
    // The limits count bytes of the UTF-8 text, not characters: 150 two-byte letters are 300 bytes
    // and fail the 200 limit.
    if (chat.name.size() > 200)
      fields.fail("chat_name", "Ensure this field has no more than 200 characters.");
    if (chat.description.size() > 2000)
      fields.fail("chat_description", "Ensure this field has no more than 2000 characters.");
    // A public chat needs a name. A private chat may be nameless.
    if (chat.is_public && chat.name.empty()) fields.fail("chat_name", "This field is required.");
    // The keys must be present and must be a JSON object. Any other type fails.
    if (chat.is_secure && (keys == nullptr || !keys->is_object()))
      fields.fail("participants_keys", "A secure chat needs the participants' keys.");
    if (participants.size() > 500) fields.fail("participants", "Too many participants.");
    fields.check();
    chat.creator_id = ctx.user().id;
    // The creator comes first, then each named user once. The creator's own name in the list is
    // dropped, so participants ["self"] leaves one member.
    std::vector<std::int64_t> members{ctx.user().id};
    for (const auto id : usersNamed(backend, participants, "participants")) {
      if (id != ctx.user().id) members.push_back(id);
    }
    // A non-public chat needs the creator plus at least one other member, counted after duplicates
    // and the creator are removed.
    if (!chat.is_public && members.size() < 2)
      throw fieldError("participants", "A personal chat needs another participant.");
    // Only non-public chats are refused when a member blocks the creator. A public chat is created
    // regardless of blocks.
    for (const auto member : members) {
      if (!chat.is_public && blocking::blocks(backend, member, ctx.user().id))
        throw detailError(403, "This user does not accept chats from you.");
    }
    // Creation, offer, keys and invitations commit together. Announcements and counters run only
    // after the commit, so nothing is announced for rolled-back rows.
    Database::Transaction tx(backend.db());
    // The others of a peer-to-peer chat are invited with the creator's connection offer and join by
    // accepting; in every other chat they are members at once.
    const std::vector<std::int64_t> joined = chat.is_p2p ? std::vector<std::int64_t>{ctx.user().id} : members;
    chat.id = chats::createChat(backend, chat, joined);
    // The offer is saved on the chat row directly, because Chat has no field for it.
    if (offer) backend.db().exec("UPDATE chats SET offer = ? WHERE id = ?", {*offer, chat.id});
    if (chat.is_secure) chats::storeChatKeys(backend, chat.id, keys->as_object());
    // recordInvites skips the creator as the sender, so only the other members are invited.
    const auto invited = chat.is_p2p ? recordInvites(backend, chat, ctx.user().id, members)
                                     : std::vector<std::pair<std::int64_t, std::int64_t>>{};
    tx.commit();
    announceInvites(backend, chat, ctx.user().username, invited, offer);
    const auto id = chat.id;
    // Counters are recomputed for joined members only. Invitees get theirs when they accept.
    for (const auto member : joined) chats::refreshCounters(backend, member);
    // The new id is returned as a string, with status 201.
    return Response::json(201, json::object{{"chat_id", std::to_string(id)}});
  });
  // One chat per pair of users: asking again answers the existing chat; asking with oneself answers the
  // saved-messages chat.
  router.api("POST", "/chats/v1/chat/create/direct/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string participant = fields.requiredString("participant");
    fields.check();
    const auto other = backend.userByUsername(participant);
    if (!other) throw fieldError("participant", "User " + participant + " does not exist.");
    // The block check runs before the self check, and both run before looking for an existing
    // chat.
    if (blocking::blocks(backend, *other, ctx.user().id))
      throw detailError(403, "This user does not accept chats from you.");
    const auto user = ctx.user().id;
    // Asking with oneself answers the saved-messages chat with status 200, not 201.
    if (*other == user) {
      return Response::json(json::object{{"chat_id", std::to_string(chats::savedChatOf(backend, user))}});
    }
    // An existing direct chat is reused only while both users are subscribed to it. If either has
    // left, a new one is created.
    if (auto row = backend.db().queryOne(
            "SELECT c.id FROM chats c JOIN chat_members a ON a.chat_id = c.id AND a.user_id = ? "
            "JOIN chat_members b ON b.chat_id = c.id AND b.user_id = ? WHERE c.is_direct = 1 "
            "AND a.is_subscribed = 1 AND b.is_subscribed = 1",
            {user, *other})) {
      return Response::json(json::object{{"chat_id", std::to_string(row->integer(0))}});
    }
    Chat chat;
    chat.creator_id = user;
    chat.is_direct = true;
    // The name is "@" plus the caller's username, then ", @" plus the participant's.
    chat.name = "@" + ctx.user().username + ", @" + participant;
    const auto id = chats::createChat(backend, chat, {user, *other});
    chats::refreshCounters(backend, user);
    chats::refreshCounters(backend, *other);
    return Response::json(201, json::object{{"chat_id", std::to_string(id)}});
  });
  router.api("PATCH", "/chats/v1/chat/<int:chat_id>/update/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               // Only the creator may change a chat, and the saved-messages chat never. Either
               // case answers 403 after the membership check.
               Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
               if (chat.creator_id != ctx.user().id || chat.is_saved) throw forbidden();
               Fields fields(ctx.body());
               const auto name = fields.optionalString("chat_name");
               const auto description = fields.optionalString("chat_description");
               const auto avatar = fields.optionalString("chat_avatar");
               if (name && name->size() > 200)
                 fields.fail("chat_name", "Ensure this field has no more than 200 characters.");
               // A blank name is refused only for a public chat, matching the rule at creation.
               if (chat.is_public && name && name->empty())
                 fields.fail("chat_name", "This field may not be blank.");
               fields.check();
               // Absent fields keep their current values, and the whole row is then written back.
               if (name) chat.name = *name;
               if (description) chat.description = *description;
               if (avatar) chat.avatar = *avatar;
               backend.db().exec("UPDATE chats SET name = ?, description = ?, avatar = ? WHERE id = ?",
                                 {chat.name, chat.description, chat.avatar, chat.id});
               return Response::json(chats::chatRecord(backend, chat, ctx.user().id));
             });
  router.api("DELETE", "/chats/v1/chat/<int:chat_id>/delete/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
               // Only the creator may delete, and never the saved-messages chat.
               if (chat.creator_id != ctx.user().id || chat.is_saved) throw forbidden();
               deleteChat(backend, chat);
               return ok("Chat deleted.");
             });
  router.api("GET", "/chats/v1/chat/<int:chat_id>/participants/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
               json::array list;
               // The list comes from memberIds, so it holds only members, not pending invitees.
               for (const auto member : chats::memberIds(backend, chat.id)) {
                 list.push_back(participantRecord(backend, member));
               }
               return Response::json(list);
             });
  router.api("DELETE", "/chats/v1/chat/<int:chat_id>/participant/<username>/delete/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
               // Only the creator removes participants. An unknown user or a non-member answers
               // 404, and the creator cannot remove themselves.
               if (chat.creator_id != ctx.user().id) throw forbidden();
               const auto other = backend.userByUsername(ctx.param("username"));
               if (!other || !chats::isMember(backend, chat.id, *other)) throw notFound();
               if (*other == ctx.user().id) throw detailError(400, "The creator can not remove himself.");
               // As with leaving, only is_subscribed is cleared; the row stays.
               backend.db().exec(
                   "UPDATE chat_members SET is_subscribed = 0 WHERE chat_id = ? AND user_id = ?",
                   {chat.id, *other});
               // Only the removed user's counters are recomputed.
               chats::refreshCounters(backend, *other);
               return ok("Participant removed.");
             });
  router.api("GET", "/chats/v1/chat/<int:chat_id>/statistics/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
               std::int64_t messages = 0, polls = 0;
               // Deleted messages are not counted. A poll is a message whose content object holds
               // a "poll" key, as the seed writes it.
               for (const auto& message : chats::messagesOf(backend, chat.id)) {
                 if (message.is_deleted) continue;
                 ++messages;
                 if (message.content.is_object() && message.content.as_object().contains("poll")) ++polls;
               }
               return Response::json(json::object{
                   {"chat_avatar", chat.avatar},
                   {"chat_messages", messages},
                   {"chat_polls", polls},
                   {"participants", static_cast<std::int64_t>(chats::memberIds(backend, chat.id).size())},
                   {"is_public", chat.is_public},
                   {"creation_datetime", chat.created_at}});
             });
  // The kind path segment is compared as given with the stored kind. Entries come newest first.
  router.api("GET", "/chats/v1/chat/<int:chat_id>/gallery/<kind>/list/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
               if (!chats::mayRead(backend, chat, ctx.user().id))
                 throw detailError(403, "Accept the invitation first.");
               json::array list;
               for (const auto& row : backend.db().query(
                        "SELECT file, poster, created_at FROM chat_gallery WHERE chat_id = ? AND kind = ? "
                        "ORDER BY id DESC",
                        {chat.id, ctx.param("kind")})) {
                 list.push_back(json::object{
                     {"file", row.text(0)}, {"poster", row.text(1)}, {"creation_datetime", row.integer(2)}});
               }
               return Response::json(list);
             });
}

// The chat kind of the invitations API: the creator invites in batches, the invitee accepts or rejects.
void addInviteRoutes(Router& router, Backend& backend) {
  router.api("POST", "/invites/v1/chat/<int:chat_id>/send/batch/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               // Any member may invite, not only the creator. The saved-messages chat never takes
               // invitations.
               const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
               if (chat.is_saved) throw forbidden();
               Fields fields(ctx.body());
               const auto participants = fields.requiredStringList("participants");
               const auto* keys = fields.raw("participants_keys");
               if (chat.is_secure && (keys == nullptr || !keys->is_object()))
                 fields.fail("participants_keys", "A secure chat needs the participants' keys.");
               if (participants.size() > 500) fields.fail("participants", "Too many participants.");
               fields.check();
               // Unknown usernames fail before the transaction starts, so nothing is stored.
               const auto users = usersNamed(backend, participants, "participants");
               Database::Transaction tx(backend.db());
               // For a secure chat, the new keys and the invitations are stored in one
               // transaction.
               if (chat.is_secure) chats::storeChatKeys(backend, chat.id, keys->as_object());
               const auto sent = recordInvites(backend, chat, ctx.user().id, users);
               tx.commit();
               announceInvites(backend, chat, ctx.user().username, sent, std::nullopt);
               return Response::json(201, json::object{{"detail", "Invitations sent."}});
             });
  router.api("GET", "/invites/v1/chat/<int:chat_id>/sent/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Any member sees every pending invitation of the chat, whoever sent it.
    const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
    json::array list;
    for (const auto& row : backend.db().query(
             "SELECT id, user_id FROM chat_invites WHERE chat_id = ? ORDER BY id", {chat.id})) {
      const auto account = backend.accountRecord(row.integer(1));
      // fullname is the first name, plus a space and the last name when the last name is not
      // empty: "Ann" and "Lee" give "Ann Lee", "Ann" and "" give "Ann".
      std::string fullname = std::string(account.at("first_name").as_string());
      if (const auto& last = account.at("last_name").as_string(); !last.empty())
        fullname += " " + std::string(last);
      list.push_back(json::object{
          {"invite_id", row.integer(0)},
          {"user", account.at("username")},
          {"user_data", json::object{{"avatar", account.at("avatar")}, {"fullname", fullname}}}});
    }
    return Response::json(list);
  });
  router.api(
      "DELETE", "/invites/v1/chat/<int:chat_id>/cancel/<int:invite_id>/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
        // The invitation is deleted only when it belongs to this chat and the caller either sent
        // it or created the chat; the trailing "? = ?" compares the creator with the caller. No
        // matching row, for any reason, answers 404.
        if (backend.db().exec(
                "DELETE FROM chat_invites WHERE id = ? AND chat_id = ? AND (sender_id = ? OR ? = ?)",
                {ctx.intParam("invite_id"), chat.id, ctx.user().id, chat.creator_id, ctx.user().id}) == 0)
          throw notFound();
        return ok("Invitation withdrawn.");
      });
  // Two routes are built from one handler. accept is copied in and chooses joining or deleting the
  // invitation.
  for (const bool accept : {true, false}) {
    router.api("GET", std::string("/invites/v1/chat/<int:invite_id>/") + (accept ? "accept/" : "reject/"),
               Access::kPrivate, [&backend, accept](RouteContext& ctx) {
                 // The invitation must be addressed to the caller. Anyone else's invitation id
                 // answers 404.
                 auto row =
                     backend.db().queryOne("SELECT chat_id FROM chat_invites WHERE id = ? AND user_id = ?",
                                           {ctx.intParam("invite_id"), ctx.user().id});
                 if (!row) throw notFound();
                 const auto chat_id = row->integer(0);
                 // The invitation's notification goes with it.
                 backend.db().exec(
                     "DELETE FROM notifications WHERE user_id = ? AND json_extract(record, '$.chat_invite.invite_id') = ?",
                     {ctx.user().id, ctx.intParam("invite_id")});
                 backend.notificationsChanged(ctx.user().id);
                 if (accept) {
                   chats::addMember(backend, chat_id, ctx.user().id);
                 } else {
                   // Rejecting deletes the invitation row.
                   backend.db().exec("DELETE FROM chat_invites WHERE id = ?", {ctx.intParam("invite_id")});
                 }
                 chats::refreshCounters(backend, ctx.user().id);
                 return Response::json(
                     json::object{{"detail", accept ? "Invitation accepted." : "Invitation rejected."},
                                  {"chat_id", std::to_string(chat_id)}});
               });
  }
}

}  // namespace

// ensureSchema runs before any route is added, so every table the handlers use exists before the
// first request.
void addChatsRoutes(Router& router, Backend& backend) {
  chats::ensureSchema(backend.db());
  addListRoutes(router, backend);
  addMembershipRoutes(router, backend);
  addManagementRoutes(router, backend);
  addInviteRoutes(router, backend);
}

}  // namespace velmora::standin
