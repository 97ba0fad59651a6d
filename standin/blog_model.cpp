/*
 * Stores blogs, their members, invitations, posts, comments, reactions, tags, bookmarks and
 * feed-seen marks in tables that `ensureSchema` creates, and turns those rows into `Blog`, `Post`
 * and `Comment` values and into JSON records shaped for one viewer. Access is layered: `mayRead`
 * admits public blogs, creators and followers; `maySeePost` also requires a live paid subscription
 * for posts marked for subscribers; and the `require*` helpers turn a refusal into 404 or 403.
 * Private blogs accept only encrypted content, and their per-device wrapped keys are kept in
 * `wrapped_keys` tagged with the blog id and given back as `specific_key`. New posts, comments and
 * deletions fan out through the channel hub, notifications, push and the feed counters, which
 * count posts newer than each user's feed-seen mark.
 */
#include "standin/blog_model.h"

#include <algorithm>
#include <cmath>

#include "standin/blocking.h"
#include "standin/channels.h"
#include "standin/chat_model.h"
#include "standin/http.h"

namespace velmora::standin::blogs {

namespace json = boost::json;

namespace {

// Reactions, tags and bookmarks use one table each for both posts and comments, told apart by
// `kind`. Because the primary key of `item_reactions` includes the user, each user holds at most
// one reaction per item.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS blogs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, description TEXT NOT NULL DEFAULT '',"
    " avatar TEXT NOT NULL DEFAULT '', creator_id INTEGER NOT NULL, created_at INTEGER NOT NULL,"
    " is_public INTEGER NOT NULL DEFAULT 1, is_paid INTEGER NOT NULL DEFAULT 0, monthly_price REAL)",
    "CREATE TABLE IF NOT EXISTS blog_members ("
    " blog_id INTEGER NOT NULL, user_id INTEGER NOT NULL, is_subscribed INTEGER NOT NULL DEFAULT 0,"
    " paid_until INTEGER NOT NULL DEFAULT 0, is_safe_mode INTEGER NOT NULL DEFAULT 0,"
    " joined_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(blog_id, user_id))",
    "CREATE INDEX IF NOT EXISTS blog_members_user ON blog_members(user_id)",
    "CREATE TABLE IF NOT EXISTS blog_invites ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, blog_id INTEGER NOT NULL, user_id INTEGER NOT NULL,"
    " sender_id INTEGER NOT NULL, created_at INTEGER NOT NULL, UNIQUE(blog_id, user_id))",
    "CREATE TABLE IF NOT EXISTS posts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, blog_id INTEGER NOT NULL, author_id INTEGER NOT NULL,"
    " created_at INTEGER NOT NULL, content TEXT NOT NULL, is_moment INTEGER NOT NULL DEFAULT 0,"
    " only_for_subscribers INTEGER NOT NULL DEFAULT 0, views_count INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS posts_blog ON posts(blog_id, id)",
    "CREATE TABLE IF NOT EXISTS comments ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, post_id INTEGER NOT NULL, author_id INTEGER NOT NULL,"
    " created_at INTEGER NOT NULL, content TEXT NOT NULL, is_edited INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS comments_post ON comments(post_id, id)",
    "CREATE TABLE IF NOT EXISTS comment_history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, comment_id INTEGER NOT NULL, previous_content TEXT NOT NULL,"
    " changed_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS comment_last_read ("
    " user_id INTEGER NOT NULL, post_id INTEGER NOT NULL, comment_id INTEGER NOT NULL,"
    " PRIMARY KEY(user_id, post_id))",
    // Reactions, tags and bookmarks of posts and comments; `kind` is "post" or "comment".
    "CREATE TABLE IF NOT EXISTS item_reactions ("
    " kind TEXT NOT NULL, target_id INTEGER NOT NULL, user_id INTEGER NOT NULL, reaction_id INTEGER NOT NULL,"
    " PRIMARY KEY(kind, target_id, user_id))",
    "CREATE TABLE IF NOT EXISTS tags (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS item_tags ("
    " kind TEXT NOT NULL, target_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, added_at INTEGER NOT NULL,"
    " PRIMARY KEY(kind, target_id, tag_id))",
    "CREATE TABLE IF NOT EXISTS bookmarks ("
    " user_id INTEGER NOT NULL, kind TEXT NOT NULL, target_id INTEGER NOT NULL, created_at INTEGER NOT NULL,"
    " PRIMARY KEY(user_id, kind, target_id))",
    "CREATE TABLE IF NOT EXISTS feed_seen (user_id INTEGER PRIMARY KEY, last_post_id INTEGER NOT NULL)",
};

// One fixed reaction: its numeric id (the value stored in `item_reactions.reaction_id`), its name,
// its emoji and its mood.
struct Reaction {
  std::int64_t id;
  const char* name;
  const char* emoji;
  int mood;  // 0 negative, 1 neutral, 2 positive
};

// The complete set of reactions. Ids not listed here are refused by `knownReaction`, and any rows
// that carry them are skipped by `reactionsOf`.
constexpr Reaction kReactions[] = {
    {1, "thumbs_up", "👍", 2},
    {2, "face_with_tears_of_joy", "😂", 2},
    {3, "neutral_face", "😐", 1},
    {4, "banana", "🍌", 1},
    {5, "eyes", "👀", 1},
    {6, "enraged_face", "😡", 0},
    {7, "loudly_crying_face", "😭", 0},
    {8, "thumbs_down", "👎", 0},
    {9, "smile", "😄", 2},
    {10, "red_heart", "❤️", 2},
    {11, "star", "⭐", 2},
    {12, "skull", "💀", 0},
};

// A linear search over the fixed table; it returns null for an unknown id.
const Reaction* reactionById(std::int64_t id) {
  for (const auto& r : kReactions) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Stored content that is not valid JSON becomes null instead of raising. The row readers then
// replace any non-object with an empty object.
json::value parseStored(const std::string& text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  return ec ? json::value(nullptr) : value;
}

// The order of these columns must match the indexes read by `blogFrom`.
constexpr const char* kBlogColumns =
    "id, name, description, avatar, creator_id, created_at, is_public, is_paid, monthly_price";

// A NULL `monthly_price` leaves the price unset, so "no price" stays distinct from 0.
Blog blogFrom(const Row& row) {
  Blog blog;
  blog.id = row.integer(0);
  blog.name = row.text(1);
  blog.description = row.text(2);
  blog.avatar = row.text(3);
  blog.creator_id = row.integer(4);
  blog.created_at = row.integer(5);
  blog.is_public = row.integer(6) != 0;
  blog.is_paid = row.integer(7) != 0;
  // The price is read back through the row's text form and converted with `stod`.
  if (!row.isNull(8)) blog.monthly_price = std::stod(row.text(8));
  return blog;
}

constexpr const char* kPostColumns =
    "id, blog_id, author_id, created_at, content, is_moment, only_for_subscribers, views_count";

// The order of `kPostColumns` must match these indexes; `refreshFeedCounters` builds its own
// column list in the same order so it can use this reader too.
Post postFrom(const Row& row) {
  Post post;
  post.id = row.integer(0);
  post.blog_id = row.integer(1);
  post.author_id = row.integer(2);
  post.created_at = row.integer(3);
  // Unreadable or non-object stored content becomes {}, so records always carry an object as
  // `content`.
  post.content = parseStored(row.text(4));
  if (!post.content.is_object()) post.content = json::object{};
  post.is_moment = row.integer(5) != 0;
  post.only_for_subscribers = row.integer(6) != 0;
  post.views_count = row.integer(7);
  return post;
}

constexpr const char* kCommentColumns = "id, post_id, author_id, created_at, content, is_edited";

// Reads a row selected with `kCommentColumns`, in that column order, and handles broken content
// the same way `postFrom` does.
Comment commentFrom(const Row& row) {
  Comment comment;
  comment.id = row.integer(0);
  comment.post_id = row.integer(1);
  comment.author_id = row.integer(2);
  comment.created_at = row.integer(3);
  comment.content = parseStored(row.text(4));
  if (!comment.content.is_object()) comment.content = json::object{};
  comment.is_edited = row.integer(5) != 0;
  return comment;
}

// The first column of the first row, or 0 when the query returns no row.
std::int64_t count(Backend& backend, std::string_view sql, std::initializer_list<DbArg> args) {
  auto row = backend.db().queryOne(sql, args);
  return row ? row->integer(0) : 0;
}

// The avatar from the user's account record, or empty text when it is missing or is not a string.
std::string avatarOf(Backend& backend, std::int64_t user_id) {
  const auto account = backend.accountRecord(user_id);
  const auto* avatar = account.if_contains("avatar");
  return avatar && avatar->is_string() ? std::string(avatar->as_string()) : std::string();
}

// Whether a channel peer asked, in its opening frame, about this blog. Numeric and string ids both
// match: blog 42 matches 42 and "42".
bool frameNamesBlog(const ChannelPeer& peer, std::int64_t blog_id) {
  const auto* id = peer.auth_frame.if_contains("blog_id");
  if (id == nullptr) return false;
  if (id->is_int64()) return id->as_int64() == blog_id;
  if (id->is_uint64()) return id->as_uint64() == static_cast<std::uint64_t>(blog_id);
  if (id->is_string()) return id->as_string() == std::to_string(blog_id);
  return false;
}

// A comment's text for notifications: a private blog's content stays unread here.
json::object notificationContent(const Blog& blog, const json::value& content) {
  // For a private blog only empty text goes into notifications. For a public blog only `text` and
  // `quote` are kept and every other field is dropped; a missing or non-string text becomes "".
  if (!blog.is_public || !content.is_object()) return json::object{{"text", ""}};
  json::object out;
  const auto& c = content.as_object();
  const auto* text = c.if_contains("text");
  out["text"] = text && text->is_string() ? *text : json::value("");
  if (const auto* quote = c.if_contains("quote")) out["quote"] = *quote;
  return out;
}

}  // namespace

// Must run before any other function here touches the database. Running it again changes nothing.
void ensureSchema(Database& db) {
  for (const char* sql : kSchema) db.exec(sql);
}

// ---- blogs ----

std::optional<Blog> findBlog(Backend& backend, std::int64_t blog_id) {
  // Returns nothing for an unknown id; `requireBlog` turns that case into 404.
  auto row =
      backend.db().queryOne(std::string("SELECT ") + kBlogColumns + " FROM blogs WHERE id = ?", {blog_id});
  if (!row) return std::nullopt;
  return blogFrom(*row);
}

// Throws 404 for a missing blog, so callers can use the returned value without checking it.
Blog requireBlog(Backend& backend, std::int64_t blog_id) {
  auto blog = findBlog(backend, blog_id);
  if (!blog) throw notFound();
  return *blog;
}

// Every blog in ascending id order, with no access filtering.
std::vector<Blog> allBlogs(Backend& backend) {
  std::vector<Blog> out;
  for (const auto& row :
       backend.db().query(std::string("SELECT ") + kBlogColumns + " FROM blogs ORDER BY id")) {
    out.push_back(blogFrom(row));
  }
  return out;
}

// A `created_at` of 0 means the current time. The creator becomes a follower of his own blog at
// once through `follow`.
std::int64_t createBlog(Backend& backend, const Blog& blog) {
  backend.db().exec(
      "INSERT INTO blogs(name, description, avatar, creator_id, created_at, is_public, is_paid, "
      "monthly_price) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {blog.name, blog.description, blog.avatar, blog.creator_id,
       blog.created_at ? blog.created_at : backend.now(), blog.is_public, blog.is_paid,
       blog.monthly_price ? DbArg(*blog.monthly_price) : DbArg(nullptr)});
  const auto id = backend.db().lastInsertId();
  follow(backend, id, blog.creator_id);
  return id;
}

// Removes everything the blog owns inside one transaction: for each post its comment reactions,
// comment history, comments, post reactions and tags, then the posts, invitations, members,
// wrapped keys and finally the blog row.
void deleteBlog(Backend& backend, const Blog& blog) {
  auto& db = backend.db();
  Database::Transaction tx(db);
  for (const auto& post : postsOf(backend, blog.id)) {
    // Comment reactions and history are deleted before the comments because their subqueries find
    // comment ids through `comments`.
    db.exec(
        "DELETE FROM item_reactions WHERE kind = 'comment' AND target_id IN "
        "(SELECT id FROM comments WHERE post_id = ?)",
        {post.id});
    db.exec("DELETE FROM comment_history WHERE comment_id IN (SELECT id FROM comments WHERE post_id = ?)",
            {post.id});
    db.exec("DELETE FROM comments WHERE post_id = ?", {post.id});
    db.exec("DELETE FROM item_reactions WHERE kind = 'post' AND target_id = ?", {post.id});
    db.exec("DELETE FROM item_tags WHERE kind = 'post' AND target_id = ?", {post.id});
  }
  db.exec("DELETE FROM posts WHERE blog_id = ?", {blog.id});
  db.exec("DELETE FROM blog_invites WHERE blog_id = ?", {blog.id});
  db.exec("DELETE FROM blog_members WHERE blog_id = ?", {blog.id});
  // Wrapped keys are found by the `blog_id` stored inside their JSON record, whatever device they
  // belong to.
  db.exec("DELETE FROM wrapped_keys WHERE json_extract(record, '$.blog_id') = ?", {blog.id});
  db.exec("DELETE FROM blogs WHERE id = ?", {blog.id});
  tx.commit();
}

// Only an active subscription counts; a member row with `is_subscribed` = 0, for example one
// created by `setSafeMode`, does not.
bool isFollower(Backend& backend, std::int64_t blog_id, std::int64_t user_id) {
  return count(backend,
               "SELECT COUNT(*) FROM blog_members WHERE blog_id = ? AND user_id = ? AND is_subscribed = 1",
               {blog_id, user_id}) > 0;
}

// A subscription is paid while `paid_until` is still in the future in server time, so advancing
// the clock past it ends access at once.
bool hasPaidSubscription(Backend& backend, std::int64_t blog_id, std::int64_t user_id) {
  return count(backend,
               "SELECT COUNT(*) FROM blog_members WHERE blog_id = ? AND user_id = ? AND paid_until > ?",
               {blog_id, user_id, backend.now()}) > 0;
}

// Invitations are unique per blog and user, so the count here is either 0 or 1.
bool hasPendingInvite(Backend& backend, std::int64_t blog_id, std::int64_t user_id) {
  return count(backend, "SELECT COUNT(*) FROM blog_invites WHERE blog_id = ? AND user_id = ?",
               {blog_id, user_id}) > 0;
}

// Adds the user as a follower and removes any pending invitation to the blog. The member row may
// already exist from `setPaidUntil` or `setSafeMode`; its paid and safe-mode fields are kept.
void follow(Backend& backend, std::int64_t blog_id, std::int64_t user_id) {
  backend.db().exec("INSERT OR IGNORE INTO blog_members(blog_id, user_id) VALUES (?, ?)", {blog_id, user_id});
  // The `is_subscribed = 0` condition keeps the original `joined_at` when someone who already
  // follows is followed again, so the follower order does not change.
  backend.db().exec(
      "UPDATE blog_members SET is_subscribed = 1, joined_at = ? WHERE blog_id = ? AND user_id = ? AND "
      "is_subscribed = 0",
      {backend.now(), blog_id, user_id});
  // Accepting an invitation is done by following, which is why the invitation goes away here.
  backend.db().exec("DELETE FROM blog_invites WHERE blog_id = ? AND user_id = ?", {blog_id, user_id});
}

// Keeps the member row, including safe mode, but ends both the subscription and any paid period.
void unfollow(Backend& backend, const Blog& blog, std::int64_t user_id) {
  backend.db().exec(
      "UPDATE blog_members SET is_subscribed = 0, paid_until = 0 WHERE blog_id = ? AND user_id = ?",
      {blog.id, user_id});
  // Leaving a private blog deletes the wrapped blog keys of all the user's devices, so
  // `specificKey` no longer gives him the blog's key.
  if (!blog.is_public) {
    backend.db().exec(
        "DELETE FROM wrapped_keys WHERE json_extract(record, '$.blog_id') = ? AND key_id IN "
        "(SELECT key_id FROM device_keys WHERE user_id = ?)",
        {blog.id, user_id});
  }
}

// Creates a member row that is not subscribed when none exists, so a payment can be recorded
// before following. Only `paid_until` is changed.
void setPaidUntil(Backend& backend, std::int64_t blog_id, std::int64_t user_id, std::int64_t until) {
  backend.db().exec("INSERT OR IGNORE INTO blog_members(blog_id, user_id) VALUES (?, ?)", {blog_id, user_id});
  backend.db().exec("UPDATE blog_members SET paid_until = ? WHERE blog_id = ? AND user_id = ?",
                    {until, blog_id, user_id});
}

// Like `setPaidUntil`, this creates the member row when it is missing and changes only the
// safe-mode flag.
void setSafeMode(Backend& backend, std::int64_t blog_id, std::int64_t user_id, bool value) {
  backend.db().exec("INSERT OR IGNORE INTO blog_members(blog_id, user_id) VALUES (?, ?)", {blog_id, user_id});
  backend.db().exec("UPDATE blog_members SET is_safe_mode = ? WHERE blog_id = ? AND user_id = ?",
                    {value, blog_id, user_id});
}

// Followers in the order they joined, with user id as the tiebreak. Announcements go out in this
// order.
std::vector<std::int64_t> followerIds(Backend& backend, std::int64_t blog_id) {
  std::vector<std::int64_t> ids;
  for (const auto& row :
       backend.db().query("SELECT user_id FROM blog_members WHERE blog_id = ? AND is_subscribed = 1 "
                          "ORDER BY joined_at, user_id",
                          {blog_id})) {
    ids.push_back(row.integer(0));
  }
  return ids;
}

// Checks the creator before querying, so a creator who has unfollowed still reads his own private
// blog.
bool mayRead(Backend& backend, const Blog& blog, std::int64_t user_id) {
  return blog.is_public || blog.creator_id == user_id || isFollower(backend, blog.id, user_id);
}

// Also admits a user holding a pending invitation, so he can see the blog he is invited to. Anyone
// else gets 404 for a private blog, as if it did not exist.
Blog requireVisible(Backend& backend, std::int64_t blog_id, std::int64_t user_id) {
  Blog blog = requireBlog(backend, blog_id);
  if (mayRead(backend, blog, user_id) || hasPendingInvite(backend, blog_id, user_id)) return blog;
  throw notFound();
}

// Stricter than `requireVisible`: an invited user who has not joined yet may see that the blog
// exists but gets 403 for its contents.
Blog requireReadable(Backend& backend, std::int64_t blog_id, std::int64_t user_id) {
  Blog blog = requireBlog(backend, blog_id);
  if (mayRead(backend, blog, user_id)) return blog;
  // Only someone who already knows of the blog through an invitation learns the reason; everyone
  // else gets the same 404 as for a missing blog.
  if (hasPendingInvite(backend, blog_id, user_id)) throw detailError(403, "Accept the invitation first.");
  throw notFound();
}

// Visibility is checked before creatorship, so a user who cannot see the blog gets 404 rather than
// a 403 that would reveal it.
Blog requireCreator(Backend& backend, std::int64_t blog_id, std::int64_t user_id) {
  Blog blog = requireVisible(backend, blog_id, user_id);
  if (blog.creator_id != user_id) throw detailError(403, "Only the creator of the blog may do this.");
  return blog;
}

// Needs read access to the blog. A post marked for subscribers also needs a paid subscription that
// has not expired, unless the viewer created the blog.
bool maySeePost(Backend& backend, const Blog& blog, const Post& post, std::int64_t user_id) {
  if (!mayRead(backend, blog, user_id)) return false;
  // Posts not marked for subscribers are visible to every reader, whether or not the blog is paid.
  if (!post.only_for_subscribers || blog.creator_id == user_id) return true;
  return hasPaidSubscription(backend, blog.id, user_id);
}

// Stricter than `mayRead`: a reader of a public blog must follow it before commenting.
bool mayComment(Backend& backend, const Blog& blog, std::int64_t user_id) {
  return blog.creator_id == user_id || isFollower(backend, blog.id, user_id);
}

// `participants_keys` maps a username to {fingerprint: wrapped key}. For each device key of that
// user whose fingerprint has a string entry, the entry replaces that device's previous key for
// this blog. Unknown users, non-object maps and devices without an entry are skipped.
void storeBlogKeys(Backend& backend, std::int64_t blog_id, const json::object& participants_keys) {
  for (const auto& [username, map] : participants_keys) {
    const auto user = backend.userByUsername(username);
    if (!user || !map.is_object()) continue;
    for (const auto& row :
         backend.db().query("SELECT key_id, public_key FROM device_keys WHERE user_id = ?", {*user})) {
      const auto fingerprint = chats::fingerprintOf(row.text(1));
      if (!fingerprint) continue;
      const auto* wrapped = map.as_object().if_contains(*fingerprint);
      if (wrapped == nullptr || !wrapped->is_string()) continue;
      // Deleting before inserting keeps at most one wrapped key per device and blog, when only
      // this function writes them.
      backend.db().exec("DELETE FROM wrapped_keys WHERE key_id = ? AND json_extract(record, '$.blog_id') = ?",
                        {row.integer(0), blog_id});
      backend.db().exec(
          "INSERT INTO wrapped_keys(key_id, record) VALUES (?, ?)",
          {row.integer(0), json::serialize(json::object{{"blog_id", blog_id}, {"symmetric_key", *wrapped}})});
    }
  }
}

// Returns {fingerprint: wrapped key} for the user's devices that hold a key for this blog. Rows
// come in `w.id` order, so a later row for the same fingerprint overwrites an earlier one.
json::object specificKey(Backend& backend, std::int64_t blog_id, std::int64_t user_id) {
  json::object map;
  for (const auto& row : backend.db().query(
           "SELECT k.public_key, json_extract(w.record, '$.symmetric_key') FROM wrapped_keys w "
           "JOIN device_keys k ON k.key_id = w.key_id "
           "WHERE k.user_id = ? AND json_extract(w.record, '$.blog_id') = ? ORDER BY w.id",
           {user_id, blog_id})) {
    // Devices whose public key gives no fingerprint, and records without a `symmetric_key`, are
    // left out of the map.
    if (auto fingerprint = chats::fingerprintOf(row.text(0)); fingerprint && !row.isNull(1)) {
      map[*fingerprint] = row.text(1);
    }
  }
  return map;
}

// True only when the user exists, at least one of his device keys gives a fingerprint, and every
// such device has a string entry in his map. For example, a user with two devices and one entry
// gets false, and so does a user with no usable device keys.
bool coversUser(Backend& backend, const json::object& participants_keys, const std::string& username) {
  const auto user = backend.userByUsername(username);
  if (!user) return false;
  const auto* map = participants_keys.if_contains(username);
  if (map == nullptr || !map->is_object()) return false;
  bool any = false;
  for (const auto& row :
       backend.db().query("SELECT public_key FROM device_keys WHERE user_id = ?", {*user})) {
    const auto fingerprint = chats::fingerprintOf(row.text(0));
    if (!fingerprint) continue;
    const auto* wrapped = map->as_object().if_contains(*fingerprint);
    // A single device without a wrapped key makes the whole user count as not covered.
    if (wrapped == nullptr || !wrapped->is_string()) return false;
    any = true;
  }
  return any;
}

// The blog as seen by `viewer_id`. The member flags are false when he has no member row, and
// `is_paid_subscribed` compares `paid_until` with the current server time.
json::object blogRecord(Backend& backend, const Blog& blog, std::int64_t viewer_id) {
  auto member = backend.db().queryOne(
      "SELECT is_subscribed, paid_until, is_safe_mode FROM blog_members WHERE blog_id = ? AND user_id = ?",
      {blog.id, viewer_id});
  const bool subscribed = member && member->integer(0) != 0;
  // `paid_until` of 0, the default and the value `unfollow` sets, always reads as not paid.
  const bool paid = member && member->integer(1) > backend.now();
  const bool safe = member && member->integer(2) != 0;
  json::object record{
      {"blog_id", blog.id},
      {"blog_name", blog.name},
      {"blog_description", blog.description},
      {"blog_avatar", blog.avatar},
      {"creator", backend.usernameOf(blog.creator_id)},
      {"is_creator", blog.creator_id == viewer_id},
      {"is_public", blog.is_public},
      {"is_paid", blog.is_paid},
      {"monthly_price", blog.monthly_price ? json::value(*blog.monthly_price) : json::value(nullptr)},
      {"is_subscribed", subscribed},
      {"is_paid_subscribed", paid},
      {"subscribers_count",
       count(backend, "SELECT COUNT(*) FROM blog_members WHERE blog_id = ? AND is_subscribed = 1",
             {blog.id})},
      {"posts_count",
       count(backend, "SELECT COUNT(*) FROM posts WHERE blog_id = ? AND is_moment = 0", {blog.id})},
      {"moments_count",
       count(backend, "SELECT COUNT(*) FROM posts WHERE blog_id = ? AND is_moment = 1", {blog.id})},
      {"creation_datetime", isoTime(blog.created_at)},
      {"is_safe_mode", safe},
      {"private", !blog.is_public}};
  // The viewer's wrapped keys are attached only for a private blog he may read, and only when at
  // least one exists.
  if (!blog.is_public && mayRead(backend, blog, viewer_id)) {
    auto key = specificKey(backend, blog.id, viewer_id);
    if (!key.empty()) record["specific_key"] = std::move(key);
  }
  return record;
}

// ---- posts ----

std::optional<Post> findPost(Backend& backend, std::int64_t post_id) {
  // Returns nothing for an unknown id; it checks no access.
  auto row =
      backend.db().queryOne(std::string("SELECT ") + kPostColumns + " FROM posts WHERE id = ?", {post_id});
  if (!row) return std::nullopt;
  return postFrom(*row);
}

// Returns 404 when the post is missing, belongs to another blog, or is hidden from the viewer. A
// post marked for subscribers therefore looks missing to someone without a paid subscription.
Post requirePost(Backend& backend, const Blog& blog, std::int64_t post_id, std::int64_t viewer_id) {
  auto post = findPost(backend, post_id);
  if (!post || post->blog_id != blog.id || !maySeePost(backend, blog, *post, viewer_id)) throw notFound();
  return *post;
}

// Every post and moment of the blog, newest first, without any visibility filtering; callers
// filter with `maySeePost`.
std::vector<Post> postsOf(Backend& backend, std::int64_t blog_id) {
  std::vector<Post> out;
  for (const auto& row : backend.db().query(
           std::string("SELECT ") + kPostColumns + " FROM posts WHERE blog_id = ? ORDER BY id DESC",
           {blog_id})) {
    out.push_back(postFrom(row));
  }
  return out;
}

// The post as seen by `viewer_id`. Reactions and bookmarks are computed for that viewer, and tags
// are given as names only, in the order they were added.
json::object postRecord(Backend& backend, const Blog& blog, const Post& post, std::int64_t viewer_id) {
  auto [reactions, total] = reactionsOf(backend, "post", post.id, viewer_id);
  json::array tags;
  for (const auto& tag : tagsOf(backend, "post", post.id)) tags.push_back(tag.at("tag_name"));
  json::object record{
      {"post_id", post.id},
      {"blog", blog.id},
      {"blog_name", blog.name},
      {"blog_avatar", blog.avatar},
      {"author", backend.usernameOf(post.author_id)},
      {"creation_datetime", isoTime(post.created_at)},
      {"content", post.content},
      {"reactions", std::move(reactions)},
      {"reactions_num", total},
      {"comments_num", count(backend, "SELECT COUNT(*) FROM comments WHERE post_id = ?", {post.id})},
      {"views_count", post.views_count},
      {"is_bookmarked", isBookmarked(backend, "post", post.id, viewer_id)},
      {"is_blog_public", blog.is_public},
      {"only_for_subscribers", post.only_for_subscribers},
      {"is_moment", post.is_moment},
      {"tags", std::move(tags)}};
  // For a private blog the viewer's wrapped keys go with the post, so the client can open its
  // encrypted content.
  if (!blog.is_public) {
    auto key = specificKey(backend, blog.id, viewer_id);
    if (!key.empty()) record["specific_key"] = std::move(key);
  }
  return record;
}

// Returns the object under `field` or throws a field error. The limit is 256 KiB of serialized
// JSON.
json::value checkedContent(const json::object& body, const Blog& blog, std::string_view field) {
  const auto* content = body.if_contains(field);
  if (content == nullptr || !content->is_object()) throw fieldError(field, "An object is required.");
  // The size is measured on the serialized text, so whitespace in the request body does not count.
  if (json::serialize(*content).size() > 256 * 1024) throw fieldError(field, "The content is too large.");
  if (!blog.is_public) {
    // Anything readable would sit on the server in the clear: a private blog takes envelopes only.
    const auto& object = content->as_object();
    const auto* envelope = object.if_contains("encrypt_data");
    if (object.size() != 1 || envelope == nullptr || !envelope->is_string()) {
      throw fieldError(field, "Content of a private blog must be encrypted.");
    }
  }
  return *content;
}

// A `created_at` of 0 means the current time. The content is stored as JSON text and read back by
// `postFrom`.
std::int64_t insertPost(Backend& backend, const Post& post) {
  backend.db().exec(
      "INSERT INTO posts(blog_id, author_id, created_at, content, is_moment, only_for_subscribers, "
      "views_count) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {post.blog_id, post.author_id, post.created_at ? post.created_at : backend.now(),
       json::serialize(post.content), post.is_moment, post.only_for_subscribers, post.views_count});
  return backend.db().lastInsertId();
}

// Tells other users about a new post. A moment goes only to each follower on "new-moments". A
// regular post goes to peers watching the blog on "new-blog-posts" and to each follower on
// "new-feed-posts". The author is always skipped, as is anyone who may not see the post.
// Followers' feed counters are recomputed.
void announcePost(Backend& backend, const Blog& blog, const Post& post) {
  if (post.is_moment) {
    // Moments stay out of the feeds; their followers hear of them on their own topic.
    const std::string frame = json::serialize(json::object{{"new_moments", 1}});
    for (const auto follower : followerIds(backend, blog.id)) {
      if (follower == post.author_id || !maySeePost(backend, blog, post, follower)) continue;
      backend.hub().publishToUser("new-moments", follower, frame);
      refreshFeedCounters(backend, follower);
    }
    return;
  }
  const std::string frame = json::serialize(json::object{{"new_posts", 1}});
  // The predicate picks peers whose opening frame names this blog and who may see the post,
  // whether or not they follow it.
  backend.hub().publish(
      "new-blog-posts",
      [&](const ChannelPeer& peer) {
        return *peer.user_id != post.author_id && frameNamesBlog(peer, blog.id) &&
               maySeePost(backend, blog, post, *peer.user_id);
      },
      frame);
  // Followers also hear of the post on their personal topic, and their unread counts are updated.
  for (const auto follower : followerIds(backend, blog.id)) {
    if (follower == post.author_id || !maySeePost(backend, blog, post, follower)) continue;
    backend.hub().publishToUser("new-feed-posts", follower, frame);
    refreshFeedCounters(backend, follower);
  }
}

// The transaction is scoped so that the deletion is committed before anyone is told about it.
void deletePost(Backend& backend, const Blog& blog, const Post& post) {
  auto& db = backend.db();
  {
    // Comment reactions and history go before the comments because their subqueries find comment
    // ids through `comments`.
    Database::Transaction tx(db);
    db.exec(
        "DELETE FROM item_reactions WHERE kind = 'comment' AND target_id IN "
        "(SELECT id FROM comments WHERE post_id = ?)",
        {post.id});
    db.exec("DELETE FROM comment_history WHERE comment_id IN (SELECT id FROM comments WHERE post_id = ?)",
            {post.id});
    db.exec("DELETE FROM comments WHERE post_id = ?", {post.id});
    db.exec("DELETE FROM item_reactions WHERE kind = 'post' AND target_id = ?", {post.id});
    db.exec("DELETE FROM item_tags WHERE kind = 'post' AND target_id = ?", {post.id});
    db.exec("DELETE FROM bookmarks WHERE kind = 'post' AND target_id = ?", {post.id});
    db.exec("DELETE FROM posts WHERE id = ?", {post.id});
    tx.commit();
  }
  // A post deletion is announced with comment id 0.
  publishAction(backend, blog, post.id, 0, "deleted post");
  // The counters are recomputed for every follower because the deleted post may have been counted
  // as unread.
  for (const auto follower : followerIds(backend, blog.id)) refreshFeedCounters(backend, follower);
}

// Returns the item's reactions keyed by reaction id, together with their total. `is_my` marks the
// viewer's own reaction. Unknown reaction ids are dropped from both the map and the total.
std::pair<json::object, std::int64_t> reactionsOf(Backend& backend, std::string_view kind,
                                                  std::int64_t target_id, std::int64_t viewer_id) {
  json::object reactions;
  std::int64_t total = 0;
  // `SUM(user_id = ?)` counts the viewer's rows in each group, which is 0 or 1 given the primary
  // key. `ORDER BY MIN(rowid)` lists each reaction by when it was first used on the item.
  for (const auto& row : backend.db().query("SELECT reaction_id, COUNT(*), SUM(user_id = ?) FROM "
                                            "item_reactions WHERE kind = ? AND target_id = ? "
                                            "GROUP BY reaction_id ORDER BY MIN(rowid)",
                                            {viewer_id, kind, target_id})) {
    const auto* reaction = reactionById(row.integer(0));
    // A stored id that is not in `kReactions` is neither listed nor counted.
    if (reaction == nullptr) continue;
    reactions[std::to_string(reaction->id)] =
        json::object{{"emoji", json::object{{"emoji", reaction->emoji}}},
                     {"count", row.integer(1)},
                     {"is_my", row.integer(2) > 0},
                     {"mood", reaction->mood},
                     {"reaction_id", reaction->id}};
    total += row.integer(1);
  }
  return {std::move(reactions), total};
}

// The full reaction table in id order, for clients to choose from.
json::array reactionCatalogue() {
  json::array list;
  for (const auto& r : kReactions) {
    list.push_back(json::object{{"reaction_id", r.id},
                                {"reaction_name", r.name},
                                {"reaction_data", json::object{{"emoji", r.emoji}}}});
  }
  return list;
}

// True only for the ids in `kReactions`.
bool knownReaction(std::int64_t reaction_id) { return reactionById(reaction_id) != nullptr; }

// The emoji for a known id, or empty text for an unknown one.
std::string reactionEmoji(std::int64_t reaction_id) {
  const auto* reaction = reactionById(reaction_id);
  return reaction ? std::string(reaction->emoji) : std::string();
}

// With a reaction id, inserts the user's reaction or replaces the one already there; without one,
// removes it. It does not check the id, so callers check it with `knownReaction`.
void setReaction(Backend& backend, std::string_view kind, std::int64_t target_id, std::int64_t user_id,
                 std::optional<std::int64_t> reaction_id) {
  if (reaction_id) {
    backend.db().exec(
        "INSERT INTO item_reactions(kind, target_id, user_id, reaction_id) VALUES (?, ?, ?, ?) "
        "ON CONFLICT(kind, target_id, user_id) DO UPDATE SET reaction_id = excluded.reaction_id",
        {kind, target_id, user_id, *reaction_id});
  } else {
    backend.db().exec("DELETE FROM item_reactions WHERE kind = ? AND target_id = ? AND user_id = ?",
                      {kind, target_id, user_id});
  }
}

// Creates the tag name the first time it is used, then attaches it to the item. Attaching the same
// tag twice is refused with 400.
void addTag(Backend& backend, std::string_view kind, std::int64_t target_id, const std::string& tag) {
  backend.db().exec("INSERT OR IGNORE INTO tags(name) VALUES (?)", {tag});
  const auto id = backend.db().queryOne("SELECT id FROM tags WHERE name = ?", {tag})->integer(0);
  // A change count of 0 means the (kind, target, tag) row already existed.
  if (backend.db().exec(
          "INSERT OR IGNORE INTO item_tags(kind, target_id, tag_id, added_at) VALUES (?, ?, ?, ?)",
          {kind, target_id, id, backend.now()}) == 0) {
    throw detailError(400, "This tag has already been assigned");
  }
}

// Returns 404 when the tag name is unknown or is not attached to this item.
void removeTag(Backend& backend, std::string_view kind, std::int64_t target_id, const std::string& tag) {
  if (backend.db().exec("DELETE FROM item_tags WHERE kind = ? AND target_id = ? AND tag_id = "
                        "(SELECT id FROM tags WHERE name = ?)",
                        {kind, target_id, tag}) == 0) {
    throw notFound();
  }
}

// Turning a bookmark on twice, or off when there is none, has no effect and raises nothing.
void setBookmark(Backend& backend, std::string_view kind, std::int64_t target_id, std::int64_t user_id,
                 bool on) {
  if (on) {
    backend.db().exec(
        "INSERT OR IGNORE INTO bookmarks(user_id, kind, target_id, created_at) VALUES (?, ?, ?, ?)",
        {user_id, kind, target_id, backend.now()});
  } else {
    backend.db().exec("DELETE FROM bookmarks WHERE user_id = ? AND kind = ? AND target_id = ?",
                      {user_id, kind, target_id});
  }
}

// The item's tags as {tag_id, tag_name}, in the order they were added, with tag id as the
// tiebreak.
json::array tagsOf(Backend& backend, std::string_view kind, std::int64_t target_id) {
  json::array list;
  for (const auto& row : backend.db().query("SELECT t.id, t.name FROM item_tags i JOIN tags t ON t.id = "
                                            "i.tag_id WHERE i.kind = ? AND i.target_id = ? "
                                            "ORDER BY i.added_at, t.id",
                                            {kind, target_id})) {
    list.push_back(json::object{{"tag_id", row.integer(0)}, {"tag_name", row.text(1)}});
  }
  return list;
}

// Whether this user has bookmarked this item.
bool isBookmarked(Backend& backend, std::string_view kind, std::int64_t target_id, std::int64_t user_id) {
  return count(backend, "SELECT COUNT(*) FROM bookmarks WHERE user_id = ? AND kind = ? AND target_id = ?",
               {user_id, kind, target_id}) > 0;
}

// ---- comments ----

std::optional<Comment> findComment(Backend& backend, std::int64_t comment_id) {
  auto row = backend.db().queryOne(std::string("SELECT ") + kCommentColumns + " FROM comments WHERE id = ?",
                                   {comment_id});
  if (!row) return std::nullopt;
  return commentFrom(*row);
}

// Returns nothing for an unknown post.
std::vector<Comment> commentsOf(Backend& backend, std::int64_t post_id) {
  std::vector<Comment> out;
  // Newest first, as the post page shows them.
  for (const auto& row : backend.db().query(
           std::string("SELECT ") + kCommentColumns + " FROM comments WHERE post_id = ? ORDER BY id DESC",
           {post_id})) {
    out.push_back(commentFrom(row));
  }
  return out;
}

// The comment as seen by `viewer_id`. It carries the author's avatar and, for a private blog, the
// viewer's wrapped keys.
json::object commentRecord(Backend& backend, const Blog& blog, const Post& post, const Comment& comment,
                           std::int64_t viewer_id) {
  auto [reactions, total] = reactionsOf(backend, "comment", comment.id, viewer_id);
  json::array tags;
  for (const auto& tag : tagsOf(backend, "comment", comment.id)) tags.push_back(tag.at("tag_name"));
  json::object record{{"comment_id", comment.id},
                      {"post", post.id},
                      {"blog_id", blog.id},
                      {"blog_name", blog.name},
                      {"blog_avatar", blog.avatar},
                      {"author", backend.usernameOf(comment.author_id)},
                      {"author_avatar", avatarOf(backend, comment.author_id)},
                      {"creation_datetime", isoTime(comment.created_at)},
                      {"content", comment.content},
                      {"reactions", std::move(reactions)},
                      {"reactions_num", total},
                      {"is_edited", comment.is_edited},
                      {"is_bookmarked", isBookmarked(backend, "comment", comment.id, viewer_id)},
                      {"tags", std::move(tags)}};
  if (!blog.is_public) {
    auto key = specificKey(backend, blog.id, viewer_id);
    if (!key.empty()) record["specific_key"] = std::move(key);
  }
  return record;
}

// A `created_at` of 0 means the current time, as with `insertPost`.
std::int64_t insertComment(Backend& backend, const Comment& comment) {
  backend.db().exec(
      "INSERT INTO comments(post_id, author_id, created_at, content, is_edited) VALUES (?, ?, ?, ?, ?)",
      {comment.post_id, comment.author_id, comment.created_at ? comment.created_at : backend.now(),
       json::serialize(comment.content), comment.is_edited});
  return backend.db().lastInsertId();
}

// Sends every reader connected on "comments" who may see the post his own copy of the comment
// record.
void publishComment(Backend& backend, const Blog& blog, const Post& post, const Comment& comment) {
  // One frame per reader: reactions and bookmarks are the reader's own.
  std::vector<std::int64_t> readers;
  // This pass only gathers readers: the predicate always returns false, so the empty frame goes to
  // nobody.
  backend.hub().publish(
      "comments",
      [&](const ChannelPeer& peer) {
        if (maySeePost(backend, blog, post, *peer.user_id)) readers.push_back(*peer.user_id);
        return false;
      },
      "");
  // A user with several connections appears several times; sorting and `unique` leave one entry
  // each, so each user's record is built once.
  std::sort(readers.begin(), readers.end());
  readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
  for (const auto reader : readers) {
    backend.hub().publishToUser("comments", reader,
                                json::serialize(commentRecord(backend, blog, post, comment, reader)));
  }
}

// Sends one frame to every "comments" peer who may read the blog. Unlike `publishComment`, it does
// not check whether a reader may see the particular post.
void publishAction(Backend& backend, const Blog& blog, std::int64_t post_id, std::int64_t comment_id,
                   std::string_view action) {
  const std::string frame = json::serialize(json::object{{"post", post_id},
                                                         {"comment_id", comment_id},
                                                         {"blog_id", blog.id},
                                                         {"content", json::object{{"action", action}}}});
  backend.hub().publish(
      "comments", [&](const ChannelPeer& peer) { return mayRead(backend, blog, *peer.user_id); }, frame);
}

// Notifies the post's author and, when the comment quotes another comment of the same post, that
// comment's author. Each gets a stored notification and a push. For example, a reply by A that
// quotes B's comment on B's own post tells B only once.
void notifyComment(Backend& backend, const Blog& blog, const Post& post, const Comment& comment) {
  std::vector<std::int64_t> told;
  auto tell = [&](std::int64_t user) {
    // The comment's author is never told of his own comment, and nobody is told twice.
    if (user == comment.author_id || std::find(told.begin(), told.end(), user) != told.end()) return;
    if (!maySeePost(backend, blog, post, user)) return;
    // Someone who blocked the author hears nothing of what he writes.
    if (blocking::blocks(backend, user, comment.author_id)) return;
    told.push_back(user);
    backend.addNotification(
        user,
        json::object{{"comment", json::object{{"blog_id", blog.id},
                                              {"post", post.id},
                                              {"comment_id", comment.id},
                                              {"blog_avatar", blog.avatar},
                                              {"content", notificationContent(blog, comment.content)}}}});
    const std::string author = backend.usernameOf(comment.author_id);
    backend.push(
        backend.usernameOf(user), "New comment", "@" + author + " commented on a post",
        json::object{{"notificationType", "new_comment"},
                     {"blog_id", std::to_string(blog.id)},
                     {"post_id", std::to_string(post.id)},
                     {"comment_id", std::to_string(comment.id)}},
        json::array{json::object{{"id", "new_post_comment_go_to_comment"}, {"text", "Go to comment"}}});
  };
  // The post's author is considered first, so he is the one told when he is also the quoted
  // author.
  tell(post.author_id);
  // The quoted id may be a number or a numeric string; a string that `stoll` cannot read is
  // ignored.
  if (comment.content.is_object()) {
    const auto* quote = comment.content.as_object().if_contains("quote");
    if (quote && quote->is_object()) {
      const auto* id = quote->as_object().if_contains("id");
      std::optional<std::int64_t> quoted_id;
      if (id && id->is_int64()) quoted_id = id->as_int64();
      if (id && id->is_string()) {
        try {
          quoted_id = std::stoll(std::string(id->as_string()));
        } catch (const std::exception&) {
        }
      }
      if (quoted_id) {
        // A quoted comment from another post is ignored, so a made-up id cannot reach an unrelated
        // author.
        if (auto quoted = findComment(backend, *quoted_id); quoted && quoted->post_id == post.id)
          tell(quoted->author_id);
      }
    }
  }
}

// Counts the posts newer than the user's feed-seen mark in blogs he follows, leaving out his own
// posts and those he may not see. Moments are counted apart from regular posts. For example, a
// mark of 10 with a post 11 and a moment 12 gives blogs 2, blogs_feed 1, blogs_moments 1.
void refreshFeedCounters(Backend& backend, std::int64_t user_id) {
  // With no feed-seen row the mark is 0, so every visible post counts as new.
  const auto seen =
      count(backend, "SELECT COALESCE(MAX(last_post_id), 0) FROM feed_seen WHERE user_id = ?", {user_id});
  std::int64_t fresh = 0;
  std::int64_t moments = 0;
  for (const auto& row : backend.db().query(
           std::string("SELECT p.") +
               "id, p.blog_id, p.author_id, p.created_at, p.content, p.is_moment, "
               "p.only_for_subscribers, p.views_count FROM posts p JOIN blog_members m ON "
               "m.blog_id = p.blog_id WHERE m.user_id = ? AND m.is_subscribed = 1 AND p.id > ? "
               "AND p.author_id != ?",
           {user_id, seen, user_id})) {
    const Post post = postFrom(row);
    const auto blog = findBlog(backend, post.blog_id);
    if (!blog || !maySeePost(backend, *blog, post, user_id)) continue;
    // Each visible post adds one to either the moments count or the feed count.
    ++(post.is_moment ? moments : fresh);
  }
  backend.changeCounters(
      user_id, json::object{{"blogs", fresh + moments}, {"blogs_feed", fresh}, {"blogs_moments", moments}});
}

// Moves the mark to the highest post id across all blogs, then recomputes the counters, which
// become 0 until a newer post appears.
void markFeedSeen(Backend& backend, std::int64_t user_id) {
  // The mark uses the newest post of any blog, not only followed ones, so every post created later
  // has a higher id and counts as new.
  const auto newest = count(backend, "SELECT COALESCE(MAX(id), 0) FROM posts", {});
  backend.db().exec(
      "INSERT INTO feed_seen(user_id, last_post_id) VALUES (?, ?) ON CONFLICT(user_id) DO UPDATE SET "
      "last_post_id = ?",
      {user_id, newest, newest});
  refreshFeedCounters(backend, user_id);
}

}  // namespace velmora::standin::blogs
