#pragma once

// The bookmarks list's own rules, apart from the screen: reading bookmark records (the item of each kind
// embedded whole), their order (newest bookmark first, whatever order the server sends), the key that names
// one row, dropping one row, the menu of each kind with its conditions, and the row the view draws. The
// TypeScript side of the row is ui/src/bookmarks/types.ts (BookmarkRow).

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "blogs/bookmarks_api.h"
#include "blogs/post_actions.h"
#include "blogs/post_rows.h"

namespace velmora::core {
class DiagnosticLog;
}

namespace velmora::blogs {

struct BookmarkEntry {
  boost::json::object json;  // the record as received (its item decrypted when it could be)
  BookmarkKind kind = BookmarkKind::kPost;
  // "post:<blog>:<post>", "comment:<post>:<comment>", "message:<chat>:<message>", "event:<event>": one row
  // per bookmarked item, even when two bookmarks were made within the same second.
  std::string key;
  std::int64_t bookmarked_at_ms = 0;  // `bookmark_datetime` as milliseconds since the epoch (0 when unreadable)

  // The embedded item (`bookmarked_post`, ...).
  const boost::json::object& item() const;
  boost::json::object& item();
  // The request that adds or removes this bookmark.
  BookmarkTarget target() const;
};

// Every usable record of a list answer; records of an unknown kind or without their item's ids are logged to
// `log` and left out.
std::vector<BookmarkEntry> bookmarkEntriesFrom(const boost::json::value& answer, core::DiagnosticLog* log);
// Newest bookmark first; equal times keep the order received.
void sortNewestFirst(std::vector<BookmarkEntry>& entries);
// Drops the row named `key`; false when there was none.
bool dropBookmark(std::vector<BookmarkEntry>& entries, const std::string& key);
boost::json::array toJsonArray(const std::vector<BookmarkEntry>& entries);

// Whether the item lives in a public place (a public blog, chat or event): tags and reports are offered there.
bool isPublicItem(const BookmarkEntry& entry);
// The row's menu in order; the header is "actions_for_the_bookmarked_<kind>".
std::vector<MenuEntry> bookmarkMenu(const BookmarkEntry& entry);

// The chat name that marks the user's saved-messages chat.
inline constexpr const char* kSavedMessagesChatName = "vm_sm_title";

// The row the view draws: {key, order, type, label, in, by, by_link, date, post|comment|message|event,
// reactions, tags}. Texts are catalogue keys of group "bookmarks.bookmarks." unless stated.
boost::json::object bookmarkRow(const BookmarkEntry& entry, const RowBuilder& rows);

}  // namespace velmora::blogs
