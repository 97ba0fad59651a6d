/*
 * Turns post and comment records into the JSON rows the view draws. postRow and commentRow read
 * the record's content object and drop text, media and forwarded frames for encrypted items. They
 * then combine links, formatted dates, counts and reactionsSummary into one object. Picture and
 * media addresses go through the context's resolver only when the RowBuilder was built with a
 * context, and are published unchanged otherwise. Absent or mistyped members read as an empty
 * object or null through objectOr and memberOf.
 */
#include "blogs/post_rows.h"

#include <boost/json.hpp>
#include <stdexcept>

#include "blogs/rules.h"
#include "i18n/dates.h"
#include "messaging/message_text.h"

namespace velmora::blogs {

namespace json = boost::json;

namespace {

constexpr const char* kDefaultAvatarPath = "/avatars/default-avatar-45.webp";

// The returned reference points either into v or at a function-local static, so it stays valid
// after the call.
const json::object& objectOr(const json::value& v) {
  static const json::object kEmpty;
  return v.is_object() ? v.as_object() : kEmpty;
}

const json::value& memberOf(const json::object& o, std::string_view name) {
  static const json::value kNull;
  const auto* v = o.if_contains(name);
  return v ? *v : kNull;
}

// Escapes the four markup characters and turns newlines into <br> before formattedText parses the
// string. A typed "a<b" therefore becomes "a&lt;b" rather than a tag. Single quotes pass through
// unchanged. The extra 16 reserved bytes are only headroom, and longer output simply reallocates.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// The type defaults to "file". With a context, images are resolved through picture() and every
// other type through mediaAddress. The size is looked up from the original url, not the resolved
// one, so width and height are null whenever mediaDisplaySize knows no size for it.
json::object RowBuilder::mediaItem(const json::object& m) const {
  const std::string url = textMember(m, "url");
  std::string type = textMember(m, "type");
  if (type.empty()) type = "file";
  // Pictures come from the cache; streamed media and files keep their address unless it is known to be gone.
  std::string shown = url;
  if (ctx_) shown = type == "image" ? ctx_->picture(url) : ctx_->mediaAddress(url);
  json::object item{{"id", textMember(m, "id")},
                    {"type", type},
                    {"url", std::move(shown)},
                    {"poster", picture(textMember(m, "poster"))},
                    {"muted", flagMember(m, "isMuted")}};
  const auto size = mediaDisplaySize(url);
  item["width"] = size ? json::value(size->width) : json::value(nullptr);
  item["height"] = size ? json::value(size->height) : json::value(nullptr);
  return item;
}

std::string RowBuilder::picture(std::string_view address) const {
  // An empty address or a builder without a context returns the address unchanged.
  return ctx_ && !address.empty() ? ctx_->picture(address) : std::string(address);
}

json::array plainTextNodes(std::string_view text) { return messaging::formattedText(escaped(text)); }

// Entries with a count of zero or below are left out of the list. The face is still chosen from
// all entries, and the total is reactions_num as given rather than the sum of the listed counts.
json::object reactionsSummary(const json::value& reactions, std::int64_t reactions_num, bool timeline) {
  const auto entries = reactionEntries(reactions);
  json::array list;
  for (const auto& e : entries) {
    if (e.count <= 0) continue;
    list.push_back(json::object{
        {"reaction_id", e.reaction_id}, {"emoji", e.emoji}, {"count", e.count}, {"mine", e.is_my}});
  }
  return json::object{{"face", faceName(reactionFace(entries, reactions_num, timeline))},
                      {"total", reactions_num},
                      {"entries", std::move(list)}};
}

std::string blogLink(const BlogId& blog) { return "/blogs/blog/" + blog.value; }

// Example: blog "7" and post "42" give "/blogs/blog/7/post/42".
std::string postLink(const BlogId& blog, const PostId& post) {
  return "/blogs/blog/" + blog.value + "/post/" + post.value;
}

// An empty avatar is replaced by the resources host plus the default avatar path, and the result
// is then resolved like any picture.
std::string RowBuilder::avatarOrDefault(std::string_view avatar) const {
  return picture(avatar.empty() ? settings_.resources_host + kDefaultAvatarPath : std::string(avatar));
}

std::string RowBuilder::userLink(std::string_view username) const {
  return username == own_ ? std::string("/account") : "/user/" + std::string(username);
}

// An empty string, or an invalid_argument thrown while parsing or formatting, yields an empty
// date. Other exceptions propagate.
std::string RowBuilder::dateOf(std::string_view iso) const {
  if (iso.empty()) return {};
  try {
    return dates_.formatFullDateTime(dates_.toUnixSeconds(iso));
  } catch (const std::invalid_argument&) {
    return {};
  }
}

// Array media keeps only its object items. A non-empty string is a moment's single video; it is
// built with the content's poster and the id "moment". Any other shape yields an empty array.
json::array RowBuilder::mediaOf(const json::value& content) const {
  json::array out;
  const auto& c = objectOr(content);
  const auto& media = memberOf(c, "media");
  if (media.is_array()) {
    for (const auto& m : media.as_array()) {
      if (m.is_object()) out.push_back(mediaItem(m.as_object()));
    }
  } else if (media.is_string() && !media.as_string().empty()) {
    // A moment: its one video as a text.
    json::object video{
        {"url", media}, {"type", "video"}, {"poster", textMember(c, "poster")}, {"id", "moment"}};
    out.push_back(mediaItem(video));
  }
  return out;
}

// Kinds are checked in the order post, comment, chat, event, and the first member that is an
// object wins. Each link is empty when an id it needs is missing.
json::value RowBuilder::forwardFrame(const json::value& forward) const {
  const auto& f = objectOr(forward);
  if (const auto& post = memberOf(f, "post"); post.is_object()) {
    const auto& p = post.as_object();
    // A forwarded post names its blog as "blog" or, failing that, "blog_id".
    const BlogId blog{idMember(p, "blog").empty() ? idMember(p, "blog_id") : idMember(p, "blog")};
    const PostId id{idMember(p, "post_id")};
    const auto& content = memberOf(p, "content");
    return json::object{{"kind", "post"},
                        {"source_name", textMember(p, "blog_name")},
                        {"source_link", blog.value.empty() ? "" : blogLink(blog)},
                        {"item_link", blog.value.empty() || id.value.empty() ? "" : postLink(blog, id)},
                        {"author", textMember(p, "author")},
                        {"author_link", userLink(textMember(p, "author"))},
                        {"text", plainTextNodes(textMember(objectOr(content), "text"))},
                        {"media", mediaOf(content)}};
  }
  if (const auto& comment = memberOf(f, "comment"); comment.is_object()) {
    const auto& c = comment.as_object();
    const BlogId blog{idMember(c, "blog_id")};
    const PostId post{idMember(c, "post")};
    const std::string id = idMember(c, "comment_id");
    // Example: blog "7", post "42", comment "99" give "/blogs/blog/7/post/42#99".
    const std::string item = blog.value.empty() || post.value.empty() ? "" : postLink(blog, post) + "#" + id;
    return json::object{{"kind", "comment"},
                        {"source_name", textMember(c, "blog_name")},
                        {"source_link", blog.value.empty() ? "" : blogLink(blog)},
                        {"post_link", blog.value.empty() || post.value.empty() ? "" : postLink(blog, post)},
                        {"item_link", item},
                        {"author", textMember(c, "author")},
                        {"author_link", userLink(textMember(c, "author"))},
                        {"text", plainTextNodes(textMember(objectOr(memberOf(c, "content")), "text"))},
                        {"media", json::array{}}};
  }
  if (const auto& message = memberOf(f, "chat"); message.is_object()) {
    const auto& m = message.as_object();
    const std::string chat = idMember(m, "chat");
    const std::string id = idMember(m, "message_id");
    const auto& content = memberOf(m, "content");
    return json::object{{"kind", "message"},
                        {"source_name", textMember(m, "chat_name")},
                        {"source_link", chat.empty() ? "" : "/chats/chat/" + chat},
                        {"item_link", chat.empty() ? "" : "/chats/chat/" + chat + "#" + id},
                        {"author", textMember(m, "author")},
                        {"author_link", userLink(textMember(m, "author"))},
                        {"text", messaging::formattedText(textMember(objectOr(content), "text"))},
                        {"media", mediaOf(content)}};
  }
  if (const auto& event = memberOf(f, "event"); event.is_object()) {
    const auto& e = event.as_object();
    const std::string id = idMember(e, "event_id");
    std::string name = textMember(e, "event_name");
    if (name.empty()) name = textMember(e, "name");
    // The length of a participants array, when present, overrides participants_count.
    std::int64_t participants = integerMember(e, "participants_count");
    if (const auto& list = memberOf(e, "participants"); list.is_array())
      participants = static_cast<std::int64_t>(list.as_array().size());
    // recurring is true whenever event_frequency is present with any non-null value.
    const auto& frequency = memberOf(e, "event_frequency");
    std::string creator = textMember(e, "creator");
    return json::object{{"kind", "event"},
                        {"source_name", name},
                        {"source_link", id.empty() ? "" : "/events/event/" + id},
                        {"item_link", id.empty() ? "" : "/events/event/" + id},
                        {"author", creator},
                        {"author_link", userLink(creator)},
                        {"recurring", !frequency.is_null()},
                        {"participants", participants},
                        {"text", plainTextNodes(textMember(e, "event_description"))},
                        {"media", json::array{}}};
  }
  return nullptr;
}

// An encrypted post gets no forward frame, text or media. A forwarding post shows its text and
// media only inside the frame, so its own text and media stay empty. Only string tags are copied.
// Counts are passed through formatCount, and the timeline flag only affects the reactions face.
json::object RowBuilder::postRow(const PostRecord& post, bool timeline) const {
  const auto& content = post.content();
  const auto& c = objectOr(content);
  const bool encrypted = post.isEncrypted();
  json::value forward = encrypted ? json::value(nullptr) : forwardFrame(memberOf(c, "forward"));
  json::array tags;
  if (const auto* list = post.json.if_contains("tags"); list && list->is_array()) {
    for (const auto& t : list->as_array()) {
      if (t.is_string()) tags.push_back(t);
    }
  }
  return json::object{
      {"key", post.post_id.value},
      {"kind", "post"},
      {"blog_id", post.blog.value},
      {"blog_name", post.blog_name},
      {"blog_avatar", avatarOrDefault(post.blog_avatar)},
      {"blog_link", blogLink(post.blog)},
      {"post_link", postLink(post.blog, post.post_id)},
      {"author", post.author},
      {"author_link", userLink(post.author)},
      {"date", dateOf(post.creation_datetime)},
      {"text", encrypted || !forward.is_null() ? json::array{} : plainTextNodes(textMember(c, "text"))},
      {"media", encrypted || !forward.is_null() ? json::array{} : mediaOf(content)},
      {"encrypted", encrypted},
      {"forward", std::move(forward)},
      {"views", formatCount(post.views_count)},
      {"bookmarked", post.is_bookmarked},
      {"comments", formatCount(post.comments_num)},
      {"reactions", reactionsSummary(memberOf(post.json, "reactions"), post.reactions_num, timeline)},
      {"tags", std::move(tags)},
      {"subscribers_only", post.only_for_subscribers},
      {"moment", post.is_moment}};
}

// The quote's author is read from the content's "user" member, not from the quote itself. Link
// previews need previews on and the comment not encrypted, and cards whose url is not http or
// https are dropped. The comment row carries no media list, and its reactions always use the
// non-timeline face rule.
json::object RowBuilder::commentRow(const CommentRecord& comment, bool previews) const {
  const auto& c = objectOr(comment.content());
  const bool encrypted = comment.isEncrypted();
  json::value quote = nullptr;
  if (const auto& q = memberOf(c, "quote"); !encrypted && q.is_object()) {
    const auto& user = objectOr(memberOf(c, "user"));
    quote = json::object{{"target", idMember(q.as_object(), "id")},
                         {"author", textMember(user, "username")},
                         {"text", plainTextNodes(textMember(q.as_object(), "text"))}};
  }
  json::array ogp;
  if (const auto& list = memberOf(c, "ogp"); previews && !encrypted && list.is_array()) {
    for (const auto& entry : list.as_array()) {
      const auto& o = objectOr(entry);
      const std::string url = textMember(o, "url");
      // Only web addresses open from a preview card.
      if (!url.starts_with("https://") && !url.starts_with("http://")) continue;
      ogp.push_back(json::object{{"url", url},
                                 {"image", picture(textMember(o, "image"))},
                                 {"title", textMember(o, "title")},
                                 {"description", textMember(o, "description")}});
    }
  }
  json::array tags;
  if (const auto* list = comment.json.if_contains("tags"); list && list->is_array()) {
    for (const auto& t : list->as_array()) {
      if (t.is_string()) tags.push_back(t);
    }
  }
  json::value forward = encrypted ? json::value(nullptr) : forwardFrame(memberOf(c, "forward"));
  return json::object{
      {"key", comment.comment_id.value},
      {"kind", "comment"},
      {"author", comment.author},
      {"author_avatar", avatarOrDefault(comment.author_avatar)},
      {"author_link", userLink(comment.author)},
      {"own", !own_.empty() && comment.author == own_},
      {"date", dateOf(comment.creation_datetime)},
      {"text", encrypted ? json::array{} : plainTextNodes(textMember(c, "text"))},
      {"quote", std::move(quote)},
      {"forward", std::move(forward)},
      {"encrypted", encrypted},
      {"edited", comment.is_edited},
      {"bookmarked", comment.is_bookmarked},
      {"reactions", reactionsSummary(memberOf(comment.json, "reactions"), comment.reactions_num)},
      {"tags", std::move(tags)},
      {"ogp", std::move(ogp)}};
}

}  // namespace velmora::blogs
