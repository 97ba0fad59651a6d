/*
 * Keeps tag follows and named timelines in the database and assembles the mixed tag feed. feed
 * pulls (time, kind, id) candidates for posts, comments, chat messages and events from their tag
 * tables in one query. It sorts them newest first and passes each through itemOf, whose per-kind
 * builders drop anything the viewer may not read and shape the rest into timeline items.
 * announceTagged runs that same itemOf check for each live subscriber. Named timelines are
 * tag_directories rows whose ordered tags live in tag_directory_tags, rewritten wholesale by
 * setNamedTags, and ensureSchema must have created these tables before any other function touches
 * them.
 */
#include "standin/timeline_model.h"

#include <algorithm>
#include <tuple>

#include "standin/blog_model.h"
#include "standin/channels.h"
#include "standin/chat_model.h"
#include "standin/event_model.h"
#include "standin/http.h"

namespace velmora::standin::timelines {

namespace json = boost::json;

// Every statement uses IF NOT EXISTS, so calling this on each start is harmless, but an existing
// table keeps its old columns. The item_tags, message_tags and event_tags tables that feed reads
// are not created here.
void ensureSchema(Database& db) {
  // `tags` itself belongs to the blog tables; a timeline only refers to its ids.
  for (const char* sql : {
           "CREATE TABLE IF NOT EXISTS tags (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL "
           "UNIQUE)",
           "CREATE TABLE IF NOT EXISTS tag_follows ("
           " user_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, created_at INTEGER NOT NULL,"
           " PRIMARY KEY(user_id, tag_id))",
           "CREATE TABLE IF NOT EXISTS tag_directories ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT, owner_id INTEGER NOT NULL, name TEXT NOT NULL,"
           " created_at INTEGER NOT NULL)",
           "CREATE TABLE IF NOT EXISTS tag_directory_tags ("
           " directory_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, position INTEGER NOT NULL,"
           " PRIMARY KEY(directory_id, tag_id))",
       }) {
    db.exec(sql);
  }
}

// INSERT OR IGNORE together with the UNIQUE name makes this idempotent: the first call creates the
// row, later calls with the same name insert nothing, and the SELECT returns the same id either
// way.
std::int64_t tagId(Backend& backend, const std::string& name) {
  backend.db().exec("INSERT OR IGNORE INTO tags(name) VALUES (?)", {name});
  return backend.db().queryOne("SELECT id FROM tags WHERE name = ?", {name})->integer(0);
}

// Unlike tagId this never creates a tag; an unknown id gives nullopt.
std::optional<std::string> tagName(Backend& backend, std::int64_t tag_id) {
  auto row = backend.db().queryOne("SELECT name FROM tags WHERE id = ?", {tag_id});
  if (!row) return std::nullopt;
  return row->text(0);
}

json::array followedTags(Backend& backend, std::int64_t user_id, const std::string& search) {
  json::array list;
  // The search filter runs here rather than in SQL: an empty search keeps every followed tag,
  // otherwise both sides are lowered, so "Har" matches "harbour".
  const std::string needle = toLower(search);
  // Oldest follow first; t.id breaks ties between tags followed at the same time.
  for (const auto& row :
       backend.db().query("SELECT t.id, t.name, f.created_at FROM tag_follows f JOIN tags t ON "
                          "t.id = f.tag_id WHERE f.user_id = ? ORDER BY f.created_at, t.id",
                          {user_id})) {
    const std::string name = row.text(1);
    if (!needle.empty() && toLower(name).find(needle) == std::string::npos) continue;
    // Every listed tag is followed by this user, so is_following is always true, and created_by is
    // always null here.
    list.push_back(json::object{{"tag_id", row.integer(0)},
                                {"tag_name", name},
                                {"is_following", true},
                                {"created_by", nullptr},
                                {"creation_datetime", isoTime(row.integer(2))}});
  }
  return list;
}

void followTag(Backend& backend, std::int64_t user_id, const std::string& name) {
  // A name never seen before creates the tag first. Because (user_id, tag_id) is the primary key,
  // following again changes nothing and keeps the first created_at, so the tag's place in
  // followedTags does not move.
  const auto id = tagId(backend, name);
  backend.db().exec("INSERT OR IGNORE INTO tag_follows(user_id, tag_id, created_at) VALUES (?, ?, ?)",
                    {user_id, id, backend.now()});
}

bool unfollowTag(Backend& backend, std::int64_t user_id, const std::string& name) {
  // For an unknown name the subquery gives NULL, so nothing is deleted and the result is false;
  // the tag row itself is never removed, even when nobody follows it any more.
  return backend.db().exec(
             "DELETE FROM tag_follows WHERE user_id = ? AND tag_id = (SELECT id FROM tags WHERE "
             "name = ?)",
             {user_id, name}) > 0;
}

namespace {

// What a feed item is made of before it is written: its kind, id and time (newest first, then by id).
struct Candidate {
  std::int64_t created_at = 0;
  // Kind also decides the order among items of equal time (higher kind first) and which builder
  // itemOf calls.
  int kind = 0;  // 0 post, 1 comment, 2 message, 3 event
  std::int64_t id = 0;
};

json::array tagNamesOf(const json::value& tags) {
  // Keeps only the string entries: a non-array gives [], and ["a", 3, {}] gives ["a"].
  json::array names;
  if (!tags.is_array()) return names;
  for (const auto& tag : tags.as_array()) {
    if (tag.is_string()) names.push_back(tag);
  }
  return names;
}

std::int64_t sumOfCounts(const json::array& reactions) {
  // Entries that are not objects, or whose count is missing or not a signed 64-bit integer, add
  // nothing; [{count: 2}, {count: 3}, {}] sums to 5.
  std::int64_t total = 0;
  for (const auto& entry : reactions) {
    if (const auto* count = entry.is_object() ? entry.as_object().if_contains("count") : nullptr) {
      if (count->is_int64()) total += count->as_int64();
    }
  }
  return total;
}

// Only the members a timeline item has.
json::object pick(const json::object& from, std::initializer_list<std::string_view> names) {
  // A name missing from `from` is left out rather than set to null, which is why eventItem fills
  // event_frequency and event_chat afterwards.
  json::object out;
  for (const auto name : names) {
    if (const auto* value = from.if_contains(name)) out[name] = *value;
  }
  return out;
}

// The distinct tags of a message, whoever gave them.
json::array messageTags(Backend& backend, std::int64_t message_id) {
  json::array names;
  // GROUP BY collapses a tag given by several users into one entry, and ORDER BY MIN(rowid) lists
  // the tags in the order each was first given.
  for (const auto& row : backend.db().query(
           "SELECT tag FROM message_tags WHERE message_id = ? GROUP BY tag ORDER BY MIN(rowid)",
           {message_id})) {
    names.push_back(json::string(row.text(0)));
  }
  return names;
}

// A message is in timelines only from a chat whose messages the server can show: public chats and the
// viewer's own chats, never a secure chat (its messages are sealed for its members' devices).
std::optional<json::object> messageItem(Backend& backend, std::int64_t message_id, std::int64_t viewer) {
  // Deleted messages drop out here, before any chat lookup, because feed does not filter them in
  // its query.
  auto row = backend.db().queryOne("SELECT chat_id FROM chat_messages WHERE id = ? AND is_deleted = 0",
                                   {message_id});
  if (!row) return std::nullopt;
  const auto chat = chats::findChat(backend, row->integer(0));
  // Besides secure chats, p2p and saved chats are left out too, and any remaining chat must still
  // pass mayRead for this viewer.
  if (!chat || chat->is_secure || chat->is_p2p || chat->is_saved || !chats::mayRead(backend, *chat, viewer))
    return std::nullopt;
  const auto message = chats::findMessage(backend, chat->id, message_id);
  if (!message) return std::nullopt;
  const auto record = chats::messageRecord(backend, *message, viewer);
  json::object item =
      pick(record, {"chat", "message_id", "author", "author_avatar", "content", "is_bookmarked"});
  item["type"] = "message";
  item["chat_name"] = chat->name;
  item["chat_avatar"] = chat->avatar;
  item["creation_datetime"] = isoTime(message->created_at);
  // record.at throws when messageRecord gives no reactions member; reactions_num is the sum of
  // their counts, so counts 2 and 1 give 3.
  const auto& reactions = record.at("reactions").as_array();
  item["reactions_num"] = sumOfCounts(reactions);
  item["reactions"] = reactions;
  item["tags"] = messageTags(backend, message_id);
  return item;
}

std::optional<json::object> postItem(Backend& backend, std::int64_t post_id, std::int64_t viewer) {
  const auto post = blogs::findPost(backend, post_id);
  if (!post || post->is_moment) return std::nullopt;
  const auto blog = blogs::findBlog(backend, post->blog_id);
  if (!blog || !blogs::maySeePost(backend, *blog, *post, viewer)) return std::nullopt;
  const auto record = blogs::postRecord(backend, *blog, *post, viewer);
  json::object item =
      pick(record, {"blog", "post_id", "blog_name", "blog_avatar", "author", "content", "comments_num",
                    "tags", "is_bookmarked", "creation_datetime", "reactions", "reactions_num"});
  item["type"] = "post";
  return item;
}

std::optional<json::object> commentItem(Backend& backend, std::int64_t comment_id, std::int64_t viewer) {
  const auto comment = blogs::findComment(backend, comment_id);
  if (!comment) return std::nullopt;
  const auto post = blogs::findPost(backend, comment->post_id);
  if (!post) return std::nullopt;
  const auto blog = blogs::findBlog(backend, post->blog_id);
  // A comment is shown only when its post is, so a tagged comment on a post the viewer may not see
  // is dropped.
  if (!blog || !blogs::maySeePost(backend, *blog, *post, viewer)) return std::nullopt;
  const auto record = blogs::commentRecord(backend, *blog, *post, *comment, viewer);
  json::object item =
      pick(record, {"blog_id", "post", "comment_id", "blog_name", "blog_avatar", "author", "content", "tags",
                    "is_bookmarked", "creation_datetime", "reactions", "reactions_num"});
  item["type"] = "comment";
  return item;
}

// Timelines carry public events only.
std::optional<json::object> eventItem(Backend& backend, std::int64_t event_id, std::int64_t viewer) {
  const auto event = events::findEvent(backend, event_id);
  if (!event || !event->is_public) return std::nullopt;
  const auto record = events::eventRecord(backend, *event, viewer);
  json::object item =
      pick(record, {"event_id", "event_name", "event_description", "event_avatar", "event_location",
                    "event_start_datetime", "event_end_datetime", "event_frequency", "event_chat",
                    "participants", "creator", "tags", "is_bookmarked", "creation_datetime"});
  // Because pick drops absent members, this line and the next make event_frequency and event_chat
  // always present, as null when the record lacks them.
  item["event_frequency"] = record.if_contains("event_frequency") ? record.at("event_frequency") : nullptr;
  if (!item.contains("event_chat")) item["event_chat"] = nullptr;
  // Tags are reduced to their string entries, and events always carry an empty reactions list.
  item["tags"] = tagNamesOf(record.at("tags"));
  item["reactions"] = json::array{};
  item["type"] = "event";
  return item;
}

std::optional<json::object> itemOf(Backend& backend, int kind, std::int64_t id, std::int64_t viewer) {
  // Any kind outside 0 to 2 is built as an event, matching kindNumber's fallback.
  switch (kind) {
    case 0:
      return postItem(backend, id, viewer);
    case 1:
      return commentItem(backend, id, viewer);
    case 2:
      return messageItem(backend, id, viewer);
    default:
      return eventItem(backend, id, viewer);
  }
}

int kindNumber(std::string_view kind) {
  // An unrecognised kind string maps to 3, so it is checked as an event.
  if (kind == "post") return 0;
  if (kind == "comment") return 1;
  if (kind == "message") return 2;
  return 3;
}

}  // namespace

json::array feed(Backend& backend, const std::vector<std::string>& tags, std::int64_t viewer_id) {
  json::array names;
  for (const auto& tag : tags) names.push_back(json::string(tag));
  // The requested tags become one JSON array text, such as ["harbour","books"], bound once for
  // each of the four json_each lookups; an empty vector gives [] and so an empty feed.
  const std::string list = json::serialize(names);
  std::vector<Candidate> candidates;
  // The tag lists go in as one JSON parameter; nothing of the request becomes SQL.
  for (const auto& row : backend.db().query(
           "SELECT DISTINCT p.created_at, 0, p.id FROM item_tags i JOIN tags t ON t.id = i.tag_id JOIN posts "
           "p ON "
           "p.id = i.target_id WHERE i.kind = 'post' AND t.name IN (SELECT value FROM json_each(?)) "
           "UNION SELECT DISTINCT c.created_at, 1, c.id FROM item_tags i JOIN tags t ON t.id = i.tag_id JOIN "
           "comments "
           "c ON c.id = i.target_id WHERE i.kind = 'comment' AND t.name IN (SELECT value FROM json_each(?)) "
           "UNION SELECT DISTINCT m.created_at, 2, m.id FROM message_tags g JOIN chat_messages m ON m.id = "
           "g.message_id WHERE g.tag IN (SELECT value FROM json_each(?)) "
           "UNION SELECT DISTINCT e.created_at, 3, e.id FROM event_tags g JOIN events e ON e.id = g.event_id "
           "WHERE "
           "e.is_deleted = 0 AND g.tag IN (SELECT value FROM json_each(?))",
           {list, list, list, list})) {
    // Only events filter out deletion in SQL; deletion of other kinds and all visibility are
    // checked later by itemOf, so there may be more candidates than returned items.
    candidates.push_back({row.integer(0), static_cast<int>(row.integer(1)), row.integer(2)});
  }
  // Descending on (created_at, kind, id): at equal times the higher kind comes first, so an event
  // at time 100 precedes a message at 100, which precedes a post at 100; after that the higher id
  // wins.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.created_at, a.kind, a.id) > std::tie(b.created_at, b.kind, b.id);
  });
  json::array items;
  // Each candidate costs its own lookups through itemOf, and the whole matching set is returned
  // with no limit.
  for (const auto& candidate : candidates) {
    if (auto item = itemOf(backend, candidate.kind, candidate.id, viewer_id))
      items.push_back(std::move(*item));
  }
  return items;
}

void announceTagged(Backend& backend, std::string_view kind, std::int64_t item_id, const std::string& tag) {
  // The frame says only that something new exists and is the same for every recipient; which item
  // it was is not sent.
  const std::string frame = json::serialize(json::object{{"new_item", 1}});
  const int number = kindNumber(kind);
  backend.hub().publish(
      "new-timeline-items",
      [&](const ChannelPeer& peer) {
        // A peer hears of the item only if the tags_list of its auth frame is an array holding
        // this exact tag string, and then only if itemOf would show the item to that peer's user,
        // the same check feed applies.
        const auto* list = peer.auth_frame.if_contains("tags_list");
        if (list == nullptr || !list->is_array()) return false;
        const auto& names = list->as_array();
        if (std::find(names.begin(), names.end(), json::value(json::string(tag))) == names.end())
          return false;
        return itemOf(backend, number, item_id, *peer.user_id).has_value();
      },
      frame);
}

std::optional<NamedTimeline> findNamed(Backend& backend, std::int64_t id) {
  // The row is returned whatever its owner; requireOwnNamed adds the owner check.
  auto row = backend.db().queryOne("SELECT id, owner_id, name FROM tag_directories WHERE id = ?", {id});
  if (!row) return std::nullopt;
  return NamedTimeline{row->integer(0), row->integer(1), row->text(2)};
}

NamedTimeline requireOwnNamed(Backend& backend, std::int64_t id, std::int64_t user_id) {
  auto named = findNamed(backend, id);
  if (!named || named->owner_id != user_id) throw notFound();
  return *named;
}

json::object namedRecord(Backend& backend, const NamedTimeline& named) {
  json::array tags;
  // Tags follow their stored position, and a tag id with no row in tags drops out of the join,
  // since setNamedTags does not check the ids it stores.
  for (const auto& row :
       backend.db().query("SELECT t.id, t.name FROM tag_directory_tags d JOIN tags t ON t.id = "
                          "d.tag_id WHERE d.directory_id = ? ORDER BY d.position",
                          {named.id})) {
    tags.push_back(json::object{{"tag_id", row.integer(0)}, {"name", row.text(1)}});
  }
  return json::object{{"id", named.id}, {"name", named.name}, {"tags", std::move(tags)}};
}

std::vector<NamedTimeline> namedOf(Backend& backend, std::int64_t user_id, const std::string& search) {
  std::vector<NamedTimeline> list;
  const std::string needle = toLower(search);
  // Creation order by id, with the same case-insensitive substring filter as followedTags.
  for (const auto& row : backend.db().query(
           "SELECT id, owner_id, name FROM tag_directories WHERE owner_id = ? ORDER BY id", {user_id})) {
    NamedTimeline named{row.integer(0), row.integer(1), row.text(2)};
    if (!needle.empty() && toLower(named.name).find(needle) == std::string::npos) continue;
    list.push_back(std::move(named));
  }
  return list;
}

namespace {

void setNamedTags(Backend& backend, std::int64_t id, const std::vector<std::int64_t>& tag_ids) {
  // Replaces the whole tag list: old entries are deleted, then each id is inserted with positions
  // 0, 1, 2 in the given order. A repeated id is ignored by the primary key but still uses up a
  // position, so [4, 7, 4] stores 4 at 0 and 7 at 1.
  backend.db().exec("DELETE FROM tag_directory_tags WHERE directory_id = ?", {id});
  std::int64_t position = 0;
  for (const auto tag : tag_ids) {
    backend.db().exec(
        "INSERT OR IGNORE INTO tag_directory_tags(directory_id, tag_id, position) VALUES (?, ?, ?)",
        {id, tag, position++});
  }
}

}  // namespace

std::int64_t createNamed(Backend& backend, std::int64_t user_id, const std::string& name,
                         const std::vector<std::int64_t>& tag_ids) {
  backend.db().exec("INSERT INTO tag_directories(owner_id, name, created_at) VALUES (?, ?, ?)",
                    {user_id, name, backend.now()});
  // lastInsertId is read right after the insert, before setNamedTags runs more statements, so it
  // is the new directory's id. Names need not be unique.
  const auto id = backend.db().lastInsertId();
  setNamedTags(backend, id, tag_ids);
  return id;
}

void updateNamed(Backend& backend, std::int64_t id, const std::string& name,
                 const std::vector<std::int64_t>& tag_ids) {
  // Updates by id alone, without checking the owner; the tag list is replaced, not merged.
  backend.db().exec("UPDATE tag_directories SET name = ? WHERE id = ?", {name, id});
  setNamedTags(backend, id, tag_ids);
}

void deleteNamed(Backend& backend, std::int64_t id) {
  // The tag rows go first, so no entry is left pointing at a removed directory.
  backend.db().exec("DELETE FROM tag_directory_tags WHERE directory_id = ?", {id});
  backend.db().exec("DELETE FROM tag_directories WHERE id = ?", {id});
}

std::vector<std::string> namedTagNames(Backend& backend, std::int64_t id) {
  std::vector<std::string> names;
  // Names come in the same position order that namedRecord uses.
  for (const auto& row :
       backend.db().query("SELECT t.name FROM tag_directory_tags d JOIN tags t ON t.id = d.tag_id "
                          "WHERE d.directory_id = ? ORDER BY d.position",
                          {id})) {
    names.push_back(row.text(0));
  }
  return names;
}

}  // namespace velmora::standin::timelines
