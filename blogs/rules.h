#pragma once

// The pure rules of blogs, posts and comments: handles, counts, limits, the reactions' face, the media-link
// size rule, the visible-item rule, sort flags, tag input, ages, the create forms and share links. No I/O;
// every screen and the timelines use these, and the tests check them as tables.

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blogs/records.h"

namespace velmora::blogs {

inline constexpr std::size_t kBlogNameLimit = 50;
inline constexpr std::size_t kBlogDescriptionLimit = 500;
inline constexpr std::size_t kPostTextLimit = 500;
inline constexpr std::size_t kDescriptionCut = 80;

// Characters (code points) of a UTF-8 text, and its first `n` characters.
std::size_t characterCount(std::string_view text);
std::string firstCharacters(std::string_view text, std::size_t n);
// Lower case in every script (ICU's root rules).
std::string lowerCase(std::string_view text);
// White space at both ends removed (any Unicode white space, no-break spaces too).
std::string trimmed(std::string_view text);

// "@" + the name lower-cased and trimmed, without space, hyphen, colon, comma, full stop, exclamation mark,
// question mark, semicolon and double quote.
std::string blogHandle(std::string_view blog_name);

// Above 1,000,000: whole millions and "M"; above 1,000: thousands separated by commas; else as is.
std::string formatCount(std::int64_t count);

struct ShownDescription {
  std::string text;
  bool cut = false;  // "read more" / "show less" is offered
};
// At most 80 characters shown; a longer text is cut there and followed by "...".
ShownDescription cutDescription(std::string_view description, bool expanded);

// The summary face of a reactions row.
enum class Face { kBlank, kPositive, kNegative, kNeutral, kNone };
std::string_view faceName(Face face);
// `timeline`: the timelines also show the neutral face when c0 <= c1 and c0 > c2.
Face reactionFace(const std::vector<ReactionEntry>& entries, std::int64_t reactions_num,
                  bool timeline = false);

// The media-link size rule: a link carries the picture's size as "<name>.<height>.<width>.<extension>".
// Wider than 393 pixels: shown 353 wide and round(353 × height ÷ width) high; else at its own size.
struct DisplaySize {
  int width = 0;
  int height = 0;
  friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};
std::optional<DisplaySize> mediaDisplaySize(std::string_view link);

// The visible-item rule. `first`, `last`: the reported pair; `final_index`: the list's last index.
// `small_lists`: the (0, 3) and (0, 4) cases apply (not in the following feed and feed categories).
std::vector<int> visibleSet(int first, int last, int final_index, bool small_lists = true);
// The second member of the set; none for a set of one member.
std::optional<int> autoplayIndex(const std::vector<int>& visible);

// The sort menu of the post searches, kept in the route query as three 0/1 flags (at most one is 1).
struct SortFlags {
  bool oldest_first = false;
  bool most_liked = false;
  bool most_commented = false;
  friend bool operator==(const SortFlags&, const SortFlags&) = default;
};
SortFlags sortFlagsFrom(const boost::json::object& query);
// "old", "popular", "commented", or "all" (newest first).
SortFlags sortFlagsFor(std::string_view choice);
std::string_view sortChoice(const SortFlags& flags);
void writeSortFlags(const SortFlags& flags, boost::json::object& query);

// Tags typed by the user: what is sent (one leading "#" removed; lower-cased unless `keep_case`) and the
// echo beside the input ("#" first, white space as "_", lower-cased unless `keep_case`).
std::string tagToSend(std::string_view typed, bool keep_case = false);
std::string tagEcho(std::string_view typed, bool keep_case = false);

// Whole days, months and years since a moment (seconds since 1970) up to now.
struct Age {
  std::int64_t days = 0, months = 0, years = 0;
  friend bool operator==(const Age&, const Age&) = default;
};
Age ageBetween(std::int64_t since_seconds, std::int64_t now_seconds);
std::string ageText(const Age& age);  // "days/months/years"
// An ISO 8601 date or date-time ("2024-05-01", "2024-05-01T10:00:00Z", with fractions or an offset) as
// seconds since 1970; nothing for any other text. A time without a zone counts as UTC.
std::optional<std::int64_t> isoSeconds(std::string_view text);

// The create-blog form.
struct BlogForm {
  std::string name, description, avatar;
  bool is_private = false;
  bool is_paid = false;
  double monthly_price = 0;
};
// Private on switches paid off: a blog is never both.
void setPrivate(BlogForm& form, bool on);
void setPaid(BlogForm& form, bool on);
bool createBlogEnabled(const BlogForm& form);
// The create body without `participants_keys`: the avatar only when set, the price only when non-zero.
boost::json::object createBlogBody(const BlogForm& form);

// An attachment of the post form: `ready` when it can go into the content (a video once its upload gave a
// link, anything else once prepared).
struct AttachmentState {
  std::string type;  // "image", "video", "audio", "file"
  bool ready = false;
};
bool createPostEnabled(bool moment, const std::vector<AttachmentState>& attachments, std::string_view text);
bool editPostEnabled(const std::vector<AttachmentState>& attachments);

// A comment's text is refused when nothing but white space was typed.
bool commentIsEmpty(std::string_view text);
// The quoted user's `fullname`: "@name First Last" when the profile has both names, else "@name".
std::string quoteFullname(std::string_view username, std::string_view first, std::string_view last);
std::string replyPrefix(std::string_view username);  // "@name, "

// Share links on the share host.
std::string blogShareLink(std::string_view share_host, const BlogId& blog);
std::string postShareLink(std::string_view share_host, const BlogId& blog, const PostId& post);
std::string commentShareLink(std::string_view share_host, const BlogId& blog, const PostId& post,
                             const CommentId& comment);

// The blog-list filters.
enum class BlogFilter { kAll, kPublic, kPaid, kPrivate, kFollowing, kNotFollowing };
std::optional<BlogFilter> blogFilterFrom(std::string_view name);
std::string_view blogFilterName(BlogFilter filter);
// My blogs' tabs: "Public" means public and not paid; the search filters' "Public" means public.
bool myBlogsTabKeeps(BlogFilter tab, const BlogRecord& blog);
bool searchFilterKeeps(BlogFilter filter, const BlogRecord& blog);

}  // namespace velmora::blogs
