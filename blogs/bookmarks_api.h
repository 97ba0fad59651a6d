#pragma once

// Adding and removing bookmarks of the four kinds of item ("/bookmarks/"): every list that shows a post,
// a comment, a chat message or an event toggles its bookmark through here and then sets the item's
// `is_bookmarked`.

#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::blogs {

using core::Task;

enum class BookmarkKind { kPost, kComment, kMessage, kEvent };

// What a bookmark points at. `owner` is the blog of a post, the post of a comment and the chat of a message
// (empty for an event); `item` is the post, comment, message or event id.
struct BookmarkTarget {
  BookmarkKind kind = BookmarkKind::kPost;
  std::string owner;
  std::string item;

  static BookmarkTarget post(std::string blog_id, std::string post_id);
  static BookmarkTarget comment(std::string post_id, std::string comment_id);
  static BookmarkTarget message(std::string chat_id, std::string message_id);
  static BookmarkTarget event(std::string event_id);
};

// The kind's name as the server writes it in bookmark records ("post", "comment", "message", "event"), and
// back; nothing for any other text.
std::string_view bookmarkKindName(BookmarkKind kind);
std::optional<BookmarkKind> bookmarkKindFromName(std::string_view name);

// The request path without its "add/" or "remove/" end, every id percent-encoded.
std::string bookmarkPath(const BookmarkTarget& target);

// True once the server took the change; nothing when no client could be made or the request was cancelled;
// failures raise.
Task<std::optional<bool>> setBookmark(core::Context& ctx, const BookmarkTarget& target, bool bookmarked,
                                      const core::AbortSignal& signal);

}  // namespace velmora::blogs
