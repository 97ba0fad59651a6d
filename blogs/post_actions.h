#pragma once

// What every list of posts offers on a post, in one place: the post menu ("Actions for the post") built for
// the list it is in, and its entries (forward, jump, share, report, reactions, bookmarks, delete, edit, tags)
// with the shared dialogs. The screen keeps its posts and is told when one changed (bookmark, reactions,
// tags), so it can update its rows and caches.
//
// Actions handled: "post_menu" {post_id}, "post_reactions" {post_id}, "post_bookmark" {post_id},
// "post_open" {post_id}, the sheet's "post:<verb>:<post_id>", "share_close", "share_copied", and the
// dialogs' own ("forward_*", "reactions_*", "tags_*").

#include <boost/json/object.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "blogs/dialogs/dialog_host.h"
#include "blogs/dialogs/forward_dialog.h"
#include "blogs/dialogs/reactions_dialog.h"
#include "blogs/dialogs/tags_dialog.h"
#include "blogs/records.h"

namespace velmora::blogs {

// Where the menu is shown: its entries differ.
enum class PostPlace { kFollowingFeed, kBlogPage, kPostPage, kSearch };

// The entries of the post menu, in order, as (catalogue name, verb) pairs: the rule alone, for tests.
struct MenuEntry {
  std::string text;  // catalogue name within the screen's group ("forward", "share", ...)
  std::string verb;  // "" for Cancel
  bool destructive = false;
};
std::vector<MenuEntry> postMenu(const PostRecord& post, PostPlace place, const std::string& own_username,
                                bool blog_is_private);

// The share sheet's state for a link.
boost::json::object shareState(std::string url, std::string title, std::string text,
                               bool text_is_key = false);

class PostActions {
 public:
  struct Hooks {
    std::function<const PostRecord*(const std::string& post_id)> find;
    std::function<void(const PostRecord& updated)> changed;
    // The blog record when the screen shows one blog (its `private` flag hides the report entry).
    std::function<const BlogRecord*()> blog;
    // Reactions of an item that is not one of the list's posts changed (a comment on the post page).
    std::function<void(const ReactionsChange&)> other_reactions;
  };
  // `group`: the screen's catalogue group ("blogs.blogs.", "blog.blog.", "post.post.", ...).
  PostActions(DialogHost host, Hooks hooks, PostPlace place, std::string group, std::string own_username);

  void setOwnUsername(std::string username) { own_ = std::move(username); }
  // True when the action was one of these.
  core::Task<bool> act(std::string action, boost::json::object args);
  void showMenu(const PostRecord& post);

  ForwardDialog& forward() { return forward_; }
  ReactionsDialog& reactions() { return reactions_; }
  TagsDialog& tags() { return tags_; }

 private:
  core::Task<void> runVerb(std::string verb, std::string post_id);
  core::Task<void> toggleBookmark(PostRecord post);
  void onReactions(const ReactionsChange& change);
  void onTagAdded(const ItemRef& item, const std::string& tag);

  DialogHost host_;
  Hooks hooks_;
  PostPlace place_;
  std::string group_;
  std::string own_;
  ForwardDialog forward_;
  ReactionsDialog reactions_;
  TagsDialog tags_;
};

}  // namespace velmora::blogs
