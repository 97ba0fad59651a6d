/*
 * Keeps chats, their members, messages, reactions, bookmarks, tags, gallery items, invites and
 * wrapped chat keys in SQL tables, and turns those rows into the JSON records routes return. Read
 * positions are message ids in chat_members.last_read: unread counts, "read" status and reader
 * lists all compare message ids against them. Access helpers decide between not-found and
 * forbidden so that private chats stay hidden from outsiders. Message records are built in batches
 * that fetch reactions, bookmarks and polls once per batch and members once per chat. postMessage
 * is the write path: it inserts the message, links a poll, marks the author's read position,
 * publishes on the "messages" channel, refreshes every member's counters and sends pushes and
 * notifications.
 */
#include "standin/chat_model.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "standin/blocking.h"
#include "standin/blog_model.h"
#include "standin/channels.h"
#include "standin/http.h"
#include "standin/poll_model.h"

namespace velmora::standin::chats {

namespace json = boost::json;

namespace {

// Run in order by ensureSchema; IF NOT EXISTS lets it run at every start. The chat_members primary
// key is what makes the INSERT OR IGNORE statements below idempotent, and a row there may exist
// with is_subscribed 0 just to hold flags.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS chats ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT "
    "'',"
    " avatar TEXT NOT NULL DEFAULT '', creator_id INTEGER NOT NULL, created_at INTEGER NOT NULL,"
    " is_public INTEGER NOT NULL DEFAULT 0, is_event INTEGER NOT NULL DEFAULT 0,"
    " is_secure INTEGER NOT NULL DEFAULT 0, is_p2p INTEGER NOT NULL DEFAULT 0,"
    " is_saved INTEGER NOT NULL DEFAULT 0, is_direct INTEGER NOT NULL DEFAULT 0,"
    " event_id INTEGER, event_type TEXT NOT NULL DEFAULT '', offer TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS chat_members ("
    " chat_id INTEGER NOT NULL, user_id INTEGER NOT NULL, is_subscribed INTEGER NOT NULL DEFAULT 0,"
    " is_favorite INTEGER NOT NULL DEFAULT 0, is_muted INTEGER NOT NULL DEFAULT 0,"
    " is_safe_mode INTEGER NOT NULL DEFAULT 0, last_read INTEGER NOT NULL DEFAULT 0,"
    " joined_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(chat_id, user_id))",
    "CREATE INDEX IF NOT EXISTS chat_members_user ON chat_members(user_id)",
    "CREATE TABLE IF NOT EXISTS chat_messages ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, chat_id INTEGER NOT NULL, author_id INTEGER NOT NULL,"
    " created_at INTEGER NOT NULL, content TEXT NOT NULL, is_edited INTEGER NOT NULL DEFAULT 0,"
    " is_deleted INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS chat_messages_chat ON chat_messages(chat_id, id)",
    "CREATE TABLE IF NOT EXISTS message_history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, message_id INTEGER NOT NULL, previous_content TEXT NOT NULL,"
    " changed_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS message_reactions ("
    " message_id INTEGER NOT NULL, user_id INTEGER NOT NULL, reaction TEXT NOT NULL,"
    " PRIMARY KEY(message_id, user_id))",
    "CREATE TABLE IF NOT EXISTS message_bookmarks ("
    " user_id INTEGER NOT NULL, message_id INTEGER NOT NULL, created_at INTEGER NOT NULL,"
    " PRIMARY KEY(user_id, message_id))",
    "CREATE TABLE IF NOT EXISTS message_tags ("
    " message_id INTEGER NOT NULL, user_id INTEGER NOT NULL, tag TEXT NOT NULL,"
    " PRIMARY KEY(message_id, user_id, tag))",
    "CREATE TABLE IF NOT EXISTS chat_gallery ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, chat_id INTEGER NOT NULL, message_id INTEGER NOT NULL,"
    " kind TEXT NOT NULL, file TEXT NOT NULL, poster TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS chat_invites ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, chat_id INTEGER NOT NULL, user_id INTEGER NOT NULL,"
    " sender_id INTEGER NOT NULL, created_at INTEGER NOT NULL, UNIQUE(chat_id, user_id))",
};

// The column order must match the indices chatFrom reads.
constexpr const char* kChatColumns =
    "id, name, description, avatar, creator_id, created_at, is_public, is_event, is_secure, is_p2p, "
    "is_saved, "
    "is_direct, event_id, event_type";

// A NULL event_id leaves chat.event_id empty instead of reading as 0.
Chat chatFrom(const Row& row) {
  Chat chat;
  chat.id = row.integer(0);
  chat.name = row.text(1);
  chat.description = row.text(2);
  chat.avatar = row.text(3);
  chat.creator_id = row.integer(4);
  chat.created_at = row.integer(5);
  chat.is_public = row.integer(6) != 0;
  chat.is_event = row.integer(7) != 0;
  chat.is_secure = row.integer(8) != 0;
  chat.is_p2p = row.integer(9) != 0;
  chat.is_saved = row.integer(10) != 0;
  chat.is_direct = row.integer(11) != 0;
  if (!row.isNull(12)) chat.event_id = row.integer(12);
  chat.event_type = row.text(13);
  return chat;
}

// Text that fails to parse becomes JSON null instead of throwing, so one damaged row cannot break
// a whole listing.
json::value parseStored(const std::string& text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  return ec ? json::value(nullptr) : value;
}

StoredMessage messageFrom(const Row& row) {
  StoredMessage message;
  message.id = row.integer(0);
  message.chat_id = row.integer(1);
  message.author_id = row.integer(2);
  message.created_at = row.integer(3);
  message.content = parseStored(row.text(4));
  // Content that is not a JSON object becomes an empty object, so callers can always treat content
  // as an object.
  if (!message.content.is_object()) message.content = json::object{};
  message.is_edited = row.integer(5) != 0;
  message.is_deleted = row.integer(6) != 0;
  return message;
}

constexpr const char* kMessageColumns = "id, chat_id, author_id, created_at, content, is_edited, is_deleted";

// Reads the "avatar" string from the user's stored profile JSON. A missing user, unparseable
// profile or non-string avatar gives an empty string.
std::string avatarOf(Backend& backend, std::int64_t user_id) {
  auto row = backend.db().queryOne("SELECT profile FROM users WHERE id = ?", {user_id});
  if (!row) return {};
  const auto profile = parseStored(row->text(0));
  if (!profile.is_object()) return {};
  const auto* avatar = profile.as_object().if_contains("avatar");
  return avatar && avatar->is_string() ? std::string(avatar->as_string()) : std::string{};
}

// Base64url without padding, as JWK members are written: the text is used as it appears in the key.
std::string memberText(const json::object& jwk, const char* name) {
  const auto* value = jwk.if_contains(name);
  return value && value->is_string() ? std::string(value->as_string()) : std::string{};
}

// What a push or a notification may tell about a message: a secure chat's content stays unread here.
std::string previewText(const Chat& chat, const json::value& content) {
  if (chat.is_secure || !content.is_object()) return "New message";
  const auto* text = content.as_object().if_contains("text");
  if (text && text->is_string() && !text->as_string().empty()) {
    std::string plain;
    bool in_tag = false;
    for (char c : text->as_string()) {
      if (c == '<')
        in_tag = true;
      else if (c == '>')
        in_tag = false;
      else if (!in_tag)
        plain.push_back(c);
    }
    if (plain.size() > 120) {
      plain.resize(117);
      plain += "...";
    }
    if (!plain.empty()) return plain;
  }
  const auto* media = content.as_object().if_contains("media");
  if (media && media->is_array() && !media->as_array().empty()) return "media file(s)";
  return "New message";
}

// Action messages are told apart only by an "action" member in their content; postMessage sends
// them no pushes.
bool isAction(const json::value& content) {
  return content.is_object() && content.as_object().contains("action");
}

}  // namespace

// Poll tables are created here as well, because message records query the polls table.
void ensureSchema(Database& db) {
  for (const char* statement : kSchema) db.exec(statement);
  polls::ensureSchema(db);
}

std::optional<Chat> findChat(Backend& backend, std::int64_t chat_id) {
  auto row =
      backend.db().queryOne(std::string("SELECT ") + kChatColumns + " FROM chats WHERE id = ?", {chat_id});
  if (!row) return std::nullopt;
  return chatFrom(*row);
}

Chat requireChat(Backend& backend, std::int64_t chat_id) {
  auto chat = findChat(backend, chat_id);
  if (!chat) throw notFound();
  return *chat;
}

// Without a membership row the default-constructed Membership is returned, the same as for a
// non-member.
Membership membership(Backend& backend, std::int64_t chat_id, std::int64_t user_id) {
  Membership m;
  auto row = backend.db().queryOne(
      "SELECT is_subscribed, is_favorite, is_muted, is_safe_mode, last_read FROM chat_members "
      "WHERE chat_id = ? AND user_id = ?",
      {chat_id, user_id});
  if (!row) return m;
  m.is_subscribed = row->integer(0) != 0;
  m.is_favorite = row->integer(1) != 0;
  m.is_muted = row->integer(2) != 0;
  m.is_safe_mode = row->integer(3) != 0;
  m.last_read = row->integer(4);
  return m;
}

// A membership row that only holds flags, with is_subscribed 0, does not count as membership.
bool isMember(Backend& backend, std::int64_t chat_id, std::int64_t user_id) {
  return membership(backend, chat_id, user_id).is_subscribed;
}

bool hasPendingInvite(Backend& backend, std::int64_t chat_id, std::int64_t user_id) {
  return backend.db()
      .queryOne("SELECT 1 FROM chat_invites WHERE chat_id = ? AND user_id = ?", {chat_id, user_id})
      .has_value();
}

bool mayRead(Backend& backend, const Chat& chat, std::int64_t user_id) {
  return chat.is_public || isMember(backend, chat.id, user_id);
}

// Public chats, members and invitees may read; anyone else gets not-found, so a private chat's
// existence is not revealed.
Chat requireReadable(Backend& backend, std::int64_t chat_id, std::int64_t user_id) {
  Chat chat = requireChat(backend, chat_id);
  if (mayRead(backend, chat, user_id)) return chat;
  if (hasPendingInvite(backend, chat_id, user_id)) return chat;
  throw notFound();
}

// Forbidden is reported only to those who may already know the chat exists, because it is public
// or they were invited; everyone else gets not-found.
Chat requireMember(Backend& backend, std::int64_t chat_id, std::int64_t user_id) {
  Chat chat = requireChat(backend, chat_id);
  if (isMember(backend, chat_id, user_id)) return chat;
  if (chat.is_public || hasPendingInvite(backend, chat_id, user_id)) {
    throw detailError(403, "You are not a member of this chat.");
  }
  throw notFound();
}

// The row is created unsubscribed if missing, so flags can be stored for a user who is not a
// member. The column name is checked against three names because it is pasted into the SQL text.
void setFlag(Backend& backend, std::int64_t chat_id, std::int64_t user_id, const char* column, bool value) {
  backend.db().exec("INSERT OR IGNORE INTO chat_members(chat_id, user_id) VALUES (?, ?)", {chat_id, user_id});
  // The column name comes from the route code's fixed set, never from a request.
  const std::string column_name(column);
  if (column_name != "is_favorite" && column_name != "is_muted" && column_name != "is_safe_mode") {
    throw std::logic_error("unknown membership flag");
  }
  backend.db().exec("UPDATE chat_members SET " + column_name + " = ? WHERE chat_id = ? AND user_id = ?",
                    {value, chat_id, user_id});
}

// The UPDATE touches only unsubscribed rows, so adding an existing member again keeps their
// joined_at and read position. For a chat whose last message is 42, the newcomer's last_read
// becomes 42 and unreadCount starts at 0; MAX keeps a read position that is already higher. Any
// pending invite is removed.
void addMember(Backend& backend, std::int64_t chat_id, std::int64_t user_id) {
  backend.db().exec("INSERT OR IGNORE INTO chat_members(chat_id, user_id) VALUES (?, ?)", {chat_id, user_id});
  // A newcomer has read what was said before joining: only later messages count as unread.
  const auto last = lastMessage(backend, chat_id);
  backend.db().exec(
      "UPDATE chat_members SET is_subscribed = 1, joined_at = ?, last_read = MAX(last_read, ?) "
      "WHERE chat_id = ? AND user_id = ? AND is_subscribed = 0",
      {backend.now(), last ? last->id : 0, chat_id, user_id});
  backend.db().exec("DELETE FROM chat_invites WHERE chat_id = ? AND user_id = ?", {chat_id, user_id});
}

// Only subscribed members, ordered by when they joined, with the user id breaking ties.
std::vector<std::int64_t> memberIds(Backend& backend, std::int64_t chat_id) {
  std::vector<std::int64_t> ids;
  for (const auto& row : backend.db().query("SELECT user_id FROM chat_members WHERE chat_id = ? AND "
                                            "is_subscribed = 1 ORDER BY joined_at, user_id",
                                            {chat_id})) {
    ids.push_back(row.integer(0));
  }
  return ids;
}

// The first call creates the user's saved-messages chat, with the user as its only member; later
// calls find it by is_saved and creator.
std::int64_t savedChatOf(Backend& backend, std::int64_t user_id) {
  if (auto row =
          backend.db().queryOne("SELECT id FROM chats WHERE is_saved = 1 AND creator_id = ?", {user_id})) {
    return row->integer(0);
  }
  Chat chat;
  chat.name = kSavedMessagesName;
  chat.creator_id = user_id;
  chat.is_saved = true;
  return createChat(backend, chat, {user_id});
}

// A zero created_at is replaced by the current time. Members are added after the insert, so with
// no messages yet each starts with last_read 0.
std::int64_t createChat(Backend& backend, const Chat& chat, const std::vector<std::int64_t>& members) {
  backend.db().exec(
      "INSERT INTO chats(name, description, avatar, creator_id, created_at, is_public, is_event, is_secure, "
      "is_p2p, is_saved, is_direct, event_id, event_type) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {chat.name, chat.description, chat.avatar, chat.creator_id,
       chat.created_at ? chat.created_at : backend.now(), chat.is_public, chat.is_event, chat.is_secure,
       chat.is_p2p, chat.is_saved, chat.is_direct, chat.event_id ? DbArg(*chat.event_id) : DbArg(nullptr),
       chat.event_type});
  const auto id = backend.db().lastInsertId();
  for (const auto member : members) addMember(backend, id, member);
  return id;
}

// The fingerprint is sha256Hex over the "n" and "e" texts joined by a colon. A key that is
// unparseable or lacks either member has none.
std::optional<std::string> fingerprintOf(const std::string& public_jwk) {
  const auto jwk = parseStored(public_jwk);
  if (!jwk.is_object()) return std::nullopt;
  const std::string n = memberText(jwk.as_object(), "n");
  const std::string e = memberText(jwk.as_object(), "e");
  if (n.empty() || e.empty()) return std::nullopt;
  return sha256Hex(n + ":" + e);
}

// participants_keys maps a username to an object of fingerprint to wrapped key. For each of that
// user's device keys whose current fingerprint appears, any earlier wrapped copy for this chat is
// replaced. Unknown users, non-object maps and non-string keys are skipped.
void storeChatKeys(Backend& backend, std::int64_t chat_id, const json::object& participants_keys) {
  for (const auto& [username, map] : participants_keys) {
    const auto user = backend.userByUsername(username);
    if (!user || !map.is_object()) continue;
    for (const auto& row :
         backend.db().query("SELECT key_id, public_key FROM device_keys WHERE user_id = ?", {*user})) {
      const auto fingerprint = fingerprintOf(row.text(1));
      if (!fingerprint) continue;
      const auto* wrapped = map.as_object().if_contains(*fingerprint);
      if (wrapped == nullptr || !wrapped->is_string()) continue;
      backend.db().exec("DELETE FROM wrapped_keys WHERE key_id = ? AND json_extract(record, '$.chat_id') = ?",
                        {row.integer(0), chat_id});
      backend.db().exec(
          "INSERT INTO wrapped_keys(key_id, record) VALUES (?, ?)",
          {row.integer(0), json::serialize(json::object{{"chat_id", chat_id}, {"symmetric_key", *wrapped}})});
    }
  }
}

// Rows come in insertion order, so when two wrapped copies yield the same fingerprint the later
// one wins. Rows whose record has no symmetric_key are left out.
json::object specificKey(Backend& backend, std::int64_t chat_id, std::int64_t user_id) {
  json::object map;
  for (const auto& row : backend.db().query(
           "SELECT k.public_key, json_extract(w.record, '$.symmetric_key') FROM wrapped_keys w "
           "JOIN device_keys k ON k.key_id = w.key_id "
           "WHERE k.user_id = ? AND json_extract(w.record, '$.chat_id') = ? ORDER BY w.id",
           {user_id, chat_id})) {
    // Named by the key's current fingerprint: after a rotation the re-wrapped copy sits under the new key.
    if (auto fingerprint = fingerprintOf(row.text(0)); fingerprint && !row.isNull(1)) {
      map[*fingerprint] = row.text(1);
    }
  }
  return map;
}

// Builds the chat as one user sees it: membership flags, counts, last message and, for secure
// chats, that user's wrapped keys. "last_message_id" carries the user's read position, not the id
// of the chat's newest message, and is null while that position is 0.
json::object chatRecord(Backend& backend, const Chat& chat, std::int64_t user_id) {
  const Membership m = membership(backend, chat.id, user_id);
  json::object additional{
      {"is_favorite", m.is_favorite},
      {"is_muted", m.is_muted},
      {"is_subscribed", m.is_subscribed},
      {"subscribers_count", static_cast<std::int64_t>(memberIds(backend, chat.id).size())},
      {"last_message_id", m.last_read > 0 ? json::value(m.last_read) : json::value(nullptr)}};
  if (chat.is_event) {
    additional["event"] = json::object{{"event_id", chat.event_id ? json::value(*chat.event_id) : nullptr},
                                       {"event_type", chat.event_type}};
  }
  // Someone only invited sees the chat's record but none of what was said in it.
  auto last = chat.is_public || m.is_subscribed ? lastMessage(backend, chat.id) : std::nullopt;
  if (last) {
    const json::object message = messageRecord(backend, *last, user_id);
    // The last message counts as "read" once any subscribed member other than its author has a
    // read position at or past its id.
    const bool read_by_other = backend.db()
                                   .queryOne(
                                       "SELECT 1 FROM chat_members WHERE chat_id = ? AND user_id != ? "
                                       "AND is_subscribed = 1 AND last_read >= ? LIMIT 1",
                                       {chat.id, last->author_id, last->id})
                                   .has_value();
    additional["most_recent_message"] = json::object{{"author_avatar", message.at("author_avatar")},
                                                     {"author_username", message.at("author")},
                                                     {"creation_datetime", last->created_at},
                                                     {"status", read_by_other ? "read" : "delivered"},
                                                     {"content", last->content}};
  }
  // The chat id is sent as a string. Unread counts are computed only for subscribed users and are
  // 0 for anyone else.
  json::object record{{"chat_id", std::to_string(chat.id)},
                      {"chat_name", chat.name},
                      {"chat_description", chat.description},
                      {"chat_avatar", chat.avatar},
                      {"creator", backend.usernameOf(chat.creator_id)},
                      {"creation_datetime", chat.created_at},
                      {"is_public", chat.is_public},
                      {"is_event", chat.is_event},
                      {"is_secure", chat.is_secure},
                      {"is_p2p", chat.is_p2p},
                      {"is_safe_mode", m.is_safe_mode},
                      {"is_invite", false},
                      {"unread_messages", m.is_subscribed ? unreadCount(backend, chat.id, user_id) : 0},
                      {"additional_data", std::move(additional)}};
  // The key is included only when this user has at least one wrapped copy for the chat.
  if (chat.is_secure) {
    auto key = specificKey(backend, chat.id, user_id);
    if (!key.empty()) record["specific_key"] = std::move(key);
  }
  return record;
}

// The real chat id is replaced by "0" and the invite id is given instead, so the record names the
// chat without exposing its id; the subscriber count is still real.
json::object invitationPlaceholder(Backend& backend, const Chat& chat, std::int64_t invite_id) {
  return json::object{
      {"chat_id", "0"},
      {"is_invite", true},
      {"invite_id", invite_id},
      {"chat_name", chat.name},
      {"chat_avatar", chat.avatar},
      {"is_public", chat.is_public},
      {"is_event", chat.is_event},
      {"is_secure", chat.is_secure},
      {"is_p2p", chat.is_p2p},
      {"unread_messages", 0},
      {"additional_data",
       json::object{{"is_favorite", false},
                    {"is_muted", false},
                    {"is_subscribed", false},
                    {"subscribers_count", static_cast<std::int64_t>(memberIds(backend, chat.id).size())}}}};
}

// Requiring both ids means a message id from another chat yields nullopt.
std::optional<StoredMessage> findMessage(Backend& backend, std::int64_t chat_id, std::int64_t message_id) {
  auto row = backend.db().queryOne(
      std::string("SELECT ") + kMessageColumns + " FROM chat_messages WHERE id = ? AND chat_id = ?",
      {message_id, chat_id});
  if (!row) return std::nullopt;
  return messageFrom(*row);
}

// Deleted messages are included, flagged by is_deleted, in id order.
std::vector<StoredMessage> messagesOf(Backend& backend, std::int64_t chat_id) {
  std::vector<StoredMessage> list;
  for (const auto& row : backend.db().query(
           std::string("SELECT ") + kMessageColumns + " FROM chat_messages WHERE chat_id = ? ORDER BY id",
           {chat_id})) {
    list.push_back(messageFrom(row));
  }
  return list;
}

// The message with the highest id, deleted or not.
std::optional<StoredMessage> lastMessage(Backend& backend, std::int64_t chat_id) {
  auto row = backend.db().queryOne(std::string("SELECT ") + kMessageColumns +
                                       " FROM chat_messages WHERE chat_id = ? ORDER BY id DESC LIMIT 1",
                                   {chat_id});
  if (!row) return std::nullopt;
  return messageFrom(*row);
}

namespace {

// Usernames and avatars, each user read once per list of records.
class People {
 public:
  explicit People(Backend& backend) : backend_(backend) {}
  const std::string& username(std::int64_t user_id) { return of(user_id).first; }
  const std::string& avatar(std::int64_t user_id) { return of(user_id).second; }

 private:
  // On a miss both the username and the avatar are loaded and cached together. The returned
  // reference stays valid because unordered_map never moves its elements.
  const std::pair<std::string, std::string>& of(std::int64_t user_id) {
    auto found = known_.find(user_id);
    if (found == known_.end()) {
      found =
          known_.emplace(user_id, std::pair{backend_.usernameOf(user_id), avatarOf(backend_, user_id)}).first;
    }
    return found->second;
  }

  Backend& backend_;
  std::unordered_map<std::int64_t, std::pair<std::string, std::string>> known_;
};

// A chat's members who may have read its messages, by user id.
struct Reader {
  std::int64_t user_id = 0;
  std::string username;
  std::int64_t last_read = 0;
};

// Subscribed members only, ordered by user id; that order becomes the order of "readed_by".
std::vector<Reader> readersOf(Backend& backend, std::int64_t chat_id) {
  std::vector<Reader> readers;
  for (const auto& row : backend.db().query(
           "SELECT u.id, u.username, m.last_read FROM chat_members m JOIN users u ON u.id = m.user_id "
           "WHERE m.chat_id = ? AND m.is_subscribed = 1 ORDER BY u.id",
           {chat_id})) {
    readers.push_back({row.integer(0), row.text(1), row.integer(2)});
  }
  return readers;
}

// The message ids as one JSON parameter for "IN (SELECT value FROM json_each(?))".
std::string idList(const std::vector<StoredMessage>& messages) {
  std::string list = "[";
  for (const auto& message : messages) {
    if (list.size() > 1) list += ',';
    list += std::to_string(message.id);
  }
  return list + "]";
}

}  // namespace

// A single-message batch; the batch always yields one record per message, so front() exists.
json::object messageRecord(Backend& backend, const StoredMessage& message, std::int64_t viewer_id) {
  return std::move(messageRecords(backend, {message}, viewer_id).front());
}

// Records come out in the order of the input messages.
std::vector<json::object> messageRecords(Backend& backend, std::vector<StoredMessage> messages,
                                         std::int64_t viewer_id) {
  std::vector<json::object> records;
  records.reserve(messages.size());
  eachMessageRecord(backend, std::move(messages), viewer_id,
                    [&records](json::object record) { records.push_back(std::move(record)); });
  return records;
}

// Builds one record per message and hands each to `take` in input order. Reactions, the viewer's
// bookmarks and polls are fetched once for the whole batch through the JSON id list, readers once
// per chat, and users through People. An empty batch makes no queries.
void eachMessageRecord(Backend& backend, std::vector<StoredMessage> messages, std::int64_t viewer_id,
                       const std::function<void(boost::json::object)>& take) {
  if (messages.empty()) return;
  auto& db = backend.db();
  const std::string ids = idList(messages);

  std::unordered_map<std::int64_t, json::array> reactions;
  // Reactions are grouped per message and reaction, in the order each reaction was first given.
  // SUM(user_id = ?) counts the viewer's own, which becomes "is_my".
  for (const auto& row :
       db.query("SELECT message_id, reaction, COUNT(*), SUM(user_id = ?) FROM message_reactions "
                "WHERE message_id IN (SELECT value FROM json_each(?)) "
                "GROUP BY message_id, reaction ORDER BY message_id, MIN(rowid)",
                {viewer_id, ids})) {
    // The stored reaction is a catalogue id; what is shown is the catalogue's character for it.
    const auto id = row.text(1);
    std::int64_t number = 0;
    // The id must parse whole as an integer; ids that fail to parse, or map to no catalogue
    // character, are left out.
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), number);
    const auto emoji = ec == std::errc() && end == id.data() + id.size() ? blogs::reactionEmoji(number) : "";
    if (emoji.empty()) continue;
    reactions[row.integer(0)].push_back(
        json::object{{"emoji", json::object{{"reaction_id", id}, {"emoji", emoji}}},
                     {"reaction_id", id},
                     {"count", row.integer(2)},
                     {"is_my", row.integer(3) > 0}});
  }
  std::unordered_set<std::int64_t> bookmarked;
  for (const auto& row : db.query("SELECT message_id FROM message_bookmarks WHERE user_id = ? AND "
                                  "message_id IN (SELECT value FROM json_each(?))",
                                  {viewer_id, ids})) {
    bookmarked.insert(row.integer(0));
  }
  // A message with several live polls gets the one with the lowest id.
  std::unordered_map<std::int64_t, std::int64_t> poll_of;
  for (const auto& row : db.query("SELECT message_id, MIN(id) FROM polls WHERE is_deleted = 0 AND "
                                  "message_id IN (SELECT value FROM json_each(?)) GROUP BY message_id",
                                  {ids})) {
    poll_of.emplace(row.integer(0), row.integer(1));
  }
  // Readers are cached per chat, so a batch from one chat queries its members only once.
  std::unordered_map<std::int64_t, std::vector<Reader>> readers_of_chat;
  People people(backend);

  for (auto& message : messages) {
    auto chat_readers = readers_of_chat.find(message.chat_id);
    if (chat_readers == readers_of_chat.end()) {
      chat_readers = readers_of_chat.emplace(message.chat_id, readersOf(backend, message.chat_id)).first;
    }
    json::array readers;
    for (const auto& reader : chat_readers->second) {
      // The author is never listed, nor anyone whose read position is below the message. For
      // message 10, a member at last_read 12 is listed and one at 9 is not.
      if (reader.user_id == message.author_id || reader.last_read < message.id) continue;
      readers.push_back(
          json::object{{"username", reader.username}, {"user_avatar", people.avatar(reader.user_id)}});
    }
    auto message_reactions = reactions.find(message.id);
    json::object record{
        {"message_id", message.id},
        {"chat", std::to_string(message.chat_id)},
        {"author", people.username(message.author_id)},
        {"author_avatar", people.avatar(message.author_id)},
        {"creation_datetime", message.created_at},
        {"content", std::move(message.content)},
        {"is_edited", message.is_edited},
        {"is_deleted", message.is_deleted},
        {"is_bookmarked", bookmarked.contains(message.id)},
        {"reactions",
         message_reactions == reactions.end() ? json::array{} : std::move(message_reactions->second)},
        {"readed_by", std::move(readers)}};
    // The poll is attached only if pollRecord returns one for this viewer.
    if (auto poll = poll_of.find(message.id); poll != poll_of.end()) {
      if (auto poll_record = polls::pollRecord(backend, poll->second, viewer_id))
        record["poll"] = std::move(*poll_record);
    }
    take(std::move(record));
  }
}

// Counts messages after the user's read position that others wrote and that are not deleted.
// Without a membership row the join matches nothing and the count is 0.
std::int64_t unreadCount(Backend& backend, std::int64_t chat_id, std::int64_t user_id) {
  auto row = backend.db().queryOne(
      "SELECT COUNT(*) FROM chat_messages c JOIN chat_members m ON m.chat_id = c.chat_id AND m.user_id = ? "
      "WHERE c.chat_id = ? AND c.id > m.last_read AND c.author_id != ? AND c.is_deleted = 0",
      {user_id, chat_id, user_id});
  return row ? row->integer(0) : 0;
}

// The position is capped at the newest message and never moves backwards. With up_to 99 and a
// newest id of 50 it becomes 50; an empty chat changes nothing.
void markRead(Backend& backend, std::int64_t chat_id, std::int64_t user_id,
              std::optional<std::int64_t> up_to) {
  const auto last = lastMessage(backend, chat_id);
  if (!last) return;
  const std::int64_t position = up_to ? std::min(*up_to, last->id) : last->id;
  backend.db().exec(
      "UPDATE chat_members SET last_read = ? WHERE chat_id = ? AND user_id = ? AND last_read < ?",
      {position, chat_id, user_id, position});
}

// Walks every membership row of the user, unsubscribed ones included, which contribute 0. Each
// chat falls into exactly one of the event, public or personal totals, checked in that order,
// while favourites are summed on top. each_chat is keyed by the chat id as a string.
void refreshCounters(Backend& backend, std::int64_t user_id) {
  std::int64_t total = 0, personal = 0, in_public = 0, events = 0, favorite = 0;
  json::object each;
  for (const auto& row : backend.db().query(
           "SELECT chat_id, is_subscribed, is_favorite FROM chat_members WHERE user_id = ?", {user_id})) {
    const auto chat = findChat(backend, row.integer(0));
    if (!chat) continue;
    const bool subscribed = row.integer(1) != 0;
    const std::int64_t unread = subscribed ? unreadCount(backend, chat->id, user_id) : 0;
    json::object entry{{"messages", unread}, {"last_message", nullptr}};
    if (auto last = lastMessage(backend, chat->id); last && subscribed) {
      entry["last_message"] = messageRecord(backend, *last, user_id);
    }
    each[std::to_string(chat->id)] = std::move(entry);
    total += unread;
    if (chat->is_event) {
      events += unread;
    } else if (chat->is_public) {
      in_public += unread;
    } else {
      personal += unread;
    }
    if (row.integer(2) != 0) favorite += unread;
  }
  backend.changeCounters(user_id, json::object{{"chats", total},
                                               {"chats_personal", personal},
                                               {"chats_public", in_public},
                                               {"chats_events", events},
                                               {"chats_favorite", favorite},
                                               {"each_chat", std::move(each)}});
}

void refreshCountersOfMembers(Backend& backend, std::int64_t chat_id) {
  for (const auto member : memberIds(backend, chat_id)) refreshCounters(backend, member);
}

// Each member gets a separately built record, because bookmarks, "is_my" on reactions and polls
// depend on the viewer.
void publishMessage(Backend& backend, const StoredMessage& message) {
  for (const auto member : memberIds(backend, message.chat_id)) {
    backend.hub().publishToUser("messages", member, json::serialize(messageRecord(backend, message, member)));
  }
}

// pollToAnnounce is called on the content before the insert, and its result is linked to the
// message once the new id exists. markRead runs before the counters are refreshed, so the author's
// counters already show the chat as read. The message is read back rather than built by hand, so
// it carries the stored form of its content.
StoredMessage postMessage(Backend& backend, const Chat& chat, std::int64_t author_id, json::value content) {
  const auto poll = polls::pollToAnnounce(backend, chat, author_id, content);
  backend.db().exec("INSERT INTO chat_messages(chat_id, author_id, created_at, content) VALUES (?, ?, ?, ?)",
                    {chat.id, author_id, backend.now(), json::serialize(content)});
  const auto id = backend.db().lastInsertId();
  // A poll's message carries the poll from its first frame on.
  if (poll) polls::linkMessage(backend, *poll, id);
  // The author has read everything up to their own message.
  markRead(backend, chat.id, author_id, id);
  StoredMessage message = *findMessage(backend, chat.id, id);
  publishMessage(backend, message);
  refreshCountersOfMembers(backend, chat.id);
  // Action messages and p2p chats are published and counted but trigger no pushes or
  // notifications.
  if (isAction(content) || chat.is_p2p) return message;
  const std::string author = backend.usernameOf(author_id);
  // The title is "Saved Messages" for the saved chat, the chat's name otherwise, or "@" and the
  // author's username when the name is empty.
  const std::string title = chat.is_saved ? "Saved Messages" : chat.name.empty() ? "@" + author : chat.name;
  for (const auto member : memberIds(backend, chat.id)) {
    // The author and members who muted the chat receive nothing.
    if (member == author_id || membership(backend, chat.id, member).is_muted) continue;
    // Whoever blocked the author hears nothing of what they write.
    if (blocking::blocks(backend, member, author_id)) continue;
    // The body reads like "@alice: Hi there", with the preview hiding a secure chat's content. The
    // two action ids offer to open the message or mark it read.
    backend.push(
        backend.usernameOf(member), title, "@" + author + ": " + previewText(chat, content),
        json::object{{"notificationType", "new_message"},
                     {"chat_id", std::to_string(chat.id)},
                     {"message_id", std::to_string(id)}},
        json::array{json::object{{"id", "new_chat_message_go_to_message"}, {"text", "Go to message"}},
                    json::object{{"id", "new_chat_message_mark_as_read"}, {"text", "Mark as read"}}});
    backend.addNotification(member, json::object{{"chat_message", json::object{{"chat_id", chat.id},
                                                                               {"message_id", id},
                                                                               {"chat_avatar", chat.avatar},
                                                                               {"content", content}}}});
  }
  return message;
}

}  // namespace velmora::standin::chats
