/*
 * Reads blog, post and comment records out of server JSON answers. Each fromJson copies the whole
 * object into the record's json member, then fills typed fields through the member readers, which
 * treat a null or wrongly typed member as absent and fall back to "", false or 0. A missing or
 * unusable id throws std::invalid_argument. The list readers all go through recordsFrom, which
 * unwraps a data member, calls the matching fromJson on each entry, and logs and drops the entries
 * that throw. Post and comment content is read from and written back into the kept JSON, so
 * setContent changes what toJsonArray later yields.
 */
#include "blogs/records.h"

#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/log/diagnostic_log.h"

namespace velmora::blogs {

namespace json = boost::json;

namespace {

// Returns null both for an absent member and for one holding JSON null, so every reader below
// treats the two alike.
const json::value* member(const json::object& o, std::string_view name) {
  const auto* value = o.if_contains(name);
  return value == nullptr || value->is_null() ? nullptr : value;
}

// A shared null that content() can return by reference when a record has no content member; it
// lives for the whole program, so that reference stays valid.
const json::value kNull;

// `what` names the record kind in the exception message, which recordsFrom later logs.
const json::object& objectOf(const json::value& value, const char* what) {
  if (!value.is_object()) throw std::invalid_argument(std::string(what) + " is not an object");
  return value.as_object();
}

// `read` must return a Record or throw std::invalid_argument for each entry; any other exception
// escapes and loses the whole list.
template <typename Record, typename Read>
std::vector<Record> recordsFrom(const json::value& answer, core::DiagnosticLog* log, const char* what,
                                Read read) {
  const json::value* list = &answer;
  // An object with a data member is unwrapped; an object without one fails the array check below
  // and yields an empty list.
  if (answer.is_object()) {
    if (const auto* data = answer.as_object().if_contains("data")) list = data;
  }
  std::vector<Record> out;
  // A non-array answer, including a null or non-array data member, yields an empty vector and logs
  // nothing.
  if (!list->is_array()) return out;
  out.reserve(list->as_array().size());
  for (const auto& entry : list->as_array()) {
    try {
      out.push_back(read(entry));
    } catch (const std::invalid_argument& e) {
      // Each refused entry is logged as an object holding the exception message, with `what` as
      // the second argument; with a null log it is dropped silently.
      if (log != nullptr) (*log)(json::object{{"error", e.what()}}, what);
    }
  }
  return out;
}

// Content counts as encrypted whenever it has an encrypt_data member, whatever that member holds,
// even null.
bool encryptedContent(const json::value& content) {
  return content.is_object() && content.as_object().contains("encrypt_data");
}

// A forward member that is present but is not an object, such as null or a string, does not make
// the content a forward.
bool forwardContent(const json::value& content) {
  if (!content.is_object()) return false;
  const auto* forward = content.as_object().if_contains("forward");
  return forward != nullptr && forward->is_object();
}

}  // namespace

std::string textMember(const json::object& o, std::string_view name) {
  const auto* value = member(o, name);
  // Non-string values give "", so the number 5 does not become "5".
  return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

bool flagMember(const json::object& o, std::string_view name) {
  const auto* value = member(o, name);
  // Only a JSON true gives true; the string "true" or the number 1 give false.
  return value && value->is_bool() && value->as_bool();
}

// Any failure returns 0, whether the member is absent, out of range or not a whole decimal text,
// so a real 0 cannot be told apart from one.
std::int64_t integerMember(const json::object& o, std::string_view name) {
  const auto* value = member(o, name);
  if (value == nullptr) return 0;
  if (value->is_int64()) return value->as_int64();
  // Values above INT64_MAX, such as 2^63, give 0 instead of wrapping to a negative number.
  if (value->is_uint64())
    return value->as_uint64() > static_cast<std::uint64_t>(INT64_MAX)
               ? 0
               : static_cast<std::int64_t>(value->as_uint64());
  if (value->is_double()) {
    const double d = value->as_double();
    // The ±9.2e18 bound stays inside the int64 range so the cast cannot overflow; fractions
    // truncate toward zero, so 3.9 gives 3 and -3.9 gives -3.
    return std::isfinite(d) && d > -9.2e18 && d < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
  }
  if (value->is_string()) {
    std::int64_t out = 0;
    const std::string_view s = value->as_string();
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must parse: "42" gives 42, while "42x", " 42", "+42" and "" give 0.
    return ec == std::errc() && end == s.data() + s.size() ? out : 0;
  }
  return 0;
}

std::string idMember(const json::object& o, std::string_view name) {
  const auto* value = member(o, name);
  if (value == nullptr) return {};
  // A negative integer id gives "", so a usable id is always non-negative.
  if (value->is_int64()) return value->as_int64() >= 0 ? std::to_string(value->as_int64()) : std::string();
  if (value->is_uint64()) return std::to_string(value->as_uint64());
  if (value->is_string()) {
    const std::string_view s = value->as_string();
    // Only texts of 1 to 19 ASCII digits pass, and they pass unchanged, so leading zeros survive:
    // "007" stays "007" while the number 7 gives "7".
    if (s.empty() || s.size() > 19) return {};
    for (char c : s) {
      if (c < '0' || c > '9') return {};
    }
    return std::string(s);
  }
  return {};
}

BlogRecord BlogRecord::fromJson(const json::value& value) {
  const auto& o = objectOf(value, "a blog record");
  BlogRecord b;
  // The object is kept before any check, so json holds every member, including those not read into
  // fields.
  b.json = o;
  b.blog_id.value = idMember(o, "blog_id");
  if (b.blog_id.value.empty()) throw std::invalid_argument("a blog record without a usable blog_id");
  b.blog_name = textMember(o, "blog_name");
  b.blog_description = textMember(o, "blog_description");
  b.blog_avatar = textMember(o, "blog_avatar");
  b.creator = textMember(o, "creator");
  b.is_creator = flagMember(o, "is_creator");
  const auto* is_public = member(o, "is_public");
  // Only an explicit JSON false makes the blog non-public; an absent or null member, or the string
  // "false", leaves it public.
  b.is_public = !(is_public && is_public->is_bool() && !is_public->as_bool());
  b.is_paid = flagMember(o, "is_paid");
  b.is_subscribed = flagMember(o, "is_subscribed");
  b.is_paid_subscribed = flagMember(o, "is_paid_subscribed");
  // monthly_price stays empty unless the member is a finite number; integer and floating JSON
  // numbers both convert to double.
  if (const auto* price = member(o, "monthly_price"); price && price->is_number()) {
    const double p = price->to_number<double>();
    if (std::isfinite(p)) b.monthly_price = p;
  }
  b.subscribers_count = integerMember(o, "subscribers_count");
  b.posts_count = integerMember(o, "posts_count");
  b.moments_count = integerMember(o, "moments_count");
  b.creation_datetime = textMember(o, "creation_datetime");
  // The key is copied with whatever JSON type it has; an absent or null member leaves specific_key
  // null, so hasKey() is false.
  if (const auto* key = member(o, "specific_key")) b.specific_key = *key;
  b.is_safe_mode = flagMember(o, "is_safe_mode");
  b.is_private_flag = flagMember(o, "private");
  return b;
}

std::vector<ReactionEntry> reactionEntries(const json::value& reactions) {
  std::vector<ReactionEntry> out;
  // `key` is the object key the entry sat under, or "" for list input, and stands in only when the
  // entry has no usable reaction_id; non-object entries are skipped.
  auto read = [&](const json::value& entry, std::string key) {
    if (!entry.is_object()) return;
    const auto& o = entry.as_object();
    ReactionEntry r;
    r.reaction_id = idMember(o, "reaction_id");
    if (r.reaction_id.empty()) r.reaction_id = std::move(key);
    if (const auto* emoji = member(o, "emoji")) {
      // emoji may be a nested object carrying its own emoji text or a plain string; any other type
      // leaves it "".
      if (emoji->is_object()) r.emoji = textMember(emoji->as_object(), "emoji");
      if (emoji->is_string()) r.emoji = std::string(emoji->as_string());
    }
    r.count = std::max<std::int64_t>(0, integerMember(o, "count"));
    r.is_my = flagMember(o, "is_my");
    if (const auto* mood = member(o, "mood"); mood && mood->is_number()) {
      const auto m = mood->to_number<double>();
      // Only exact 0, 1 or 2 are kept, so 2.0 passes and 1.5 does not; anything else leaves mood
      // at -1, which reactionFace ignores.
      if (m == 0 || m == 1 || m == 2) r.mood = static_cast<int>(m);
    }
    out.push_back(std::move(r));
  };
  // Object members are read in the object's order and list elements in list order; any other JSON
  // type yields an empty vector.
  if (reactions.is_object()) {
    for (const auto& [key, entry] : reactions.as_object()) read(entry, std::string(key));
  } else if (reactions.is_array()) {
    for (const auto& entry : reactions.as_array()) read(entry, {});
  }
  return out;
}

// The returned reference points into json, so it should not be held across changes to json such as
// setContent.
const json::value& PostRecord::content() const {
  const auto* c = json.if_contains("content");
  return c ? *c : kNull;
}

bool PostRecord::isEncrypted() const { return encryptedContent(content()); }
bool PostRecord::isForward() const { return forwardContent(content()); }

// Returns a copy, and maps an absent member and a JSON null alike to null.
json::value PostRecord::specificKey() const {
  const auto* key = member(json, "specific_key");
  return key ? *key : json::value(nullptr);
}

// Inserts content when it is absent, so content() no longer returns kNull afterwards.
void PostRecord::setContent(json::value content) { json["content"] = std::move(content); }

PostRecord PostRecord::fromJson(const json::value& value) {
  const auto& o = objectOf(value, "a post record");
  PostRecord p;
  p.json = o;
  p.post_id.value = idMember(o, "post_id");
  if (p.post_id.value.empty()) throw std::invalid_argument("a post record without a usable post_id");
  // Falls back to blog_id; when both are unusable the blog id stays "" and the record is still
  // accepted.
  p.blog.value = idMember(o, "blog");
  if (p.blog.value.empty()) p.blog.value = idMember(o, "blog_id");
  p.blog_name = textMember(o, "blog_name");
  p.blog_avatar = textMember(o, "blog_avatar");
  p.author = textMember(o, "author");
  p.creation_datetime = textMember(o, "creation_datetime");
  p.reactions_num = integerMember(o, "reactions_num");
  p.comments_num = integerMember(o, "comments_num");
  p.views_count = integerMember(o, "views_count");
  p.is_bookmarked = flagMember(o, "is_bookmarked");
  const auto* is_public = member(o, "is_blog_public");
  // Same default as BlogRecord::is_public: only an explicit false makes the blog non-public.
  p.is_blog_public = !(is_public && is_public->is_bool() && !is_public->as_bool());
  p.only_for_subscribers = flagMember(o, "only_for_subscribers");
  p.is_moment = flagMember(o, "is_moment");
  return p;
}

const json::value& CommentRecord::content() const {
  const auto* c = json.if_contains("content");
  return c ? *c : kNull;
}

bool CommentRecord::isEncrypted() const { return encryptedContent(content()); }
bool CommentRecord::isForward() const { return forwardContent(content()); }

std::string CommentRecord::text() const {
  // Content that is not an object, or has no string text member, gives "".
  return content().is_object() ? textMember(content().as_object(), "text") : std::string();
}

void CommentRecord::setContent(json::value content) { json["content"] = std::move(content); }

CommentRecord CommentRecord::fromJson(const json::value& value) {
  const auto& o = objectOf(value, "a comment record");
  CommentRecord c;
  c.json = o;
  c.comment_id.value = idMember(o, "comment_id");
  if (c.comment_id.value.empty()) throw std::invalid_argument("a comment record without a usable comment_id");
  // Only comment_id is required; post and blog_id may stay "".
  c.post.value = idMember(o, "post");
  c.blog_id.value = idMember(o, "blog_id");
  c.author = textMember(o, "author");
  c.author_avatar = textMember(o, "author_avatar");
  c.creation_datetime = textMember(o, "creation_datetime");
  c.reactions_num = integerMember(o, "reactions_num");
  c.is_edited = flagMember(o, "is_edited");
  c.is_bookmarked = flagMember(o, "is_bookmarked");
  return c;
}

std::vector<BlogRecord> blogRecordsFrom(const json::value& answer, core::DiagnosticLog* log) {
  return recordsFrom<BlogRecord>(answer, log, "an unusable blog record was left out", BlogRecord::fromJson);
}

std::vector<PostRecord> postRecordsFrom(const json::value& answer, core::DiagnosticLog* log) {
  return recordsFrom<PostRecord>(answer, log, "an unusable post record was left out", PostRecord::fromJson);
}

std::vector<CommentRecord> commentRecordsFrom(const json::value& answer, core::DiagnosticLog* log) {
  return recordsFrom<CommentRecord>(answer, log, "an unusable comment record was left out",
                                    CommentRecord::fromJson);
}

}  // namespace velmora::blogs
