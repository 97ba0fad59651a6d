// The bookmarks list's rules: reading records, newest bookmark first, removing one row, and each kind's menu.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "blogs/bookmarks/bookmark_list.h"

namespace velmora::blogs {
namespace {

namespace json = boost::json;

// Builds a post bookmark record; the tests expect it to read as the key "post:<blog>:<id>", and it
// is public unless told otherwise.
json::object post(std::string when, int blog, int id, bool is_public = true) {
  return {{"type", "post"},
          {"bookmark_datetime", when},
          {"bookmarked_post", {{"blog", blog}, {"post_id", id}, {"is_blog_public", is_public}}}};
}
// A comment bookmark, expected to read as "comment:<post>:<id>".
json::object comment(std::string when, int post_id, int id, bool is_public = true) {
  return {{"type", "comment"},
          {"bookmark_datetime", when},
          {"bookmarked_comment", {{"post", post_id}, {"comment_id", id}, {"is_blog_public", is_public}}}};
}
// A message bookmark, private by default, expected to read as "message:<chat>:<id>".
json::object message(std::string when, std::string chat, int id, bool is_public = false) {
  return {{"type", "message"},
          {"bookmark_datetime", when},
          {"bookmarked_message", {{"chat", chat}, {"message_id", id}, {"is_chat_public", is_public}}}};
}
// An event bookmark, private by default, expected to read as "event:<id>".
json::object event(std::string when, int id, bool is_public = false) {
  return {{"type", "event"},
          {"bookmark_datetime", when},
          {"bookmarked_event", {{"event_id", id}, {"is_public", is_public}}}};
}

// Reduces the entries to their keys, so each case's order can be compared as a list of strings.
std::vector<std::string> keys(const std::vector<BookmarkEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.key);
  return out;
}

TEST(BookmarkList, NewestBookmarkFirstWhateverOrderTheServerSends) {
  struct Case {
    const char* name;
    json::array answer;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"oldest first from the server",
       {post("2026-12-01T10:00:00Z", 1, 7), message("2026-12-02T10:00:00Z", "4", 9), event("2026-12-03T10:00:00Z", 3)},
       {"event:3", "message:4:9", "post:1:7"}},
      {"offsets and fractions compare as instants",
       // 09:30+02:00 is 07:30Z: older than 08:00Z.
       {comment("2026-12-01T09:30:00+02:00", 5, 11), post("2026-12-01T08:00:00.250Z", 1, 7),
        post("2026-12-01T08:00:00.100Z", 1, 8)},
       {"post:1:7", "post:1:8", "comment:5:11"}},
      {"equal times keep the order received, and each item keeps its own row",
       {post("2026-12-01T10:00:00Z", 1, 7), post("2026-12-01T10:00:00Z", 1, 8)},
       {"post:1:7", "post:1:8"}},
      {"unusable records are left out, an unreadable time sorts last",
       {json::object{{"type", "story"}}, post("not a time", 2, 1), json::object{{"type", "post"}},
        post("2026-12-01T10:00:00Z", 1, 7)},
       {"post:1:7", "post:2:1"}},
  };
  // Records are read first and sorted as a separate step; each case is named in the failure
  // message.
  for (const auto& c : cases) {
    auto entries = bookmarkEntriesFrom(c.answer, nullptr);
    sortNewestFirst(entries);
    EXPECT_EQ(keys(entries), c.expected) << c.name;
  }
  // The list may also come as {data: [...]}.
  EXPECT_EQ(bookmarkEntriesFrom(json::object{{"data", {post("2026-12-01T10:00:00Z", 1, 7)}}}, nullptr).size(), 1u);
  // An answer that is neither an array nor an object with "data" gives no entries.
  EXPECT_TRUE(bookmarkEntriesFrom(json::value("nonsense"), nullptr).empty());
}

TEST(BookmarkList, RemovingOneRowLeavesTheOthersOfTheSameKind) {
  const json::array answer{post("2026-12-01T10:00:00Z", 1, 7), post("2026-12-01T10:00:00Z", 1, 8),
                           comment("2026-12-01T09:00:00Z", 7, 2)};
  auto entries = bookmarkEntriesFrom(answer, nullptr);
  // Only the entry with the matching key goes; dropping it again returns false and leaves both
  // others.
  EXPECT_TRUE(dropBookmark(entries, "post:1:7"));
  EXPECT_EQ(keys(entries), (std::vector<std::string>{"post:1:8", "comment:7:2"}));
  EXPECT_FALSE(dropBookmark(entries, "post:1:7"));
  EXPECT_EQ(entries.size(), 2u);
  // The removal request names the item of the row.
  const auto target = entries[1].target();
  // The comment entry's target maps to the removal path built from its post and comment ids.
  EXPECT_EQ(bookmarkPath(target), "/bookmarks/v1/comment/7/2/");
  EXPECT_EQ(toJsonArray(entries).size(), 2u);
}

TEST(BookmarkList, EachKindsMenuWithItsConditions) {
  struct Case {
    json::object record;
    std::vector<std::string> verbs;
  };
  const std::string t = "2026-12-01T10:00:00Z";
  // Public posts add "tags" and "report", public events add "share", and public comments add
  // "tags". Every menu ends with an entry whose verb is empty.
  const Case cases[] = {
      {post(t, 1, 7, true), {"jump", "share", "forward", "remove", "tags", "report", ""}},
      {post(t, 1, 7, false), {"jump", "share", "forward", "remove", ""}},
      {event(t, 3, true), {"details", "forward", "chat", "remove", "share", ""}},
      {event(t, 3, false), {"details", "forward", "chat", "remove", ""}},
      {message(t, "4", 9, true), {"chat", "remove", "forward", ""}},
      {comment(t, 5, 11, true), {"jump", "remove", "forward", "tags", ""}},
      {comment(t, 5, 11, false), {"jump", "remove", "forward", ""}},
  };
  for (const auto& c : cases) {
    const auto entries = bookmarkEntriesFrom(json::array{c.record}, nullptr);
    // The case stops here if the record was not read as exactly one entry, since the menu check
    // indexes the first one.
    ASSERT_EQ(entries.size(), 1u);
    std::vector<std::string> verbs;
    for (const auto& entry : bookmarkMenu(entries[0])) verbs.push_back(entry.verb);
    EXPECT_EQ(verbs, c.verbs) << json::serialize(c.record);
  }
}

}  // namespace
}  // namespace velmora::blogs
