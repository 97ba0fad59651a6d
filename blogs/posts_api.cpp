/*
 * Builds the REST path of each post, feed, reaction, tag, bookmark and comment call,
 * percent-encodes every id and tag placed in a path, and sends the request through core::send.
 * Four local helpers shape the answers: done reduces any answer to true, reactionsAnswer picks out
 * the reaction fields, listAnswer extracts an array, and postList parses post records. Every call
 * returns nullopt when core::send yields nothing, so a caller can tell an empty result from no
 * result. Bookmarks go through setBookmark and are not built here.
 */
#include "blogs/posts_api.h"

#include <algorithm>
#include <boost/json.hpp>

#include "blogs/bookmarks_api.h"
#include "core/rest/percent_encode.h"
#include "core/rest/request.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Method;
using core::percentEncode;

namespace {

// Example: rest "update/" gives "/posts/v1/{blog}/post/{post}/update/"; with no rest the path ends
// in "/post/{post}/", the form that getPost reads.
std::string postPath(const BlogId& blog, const PostId& post, std::string_view rest = "") {
  return "/posts/v1/" + percentEncode(blog.value) + "/post/" + percentEncode(post.value) + "/" +
         std::string(rest);
}

// The comment thread root "/comments/v1/{blog}/{post}/"; postComments appends "all/" to it and
// createComment appends "comment/create/".
std::string threadPath(const BlogId& blog, const PostId& post) {
  return "/comments/v1/" + percentEncode(blog.value) + "/" + percentEncode(post.value) + "/";
}

// Example: rest "history/add/" gives "/comments/v1/{blog}/{post}/comment/{comment}/history/add/".
std::string commentPath(const BlogId& blog, const PostId& post, const CommentId& comment,
                        std::string_view rest = "") {
  return threadPath(blog, post) + "comment/" + percentEncode(comment.value) + "/" + std::string(rest);
}

// The answer body is discarded: any answer, even null or an empty object, counts as true, so the
// result is never false.
Task<std::optional<bool>> done(core::Context& ctx, const core::AbortSignal& signal, Method method,
                               std::string path, json::value body = nullptr) {
  auto answer = co_await core::send(ctx, signal, method, std::move(path), std::move(body));
  if (!answer) co_return std::nullopt;
  co_return true;
}

// A non-object answer gives a default ReactionsAnswer with null reactions and no count; reactions
// are copied whatever their JSON type.
Task<std::optional<ReactionsAnswer>> reactionsAnswer(core::Context& ctx, const core::AbortSignal& signal,
                                                     Method method, std::string path,
                                                     json::value body = nullptr) {
  auto answer = co_await core::send(ctx, signal, method, std::move(path), std::move(body));
  if (!answer) co_return std::nullopt;
  ReactionsAnswer out;
  if (answer->is_object()) {
    const auto& o = answer->as_object();
    if (const auto* r = o.if_contains("reactions")) out.reactions = *r;
    // A reactions_num that is missing, null or a string leaves the count unset.
    if (const auto* n = o.if_contains("reactions_num"); n && n->is_number())
      out.reactions_num = integerMember(o, "reactions_num");
  }
  co_return out;
}

// Example: {"data": [a, b]} gives [a, b], a bare [a] gives [a], and {"x": 1} or {"data": 5} gives
// an empty array.
Task<std::optional<json::array>> listAnswer(core::Context& ctx, const core::AbortSignal& signal,
                                            std::string path) {
  auto answer = co_await core::send(ctx, signal, Method::kGet, std::move(path));
  if (!answer) co_return std::nullopt;
  const json::value* list = &*answer;
  if (answer->is_object()) {
    if (const auto* data = answer->as_object().if_contains("data")) list = data;
  }
  co_return list->is_array() ? list->as_array() : json::array{};
}

// options carries the query parameters; postRecordsFrom receives ctx.log together with the answer.
Task<std::optional<std::vector<PostRecord>>> postList(core::Context& ctx, const core::AbortSignal& signal,
                                                      std::string path, core::RequestOptions options = {}) {
  auto answer = co_await core::send(ctx, signal, Method::kGet, std::move(path), nullptr, std::move(options));
  if (!answer) co_return std::nullopt;
  co_return postRecordsFrom(*answer, &ctx.log);
}

// Example: "42" is sent as the number 42 and "007" as 7, while "abc", "" and the ten-character
// "1234567890" stay strings.
json::object reactionBody(const std::string& reaction_id) {
  // Catalogue ids are numbers; sent as the number they are.
  json::object body;
  // At most nine digits keeps the value below one billion, so stoll can neither overflow nor
  // throw.
  const bool decimal =
      !reaction_id.empty() && reaction_id.size() < 10 &&
      std::all_of(reaction_id.begin(), reaction_id.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (decimal) {
    body["reaction"] = std::stoll(reaction_id);
  } else {
    body["reaction"] = reaction_id;
  }
  return body;
}

}  // namespace

// The server's answer is dropped; only whether one came back matters.
Task<std::optional<bool>> createPost(core::Context& ctx, BlogId blog, json::value content, bool is_moment,
                                     bool only_for_subscribers, const core::AbortSignal& signal) {
  json::value body = json::object{{"content", std::move(content)},
                                  {"is_moment", is_moment},
                                  {"only_for_subscribers", only_for_subscribers}};
  co_return co_await done(ctx, signal, Method::kPost,
                          "/posts/v1/" + percentEncode(blog.value) + "/post/create/", std::move(body));
}

// Uses postPath with no rest, so the path ends right after the post id and its slash.
Task<std::optional<PostRecord>> getPost(core::Context& ctx, BlogId blog, PostId post,
                                        const core::AbortSignal& signal) {
  auto answer = co_await core::send(ctx, signal, Method::kGet, postPath(blog, post));
  if (!answer) co_return std::nullopt;
  co_return PostRecord::fromJson(*answer);
}

// is_moment goes into the body only when given; the answer is parsed as the updated PostRecord.
Task<std::optional<PostRecord>> updatePost(core::Context& ctx, BlogId blog, PostId post, json::value content,
                                           std::optional<bool> is_moment, const core::AbortSignal& signal) {
  json::object body{{"content", std::move(content)}};
  if (is_moment) body["is_moment"] = *is_moment;
  json::value sent = std::move(body);
  auto answer =
      co_await core::send(ctx, signal, Method::kPatch, postPath(blog, post, "update/"), std::move(sent));
  if (!answer) co_return std::nullopt;
  co_return PostRecord::fromJson(*answer);
}

// A DELETE to the "delete/" suffix, with the answer reduced by done.
Task<std::optional<bool>> deletePost(core::Context& ctx, BlogId blog, PostId post,
                                     const core::AbortSignal& signal) {
  co_return co_await done(ctx, signal, Method::kDelete, postPath(blog, post, "delete/"));
}

// Sends an empty object rather than no body; the path carries only the post id, not the blog id.
Task<std::optional<bool>> countPostView(core::Context& ctx, PostId post, const core::AbortSignal& signal) {
  json::value body = json::object();
  co_return co_await done(ctx, signal, Method::kPost,
                          "/posts/v1/post/" + percentEncode(post.value) + "/views/add/", std::move(body));
}

// The reaction id goes in the body through reactionBody, not in the path.
Task<std::optional<ReactionsAnswer>> addPostReaction(core::Context& ctx, BlogId blog, PostId post,
                                                     std::string reaction_id,
                                                     const core::AbortSignal& signal) {
  json::value body = reactionBody(reaction_id);
  co_return co_await reactionsAnswer(ctx, signal, Method::kPost, postPath(blog, post, "add-reaction/"),
                                     std::move(body));
}

Task<std::optional<ReactionsAnswer>> removePostReaction(core::Context& ctx, BlogId blog, PostId post,
                                                        const core::AbortSignal& signal,
                                                        std::string version) {
  // Passing "" and passing nothing both give "v1"; any other text is used unchecked as the path's
  // version segment.
  if (version.empty()) version = "v1";
  // The blog id follows "post/" and the post id "remove-reaction/".
  co_return co_await reactionsAnswer(ctx, signal, Method::kDelete,
                                     "/posts/" + version + "/post/" + percentEncode(blog.value) +
                                         "/remove-reaction/" + percentEncode(post.value) + "/");
}

// A GET whose answer may be the array itself or an array wrapped in "data".
Task<std::optional<json::array>> reactionCatalogue(core::Context& ctx, const core::AbortSignal& signal) {
  co_return co_await listAnswer(ctx, signal, "/reactions/v1/get/all/");
}

// Sent as a GET with no body; the tag is percent-encoded like the ids.
Task<std::optional<bool>> addPostTag(core::Context& ctx, PostId post, std::string tag,
                                     const core::AbortSignal& signal) {
  co_return co_await done(
      ctx, signal, Method::kGet,
      "/posts/v1/post/" + percentEncode(post.value) + "/tag/" + percentEncode(tag) + "/add/");
}

// The same path shape as addPostTag, but ending in "remove/" and sent as a DELETE.
Task<std::optional<bool>> removePostTag(core::Context& ctx, PostId post, std::string tag,
                                        const core::AbortSignal& signal) {
  co_return co_await done(
      ctx, signal, Method::kDelete,
      "/posts/v1/post/" + percentEncode(post.value) + "/tag/" + percentEncode(tag) + "/remove/");
}

// listAnswer turns a missing or non-array answer into an empty array.
Task<std::optional<json::array>> postTags(core::Context& ctx, PostId post, const core::AbortSignal& signal) {
  co_return co_await listAnswer(ctx, signal, "/posts/v1/post/" + percentEncode(post.value) + "/tags/all/");
}

Task<std::optional<bool>> setPostBookmark(core::Context& ctx, BlogId blog, PostId post, bool bookmarked,
                                          const core::AbortSignal& signal) {
  // Delegates to setBookmark with a post target built from both ids.
  co_return co_await setBookmark(ctx, BookmarkTarget::post(blog.value, post.value), bookmarked, signal);
}

Task<std::optional<std::vector<PostRecord>>> blogFeed(core::Context& ctx, BlogId blog,
                                                      const core::AbortSignal& signal) {
  // The whole feed in one GET, with no query options.
  co_return co_await postList(ctx, signal, "/blogs/v1/blog/" + percentEncode(blog.value) + "/feed/");
}

Task<std::optional<std::vector<PostRecord>>> followingFeed(core::Context& ctx,
                                                           const core::AbortSignal& signal) {
  // The same as blogFeed, but on the following list, so no blog id is needed.
  co_return co_await postList(ctx, signal, "/blogs/v1/following-list/feed/");
}

Task<std::optional<std::vector<PostRecord>>> searchPosts(core::Context& ctx, std::optional<BlogId> blog,
                                                         std::string term, SortFlags flags,
                                                         const core::AbortSignal& signal) {
  // The term and the sort flags travel as query parameters, not in the path.
  core::RequestOptions options;
  options.query["search_term"] = term;
  writeSortFlags(flags, options.query);
  // A given blog searches that blog's feed; without one, the following feed is searched.
  std::string path = blog ? "/blogs/v1/blog/" + percentEncode(blog->value) + "/feed/search/"
                          : std::string("/blogs/v1/following-list/feed/search/");
  co_return co_await postList(ctx, signal, std::move(path), std::move(options));
}

Task<std::optional<std::vector<CommentRecord>>> postComments(core::Context& ctx, BlogId blog, PostId post,
                                                             const core::AbortSignal& signal) {
  // The thread root plus "all/"; the answer goes to commentRecordsFrom together with ctx.log.
  auto answer = co_await core::send(ctx, signal, Method::kGet, threadPath(blog, post) + "all/");
  if (!answer) co_return std::nullopt;
  co_return commentRecordsFrom(*answer, &ctx.log);
}

Task<std::optional<CommentRecord>> createComment(core::Context& ctx, BlogId blog, PostId post,
                                                 json::value content, const core::AbortSignal& signal) {
  json::value body = json::object{{"content", std::move(content)}};
  // A POST to the thread root's "comment/create/"; the answer is parsed as one CommentRecord.
  auto answer = co_await core::send(ctx, signal, Method::kPost, threadPath(blog, post) + "comment/create/",
                                    std::move(body));
  if (!answer) co_return std::nullopt;
  co_return CommentRecord::fromJson(*answer);
}

Task<std::optional<json::value>> updateComment(core::Context& ctx, CommentId comment, json::value content,
                                               const core::AbortSignal& signal) {
  json::value body = json::object{{"content", std::move(content)}};
  // The update path carries only the comment id, not its blog or post.
  auto answer = co_await core::send(ctx, signal, Method::kPatch,
                                    "/comments/v1/comment/" + percentEncode(comment.value) + "/update/",
                                    std::move(body));
  if (!answer) co_return std::nullopt;
  if (answer->is_object()) {
    if (const auto* c = answer->as_object().if_contains("content")) co_return *c;
  }
  // An answer without content gives JSON null, which is still a present result, unlike the nullopt
  // returned when no answer came.
  co_return json::value(nullptr);
}

Task<std::optional<bool>> deleteComment(core::Context& ctx, CommentId comment,
                                        const core::AbortSignal& signal) {
  // Only the comment id is in the path.
  co_return co_await done(ctx, signal, Method::kDelete,
                          "/comments/v1/comment/" + percentEncode(comment.value) + "/delete/");
}

Task<std::optional<json::array>> commentHistory(core::Context& ctx, BlogId blog, PostId post,
                                                CommentId comment, const core::AbortSignal& signal) {
  // The history list goes through listAnswer, so a non-array answer reads as empty.
  co_return co_await listAnswer(ctx, signal, commentPath(blog, post, comment, "history/"));
}

Task<std::optional<bool>> addCommentHistory(core::Context& ctx, BlogId blog, PostId post, CommentId comment,
                                            json::value previous_content, const core::AbortSignal& signal) {
  // The earlier content goes under "previous_content".
  json::value body = json::object{{"previous_content", std::move(previous_content)}};
  co_return co_await done(ctx, signal, Method::kPost, commentPath(blog, post, comment, "history/add/"),
                          std::move(body));
}

Task<std::optional<ReactionsAnswer>> addCommentReaction(core::Context& ctx, BlogId blog, PostId post,
                                                        CommentId comment, std::string reaction_id,
                                                        const core::AbortSignal& signal) {
  // The same body as a post reaction; only the path differs.
  json::value body = reactionBody(reaction_id);
  co_return co_await reactionsAnswer(ctx, signal, Method::kPost,
                                     commentPath(blog, post, comment, "reaction/add/"), std::move(body));
}

Task<std::optional<ReactionsAnswer>> removeCommentReaction(core::Context& ctx, BlogId blog, PostId post,
                                                           CommentId comment,
                                                           const core::AbortSignal& signal) {
  // No body is sent; the comment is named in the path only.
  co_return co_await reactionsAnswer(ctx, signal, Method::kDelete,
                                     commentPath(blog, post, comment, "reaction/delete/"));
}

Task<std::optional<std::vector<CommentRecord>>> searchComments(core::Context& ctx, BlogId blog, PostId post,
                                                               std::string term,
                                                               const core::AbortSignal& signal) {
  core::RequestOptions options;
  options.query["search_term"] = term;
  // This path puts the blog and post after "/comments/v1/post/", unlike threadPath; the term
  // travels as a query parameter.
  auto answer = co_await core::send(
      ctx, signal, Method::kGet,
      "/comments/v1/post/" + percentEncode(blog.value) + "/" + percentEncode(post.value) + "/search/",
      nullptr, std::move(options));
  if (!answer) co_return std::nullopt;
  co_return commentRecordsFrom(*answer, &ctx.log);
}

Task<std::optional<bool>> addCommentTag(core::Context& ctx, CommentId comment, std::string tag,
                                        const core::AbortSignal& signal) {
  // A GET with no body, like addPostTag.
  co_return co_await done(
      ctx, signal, Method::kGet,
      "/comments/v1/comment/" + percentEncode(comment.value) + "/tag/" + percentEncode(tag) + "/add/");
}

Task<std::optional<bool>> removeCommentTag(core::Context& ctx, CommentId comment, std::string tag,
                                           const core::AbortSignal& signal) {
  co_return co_await done(
      ctx, signal, Method::kDelete,
      "/comments/v1/comment/" + percentEncode(comment.value) + "/tag/" + percentEncode(tag) + "/remove/");
}

Task<std::optional<json::array>> commentTags(core::Context& ctx, CommentId comment,
                                             const core::AbortSignal& signal) {
  // The tag list goes through listAnswer.
  co_return co_await listAnswer(ctx, signal,
                                "/comments/v1/comment/" + percentEncode(comment.value) + "/tags/all/");
}

Task<std::optional<std::string>> lastReadComment(core::Context& ctx, PostId post,
                                                 const core::AbortSignal& signal) {
  // The path carries only the post id.
  auto answer = co_await core::send(ctx, signal, Method::kGet,
                                    "/comments/v1/" + percentEncode(post.value) + "/last-read/get/");
  if (!answer) co_return std::nullopt;
  // A non-object answer gives the empty string; nullopt comes only when no answer came.
  co_return answer->is_object() ? idMember(answer->as_object(), "comment_id") : std::string();
}

Task<std::optional<bool>> setLastReadComment(core::Context& ctx, CommentId comment, PostId post,
                                             const core::AbortSignal& signal) {
  // The comment id comes first and the post id second.
  co_return co_await done(
      ctx, signal, Method::kGet,
      "/comments/v1/" + percentEncode(comment.value) + "/last-read/" + percentEncode(post.value) + "/set/");
}

Task<std::optional<bool>> setCommentBookmark(core::Context& ctx, PostId post, CommentId comment,
                                             bool bookmarked, const core::AbortSignal& signal) {
  // The comment target is built from the post and comment ids; no blog id is used.
  co_return co_await setBookmark(ctx, BookmarkTarget::comment(post.value, comment.value), bookmarked, signal);
}

Task<std::optional<bool>> clearCommentNotifications(core::Context& ctx, PostId post,
                                                    const core::AbortSignal& signal) {
  // A DELETE under the notifications service, keyed by the post id alone.
  co_return co_await done(ctx, signal, Method::kDelete,
                          "/notifications/v1/comment/" + percentEncode(post.value) + "/delete/");
}

}  // namespace velmora::blogs
