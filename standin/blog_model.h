#pragma once

// Blogs, posts and comments of the stand-in: the tables, who may see or change what, the records the REST
// answers and channel frames carry, and what a new post or comment causes (frames, counters, notifications).
// Shared by the blog, post, comment and invitation routes and by the demo seed.
//
// Private blogs hold only what their clients send: envelopes of content sealed with the blog key, and the
// blog key wrapped for each member's directory keys. Nothing here can read either.

#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/backend.h"

namespace velmora::standin::blogs {

inline constexpr std::int64_t kPaidPeriodSeconds = 30 * 24 * 3600;

struct Blog {
  std::int64_t id = 0;
  std::string name;
  std::string description;
  std::string avatar;
  std::int64_t creator_id = 0;
  std::int64_t created_at = 0;
  bool is_public = true;
  bool is_paid = false;
  std::optional<double> monthly_price;
};

struct Post {
  std::int64_t id = 0;
  std::int64_t blog_id = 0;
  std::int64_t author_id = 0;
  std::int64_t created_at = 0;
  boost::json::value content;
  bool is_moment = false;
  bool only_for_subscribers = false;
  std::int64_t views_count = 0;
};

struct Comment {
  std::int64_t id = 0;
  std::int64_t post_id = 0;
  std::int64_t author_id = 0;
  std::int64_t created_at = 0;
  boost::json::value content;
  bool is_edited = false;
};

void ensureSchema(Database& db);

// --- Blogs and their members -------------------------------------------------------------------------------

std::optional<Blog> findBlog(Backend& backend, std::int64_t blog_id);
Blog requireBlog(Backend& backend, std::int64_t blog_id);
std::int64_t createBlog(Backend& backend, const Blog& blog);
void deleteBlog(Backend& backend, const Blog& blog);

bool isFollower(Backend& backend, std::int64_t blog_id, std::int64_t user_id);
bool hasPaidSubscription(Backend& backend, std::int64_t blog_id, std::int64_t user_id);
bool hasPendingInvite(Backend& backend, std::int64_t blog_id, std::int64_t user_id);
void follow(Backend& backend, std::int64_t blog_id, std::int64_t user_id);
// Ends following and any paid subscription; a private blog's wrapped keys of the user go too.
void unfollow(Backend& backend, const Blog& blog, std::int64_t user_id);
void setPaidUntil(Backend& backend, std::int64_t blog_id, std::int64_t user_id, std::int64_t until);
void setSafeMode(Backend& backend, std::int64_t blog_id, std::int64_t user_id, bool value);
std::vector<std::int64_t> followerIds(Backend& backend, std::int64_t blog_id);

// Anyone reads a public blog; a private one only its followers (the creator follows it from the start).
bool mayRead(Backend& backend, const Blog& blog, std::int64_t user_id);
// 404 for a blog the user may not see (an invited user may see the record but nothing in it).
Blog requireVisible(Backend& backend, std::int64_t blog_id, std::int64_t user_id);
Blog requireReadable(Backend& backend, std::int64_t blog_id, std::int64_t user_id);
Blog requireCreator(Backend& backend, std::int64_t blog_id, std::int64_t user_id);
// Posts for subscribers only are seen by the creator and holders of a running paid subscription.
bool maySeePost(Backend& backend, const Blog& blog, const Post& post, std::int64_t user_id);
// Followers (and the creator) write comments.
bool mayComment(Backend& backend, const Blog& blog, std::int64_t user_id);

// Each member's wrapped copies of the blog key, stored under the member's directory keys like chat keys.
void storeBlogKeys(Backend& backend, std::int64_t blog_id, const boost::json::object& participants_keys);
boost::json::object specificKey(Backend& backend, std::int64_t blog_id, std::int64_t user_id);
// True when `participants_keys` carries an entry for every directory key of `username`.
bool coversUser(Backend& backend, const boost::json::object& participants_keys, const std::string& username);

boost::json::object blogRecord(Backend& backend, const Blog& blog, std::int64_t viewer_id);
std::vector<Blog> allBlogs(Backend& backend);

// --- Posts
// ---------------------------------------------------------------------------------------------------

std::optional<Post> findPost(Backend& backend, std::int64_t post_id);
// The post of that blog the viewer may see, else 404.
Post requirePost(Backend& backend, const Blog& blog, std::int64_t post_id, std::int64_t viewer_id);
std::vector<Post> postsOf(Backend& backend, std::int64_t blog_id);
boost::json::object postRecord(Backend& backend, const Blog& blog, const Post& post, std::int64_t viewer_id);
// Content as sent: an object, at most 256 KiB; for a private blog exactly {encrypt_data: text}.
boost::json::value checkedContent(const boost::json::object& body, const Blog& blog,
                                  std::string_view field = "content");
std::int64_t insertPost(Backend& backend, const Post& post);
// A new post's consequences: "new-blog-posts" and "new-feed-posts" frames and the followers' feed counters.
void announcePost(Backend& backend, const Blog& blog, const Post& post);
void deletePost(Backend& backend, const Blog& blog, const Post& post);

// {reaction_id: ReactionEntry} and the sum of the counts.
std::pair<boost::json::object, std::int64_t> reactionsOf(Backend& backend, std::string_view kind,
                                                         std::int64_t target_id, std::int64_t viewer_id);
// The reaction catalogue: {reaction_id, reaction_name, reaction_data: {emoji}}.
boost::json::array reactionCatalogue();
bool knownReaction(std::int64_t reaction_id);
// The catalogue's character for a reaction ("" for an unknown one).
std::string reactionEmoji(std::int64_t reaction_id);

// The user's one reaction on a post or comment ("post", "comment"); nothing removes it.
void setReaction(Backend& backend, std::string_view kind, std::int64_t target_id, std::int64_t user_id,
                 std::optional<std::int64_t> reaction_id);
// 400 "This tag has already been assigned" when the item carries the tag already.
void addTag(Backend& backend, std::string_view kind, std::int64_t target_id, const std::string& tag);
// 404 when the item does not carry the tag.
void removeTag(Backend& backend, std::string_view kind, std::int64_t target_id, const std::string& tag);
void setBookmark(Backend& backend, std::string_view kind, std::int64_t target_id, std::int64_t user_id,
                 bool on);

boost::json::array tagsOf(Backend& backend, std::string_view kind, std::int64_t target_id);
bool isBookmarked(Backend& backend, std::string_view kind, std::int64_t target_id, std::int64_t user_id);

// --- Comments
// ------------------------------------------------------------------------------------------------

std::optional<Comment> findComment(Backend& backend, std::int64_t comment_id);
std::vector<Comment> commentsOf(Backend& backend, std::int64_t post_id);
boost::json::object commentRecord(Backend& backend, const Blog& blog, const Post& post,
                                  const Comment& comment, std::int64_t viewer_id);
std::int64_t insertComment(Backend& backend, const Comment& comment);
// Sends the comment (as each reader sees it) on the "comments" channel of everyone who may read the blog.
void publishComment(Backend& backend, const Blog& blog, const Post& post, const Comment& comment);
// An action frame {post, comment_id, content: {action}} ("deleted post", "deleted comment").
void publishAction(Backend& backend, const Blog& blog, std::int64_t post_id, std::int64_t comment_id,
                   std::string_view action);
// Notifications and pushes for the post's author and the quoted author.
void notifyComment(Backend& backend, const Blog& blog, const Post& post, const Comment& comment);

// The followed blogs' posts the user has not fetched in the following feed yet; and marking them fetched.
void refreshFeedCounters(Backend& backend, std::int64_t user_id);
void markFeedSeen(Backend& backend, std::int64_t user_id);

}  // namespace velmora::standin::blogs
