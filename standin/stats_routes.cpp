// The achievements record of "/utils/v1/achievements-info/": one point per counted action of the caller,
// counted from what the stand-in holds (messages, reactions and tags in chats; blogs, posts, their views and
// reactions; events, their tags and minutes in calls; reports and feedback sent, reports received about what
// the caller made).
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// Malformed message content becomes null and is skipped by the is_object check below.
json::value parsed(const std::string& text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  return ec ? json::value(nullptr) : value;
}

// Every query passed here is an aggregate, which always yields exactly one row.
std::int64_t count(Database& db, std::string_view sql, std::int64_t user_id) {
  return db.queryOne(sql, {user_id})->integer(0);
}

}  // namespace

// Counts of zero are never stored, so points_json holds only the actions that earned points, and
// points_count is the sum of its values.
json::object achievementsRecord(Backend& backend, std::int64_t user_id) {
  auto& db = backend.db();
  json::object points;
  const auto add = [&](const char* member, std::int64_t n) {
    if (n > 0) points[member] = points.contains(member) ? points[member].as_int64() + n : n;
  };

  // Messages in public chats, by what they contain.
  const auto username = backend.usernameOf(user_id);
  for (const auto& row : db.query("SELECT m.content FROM chat_messages m JOIN chats c ON c.id = m.chat_id "
                                  "WHERE m.author_id = ? AND c.is_public = 1 AND m.is_deleted = 0",
                                  {user_id})) {
    const auto content = parsed(row.text(0));
    // Messages whose content has an action member earn nothing.
    if (!content.is_object() || content.as_object().contains("action")) continue;
    const auto& o = content.as_object();
    const auto* quote = o.if_contains("quote");
    const bool quoted = quote != nullptr && quote->is_object();
    const auto* text = o.if_contains("text");
    const bool mentions = text && text->is_string() && std::string_view(text->as_string()).find('@') != std::string_view::npos;
    bool reply = false;
    // A quote of another user's message is also a reply, so a message that quotes someone else and
    // contains '@' scores 3 points; a simple message has neither a quote nor '@'.
    if (quoted) {
      const auto* author = quote->as_object().if_contains("author");
      reply = author && author->is_string() && author->as_string() != username;
    }
    if (reply) add("create_reply_message", 1);
    if (quoted) add("create_quoted_message", 1);
    if (mentions) add("create_mention_message", 1);
    if (!quoted && !mentions) add("create_simple_message", 1);
  }
  // A chat counts only once it has at least 50 subscribed members; blogs and events below use the
  // same threshold of 50.
  add("create_public_chat",
      count(db,
            "SELECT COUNT(*) FROM chats c WHERE c.creator_id = ? AND c.is_public = 1 AND c.is_event = 0 AND "
            "(SELECT COUNT(*) FROM chat_members m WHERE m.chat_id = c.id AND m.is_subscribed = 1) >= 50",
            user_id));
  add("add_reaction_to_message", count(db, "SELECT COUNT(*) FROM message_reactions WHERE user_id = ?", user_id));
  add("add_tag_to_message", count(db, "SELECT COUNT(*) FROM message_tags WHERE user_id = ?", user_id));

  // Blogs, posts and comments.
  add("create_public_blog",
      count(db,
            "SELECT COUNT(*) FROM blogs b WHERE b.creator_id = ? AND b.is_public = 1 AND "
            "(SELECT COUNT(*) FROM blog_members m WHERE m.blog_id = b.id AND m.is_subscribed = 1) >= 50",
            user_id));
  add("create_post", count(db,
                           "SELECT COUNT(*) FROM posts p JOIN blogs b ON b.id = p.blog_id WHERE p.author_id = ? "
                           "AND b.is_public = 1",
                           user_id));
  // Points equal the total views of all the caller's posts, whether or not their blog is public.
  add("viewed_post", count(db, "SELECT COALESCE(SUM(views_count), 0) FROM posts WHERE author_id = ?", user_id));
  add("add_reaction_to_post",
      count(db, "SELECT COUNT(*) FROM item_reactions WHERE kind = 'post' AND user_id = ?", user_id));
  add("add_reaction_to_comment",
      count(db, "SELECT COUNT(*) FROM item_reactions WHERE kind = 'comment' AND user_id = ?", user_id));

  // Events and calls.
  add("create_public_event",
      count(db,
            "SELECT COUNT(*) FROM events e WHERE e.creator_id = ? AND e.is_public = 1 AND e.is_deleted = 0 AND "
            "(SELECT COUNT(*) FROM event_participants p WHERE p.event_id = e.id) >= 50",
            user_id));
  add("add_tag_to_event", count(db, "SELECT COUNT(*) FROM event_tags WHERE created_by = ?", user_id));
  // Integer division of the summed durations, so sums of 119 and 120 give 1 and 2; only calls the
  // user accepted or placed are counted.
  add("call_duration",
      count(db,
            "SELECT COALESCE(SUM(c.duration), 0) / 60 FROM calls c JOIN call_records r ON r.call_id = c.id "
            "WHERE r.user_id = ? AND (r.is_accepted = 1 OR r.is_incoming = 0)",
            user_id));

  // Reports and feedback sent.
  for (const auto& row :
       db.query("SELECT kind, COUNT(*) FROM reports WHERE user_id = ? GROUP BY kind", {user_id})) {
    const auto kind = row.text(0);
    // feedback maps to send_feedback and complaint_user earns nothing; any other kind becomes
    // send_<kind>, so complaint_chat gives send_complaint_chat.
    if (kind == "feedback") {
      add("send_feedback", row.integer(1));
    } else if (kind != "complaint_user") {
      points["send_" + kind] = row.integer(1);
    }
  }
  // Reports received about what the caller made.
  add("receive_complaint_chat",
      count(db,
            "SELECT COUNT(*) FROM reports r JOIN chats c ON c.id = CAST(json_extract(r.record, '$.id') AS INTEGER) "
            "WHERE r.kind = 'complaint_chat' AND c.creator_id = ?",
            user_id));
  add("receive_complaint_message",
      count(db,
            "SELECT COUNT(*) FROM reports r JOIN chat_messages m ON m.id = CAST(json_extract(r.record, '$.id') AS "
            "INTEGER) WHERE r.kind = 'complaint_message' AND m.author_id = ?",
            user_id));
  add("receive_complaint_tag",
      count(db,
            "SELECT COUNT(*) FROM reports r JOIN chat_messages m ON m.id = CAST(json_extract(r.record, '$.id') AS "
            "INTEGER) WHERE r.kind = 'complaint_tag' AND json_extract(r.record, '$.type') = 'message' AND "
            "m.author_id = ?",
            user_id));

  // Joins the id member of the report record to the owner column; table, kind and owner come only
  // from the literals below.
  const auto received = [&](const char* member, const char* kind, const char* table, const char* owner) {
    add(member, count(db,
                      "SELECT COUNT(*) FROM reports r JOIN " + std::string(table) +
                          " t ON t.id = CAST(json_extract(r.record, '$.id') AS INTEGER) WHERE r.kind = '" + kind +
                          "' AND t." + owner + " = ?",
                      user_id));
  };
  received("receive_complaint_blog", "complaint_blog", "blogs", "creator_id");
  received("receive_complaint_post", "complaint_post", "posts", "author_id");
  received("receive_complaint_comment", "complaint_comment", "comments", "author_id");
  received("receive_complaint_event", "complaint_event", "events", "creator_id");

  std::int64_t total = 0;
  // Every member was set from an int64, so as_int64 holds for each value.
  for (const auto& [name, value] : points) total += value.as_int64();
  return json::object{{"points_count", total}, {"points_json", std::move(points)}};
}

}  // namespace velmora::standin
