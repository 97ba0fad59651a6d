/*
 * Turns a server bookmark list into entries, orders them, and builds each entry's menu and the row
 * the view draws. bookmarkEntriesFrom reads each record's "type" to pick the kind, finds the
 * embedded item under that kind's member name, and makes a key from the item's ids. Records
 * without a known kind or without ids are logged and skipped. An entry keeps its whole record in
 * `json`, so item(), target(), isPublicItem and bookmarkRow all read the same embedded object
 * through memberName. toJsonArray returns the records in the bare-array shape that
 * bookmarkEntriesFrom reads back, which lets a stored list be parsed again.
 */
#include "blogs/bookmarks/bookmark_list.h"

#include <algorithm>
#include <boost/json.hpp>

#include "blogs/records.h"
#include "core/log/diagnostic_log.h"
#include "i18n/iso_time.h"

namespace velmora::blogs {

namespace json = boost::json;

namespace {

// Maps each kind to the record member that embeds its item; the return after the switch only
// serves an out-of-range enum value.
const char* memberName(BookmarkKind kind) {
  switch (kind) {
    case BookmarkKind::kPost: return "bookmarked_post";
    case BookmarkKind::kComment: return "bookmarked_comment";
    case BookmarkKind::kMessage: return "bookmarked_message";
    case BookmarkKind::kEvent: return "bookmarked_event";
  }
  return "bookmarked_post";
}

// Subtracts the offset in minutes times 60,000 to get UTC; for example, an offset of +120 moves
// the time back by 7,200,000 ms, and a missing offset counts as zero. Unparseable text gives 0,
// which sortNewestFirst places after any later time.
std::int64_t millisecondsOf(std::string_view text) {
  try {
    const auto parsed = i18n::parseIso8601(text);
    const auto ms = parsed.wall.time_since_epoch().count();
    return ms - static_cast<std::int64_t>(parsed.offset_minutes.value_or(0)) * 60'000;
  } catch (const std::exception&) {
    return 0;
  }
}

// A value that is not an object reads as a shared static empty object, so callers can look up
// members without checking; the reference stays valid because both branches point at storage
// outliving the call.
const json::object& objectOr(const json::value& v) {
  static const json::object empty;
  return v.is_object() ? v.as_object() : empty;
}

// A missing member reads as a shared static null, so chained lookups such as
// objectOr(memberOr(...)) need no checks.
const json::value& memberOr(const json::object& o, std::string_view name) {
  static const json::value null;
  const auto* v = o.if_contains(name);
  return v ? *v : null;
}

// The item's ids that make the row's key, or nothing when one is missing.
std::optional<std::string> keyOf(BookmarkKind kind, const json::object& item) {
  std::string a, b;
  switch (kind) {
    case BookmarkKind::kPost:
      a = idMember(item, "blog");
      b = idMember(item, "post_id");
      break;
    case BookmarkKind::kComment:
      a = idMember(item, "post");
      b = idMember(item, "comment_id");
      break;
    case BookmarkKind::kMessage:
      a = idMember(item, "chat");
      b = idMember(item, "message_id");
      break;
    case BookmarkKind::kEvent:
      a = "-";
      b = idMember(item, "event_id");
      break;
  }
  // An empty id drops the record. Events put "-" in `a` so that only event_id is checked.
  if (a.empty() || b.empty()) return std::nullopt;
  // For example, a post "p9" in blog "b1" gives "post:b1:p9", while an event "e4" gives "event:e4"
  // with no middle part.
  std::string key(bookmarkKindName(kind));
  if (kind != BookmarkKind::kEvent) key += ":" + a;
  return key + ":" + b;
}

// Tags may arrive as plain strings or as objects carrying "tag_name". Both become the bare tag
// value, and any other shape is skipped.
json::array tagsOf(const json::object& item) {
  json::array tags;
  if (const auto* list = item.if_contains("tags"); list && list->is_array()) {
    for (const auto& t : list->as_array()) {
      if (t.is_string()) tags.push_back(t);
      else if (t.is_object() && t.as_object().contains("tag_name")) tags.push_back(t.as_object().at("tag_name"));
    }
  }
  return tags;
}

}  // namespace

// The const accessor never changes the record: a missing or non-object member reads as the shared
// empty object.
const json::object& BookmarkEntry::item() const { return objectOr(memberOr(json, memberName(kind))); }

// The mutable accessor creates the member as an empty object, or overwrites a non-object one, so
// that writes such as reaction updates land inside the stored record.
json::object& BookmarkEntry::item() {
  auto& member = json[memberName(kind)];
  if (!member.is_object()) member = json::object{};
  return member.as_object();
}

// Uses the same id members as keyOf, so the remove request targets exactly the item the row's key
// names.
BookmarkTarget BookmarkEntry::target() const {
  const auto& i = item();
  switch (kind) {
    case BookmarkKind::kPost: return BookmarkTarget::post(idMember(i, "blog"), idMember(i, "post_id"));
    case BookmarkKind::kComment: return BookmarkTarget::comment(idMember(i, "post"), idMember(i, "comment_id"));
    case BookmarkKind::kMessage: return BookmarkTarget::message(idMember(i, "chat"), idMember(i, "message_id"));
    case BookmarkKind::kEvent: return BookmarkTarget::event(idMember(i, "event_id"));
  }
  return {};
}

// Accepts either a bare array or an object whose "data" holds it; anything else is logged once and
// gives an empty list.
std::vector<BookmarkEntry> bookmarkEntriesFrom(const json::value& answer, core::DiagnosticLog* log) {
  const json::value* list = &answer;
  if (answer.is_object()) {
    if (const auto* data = answer.as_object().if_contains("data")) list = data;
  }
  std::vector<BookmarkEntry> out;
  if (!list->is_array()) {
    if (log) (*log)(json::object{}, "a bookmark list that is not a list was left out");
    return out;
  }
  for (const auto& value : list->as_array()) {
    // A record that is not an object reads as empty, so it has no kind and is logged and skipped.
    const auto& record = objectOr(value);
    const auto kind = bookmarkKindFromName(textMember(record, "type"));
    std::optional<std::string> key;
    // The key is computed only for a known kind, because memberName needs one.
    if (kind) key = keyOf(*kind, objectOr(memberOr(record, memberName(*kind))));
    if (!kind || !key) {
      // Only the type text is logged, not the record itself.
      if (log) (*log)(json::object{{"type", textMember(record, "type")}}, "an unusable bookmark was left out");
      continue;
    }
    BookmarkEntry entry{record, *kind, *key, millisecondsOf(textMember(record, "bookmark_datetime"))};
    out.push_back(std::move(entry));
  }
  return out;
}

// stable_sort orders by milliseconds descending and keeps received order for ties, e.g. two
// entries whose times both parse to the same value.
void sortNewestFirst(std::vector<BookmarkEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const BookmarkEntry& a, const BookmarkEntry& b) {
    return a.bookmarked_at_ms > b.bookmarked_at_ms;
  });
}

// Removes every entry carrying the key; erase_if's count tells whether any existed.
bool dropBookmark(std::vector<BookmarkEntry>& entries, const std::string& key) {
  return std::erase_if(entries, [&](const BookmarkEntry& e) { return e.key == key; }) > 0;
}

json::array toJsonArray(const std::vector<BookmarkEntry>& entries) {
  json::array out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.json);
  return out;
}

bool isPublicItem(const BookmarkEntry& entry) {
  const auto& i = entry.item();
  switch (entry.kind) {
    case BookmarkKind::kPost:
    // Posts and comments both use their blog's public flag.
    case BookmarkKind::kComment: return flagMember(i, "is_blog_public");
    case BookmarkKind::kMessage: return flagMember(i, "is_chat_public");
    case BookmarkKind::kEvent: return flagMember(i, "is_public");
  }
  return false;
}

// A public item adds tag management (posts, comments), reporting (posts) or sharing (events);
// messages get the same menu either way. The third field marks remove as destructive, and "cancel"
// with an empty verb is appended last, which the screen turns into a cancel button.
std::vector<MenuEntry> bookmarkMenu(const BookmarkEntry& entry) {
  const bool open = isPublicItem(entry);
  std::vector<MenuEntry> menu;
  switch (entry.kind) {
    case BookmarkKind::kPost:
      menu = {{"jump_to_the_post", "jump"}, {"share", "share"}, {"forward", "forward"},
              {"remove_from_bookmarks", "remove", true}};
      if (open) {
        menu.push_back({"manage_tags", "tags"});
        menu.push_back({"report_content", "report"});
      }
      break;
    case BookmarkKind::kEvent:
      menu = {{"event_details", "details"}, {"forward", "forward"}, {"jump_to_related_chat", "chat"},
              {"remove_from_bookmarks", "remove", true}};
      if (open) menu.push_back({"share", "share"});
      break;
    case BookmarkKind::kMessage:
      menu = {{"jump_to_related_chat", "chat"}, {"remove_from_bookmarks", "remove", true}, {"forward", "forward"}};
      break;
    case BookmarkKind::kComment:
      menu = {{"jump_to_comment", "jump"}, {"remove_from_bookmarks", "remove", true}, {"forward", "forward"}};
      if (open) menu.push_back({"manage_tags", "tags"});
      break;
  }
  menu.push_back({"cancel", ""});
  return menu;
}

// Every row starts with all four item slots null and empty author fields, so each row has the same
// shape; the kind's case fills one slot. "order" is added by the caller.
json::object bookmarkRow(const BookmarkEntry& entry, const RowBuilder& rows) {
  const auto& i = entry.item();
  json::object row{{"key", entry.key},
                   {"type", bookmarkKindName(entry.kind)},
                   {"date", rows.dateOf(textMember(entry.json, "bookmark_datetime"))},
                   {"post", nullptr},
                   {"comment", nullptr},
                   {"message", nullptr},
                   {"event", nullptr},
                   {"in", nullptr},
                   {"by", ""},
                   {"by_link", ""},
                   {"tags", tagsOf(i)}};
  switch (entry.kind) {
    case BookmarkKind::kPost: {
      const auto post = PostRecord::fromJson(i);
      row["label"] = "post";
      row["in"] = json::object{{"name", post.blog_name},
                               {"name_is_key", false},
                               {"avatar", rows.avatarOrDefault(post.blog_avatar)},
                               {"link", blogLink(post.blog)}};
      row["by"] = post.author;
      row["by_link"] = rows.userLink(post.author);
      auto post_row = rows.postRow(post, true);
      // A post's reactions come from its own post row, so both show the same summary; a comment's
      // summary is built directly from the item.
      row["reactions"] = post_row["reactions"];
      row["post"] = std::move(post_row);
      break;
    }
    case BookmarkKind::kComment: {
      const auto comment = CommentRecord::fromJson(i);
      row["label"] = "comment";
      auto comment_row = rows.commentRow(comment, false);
      row["reactions"] = reactionsSummary(memberOr(i, "reactions"), comment.reactions_num, true);
      row["by"] = comment.author;
      row["by_link"] = rows.userLink(comment.author);
      row["comment"] = std::move(comment_row);
      break;
    }
    case BookmarkKind::kMessage: {
      const std::string chat_name = textMember(i, "chat_name");
      // The saved-messages chat shows a catalogue key in place of its name, and name_is_key tells
      // the view to translate it.
      const bool saved = chat_name == kSavedMessagesChatName;
      const auto& content = objectOr(memberOr(i, "content"));
      // Content that still holds "encrypt_data" shows no text or media, only the encrypted flag.
      const bool encrypted = content.contains("encrypt_data");
      const std::string author = textMember(i, "author");
      row["label"] = "message";
      row["in"] = json::object{{"name", saved ? std::string("bookmarks.bookmarks.saved_messages") : chat_name},
                               {"name_is_key", saved},
                               {"avatar", rows.avatarOrDefault(textMember(i, "chat_avatar"))},
                               {"link", "/chats/chat/" + idMember(i, "chat")}};
      row["by"] = author;
      row["by_link"] = rows.userLink(author);
      row["message"] = json::object{{"text", encrypted ? json::array{} : plainTextNodes(textMember(content, "text"))},
                                    {"media", encrypted ? json::array{} : rows.mediaOf(content)},
                                    {"encrypted", encrypted},
                                    {"date", rows.dateOf(textMember(i, "creation_datetime"))}};
      row["reactions"] = reactionsSummary(memberOr(i, "reactions"), integerMember(i, "reactions_num"), true);
      break;
    }
    case BookmarkKind::kEvent: {
      const auto& frequency = memberOr(i, "event_frequency");
      // Only a non-empty event_frequency object counts as recurring; a missing, null or empty one
      // gives the one-time label.
      const bool recurring = frequency.is_object() && !frequency.as_object().empty();
      row["label"] = recurring ? "recurring_event" : "one_time_event";
      row["by"] = textMember(i, "creator");
      row["by_link"] = rows.userLink(textMember(i, "creator"));
      row["event"] = json::object{{"name", textMember(i, "event_name")},
                                  {"description", plainTextNodes(textMember(i, "event_description"))},
                                  {"avatar", rows.avatarOrDefault(textMember(i, "event_avatar"))},
                                  {"location", textMember(i, "event_location")},
                                  {"link", "/events/event/" + idMember(i, "event_id")}};
      row["reactions"] = nullptr;
      break;
    }
  }
  return row;
}

}  // namespace velmora::blogs
