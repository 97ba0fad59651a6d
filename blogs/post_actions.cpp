/*
 * Builds the post menu that each list of posts shows and routes the actions raised by that menu
 * and its dialogs. postMenu holds the ordering rule alone. showMenu turns the entries into sheet
 * buttons whose action is "post:<verb>:<post_id>", and act later splits that string and hands it
 * to runVerb. act offers each action to the forward, reactions and tags dialogs first, then to its
 * own handlers, and returns false when none took it. Each change to a post (bookmark, reactions,
 * tag) is made on a copy of the list's current record and passed to hooks_.changed, so the screen
 * keeps ownership of its posts.
 */
#include "blogs/post_actions.h"

#include <boost/json.hpp>

#include "blogs/blog_cache.h"
#include "blogs/post_rows.h"
#include "blogs/posts_api.h"
#include "blogs/rules.h"
#include "core/rest/reachability.h"
#include "reports/report_dialog.h"

namespace velmora::blogs {

namespace json = boost::json;

// The order depends on the place. The following feed and search always offer report, placed before
// reactions. Other places put Cancel before report and drop report for a private blog. In every
// place the bookmark toggle, the author's delete and edit, and tags come after Cancel. Example:
// the viewer's own unforwarded, unbookmarked post on the post page of a public blog gives forward,
// share, manage_reactions, cancel, report_content, add_to_bookmarks, delete, edit_post, and also
// manage_tags unless it is subscribers-only.
std::vector<MenuEntry> postMenu(const PostRecord& post, PostPlace place, const std::string& own_username,
                                bool blog_is_private) {
  std::vector<MenuEntry> menu;
  if (!post.isForward()) menu.push_back({"forward", "forward"});
  if (place == PostPlace::kFollowingFeed || place == PostPlace::kSearch) {
    menu.push_back({"jump_to_the_post", "jump"});
    menu.push_back({"share", "share"});
    menu.push_back({"report_content", "report"});
    menu.push_back({"manage_reactions", "reactions"});
    menu.push_back({"cancel", ""});
  } else {
    if (place == PostPlace::kBlogPage) menu.push_back({"jump_to_the_post", "jump"});
    menu.push_back({"share", "share"});
    menu.push_back({"manage_reactions", "reactions"});
    menu.push_back({"cancel", ""});
    if (!blog_is_private) menu.push_back({"report_content", "report"});
  }
  menu.push_back(post.is_bookmarked ? MenuEntry{"remove_from_bookmarks", "unbookmark"}
                                    : MenuEntry{"add_to_bookmarks", "bookmark"});
  // An empty own username never matches, so a viewer without a username gets no delete or edit
  // entry, even on a post whose author is empty.
  if (!own_username.empty() && post.author == own_username) {
    menu.push_back({"delete", "delete", true});
    menu.push_back({"edit_post", "edit"});
  }
  if (post.is_blog_public && !post.only_for_subscribers) menu.push_back({"manage_tags", "tags"});
  return menu;
}

json::object shareState(std::string url, std::string title, std::string text, bool text_is_key) {
  return json::object{{"url", std::move(url)},
                      {"title", std::move(title)},
                      {"text", std::move(text)},
                      {"text_is_key", text_is_key},
                      {"header", "components.share_data.share_it_with_your_friends"}};
}

// The tags dialog reads group_, not the moved-from parameter. This works because group_ is
// declared before tags_ and is therefore already initialised. The following feed and the blog page
// use fixed search catalogue groups, and the other places use the screen's own group.
PostActions::PostActions(DialogHost host, Hooks hooks, PostPlace place, std::string group,
                         std::string own_username)
    : host_(host),
      hooks_(std::move(hooks)),
      place_(place),
      group_(std::move(group)),
      own_(std::move(own_username)),
      forward_(host),
      reactions_(host, [this](const ReactionsChange& change) { onReactions(change); }),
      tags_(host,
            place == PostPlace::kFollowingFeed ? "blogssearch.blogssearch."
            : place == PostPlace::kBlogPage    ? "blogsearch.blogsearch."
                                               : group_,
            [this](const ItemRef& item, const std::string& tag) { onTagAdded(item, tag); }) {}

// The report entry is hidden only when hooks_.blog is set and returns a record with the private
// flag. An entry with an empty verb becomes the Cancel button. Labels are the group plus the
// entry's text, for example "blogs.blogs." + "share".
void PostActions::showMenu(const PostRecord& post) {
  const BlogRecord* blog = hooks_.blog ? hooks_.blog() : nullptr;
  json::array buttons;
  for (const auto& entry : postMenu(post, place_, own_, blog != nullptr && blog->is_private_flag)) {
    if (entry.verb.empty()) {
      buttons.push_back(cancelButton(group_ + entry.text));
      continue;
    }
    auto button = sheetButton(group_ + entry.text, "post:" + entry.verb + ":" + post.post_id.value);
    if (entry.destructive) button["role"] = "destructive";
    buttons.push_back(std::move(button));
  }
  host_.cc.app.sheet(json::object{{"header", group_ + "actions_for_the_post"},
                                  {"screen", host_.cc.app.currentRouteName()},
                                  {"buttons", std::move(buttons)}});
}

// The dialogs are tried in a fixed order (forward, reactions, tags), and the first one that claims
// the action ends the search.
core::Task<bool> PostActions::act(std::string action, json::object args) {
  // Each result named first: see CONVENTIONS on awaits inside conditions.
  const bool forwarded = co_await forward_.act(action, args);
  if (forwarded) co_return true;
  const bool reacted = co_await reactions_.act(action, args);
  if (reacted) co_return true;
  const bool tagged = co_await tags_.act(action, args);
  if (tagged) co_return true;
  if (action == "share_close" || action == "share_copied") {
    host_.set_state("share", nullptr);
    if (action == "share_copied") host_.cc.app.toast("components.toast-share.the_link_was_copied", 5000);
    co_return true;
  }
  // The text form of post_id is used when it is non-empty; otherwise idMember's reading of the
  // same member is used.
  const std::string post_id =
      textMember(args, "post_id").empty() ? idMember(args, "post_id") : textMember(args, "post_id");
  if (action == "post_menu") {
    // An unknown post id still counts as handled, so the action is not passed on.
    if (const auto* post = hooks_.find(post_id)) showMenu(*post);
    co_return true;
  }
  if (action == "post_reactions") {
    if (const auto* post = hooks_.find(post_id)) {
      const auto* reactions = post->json.if_contains("reactions");
      reactions_.open(ItemRef::ofPost(*post), reactions ? *reactions : json::value(nullptr),
                      post->reactions_num, false);
    }
    co_return true;
  }
  if (action == "post_bookmark") {
    if (const auto* post = hooks_.find(post_id)) co_await toggleBookmark(*post);
    co_return true;
  }
  if (action == "post_open") {
    if (const auto* post = hooks_.find(post_id))
      host_.cc.app.navigate(postLink(post->blog, post->post_id), false);
    co_return true;
  }
  // Example: "post:bookmark:42". The search for ':' starts at index 5 and finds 13, so the verb is
  // substr(5, 8) = "bookmark" and the id is "42". An action with no second colon is swallowed as
  // handled.
  if (action.starts_with("post:")) {
    const auto colon = action.find(':', 5);
    if (colon == std::string::npos) co_return true;
    co_await runVerb(action.substr(5, colon - 5), action.substr(colon + 1));
    co_return true;
  }
  co_return false;
}

core::Task<void> PostActions::runVerb(std::string verb, std::string post_id) {
  const auto* found = hooks_.find(post_id);
  if (found == nullptr) co_return;
  const PostRecord post = *found;  // the list may change while the server answers
  const std::string link = postLink(post.blog, post.post_id);
  if (verb == "forward") {
    forward_.open(forwardedItem("post", post.json));
  } else if (verb == "jump") {
    host_.cc.app.navigate(link, false);
  } else if (verb == "share") {
    // When the content is not an object, the shared text is empty.
    const auto& content = post.content();
    host_.set_state(
        "share",
        shareState(postShareLink(host_.cc.context.settings.share_host, post.blog, post.post_id),
                   post.blog_name, content.is_object() ? textMember(content.as_object(), "text") : ""));
  } else if (verb == "report") {
    reports::reportContent(host_.cc, post.json, reports::ReportKind::kPost);
  } else if (verb == "reactions") {
    const auto* reactions = post.json.if_contains("reactions");
    reactions_.open(ItemRef::ofPost(post), reactions ? *reactions : json::value(nullptr), post.reactions_num,
                    true);
  } else if (verb == "bookmark" || verb == "unbookmark") {
    co_await toggleBookmark(post);
  } else if (verb == "delete") {
    host_.cc.app.navigate(link + "/delete", false);
  } else if (verb == "edit") {
    host_.cc.app.navigate(link + "/edit", false);
  } else if (verb == "tags") {
    tags_.open(ItemRef::ofPost(post), place_ == PostPlace::kPostPage);
  }
}

// The post is taken by value so it survives changes to the list while the request runs. A server
// failure is only logged, and not even logged when the signal was aborted meanwhile. Any other
// exception propagates. An empty result changes nothing.
core::Task<void> PostActions::toggleBookmark(PostRecord post) {
  const auto watch = host_.signal.watch();
  const bool add = !post.is_bookmarked;
  std::optional<bool> done;
  try {
    done = co_await setPostBookmark(host_.cc.context, post.blog, post.post_id, add, host_.signal);
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    host_.cc.context.log(json::object{{"error", e.what()}}, "changing a bookmark failed");
    co_return;
  }
  if (watch.aborted() || !done) co_return;
  // The flag is applied to the list's current record when it still exists, which keeps edits made
  // during the request, and otherwise to the copy. Both the field and the raw json are updated so
  // that rows and caches agree.
  const auto* current = hooks_.find(post.post_id.value);
  PostRecord updated = current ? *current : post;
  updated.is_bookmarked = add;
  updated.json["is_bookmarked"] = add;
  hooks_.changed(updated);
}

// Reactions of a non-post item, or of a post no longer in the list, go to other_reactions when it
// is set and are otherwise dropped. For a listed post, the json and the reactions_num field are
// updated together.
void PostActions::onReactions(const ReactionsChange& change) {
  const auto* current = change.item.isPost() ? hooks_.find(change.item.post.value) : nullptr;
  if (current == nullptr) {
    if (hooks_.other_reactions) hooks_.other_reactions(change);
    return;
  }
  PostRecord updated = *current;
  updated.json["reactions"] = change.reactions;
  updated.json["reactions_num"] = change.reactions_num;
  updated.reactions_num = change.reactions_num;
  hooks_.changed(updated);
}

// Tags are applied locally only on the post page. A missing or non-array tags member is replaced
// by an empty array before the append, and duplicate tags are not checked.
void PostActions::onTagAdded(const ItemRef& item, const std::string& tag) {
  if (!item.isPost() || place_ != PostPlace::kPostPage) return;
  const auto* current = hooks_.find(item.post.value);
  if (current == nullptr) return;
  PostRecord updated = *current;
  auto& tags = updated.json["tags"];
  if (!tags.is_array()) tags = json::array{};
  tags.as_array().push_back(json::string(tag));
  hooks_.changed(updated);
}

}  // namespace velmora::blogs
