/*
 * Polls are stored in SQLite tables and read back as JSON records. pollToAnnounce chooses which
 * poll a new chat message refers to, and linkMessage saves that link once. pollRecord assembles a
 * poll's options, vote counts and percentages, plus the options the viewer chose. pollOfMessage
 * goes from a message back to its poll record. Deleted polls keep their rows but are left out of
 * every lookup.
 */
#include "standin/poll_model.h"

#include <cmath>

namespace velmora::standin::polls {

namespace json = boost::json;

void ensureSchema(Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS polls (id INTEGER PRIMARY KEY, chat_id INTEGER, creator_id INTEGER NOT "
      "NULL, "
      "name TEXT NOT NULL, description TEXT NOT NULL, is_anonymous INTEGER NOT NULL, is_multiple INTEGER NOT "
      "NULL, created_at INTEGER NOT NULL, message_id INTEGER, is_deleted INTEGER NOT NULL DEFAULT 0)");
  db.exec(
      "CREATE TABLE IF NOT EXISTS poll_options (id INTEGER PRIMARY KEY, poll_id INTEGER NOT NULL, name TEXT "
      "NOT "
      "NULL)");
  db.exec(
      "CREATE TABLE IF NOT EXISTS poll_votes (poll_id INTEGER NOT NULL, option_id INTEGER NOT NULL, user_id "
      "INTEGER NOT NULL, voted_at INTEGER NOT NULL, PRIMARY KEY (option_id, user_id))");
  // pollOfMessage looks polls up by message_id, so this index serves that lookup.
  db.exec("CREATE INDEX IF NOT EXISTS polls_by_message ON polls(message_id)");
}

std::optional<std::int64_t> pollToAnnounce(Backend& backend, const chats::Chat& chat, std::int64_t author_id,
                                           const json::value& content) {
  if (!content.is_object()) return std::nullopt;
  const auto& object = content.as_object();
  if (const auto* named = object.if_contains("poll")) {
    // The id may come as an integer or a numeric string. Once "poll" is present, only that exact
    // poll can match; the newest-poll fallback is not used.
    std::int64_t id = 0;
    if (named->is_int64()) id = named->as_int64();
    if (named->is_string()) {
      try {
        id = std::stoll(std::string(named->as_string()));
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
    auto row = backend.db().queryOne(
        "SELECT id FROM polls WHERE id = ? AND chat_id = ? AND creator_id = ? AND message_id IS NULL AND "
        "is_deleted = 0",
        {id, chat.id, author_id});
    if (!row) return std::nullopt;
    return row->integer(0);
  }
  // Without a "poll" member, only sealed content carrying "encrypt_data" falls back to the
  // author's newest unlinked poll of the chat. Any other content announces nothing.
  if (!object.contains("encrypt_data")) return std::nullopt;
  auto row = backend.db().queryOne(
      "SELECT id FROM polls WHERE chat_id = ? AND creator_id = ? AND message_id IS NULL AND is_deleted = 0 "
      "ORDER BY id DESC LIMIT 1",
      {chat.id, author_id});
  if (!row) return std::nullopt;
  return row->integer(0);
}

void linkMessage(Backend& backend, std::int64_t poll_id, std::int64_t message_id) {
  // The IS NULL condition means the first link wins. Later calls for an already linked poll change
  // nothing.
  backend.db().exec("UPDATE polls SET message_id = ? WHERE id = ? AND message_id IS NULL",
                    {message_id, poll_id});
}

std::optional<json::object> pollRecord(Backend& backend, std::int64_t poll_id, std::int64_t viewer_id) {
  auto& db = backend.db();
  auto poll = db.queryOne(
      "SELECT id, name, description, is_anonymous, is_multiple, created_at FROM polls WHERE id = ? AND "
      "is_deleted = 0",
      {poll_id});
  if (!poll) return std::nullopt;
  // Counts distinct voters, not votes, so in a multiple-choice poll the option percentages can add
  // up to more than 100.
  const auto total =
      db.queryOne("SELECT COUNT(DISTINCT user_id) FROM poll_votes WHERE poll_id = ?", {poll_id});
  const auto voters = total ? total->integer(0) : 0;
  json::array options;
  for (const auto& row :
       db.query("SELECT o.id, o.name, (SELECT COUNT(*) FROM poll_votes v WHERE v.option_id = o.id) FROM "
                "poll_options o WHERE o.poll_id = ? ORDER BY o.id",
                {poll_id})) {
    const auto count = row.integer(2);
    // Percentage of voters who chose this option, rounded to one decimal. With 2 of 3 voters:
    // 200/3 = 66.67, and round(666.7)/10 = 66.7. With no voters it is 0.
    const double percentage = voters ? static_cast<double>(count * 100) / static_cast<double>(voters) : 0.0;
    options.push_back(json::object{{"option_id", row.integer(0)},
                                   {"option_name", row.text(1)},
                                   {"percentage_votes", std::round(percentage * 10) / 10},
                                   {"votes_count", count}});
  }
  json::array voted_for;
  // Only this viewer's choices, in the order they were cast and then by option id.
  for (const auto& row :
       db.query("SELECT option_id FROM poll_votes WHERE poll_id = ? AND user_id = ? ORDER BY "
                "voted_at, option_id",
                {poll_id, viewer_id})) {
    voted_for.push_back(row.integer(0));
  }
  return json::object{{"poll_id", poll->integer(0)},
                      {"poll_name", poll->text(1)},
                      {"poll_description", poll->text(2)},
                      {"is_anonymous", poll->integer(3) != 0},
                      {"is_multiple_choices", poll->integer(4) != 0},
                      {"options", std::move(options)},
                      {"voted_for", std::move(voted_for)},
                      {"creation_datetime", poll->integer(5)}};
}

std::optional<json::object> pollOfMessage(Backend& backend, std::int64_t message_id, std::int64_t viewer_id) {
  auto row =
      backend.db().queryOne("SELECT id FROM polls WHERE message_id = ? AND is_deleted = 0", {message_id});
  if (!row) return std::nullopt;
  return pollRecord(backend, row->integer(0), viewer_id);
}

}  // namespace velmora::standin::polls
