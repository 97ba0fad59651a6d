/*
 * Keeps a post's comment list newest first, tracks which comment ids have been seen for read
 * positions, and builds the per-comment action menu from ownership, the edit and bookmark flags
 * and the blog's visibility. The list and the seen set are independent; SeenComments::start only
 * reads the comments it is handed.
 */
#include "blogs/comment_list.h"

#include <algorithm>
#include <charconv>

namespace velmora::blogs {

namespace {

std::optional<std::int64_t> number(const std::string& id) {
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), out);
  // Whole-string parse only: "12" gives 12, while "12a" and "" give nullopt, so such ids are never
  // marked seen by their order.
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return out;
}

}  // namespace

const CommentRecord* CommentList::find(const std::string& comment_id) const {
  for (const auto& c : comments_) {
    if (c.comment_id.value == comment_id) return &c;
  }
  return nullptr;
}

bool CommentList::upsert(CommentRecord comment) {
  for (auto& c : comments_) {
    if (c.comment_id == comment.comment_id) {
      c = std::move(comment);
      return false;
    }
  }
  // A new comment goes to the front, which keeps the list newest first.
  comments_.insert(comments_.begin(), std::move(comment));
  return true;
}

bool CommentList::remove(const std::string& comment_id) {
  const auto before = comments_.size();
  // Every entry with the id is erased, not just the first.
  std::erase_if(comments_, [&](const CommentRecord& c) { return c.comment_id.value == comment_id; });
  return comments_.size() != before;
}

void SeenComments::start(const std::string& last_read, const std::vector<CommentRecord>& comments) {
  if (last_read.empty()) return;
  seen_.insert(last_read);
  const auto last = number(last_read);
  // With last_read "40", comments "38" and "40" become seen and "41" does not; a non-numeric
  // last_read marks only itself.
  if (!last) return;
  for (const auto& c : comments) {
    const auto id = number(c.comment_id.value);
    if (id && *id <= *last) seen_.insert(c.comment_id.value);
  }
}

bool SeenComments::see(const std::string& comment_id) {
  if (comment_id.empty()) return false;
  // insert(...).second is true only the first time an id goes in, so each id reports new once;
  // empty ids are never stored.
  return seen_.insert(comment_id).second;
}

std::vector<CommentMenuEntry> commentMenu(const CommentRecord& comment, const std::string& own_username,
                                          bool blog_is_public) {
  // An empty own_username never matches, so a comment with an empty author is not treated as the
  // user's.
  const bool own = !own_username.empty() && comment.author == own_username;
  std::vector<CommentMenuEntry> menu;
  if (!comment.isForward()) menu.push_back({"forward", "forward"});
  menu.push_back({"manage_reactions", "reactions"});
  menu.push_back({"quote_comment", "quote"});
  // Cancel sits fourth, ahead of the own-comment and later entries, and carries an empty verb.
  menu.push_back({"cancel", ""});
  if (own) {
    menu.push_back({"edit_comment", "edit"});
    menu.push_back({"delete_comment", "delete", true});
  }
  if (comment.is_edited) menu.push_back({"view_comment_history", "history"});
  if (blog_is_public) {
    menu.push_back({"manage_tags", "tags"});
    menu.push_back({"share", "share"});
  }
  menu.push_back(comment.is_bookmarked ? CommentMenuEntry{"remove_from_bookmarks", "unbookmark"}
                                       : CommentMenuEntry{"add_to_bookmarks", "bookmark"});
  if (!own) {
    menu.push_back({"reply_to_user", "reply"});
    menu.push_back({"report_content", "report"});
  }
  return menu;
}

}  // namespace velmora::blogs
