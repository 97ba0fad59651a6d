// "/comments/" and the comment kind of "/bookmarks/": the comments of a post, writing, editing with history,
// deleting, reactions, tags, search and the read position. Followers write; every reader of the post reads.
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

// Serves the HTTP API for comments on blog posts and for comment bookmarks, for signed-in users.
// Routes that name a blog and a post resolve both through readable() first, then require the
// comment to belong to that post. Routes that name only a comment walk from comment to post to
// blog in readableComment() and answer not found unless the user may see the post. Create and
// update publish the new comment state after the database write, and delete removes every row tied
// to the comment in one transaction before publishing the action. Each handler captures the
// backend by reference, so it must outlive the router.
Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

// Blog and post of a request, both resolved from the path ids for the calling user.
struct Thread {
  Blog blog;
  Post post;
};

// The post is looked up through the blog already checked for this user, using the path's blog_id
// and post_id.
Thread readable(Backend& backend, const RouteContext& ctx) {
  const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
  return {blog, blogs::requirePost(backend, blog, ctx.intParam("post_id"), ctx.user().id)};
}

// A comment with its post and blog, found from the comment alone, when the user may read it.
struct Found {
  Blog blog;
  Post post;
  Comment comment;
};

// A missing comment, a dangling post or blog, and a post the user may not see all throw the same
// notFound, so callers cannot tell existence from lack of access.
Found readableComment(Backend& backend, std::int64_t comment_id, std::int64_t user) {
  const auto comment = blogs::findComment(backend, comment_id);
  if (!comment) throw notFound();
  const auto post = blogs::findPost(backend, comment->post_id);
  const auto blog = post ? blogs::findBlog(backend, post->blog_id) : std::nullopt;
  if (!blog || !blogs::maySeePost(backend, *blog, *post, user)) throw notFound();
  return {*blog, *post, *comment};
}

Comment commentOf(Backend& backend, const Thread& thread, std::int64_t comment_id) {
  const auto comment = blogs::findComment(backend, comment_id);
  // A comment that exists but sits under another post is treated as missing, so the path's blog
  // and post ids always match the comment used.
  if (!comment || comment->post_id != thread.post.id) throw notFound();
  return *comment;
}

// Gives the "text" string or an empty string; for example {"text": 5} or a non-object content both
// yield "".
std::string commentText(const json::value& content) {
  if (!content.is_object()) return {};
  const auto* text = content.as_object().if_contains("text");
  return text && text->is_string() ? std::string(text->as_string()) : std::string();
}

// Builds the reply shared by the add and delete reaction routes: the reaction list from
// reactionsOf for this user plus its total.
json::object reactionAnswer(Backend& backend, std::int64_t comment_id, std::int64_t user) {
  auto [reactions, total] = blogs::reactionsOf(backend, "comment", comment_id, user);
  return json::object{{"reactions", std::move(reactions)}, {"reactions_num", total}};
}

void addThreadRoutes(Router& router, Backend& backend) {
  // Lists the post's comments in the order commentsOf gives them, each record built for the
  // calling user.
  router.api(
      "GET", "/comments/v1/<int:blog_id>/<int:post_id>/all/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const auto thread = readable(backend, ctx);
        json::array list;
        for (const auto& comment : blogs::commentsOf(backend, thread.post.id)) {
          list.push_back(blogs::commentRecord(backend, thread.blog, thread.post, comment, ctx.user().id));
        }
        return Response::json(list);
      });
  router.api("GET", "/comments/v1/<int:blog_id>/<int:post_id>/comment/<int:comment_id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto thread = readable(backend, ctx);
               const auto comment = commentOf(backend, thread, ctx.intParam("comment_id"));
               return Response::json(
                   blogs::commentRecord(backend, thread.blog, thread.post, comment, ctx.user().id));
             });
  router.api("POST", "/comments/v1/<int:blog_id>/<int:post_id>/comment/create/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto thread = readable(backend, ctx);
               // Write permission is checked before the body is parsed, so a non-follower gets 403
               // even with invalid content.
               if (!blogs::mayComment(backend, thread.blog, ctx.user().id))
                 throw detailError(403, "Follow the blog to comment.");
               Comment comment;
               comment.post_id = thread.post.id;
               comment.author_id = ctx.user().id;
               comment.content = blogs::checkedContent(ctx.body(), thread.blog);
               // The empty check applies only to public blogs: whitespace-only text is refused
               // unless the content has a "forward" key. For example {"text": " \n"} fails, while
               // the same text with a "forward" key is stored.
               if (thread.blog.is_public &&
                   commentText(comment.content).find_first_not_of(" \t\r\n") == std::string::npos &&
                   !comment.content.as_object().contains("forward")) {
                 throw fieldError("content", "A comment cannot be empty.");
               }
               comment.created_at = backend.now();
               // The id is taken from the insert before publishing and notifying, so both see the
               // stored comment's id.
               comment.id = blogs::insertComment(backend, comment);
               blogs::publishComment(backend, thread.blog, thread.post, comment);
               blogs::notifyComment(backend, thread.blog, thread.post, comment);
               return Response::json(
                   201, blogs::commentRecord(backend, thread.blog, thread.post, comment, ctx.user().id));
             });
  router.api(
      "GET", "/comments/v1/<int:blog_id>/<int:post_id>/comment/<int:comment_id>/history/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const auto thread = readable(backend, ctx);
        const auto comment = commentOf(backend, thread, ctx.intParam("comment_id"));
        json::array list;
        // Ordering by id returns history entries in the order they were added.
        for (const auto& row : backend.db().query(
                 "SELECT previous_content, changed_at FROM comment_history WHERE comment_id = ? ORDER BY id",
                 {comment.id})) {
          boost::system::error_code ec;
          // Stored text that does not parse as JSON is reported as null rather than failing the
          // whole list.
          auto previous = json::parse(row.text(0), ec);
          list.push_back(json::object{{"previous_content", ec ? json::value(nullptr) : previous},
                                      {"change_datetime", isoTime(row.integer(1))}});
        }
        return Response::json(list);
      });
  router.api("POST", "/comments/v1/<int:blog_id>/<int:post_id>/comment/<int:comment_id>/history/add/",
             Access::kPrivate, [&backend](RouteContext& ctx) {
               const auto thread = readable(backend, ctx);
               const auto comment = commentOf(backend, thread, ctx.intParam("comment_id"));
               // Only the comment's author may append history, even though any reader of the post
               // reaches this route.
               if (comment.author_id != ctx.user().id) throw detailError(403, "Only the author may do this.");
               // Validated like comment content, but against the "previous_content" field of the
               // body; the comment row itself is left unchanged.
               const auto previous = blogs::checkedContent(ctx.body(), thread.blog, "previous_content");
               backend.db().exec(
                   "INSERT INTO comment_history(comment_id, previous_content, changed_at) VALUES (?, ?, ?)",
                   {comment.id, json::serialize(previous), backend.now()});
               return Response::json(201, json::object{{"detail", "History entry added."}});
             });
  router.api("POST", "/comments/v1/<int:blog_id>/<int:post_id>/comment/<int:comment_id>/reaction/add/",
             Access::kPrivate, [&backend](RouteContext& ctx) {
               const auto thread = readable(backend, ctx);
               const auto comment = commentOf(backend, thread, ctx.intParam("comment_id"));
               // Setting a reaction and clearing it with std::nullopt in the delete route go
               // through the same setReaction call, and both answer with the fresh summary.
               blogs::setReaction(backend, "comment", comment.id, ctx.user().id, itemReaction(ctx));
               return Response::json(reactionAnswer(backend, comment.id, ctx.user().id));
             });
  router.api("DELETE", "/comments/v1/<int:blog_id>/<int:post_id>/comment/<int:comment_id>/reaction/delete/",
             Access::kPrivate, [&backend](RouteContext& ctx) {
               const auto thread = readable(backend, ctx);
               const auto comment = commentOf(backend, thread, ctx.intParam("comment_id"));
               blogs::setReaction(backend, "comment", comment.id, ctx.user().id, std::nullopt);
               return Response::json(reactionAnswer(backend, comment.id, ctx.user().id));
             });
  router.api(
      "GET", "/comments/v1/post/<int:blog_id>/<int:post_id>/search/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const auto thread = readable(backend, ctx);
        // Matching is a case-insensitive substring test on the text field only; for example the
        // term "Cat" matches "concatenate".
        const std::string wanted = toLower(ctx.request.queryParam("search_term").value_or(""));
        json::array list;
        // A missing or empty search term returns an empty list rather than every comment.
        if (wanted.empty()) return Response::json(list);
        for (const auto& comment : blogs::commentsOf(backend, thread.post.id)) {
          if (toLower(commentText(comment.content)).find(wanted) == std::string::npos) continue;
          list.push_back(blogs::commentRecord(backend, thread.blog, thread.post, comment, ctx.user().id));
        }
        return Response::json(list);
      });
}

void addCommentRoutes(Router& router, Backend& backend) {
  router.api("PATCH", "/comments/v1/comment/<int:comment_id>/update/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               auto found = readableComment(backend, ctx.intParam("comment_id"), ctx.user().id);
               // Unlike delete, update allows only the author, not the blog's creator.
               if (found.comment.author_id != ctx.user().id)
                 throw detailError(403, "Only the author may change a comment.");
               found.comment.content = blogs::checkedContent(ctx.body(), found.blog);
               found.comment.is_edited = true;
               // is_edited is set both on the in-memory copy and in the row, so the published
               // comment and the stored one agree.
               backend.db().exec("UPDATE comments SET content = ?, is_edited = 1 WHERE id = ?",
                                 {json::serialize(found.comment.content), found.comment.id});
               blogs::publishComment(backend, found.blog, found.post, found.comment);
               return Response::json(json::object{{"content", found.comment.content}, {"is_edited", true}});
             });
  router.api(
      "DELETE", "/comments/v1/comment/<int:comment_id>/delete/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const auto found = readableComment(backend, ctx.intParam("comment_id"), ctx.user().id);
        // Deletion is allowed to the comment's author or to the blog's creator.
        if (found.comment.author_id != ctx.user().id && found.blog.creator_id != ctx.user().id)
          throw detailError(403, "Only the author may delete a comment.");
        auto& db = backend.db();
        {
          // History, reactions, tags and bookmarks that point at the comment are removed in the
          // same transaction as the comment row, leaving no rows keyed to a deleted id.
          Database::Transaction tx(db);
          db.exec("DELETE FROM comment_history WHERE comment_id = ?", {found.comment.id});
          db.exec("DELETE FROM item_reactions WHERE kind = 'comment' AND target_id = ?", {found.comment.id});
          db.exec("DELETE FROM item_tags WHERE kind = 'comment' AND target_id = ?", {found.comment.id});
          db.exec("DELETE FROM bookmarks WHERE kind = 'comment' AND target_id = ?", {found.comment.id});
          db.exec("DELETE FROM comments WHERE id = ?", {found.comment.id});
          tx.commit();
        }
        // Published only after the transaction scope has closed, so the action is announced once
        // the delete is committed.
        blogs::publishAction(backend, found.blog, found.post.id, found.comment.id, "deleted comment");
        return ok("Comment deleted.");
      });
  // Any user who may read the post can tag a comment; the tag is also announced to timelines,
  // which the remove route does not do.
  router.api("GET", "/comments/v1/comment/<int:comment_id>/tag/<tag>/add/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto found = readableComment(backend, ctx.intParam("comment_id"), ctx.user().id);
               const std::string tag = itemTag(ctx);
               blogs::addTag(backend, "comment", found.comment.id, tag);
               timelines::announceTagged(backend, "comment", found.comment.id, tag);
               return ok("Tag added.");
             });
  router.api("DELETE", "/comments/v1/comment/<int:comment_id>/tag/<tag>/remove/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto found = readableComment(backend, ctx.intParam("comment_id"), ctx.user().id);
               blogs::removeTag(backend, "comment", found.comment.id, itemTag(ctx));
               return ok("Tag removed.");
             });
  router.api("GET", "/comments/v1/comment/<int:comment_id>/tags/all/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto found = readableComment(backend, ctx.intParam("comment_id"), ctx.user().id);
               return Response::json(blogs::tagsOf(backend, "comment", found.comment.id));
             });
  router.api("GET", "/comments/v1/<int:post_id>/last-read/get/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               // Reads only the calling user's own row for the post, and answers {"comment_id":
               // null} when no position has been saved.
               auto row = backend.db().queryOne(
                   "SELECT comment_id FROM comment_last_read WHERE user_id = ? AND post_id = ?",
                   {ctx.user().id, ctx.intParam("post_id")});
               return Response::json(
                   json::object{{"comment_id", row ? json::value(row->integer(0)) : json::value(nullptr)}});
             });
  // The comment id comes first and the post id second.
  router.api(
      "GET", "/comments/v1/<int:comment_id>/last-read/<int:post_id>/set/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const auto found = readableComment(backend, ctx.intParam("comment_id"), ctx.user().id);
        // The path's post id must match the comment's post, so a position is never stored under a
        // post the comment does not belong to.
        if (found.post.id != ctx.intParam("post_id")) throw notFound();
        // On a repeat save for the same user and post, MAX keeps the larger comment id, so the
        // position only moves forward; stored 40 then set 35 stays 40, set 52 becomes 52.
        backend.db().exec(
            "INSERT INTO comment_last_read(user_id, post_id, comment_id) VALUES (?, ?, ?) "
            "ON CONFLICT(user_id, post_id) DO UPDATE SET comment_id = MAX(comment_id, excluded.comment_id)",
            {ctx.user().id, found.post.id, found.comment.id});
        return ok("Read position saved.");
      });
  // Registers two routes from one handler: POST ".../add/" and DELETE ".../remove/", with add
  // captured by value so each keeps its own mode.
  for (const bool add : {true, false}) {
    router.api(
        add ? "POST" : "DELETE",
        std::string("/bookmarks/v1/comment/<int:post_id>/<int:comment_id>/") + (add ? "add/" : "remove/"),
        Access::kPrivate, [&backend, add](RouteContext& ctx) {
          const auto found = readableComment(backend, ctx.intParam("comment_id"), ctx.user().id);
          // As with the read position, a comment id paired with another post's id answers not
          // found.
          if (found.post.id != ctx.intParam("post_id")) throw notFound();
          blogs::setBookmark(backend, "comment", found.comment.id, ctx.user().id, add);
          return ok(add ? "Bookmarked." : "Bookmark removed.");
        });
  }
}

}  // namespace

// Registers the post-scoped routes first, then the routes that name a comment alone.
void addCommentsRoutes(Router& router, Backend& backend) {
  addThreadRoutes(router, backend);
  addCommentRoutes(router, backend);
}

}  // namespace velmora::standin
