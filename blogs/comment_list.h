#pragma once

// A post's comments as the post page keeps them (newest first, as the server lists them) and the rules on
// them: a comment arriving live replaces the one with its id or goes first; the read tracking's seen set
// (the last-read comment and everything older counts as seen); and the comment menu's entries.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "blogs/records.h"

namespace velmora::blogs {

class CommentList {
 public:
  CommentList() = default;
  explicit CommentList(std::vector<CommentRecord> comments) : comments_(std::move(comments)) {}

  const std::vector<CommentRecord>& comments() const { return comments_; }
  const CommentRecord* find(const std::string& comment_id) const;
  // Replaces the comment with the same id, else puts it first. True when it was new.
  bool upsert(CommentRecord comment);
  bool remove(const std::string& comment_id);
  std::size_t size() const { return comments_.size(); }

 private:
  std::vector<CommentRecord> comments_;
};

// Which comments have been seen: marking one sends its read position once.
class SeenComments {
 public:
  // The last-read comment from the server and every comment older than it (by id) are seen.
  void start(const std::string& last_read, const std::vector<CommentRecord>& comments);
  // True when the comment was not seen yet (the caller then sends it as the read position).
  bool see(const std::string& comment_id);
  bool seen(const std::string& comment_id) const { return seen_.count(comment_id) > 0; }

 private:
  std::set<std::string> seen_;
};

struct CommentMenuEntry {
  std::string text;  // catalogue name in "post.post."
  std::string verb;  // "" for Cancel
  bool destructive = false;
};
// "Actions for the comment" in order.
std::vector<CommentMenuEntry> commentMenu(const CommentRecord& comment, const std::string& own_username,
                                          bool blog_is_public);

}  // namespace velmora::blogs
