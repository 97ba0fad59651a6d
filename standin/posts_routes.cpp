// "/posts/", "/reactions/" and the post and comment kinds of "/bookmarks/": writing, editing and deleting
// posts, views, reactions, tags and bookmarks. The blog's creator writes its posts; its readers react, tag
// and bookmark them.
#include <algorithm>

#include "standin/blog_model.h"
#include "standin/item_requests.h"
#include "standin/routes.h"
#include "standin/timeline_model.h"

namespace velmora::standin {

namespace json = boost::json;
using blogs::Blog;
using blogs::Comment;
using blogs::Post;

namespace {

// Every success answer without a record of its own is a JSON object with a single "detail" text,
// the same shape that error answers carry.
Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

// The post and its blog, found from the post alone, when the user may see it.
std::pair<Blog, Post> visiblePost(Backend& backend, std::int64_t post_id, std::int64_t user) {
  const auto post = blogs::findPost(backend, post_id);
  if (!post) throw notFound();
  const auto blog = blogs::findBlog(backend, post->blog_id);
  // A missing blog and a post the user may not see both end as 404, like a missing post, so the
  // answer does not tell a hidden post from an absent one.
  if (!blog || !blogs::maySeePost(backend, *blog, *post, user)) throw notFound();
  return {*blog, *post};
}

}  // namespace

// Every route here is private, so each handler runs only after the router has authenticated the
// caller, and ctx.user() is always present. Post routes under a blog first check that blog through
// blogs::requireReadable or blogs::requireCreator and then the post within it. The routes with
// only a post id find the blog from the post through visiblePost.
void addPostsRoutes(Router& router, Backend& backend) {
  router.api("GET", "/reactions/v1/get/all/", Access::kPrivate,
             [](RouteContext&) { return Response::json(blogs::reactionCatalogue()); });

  router.api("POST", "/posts/v1/<int:blog_id>/post/create/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Only the blog's creator may write a post; readers get as far as reactions, tags and
    // bookmarks.
    const Blog blog = blogs::requireCreator(backend, ctx.intParam("blog_id"), ctx.user().id);
    Fields fields(ctx.body());
    Post post;
    post.blog_id = blog.id;
    post.author_id = ctx.user().id;
    // Both flags are optional in the body and default to false, so {} creates an ordinary post
    // visible to every reader.
    post.is_moment = fields.optionalBool("is_moment").value_or(false);
    post.only_for_subscribers = fields.optionalBool("only_for_subscribers").value_or(false);
    if (post.only_for_subscribers && !blog.is_paid)
      fields.fail("only_for_subscribers", "Only a paid blog has posts for subscribers.");
    // Field errors are checked before the content is parsed and before anything is written, so a
    // failing request stores nothing.
    fields.check();
    post.content = blogs::checkedContent(ctx.body(), blog);
    post.created_at = backend.now();
    // The id is known only after the insert, and the announcement and the returned record both use
    // it, so these two calls must come after it.
    post.id = blogs::insertPost(backend, post);
    blogs::announcePost(backend, blog, post);
    return Response::json(201, blogs::postRecord(backend, blog, post, ctx.user().id));
  });
  // One handler is registered under two patterns, ".../post/7/" and ".../post/7/info/". They are
  // distinct segment lists, so Router::add accepts both.
  for (const char* suffix : {"", "info/"}) {
    router.api("GET", std::string("/posts/v1/<int:blog_id>/post/<int:post_id>/") + suffix, Access::kPrivate,
               [&backend](RouteContext& ctx) {
                 const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
                 const Post post = blogs::requirePost(backend, blog, ctx.intParam("post_id"), ctx.user().id);
                 return Response::json(blogs::postRecord(backend, blog, post, ctx.user().id));
               });
  }
  router.api("PATCH", "/posts/v1/<int:blog_id>/post/<int:post_id>/update/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
               Post post = blogs::requirePost(backend, blog, ctx.intParam("post_id"), ctx.user().id);
               // Only the post's author may edit, not the blog's creator; the delete route below
               // also admits the creator.
               if (post.author_id != ctx.user().id)
                 throw detailError(403, "Only the author may change a post.");
               Fields fields(ctx.body());
               const auto moment = fields.optionalBool("is_moment");
               fields.check();
               // The content is always replaced from the body. is_moment changes only when the
               // body sends it, and only_for_subscribers cannot be changed here.
               post.content = blogs::checkedContent(ctx.body(), blog);
               if (moment) post.is_moment = *moment;
               // The content is stored as serialized JSON text, and only these two columns are
               // rewritten.
               backend.db().exec("UPDATE posts SET content = ?, is_moment = ? WHERE id = ?",
                                 {json::serialize(post.content), post.is_moment, post.id});
               blogs::publishAction(backend, blog, post.id, 0, "updated post");
               return Response::json(blogs::postRecord(backend, blog, post, ctx.user().id));
             });
  router.api("DELETE", "/posts/v1/<int:blog_id>/post/<int:post_id>/delete/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
               const Post post = blogs::requirePost(backend, blog, ctx.intParam("post_id"), ctx.user().id);
               // Either the post's author or the blog's creator may delete it.
               if (post.author_id != ctx.user().id && blog.creator_id != ctx.user().id)
                 throw detailError(403, "Only the author may delete a post.");
               blogs::deletePost(backend, blog, post);
               return ok("Post deleted.");
             });
  router.api(
      "POST", "/posts/v1/<int:blog_id>/post/<int:post_id>/add-reaction/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
        const Post post = blogs::requirePost(backend, blog, ctx.intParam("post_id"), ctx.user().id);
        // Adding sets the caller's reaction from the body; the remove route passes std::nullopt
        // instead. Both routes then read the reactions back, so the answer reflects the stored
        // state.
        blogs::setReaction(backend, "post", post.id, ctx.user().id, itemReaction(ctx));
        auto [reactions, total] = blogs::reactionsOf(backend, "post", post.id, ctx.user().id);
        return Response::json(json::object{{"reactions", std::move(reactions)}, {"reactions_num", total}});
      });
  // The blog id comes after "post/" and the post id after "remove-reaction/".
  router.api(
      "DELETE", "/posts/v1/post/<int:blog_id>/remove-reaction/<int:post_id>/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
        const Post post = blogs::requirePost(backend, blog, ctx.intParam("post_id"), ctx.user().id);
        blogs::setReaction(backend, "post", post.id, ctx.user().id, std::nullopt);
        auto [reactions, total] = blogs::reactionsOf(backend, "post", post.id, ctx.user().id);
        return Response::json(json::object{{"reactions", std::move(reactions)}, {"reactions_num", total}});
      });
  router.api("POST", "/posts/v1/post/<int:post_id>/views/add/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto [blog, post] = visiblePost(backend, ctx.intParam("post_id"), ctx.user().id);
               // Each call adds one view, with no record of who viewed, so repeated calls by the
               // same user all count.
               backend.db().exec("UPDATE posts SET views_count = views_count + 1 WHERE id = ?", {post.id});
               return ok("View counted.");
             });
  router.api("GET", "/posts/v1/post/<int:post_id>/tag/<tag>/add/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto [blog, post] = visiblePost(backend, ctx.intParam("post_id"), ctx.user().id);
               // The tag is read once, so the stored tag and the announced tag are the same
               // string.
               const std::string tag = itemTag(ctx);
               blogs::addTag(backend, "post", post.id, tag);
               timelines::announceTagged(backend, "post", post.id, tag);
               return ok("Tag added.");
             });
  router.api("DELETE", "/posts/v1/post/<int:post_id>/tag/<tag>/remove/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto [blog, post] = visiblePost(backend, ctx.intParam("post_id"), ctx.user().id);
               blogs::removeTag(backend, "post", post.id, itemTag(ctx));
               return ok("Tag removed.");
             });
  router.api("GET", "/posts/v1/post/<int:post_id>/tags/all/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto [blog, post] = visiblePost(backend, ctx.intParam("post_id"), ctx.user().id);
               return Response::json(blogs::tagsOf(backend, "post", post.id));
             });
  // Two routes come from one handler. With add true it is POST ".../post/3/9/add/", and with add
  // false it is DELETE ".../post/3/9/remove/". add is captured by value, so each lambda keeps its
  // own flag.
  for (const bool add : {true, false}) {
    router.api(add ? "POST" : "DELETE",
               std::string("/bookmarks/v1/post/<int:blog_id>/<int:post_id>/") + (add ? "add/" : "remove/"),
               Access::kPrivate, [&backend, add](RouteContext& ctx) {
                 const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
                 const Post post = blogs::requirePost(backend, blog, ctx.intParam("post_id"), ctx.user().id);
                 blogs::setBookmark(backend, "post", post.id, ctx.user().id, add);
                 return ok(add ? "Bookmarked." : "Bookmark removed.");
               });
  }
}

}  // namespace velmora::standin
