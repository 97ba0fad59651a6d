// "/polls/": polls put to a chat by its creator, votes of its members, results, options and the creator's
// polls of a chat. A vote or a change of options sends the poll's message again on the members' "messages"
// channel, so every open conversation shows the new counts.
#include "standin/chat_model.h"
#include "standin/poll_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;
using chats::Chat;

namespace {

Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

// Returns the avatar string from a user's profile JSON. A missing, unparseable, or non-object
// profile, or a non-string avatar, gives an empty string.
std::string avatarIn(const std::optional<std::string>& profile_text) {
  if (!profile_text) return {};
  boost::system::error_code ec;
  const auto profile = json::parse(*profile_text, ec);
  if (ec || !profile.is_object()) return {};
  const auto* avatar = profile.as_object().if_contains("avatar");
  return avatar && avatar->is_string() ? std::string(avatar->as_string()) : std::string{};
}

// The poll's stored row as the route checks need it. A NULL chat_id is kept as 0.
struct StoredPoll {
  std::int64_t id = 0;
  std::int64_t chat_id = 0;
  std::int64_t creator_id = 0;
  bool is_anonymous = false;
  bool is_multiple = false;
  // Empty until a message has been linked to the poll. republish checks it.
  std::optional<std::int64_t> message_id;
};

// The poll when the user may see it: a member of its chat (or a reader of a public one), or its creator.
StoredPoll requireVisiblePoll(Backend& backend, std::int64_t poll_id, std::int64_t user) {
  auto row = backend.db().queryOne(
      "SELECT id, chat_id, creator_id, is_anonymous, is_multiple, message_id FROM polls WHERE id = ? AND "
      "is_deleted = 0",
      {poll_id});
  if (!row) throw notFound();
  // Columns are read in the order of the SELECT. The message id is filled in separately because it
  // may be NULL.
  StoredPoll poll{row->integer(0),      row->isNull(1) ? 0 : row->integer(1),
                  row->integer(2),      row->integer(3) != 0,
                  row->integer(4) != 0, std::nullopt};
  if (!row->isNull(5)) poll.message_id = row->integer(5);
  // The creator always sees the poll, including a poll that belongs to no chat.
  if (poll.creator_id == user) return poll;
  // For other users, a poll without a chat, or whose chat they may not read, answers 404, just as
  // an unknown poll does.
  if (poll.chat_id == 0) throw notFound();
  const auto chat = chats::findChat(backend, poll.chat_id);
  if (!chat || !chats::mayRead(backend, *chat, user)) throw notFound();
  return poll;
}

// A user who may see the poll but did not create it gets 403. A user who may not see it gets 404
// from the check before.
StoredPoll requireOwnPoll(Backend& backend, std::int64_t poll_id, std::int64_t user) {
  StoredPoll poll = requireVisiblePoll(backend, poll_id, user);
  if (poll.creator_id != user) throw detailError(403, "Only the poll's creator may change it.");
  return poll;
}

// Sends the poll's message again to every member, each with their own view of the poll.
void republish(Backend& backend, const StoredPoll& poll) {
  // Polls that have no chat or no message have nothing to resend.
  if (!poll.message_id || poll.chat_id == 0) return;
  if (auto message = chats::findMessage(backend, poll.chat_id, *poll.message_id)) {
    chats::publishMessage(backend, *message);
  }
}

}  // namespace

void addPollsRoutes(Router& router, Backend& backend) {
  router.api("POST", "/polls/v1/poll/create/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const auto options = fields.requiredStringList("options_add");
    const auto anonymous = fields.optionalBool("is_anonymous");
    const auto multiple = fields.optionalBool("is_multiple_choices");
    const auto name = fields.optionalString("poll_name");
    const auto description = fields.optionalString("poll_description");
    const auto chat_id = fields.optionalInt("chat");
    std::vector<std::string> kept;
    for (const auto& o : options) {
      // Options that are blank or only whitespace are dropped before the counts. So ["a", " ",
      // "b"] keeps two options and passes.
      if (o.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      if (o.size() > 500) fields.fail("options_add", "An option may hold at most 500 characters.");
      kept.push_back(o);
    }
    // The 2 to 100 bounds apply to the options kept, not to the options sent.
    if (kept.size() < 2) fields.fail("options_add", "At least two options are required.");
    if (kept.size() > 100) fields.fail("options_add", "At most 100 options are allowed.");
    if (name && name->size() > 1000) fields.fail("poll_name", "At most 1000 characters.");
    fields.check();
    std::optional<std::int64_t> chat;
    if (chat_id) {
      // Only the chat's creator puts polls to it.
      const Chat found = chats::requireMember(backend, *chat_id, ctx.user().id);
      if (found.creator_id != ctx.user().id)
        throw detailError(403, "Only the chat's creator may create polls.");
      chat = found.id;
    }
    auto& db = backend.db();
    // The poll and all its options are written inside one transaction, which is committed only
    // after the last option.
    Database::Transaction transaction(db);
    db.exec(
        "INSERT INTO polls(chat_id, creator_id, name, description, is_anonymous, is_multiple, created_at) "
        "VALUES "
        "(?, ?, ?, ?, ?, ?, ?)",
        {chat ? DbArg(*chat) : DbArg(nullptr), ctx.user().id, name.value_or(""), description.value_or(""),
         anonymous.value_or(false), multiple.value_or(false), backend.now()});
    // Read right after the poll insert, because each option insert would change the last insert
    // id.
    const auto poll_id = db.lastInsertId();
    for (const auto& o : kept) db.exec("INSERT INTO poll_options(poll_id, name) VALUES (?, ?)", {poll_id, o});
    transaction.commit();
    return Response::json(201, json::object{{"poll_id", poll_id}});
  });

  router.api("DELETE", "/polls/v1/poll/<int:poll_id>/delete/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto poll = requireOwnPoll(backend, ctx.intParam("poll_id"), ctx.user().id);
               // A soft delete: the row stays, but every lookup filtered on is_deleted now skips
               // it. The message is then sent again.
               backend.db().exec("UPDATE polls SET is_deleted = 1 WHERE id = ?", {poll.id});
               republish(backend, poll);
               return ok("The poll was deleted.");
             });

  router.api("GET", "/polls/v1/poll/<int:poll_id>/result/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto poll = requireVisiblePoll(backend, ctx.intParam("poll_id"), ctx.user().id);
    // The dereference relies on requireVisiblePoll having already found the poll undeleted.
    auto record = *polls::pollRecord(backend, poll.id, ctx.user().id);
    json::object result{{"poll_name", record.at("poll_name")},
                        {"poll_description", record.at("poll_description")},
                        {"is_anonymous", poll.is_anonymous},
                        {"options", record.at("options")}};
    // The voter lists appear only for polls that are not anonymous.
    if (!poll.is_anonymous) {
      json::object votes;
      for (const auto& option : record.at("options").as_array()) {
        const auto option_id = option.at("option_id").as_int64();
        json::array users;
        for (const auto& row : backend.db().query(
                 "SELECT u.username, u.profile FROM poll_votes v JOIN users u ON u.id = v.user_id "
                 "WHERE v.option_id = ? ORDER BY v.voted_at",
                 {option_id})) {
          users.push_back(json::object{{"username", row.text(0)}, {"avatar", avatarIn(row.optionalText(1))}});
        }
        // Keyed by the option id as a string, because JSON object keys are strings.
        votes[std::to_string(option_id)] = json::object{{"users", std::move(users)}};
      }
      result["votes"] = std::move(votes);
    }
    return Response::json(result);
  });

  router.api(
      "POST", "/polls/v1/poll/<int:poll_id>/vote/<int:option_id>/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        // Visibility is checked first. For a chat poll, voting then also needs membership, so a
        // reader of a public chat who is not a member gets 403.
        const auto poll = requireVisiblePoll(backend, ctx.intParam("poll_id"), ctx.user().id);
        // Votes come from the chat's members only.
        if (poll.chat_id != 0 && !chats::isMember(backend, poll.chat_id, ctx.user().id))
          throw detailError(403, "Only the chat's members may vote.");
        const auto option_id = ctx.intParam("option_id");
        // The option must belong to this poll, or the vote answers 404.
        if (!backend.db().queryOne("SELECT 1 FROM poll_options WHERE id = ? AND poll_id = ?",
                                   {option_id, poll.id}))
          throw notFound();
        const bool voted = backend.db()
                               .queryOne("SELECT 1 FROM poll_votes WHERE poll_id = ? AND user_id = ?",
                                         {poll.id, ctx.user().id})
                               .has_value();
        // A single-choice poll refuses any second vote. A multiple-choice poll accepts votes on
        // further options.
        if (voted && !poll.is_multiple) throw detailError(400, "You have already voted.");
        // The primary key (option_id, user_id) together with OR IGNORE turns a repeat vote on the
        // same option into a no-op, which still answers success.
        backend.db().exec(
            "INSERT OR IGNORE INTO poll_votes(poll_id, option_id, user_id, voted_at) VALUES (?, ?, ?, ?)",
            {poll.id, option_id, ctx.user().id, backend.now()});
        republish(backend, poll);
        return ok("The vote was counted.");
      });

  router.api("POST", "/polls/v1/poll/<int:poll_id>/option/add/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto poll = requireOwnPoll(backend, ctx.intParam("poll_id"), ctx.user().id);
               Fields fields(ctx.body());
               const auto name = fields.requiredString("option_name");
               // A name that is empty or only whitespace is refused here, whereas blank options at
               // creation are silently dropped.
               if (name.find_first_not_of(" \t\r\n") == std::string::npos)
                 fields.fail("option_name", "This field may not be blank.");
               if (name.size() > 500) fields.fail("option_name", "At most 500 characters.");
               fields.check();
               backend.db().exec("INSERT INTO poll_options(poll_id, name) VALUES (?, ?)", {poll.id, name});
               const auto option_id = backend.db().lastInsertId();
               republish(backend, poll);
               // A new option has no votes yet, so its counts are returned as zero without reading
               // them back.
               return Response::json(201, json::object{{"option_id", option_id},
                                                       {"option_name", name},
                                                       {"percentage_votes", 0},
                                                       {"votes_count", 0}});
             });

  router.api("DELETE", "/polls/v1/poll/<int:poll_id>/option/<int:option_id>/delete/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto poll = requireOwnPoll(backend, ctx.intParam("poll_id"), ctx.user().id);
               const auto option_id = ctx.intParam("option_id");
               // The delete is limited to this poll, so an option id from another poll gives 404
               // and touches nothing.
               if (backend.db().exec("DELETE FROM poll_options WHERE id = ? AND poll_id = ?",
                                     {option_id, poll.id}) == 0)
                 throw notFound();
               // Runs only after the option was confirmed to belong to this poll, and clears the
               // votes on that option.
               backend.db().exec("DELETE FROM poll_votes WHERE option_id = ?", {option_id});
               republish(backend, poll);
               return ok("The option was deleted.");
             });

  router.api("GET", "/polls/v1/my/all/chat/<int:chat_id>/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Lists only the caller's own undeleted polls of a chat they may read, newest first.
    const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
    json::array list;
    for (const auto& row : backend.db().query(
             "SELECT id FROM polls WHERE chat_id = ? AND creator_id = ? AND is_deleted = 0 ORDER BY id DESC",
             {chat.id, ctx.user().id})) {
      // Polls that pollRecord cannot build are skipped.
      if (auto record = polls::pollRecord(backend, row.integer(0), ctx.user().id))
        list.push_back(std::move(*record));
    }
    return Response::json(list);
  });
}

}  // namespace velmora::standin
