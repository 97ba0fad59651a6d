/*
 * Display, sorting, form and date rules for blogs, posts and comments. Text helpers count and cut
 * UTF-8 by code point by skipping continuation bytes, and use ICU for lower-casing and Unicode
 * whitespace trimming; the handle, tag and form checks build on them. Reaction faces come from
 * per-mood totals of reactionEntries, media sizes from numbers in a file name, and visible and
 * autoplay indices from a list's first and last positions. Sort flags convert between query
 * objects, choice names and back, while ageBetween and isoSeconds work in whole UTC seconds since
 * the Unix epoch.
 */
#include "blogs/rules.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <string_view>

namespace velmora::blogs {

namespace json = boost::json;

namespace {

icu::UnicodeString unicode(std::string_view text) {
  // The int32_t cast limits the input to what an ICU string length can hold.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Continuation bytes have the form 10xxxxxx; counting the other bytes counts code points, so a
// letter followed by a combining mark counts 2.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A query flag as the route keeps it: 1, "1" or true.
bool queryFlag(const json::object& query, std::string_view name) {
  const auto* v = query.if_contains(name);
  if (v == nullptr) return false;
  if (v->is_bool()) return v->as_bool();
  // Only the number 1 counts as set; 2, "yes" or a floating 1.0 give false.
  if (v->is_int64()) return v->as_int64() == 1;
  if (v->is_uint64()) return v->as_uint64() == 1;
  if (v->is_string()) return v->as_string() == "1" || v->as_string() == "true";
  return false;
}

// Groups the magnitude's digits by threes and then restores the sign, so -1234 gives "-1,234".
std::string withCommas(std::int64_t count) {
  std::string digits = std::to_string(count < 0 ? -count : count);
  std::string out;
  const auto n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[i]);
    // n - i - 1 is how many digits are still to come; a comma follows when that is a positive
    // multiple of 3, so 1234567 gives "1,234,567".
    if ((n - i - 1) % 3 == 0 && i + 1 < n) out.push_back(',');
  }
  return count < 0 ? "-" + out : out;
}

bool allDigits(std::string_view s) {
  // The 6-digit cap keeps std::stoi in mediaDisplaySize from overflowing; "" fails.
  if (s.empty() || s.size() > 6) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    if (!isContinuation(c)) ++n;
  }
  return n;
}

// Returns the bytes before the start of code point n+1, so a multi-byte character is never split;
// texts of n or fewer code points come back whole, and n = 0 gives "".
std::string firstCharacters(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isContinuation(text[i])) {
      if (seen == n) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

std::string lowerCase(std::string_view text) {
  icu::UnicodeString u = unicode(text);
  // The root locale applies no language-specific casing rules.
  u.toLower(icu::Locale::getRoot());
  return utf8(u);
}

std::string trimmed(std::string_view text) {
  const icu::UnicodeString u = unicode(text);
  int32_t start = 0;
  int32_t end = u.length();
  while (start < end && u_isUWhiteSpace(u.char32At(start))) start = u.moveIndex32(start, 1);
  while (end > start) {
    const int32_t before = u.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(u.char32At(before))) break;
    end = before;
  }
  return utf8(icu::UnicodeString(u, start, end - start));
}

// For example, "  My Blog: Tips! " lowers and trims to "my blog: tips!" and gives "@myblogtips";
// all the removed characters are ASCII, so dropping single bytes never cuts a multi-byte sequence.
std::string blogHandle(std::string_view blog_name) {
  const std::string lowered = trimmed(lowerCase(blog_name));
  std::string out = "@";
  for (char c : lowered) {
    if (std::string_view(" -:,.!?;\"").find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

// The bounds are strict: 1000 stays "1000", 1001 gives "1,001", 1000000 gives "1,000,000", and
// 1500000 truncates to "1M"; negative counts always take the last branch.
std::string formatCount(std::int64_t count) {
  if (count > 1000000) return std::to_string(count / 1000000) + "M";
  if (count > 1000) return withCommas(count);
  return std::to_string(count);
}

ShownDescription cutDescription(std::string_view description, bool expanded) {
  // The flag is true whenever the description exceeds kDescriptionCut code points, expanded or
  // not; only the collapsed form is cut and given "...".
  if (characterCount(description) <= kDescriptionCut) return {std::string(description), false};
  if (expanded) return {std::string(description), true};
  return {firstCharacters(description, kDescriptionCut) + "...", true};
}

std::string_view faceName(Face face) {
  switch (face) {
    case Face::kBlank:
      return "blank";
    case Face::kPositive:
      return "positive";
    case Face::kNegative:
      return "negative";
    case Face::kNeutral:
      return "neutral";
    case Face::kNone:
      return "none";
  }
  return "none";
}

// With no reactions at all the face is blank, whatever the entries say; otherwise it follows the
// mood totals, and entries with mood -1 are ignored.
Face reactionFace(const std::vector<ReactionEntry>& entries, std::int64_t reactions_num, bool timeline) {
  if (reactions_num == 0) return Face::kBlank;
  std::int64_t c[3] = {0, 0, 0};
  for (const auto& e : entries) {
    if (e.mood >= 0 && e.mood <= 2) c[e.mood] += e.count;
  }
  const auto c0 = c[0], c1 = c[1], c2 = c[2];
  // Positive wins ties with neutral: totals {1, 3, 3} for negative, neutral and positive give
  // positive.
  if (c2 >= c1 && c2 > c0) return Face::kPositive;
  // {2, 2, 1} gives negative, because negative also wins ties with neutral once it beats positive.
  if (c0 >= c1 && c0 > c2) return Face::kNegative;
  // {2, 1, 2}, {0, 3, 0} and the all-zero {0, 0, 0} give neutral.
  if ((c0 == c2 && c1 != c2) || (c0 == c1 && c1 == c2)) return Face::kNeutral;
  // {1, 3, 0} is neutral only in the timeline and has no face elsewhere.
  if (timeline && c0 <= c1 && c0 > c2) return Face::kNeutral;
  return Face::kNone;
}

std::optional<DisplaySize> mediaDisplaySize(std::string_view link) {
  // The size is read from the file's own name, so the host's number of labels never shifts it.
  auto path = link.substr(0, link.find_first_of("?#"));
  // Only the last path segment is used, after the query or fragment has been cut off.
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', start)) {
    parts.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(name.substr(start));
  // At least four dot-separated parts are needed: height is third from last and width second from
  // last, as in "pic.480.640.jpg".
  if (parts.size() < 4) return std::nullopt;
  const auto height_text = parts[parts.size() - 3];
  const auto width_text = parts[parts.size() - 2];
  if (!allDigits(height_text) || !allDigits(width_text)) return std::nullopt;
  const int height = std::stoi(std::string(height_text));
  const int width = std::stoi(std::string(width_text));
  // "0" passes allDigits, so zero sizes are refused here.
  if (width <= 0 || height <= 0) return std::nullopt;
  // Wider media is scaled to a width of 353 with its aspect kept: 640 by 480 becomes 353 by
  // lround(264.75) = 265; widths up to 393 are kept as they are.
  if (width > 393) {
    return DisplaySize{353, static_cast<int>(std::lround(353.0 * height / width))};
  }
  return DisplaySize{width, height};
}

// In general the result holds the indices strictly between first and last, so 2 and 6 give {3, 4,
// 5}. The first-position cases are checked before the end cases, so first 0 and last 2 give {0, 1}
// even when 2 is final_index. Near the end, a span of 3 gives {last, last - 1}, in descending
// order.
std::vector<int> visibleSet(int first, int last, int final_index, bool small_lists) {
  if (first == 0 && last == 1) return {0};
  if (first == 0 && last == 2) return {0, 1};
  if (small_lists && first == 0 && last == 3) return {0, 1, 2};
  if (small_lists && first == 0 && last == 4) return {0, 1, 2, 3};
  if (last == final_index && last - first == 2) return {last};
  if (last == final_index && last - first == 3) return {last, last - 1};
  std::vector<int> out;
  for (int i = first + 1; i < last; ++i) out.push_back(i);
  return out;
}

// Takes the second visible index, which in an end case {last, last - 1} is last - 1; fewer than
// two indices give no autoplay.
std::optional<int> autoplayIndex(const std::vector<int>& visible) {
  if (visible.size() < 2) return std::nullopt;
  return visible[1];
}

SortFlags sortFlagsFrom(const json::object& query) {
  SortFlags flags;
  // At most one flag holds: the first one set wins.
  if (queryFlag(query, "oldest_first")) {
    flags.oldest_first = true;
  } else if (queryFlag(query, "most_liked")) {
    flags.most_liked = true;
  } else if (queryFlag(query, "most_commented")) {
    flags.most_commented = true;
  }
  return flags;
}

// Matching is exact and case-sensitive; "all" or any unknown choice leaves every flag false.
SortFlags sortFlagsFor(std::string_view choice) {
  SortFlags flags;
  if (choice == "old") flags.oldest_first = true;
  if (choice == "popular") flags.most_liked = true;
  if (choice == "commented") flags.most_commented = true;
  return flags;
}

// Uses the same priority as sortFlagsFrom, so flags with several bits set map to the first one
// that holds.
std::string_view sortChoice(const SortFlags& flags) {
  if (flags.oldest_first) return "old";
  if (flags.most_liked) return "popular";
  if (flags.most_commented) return "commented";
  return "all";
}

// All three are written as 0 or 1, which clears any flag left in the query from an earlier choice;
// sortFlagsFrom reads them back.
void writeSortFlags(const SortFlags& flags, json::object& query) {
  query["oldest_first"] = flags.oldest_first ? 1 : 0;
  query["most_liked"] = flags.most_liked ? 1 : 0;
  query["most_commented"] = flags.most_commented ? 1 : 0;
}

std::string tagToSend(std::string_view typed, bool keep_case) {
  // Strips only one leading '#', so "##x" sends "#x"; whitespace is left in place.
  if (!typed.empty() && typed.front() == '#') typed.remove_prefix(1);
  return keep_case ? std::string(typed) : lowerCase(typed);
}

// Lower-cases, adds a missing leading '#', and turns each whitespace code point into '_', so "My
// Tag" echoes "#my_tag" and "" echoes "#".
std::string tagEcho(std::string_view typed, bool keep_case) {
  std::string text = keep_case ? std::string(typed) : lowerCase(typed);
  if (text.empty() || text.front() != '#') text.insert(text.begin(), '#');
  const icu::UnicodeString u = unicode(text);
  icu::UnicodeString out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    if (u_isUWhiteSpace(c)) {
      out.append(static_cast<UChar>('_'));
    } else {
      out.append(c);
    }
  }
  return utf8(out);
}

// days counts whole 86400-second spans, while months counts calendar months, so the 31st of one
// month to the 1st two months later is 1 month. A since that is not before now gives a default
// Age.
Age ageBetween(std::int64_t since_seconds, std::int64_t now_seconds) {
  using namespace std::chrono;
  if (now_seconds <= since_seconds) return {};
  Age age;
  age.days = (now_seconds - since_seconds) / 86400;
  const sys_seconds since{seconds(since_seconds)};
  const sys_seconds now{seconds(now_seconds)};
  const auto since_day = floor<days>(since);
  const auto now_day = floor<days>(now);
  const year_month_day a{since_day};
  const year_month_day b{now_day};
  std::int64_t months = (static_cast<int>(b.year()) - static_cast<int>(a.year())) * 12 +
                        (static_cast<int>(static_cast<unsigned>(b.month())) -
                         static_cast<int>(static_cast<unsigned>(a.month())));
  // A month is whole once the same day and time of day have come round again.
  const auto since_time = since - since_day;
  const auto now_time = now - now_day;
  // The month in progress is dropped when now's day of the month is earlier than since's, or when
  // the day is the same but the time of day is earlier.
  if (b.day() < a.day() || (b.day() == a.day() && now_time < since_time)) --months;
  // The clamp keeps months, and so years, non-negative.
  age.months = std::max<std::int64_t>(0, months);
  age.years = age.months / 12;
  return age;
}

// Written as days/months/years, for example "400/13/1".
std::string ageText(const Age& age) {
  return std::to_string(age.days) + "/" + std::to_string(age.months) + "/" + std::to_string(age.years);
}

// Accepts YYYY-MM-DD, optionally followed by 'T' or a space and HH:MM, optional :SS, an optional
// fraction, then the end, Z or a ±HH:MM offset. Anything else gives nullopt.
std::optional<std::int64_t> isoSeconds(std::string_view text) {
  using namespace std::chrono;
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > text.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
  if (!y || !mo || !d || text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // Rejects dates that do not exist, such as month 13 or day 30 of February.
  if (!date.ok()) return std::nullopt;
  std::int64_t seconds = sys_days{date}.time_since_epoch().count() * 86400LL;
  if (text.size() == 10) return seconds;
  if (text[10] != 'T' && text[10] != ' ') return std::nullopt;
  const auto h = digits(11, 2), mi = digits(14, 2);
  if (!h || !mi || text.size() < 16 || text[13] != ':' || *h > 23 || *mi > 59) return std::nullopt;
  std::size_t at = 16;
  int s = 0;
  if (at < text.size() && text[at] == ':') {
    const auto sec = digits(at + 1, 2);
    // A seconds value of 60 is accepted and simply adds 60 seconds.
    if (!sec || *sec > 60) return std::nullopt;
    s = *sec;
    at += 3;
  }
  if (at < text.size() && text[at] == '.') {
    // Fraction digits are skipped without rounding, and a '.' with no digits after it is accepted.
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  seconds += *h * 3600LL + *mi * 60LL + s;
  if (at == text.size() || (text[at] == 'Z' && at + 1 == text.size())) return seconds;
  if ((text[at] == '+' || text[at] == '-') && text.size() >= at + 6 && text[at + 3] == ':') {
    const auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || at + 6 != text.size()) return std::nullopt;
    const std::int64_t offset = *oh * 3600LL + *om * 60LL;
    // The offset is removed to reach UTC, so 01:00+01:00 and 00:00Z give the same value; offsets
    // without a colon, such as +0100, are refused.
    return text[at] == '+' ? seconds - offset : seconds + offset;
  }
  return std::nullopt;
}

void setPrivate(BlogForm& form, bool on) {
  form.is_private = on;
  // Turning private on clears paid, and turning it off does not restore paid.
  if (on) form.is_paid = false;
}

// Paid can only be switched on while the blog is not private.
void setPaid(BlogForm& form, bool on) { form.is_paid = on && !form.is_private; }

bool createBlogEnabled(const BlogForm& form) {
  return !trimmed(form.name).empty() && !trimmed(form.description).empty();
}

json::object createBlogBody(const BlogForm& form) {
  // Name and description are sent trimmed, so surrounding whitespace never reaches the server.
  json::object body{{"blog_name", trimmed(form.name)}, {"blog_description", trimmed(form.description)}};
  if (!form.avatar.empty()) body["blog_avatar"] = form.avatar;
  body["is_public"] = !form.is_private;
  // Paid is checked against private again, so a form whose fields were set directly still yields a
  // consistent body.
  body["is_paid"] = form.is_paid && !form.is_private;
  // The price is sent only for paid, non-private blogs and only when it is finite and non-zero.
  if (form.is_paid && !form.is_private && std::isfinite(form.monthly_price) && form.monthly_price != 0)
    body["monthly_price"] = form.monthly_price;
  return body;
}

bool createPostEnabled(bool moment, const std::vector<AttachmentState>& attachments, std::string_view text) {
  if (moment) {
    // A moment needs exactly one attachment, which must be a ready video; text does not count.
    return attachments.size() == 1 && attachments.front().type == "video" && attachments.front().ready;
  }
  const bool all_ready =
      !attachments.empty() &&
      std::all_of(attachments.begin(), attachments.end(), [](const AttachmentState& a) { return a.ready; });
  // A post can be created with non-blank text, or with a non-empty list of attachments that are
  // all ready.
  return all_ready || !trimmed(text).empty();
}

bool editPostEnabled(const std::vector<AttachmentState>& attachments) {
  const bool video = std::any_of(attachments.begin(), attachments.end(),
                                 [](const AttachmentState& a) { return a.type == "video" && a.ready; });
  const bool all_ready =
      !attachments.empty() &&
      std::all_of(attachments.begin(), attachments.end(), [](const AttachmentState& a) { return a.ready; });
  // Text is not considered here; any ready video, or a non-empty list of attachments that are all
  // ready, is enough.
  return video || all_ready;
}

bool commentIsEmpty(std::string_view text) { return trimmed(text).empty(); }

std::string quoteFullname(std::string_view username, std::string_view first, std::string_view last) {
  std::string out = "@" + std::string(username);
  // The full name is added only when both first and last names are non-empty, so "u", "F", ""
  // gives "@u".
  if (!first.empty() && !last.empty()) out += " " + std::string(first) + " " + std::string(last);
  return out;
}

std::string replyPrefix(std::string_view username) { return "@" + std::string(username) + ", "; }

std::string blogShareLink(std::string_view share_host, const BlogId& blog) {
  // share_host is used as given, so a trailing '/' would give "//blog/"; ids are inserted
  // unchanged.
  return std::string(share_host) + "/blog/" + blog.value;
}

std::string postShareLink(std::string_view share_host, const BlogId& blog, const PostId& post) {
  return std::string(share_host) + "/blog/" + blog.value + "/post/" + post.value;
}

std::string commentShareLink(std::string_view share_host, const BlogId& blog, const PostId& post,
                             const CommentId& comment) {
  return std::string(share_host) + "/blog/" + blog.value + "/post/" + post.value + "/comment/" +
         comment.value;
}

std::optional<BlogFilter> blogFilterFrom(std::string_view name) {
  // Matches exact names from blogFilterName, so the lookup only finds values listed here.
  for (auto f : {BlogFilter::kAll, BlogFilter::kPublic, BlogFilter::kPaid, BlogFilter::kPrivate,
                 BlogFilter::kFollowing, BlogFilter::kNotFollowing}) {
    if (blogFilterName(f) == name) return f;
  }
  return std::nullopt;
}

std::string_view blogFilterName(BlogFilter filter) {
  switch (filter) {
    case BlogFilter::kAll:
      return "all";
    case BlogFilter::kPublic:
      return "public";
    case BlogFilter::kPaid:
      return "paid";
    case BlogFilter::kPrivate:
      return "private";
    case BlogFilter::kFollowing:
      return "following";
    case BlogFilter::kNotFollowing:
      return "not_following";
  }
  return "all";
}

bool myBlogsTabKeeps(BlogFilter tab, const BlogRecord& blog) {
  switch (tab) {
    case BlogFilter::kPublic:
      // The public tab leaves out paid blogs, the private tab keeps every non-public blog, and all
      // other filters keep everything.
      return blog.is_public && !blog.is_paid;
    case BlogFilter::kPaid:
      return blog.is_paid;
    case BlogFilter::kPrivate:
      return !blog.is_public;
    default:
      return true;
  }
}

bool searchFilterKeeps(BlogFilter filter, const BlogRecord& blog) {
  switch (filter) {
    case BlogFilter::kPublic:
      // Unlike the My Blogs tab, the search public filter also keeps paid public blogs.
      return blog.is_public;
    case BlogFilter::kPrivate:
      return !blog.is_public;
    case BlogFilter::kPaid:
      return blog.is_paid;
    case BlogFilter::kFollowing:
      return blog.is_subscribed;
    case BlogFilter::kNotFollowing:
      return !blog.is_subscribed;
    case BlogFilter::kAll:
      return true;
  }
  return true;
}

}  // namespace velmora::blogs
