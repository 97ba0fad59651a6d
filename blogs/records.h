#pragma once

// Blog, post and comment records as the server sends them. Each keeps the JSON it was read from (the caches
// store exactly that, decrypted) and reads the members the rules need defensively: ids may arrive as numbers
// or decimal texts, a member of the wrong type counts as absent, and a record without a usable id is refused
// (list readers log it and leave it out).

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {
class DiagnosticLog;
}

namespace velmora::blogs {

// Typed ids keep a post id from being passed where a blog id belongs.
struct BlogId {
  std::string value;
  friend bool operator==(const BlogId&, const BlogId&) = default;
};
struct PostId {
  std::string value;
  friend bool operator==(const PostId&, const PostId&) = default;
};
struct CommentId {
  std::string value;
  friend bool operator==(const CommentId&, const CommentId&) = default;
};

// Members read defensively (shared with the row builders).
std::string textMember(const boost::json::object& o, std::string_view name);
bool flagMember(const boost::json::object& o, std::string_view name);
std::int64_t integerMember(const boost::json::object& o, std::string_view name);
// An id as decimal text (from a number or a decimal text); "" otherwise.
std::string idMember(const boost::json::object& o, std::string_view name);

struct BlogRecord {
  boost::json::object json;
  BlogId blog_id;
  std::string blog_name, blog_description, blog_avatar, creator;
  bool is_creator = false, is_public = true, is_paid = false, is_subscribed = false,
       is_paid_subscribed = false;
  std::optional<double> monthly_price;
  std::int64_t subscribers_count = 0, posts_count = 0, moments_count = 0;
  std::string creation_datetime;
  boost::json::value specific_key;  // null when none
  bool is_safe_mode = false;
  bool is_private_flag = false;  // `private`: no report entries

  bool hasKey() const { return !specific_key.is_null(); }
  // Throws std::invalid_argument when `value` is not an object with a usable `blog_id`.
  static BlogRecord fromJson(const boost::json::value& value);
};

struct ReactionEntry {
  std::string reaction_id;
  std::string emoji;
  std::int64_t count = 0;
  bool is_my = false;
  int mood = -1;  // 0 negative, 1 neutral, 2 positive; -1 unknown
};

// `reactions` as an object keyed by reaction id (or, from older answers, a list), in the order received.
std::vector<ReactionEntry> reactionEntries(const boost::json::value& reactions);

struct PostRecord {
  boost::json::object json;
  PostId post_id;
  BlogId blog;
  std::string blog_name, blog_avatar, author, creation_datetime;
  std::int64_t reactions_num = 0, comments_num = 0, views_count = 0;
  bool is_bookmarked = false, is_blog_public = true, only_for_subscribers = false, is_moment = false;

  const boost::json::value& content() const;
  bool isEncrypted() const;  // the content is still {encrypt_data}
  bool isForward() const;
  boost::json::value specificKey() const;
  // Replaces the content (after decryption) in the JSON.
  void setContent(boost::json::value content);
  static PostRecord fromJson(const boost::json::value& value);
};

struct CommentRecord {
  boost::json::object json;
  CommentId comment_id;
  PostId post;
  BlogId blog_id;
  std::string author, author_avatar, creation_datetime;
  std::int64_t reactions_num = 0;
  bool is_edited = false, is_bookmarked = false;

  const boost::json::value& content() const;
  bool isEncrypted() const;
  bool isForward() const;
  std::string text() const;
  void setContent(boost::json::value content);
  static CommentRecord fromJson(const boost::json::value& value);
};

// Every usable record of a list answer (the body, or its `data` when it is an object); unusable ones are
// logged to `log` and left out.
std::vector<BlogRecord> blogRecordsFrom(const boost::json::value& answer, core::DiagnosticLog* log);
std::vector<PostRecord> postRecordsFrom(const boost::json::value& answer, core::DiagnosticLog* log);
std::vector<CommentRecord> commentRecordsFrom(const boost::json::value& answer, core::DiagnosticLog* log);

template <typename Record>
boost::json::array toJsonArray(const std::vector<Record>& records) {
  boost::json::array out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(r.json);
  return out;
}

}  // namespace velmora::blogs
