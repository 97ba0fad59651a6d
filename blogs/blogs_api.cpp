/*
 * Wraps the blog endpoints of the REST service. Each call builds a path and sends it through
 * core::send with the caller's abort signal. It returns nothing when send gives no answer;
 * otherwise it turns the answer into a blog record, a list, an id or a plain success. Blog ids and
 * usernames are percent-encoded into paths, and list answers are parsed by the record helpers with
 * the context log passed in.
 */
#include "blogs/blogs_api.h"

#include <boost/json.hpp>

#include "core/rest/percent_encode.h"
#include "core/rest/request.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Method;

namespace {

std::string blogPath(const BlogId& blog, std::string_view rest = "") {
  // Example: id "42" with rest "info/" gives "/blogs/v1/blog/42/info/"; with no rest the path
  // still ends in "/".
  return "/blogs/v1/blog/" + core::percentEncode(blog.value) + "/" + std::string(rest);
}

Task<std::optional<BlogRecord>> blogAnswer(core::Context& ctx, const core::AbortSignal& signal, Method method,
                                           std::string path, json::value body = nullptr) {
  auto answer = co_await core::send(ctx, signal, method, std::move(path), std::move(body));
  if (!answer) co_return std::nullopt;
  // Whatever BlogRecord::fromJson throws on an answer it cannot read passes to the caller.
  co_return BlogRecord::fromJson(*answer);
}

Task<std::optional<std::vector<BlogRecord>>> blogList(core::Context& ctx, const core::AbortSignal& signal,
                                                      std::string path, core::RequestOptions options = {}) {
  auto answer = co_await core::send(ctx, signal, Method::kGet, std::move(path), nullptr, std::move(options));
  if (!answer) co_return std::nullopt;
  co_return blogRecordsFrom(*answer, &ctx.log);
}

}  // namespace

Task<std::optional<BlogRecord>> getBlog(core::Context& ctx, BlogId blog, const core::AbortSignal& signal) {
  co_return co_await blogAnswer(ctx, signal, Method::kGet, blogPath(blog));
}

Task<std::optional<BlogRecord>> blogInfo(core::Context& ctx, BlogId blog, const core::AbortSignal& signal) {
  co_return co_await blogAnswer(ctx, signal, Method::kGet, blogPath(blog, "info/"));
}

Task<std::optional<BlogId>> createBlog(core::Context& ctx, json::object body,
                                       const core::AbortSignal& signal) {
  auto answer = co_await core::send(ctx, signal, Method::kPost, "/blogs/v1/blog/create/", std::move(body));
  if (!answer) co_return std::nullopt;
  // An answer that is not an object, or has no blog_id, yields an empty id, which is rejected with
  // runtime_error instead of being returned.
  BlogId id{answer->is_object() ? idMember(answer->as_object(), "blog_id") : std::string()};
  if (id.value.empty()) throw std::runtime_error("the new blog's answer carries no blog_id");
  co_return id;
}

Task<std::optional<BlogRecord>> updateBlog(core::Context& ctx, BlogId blog, BlogChanges changes,
                                           const core::AbortSignal& signal) {
  // Only the fields present in changes go into the body; an empty BlogChanges sends an empty
  // object.
  json::object body;
  if (changes.blog_name) body["blog_name"] = *changes.blog_name;
  if (changes.blog_description) body["blog_description"] = *changes.blog_description;
  if (changes.blog_avatar) body["blog_avatar"] = *changes.blog_avatar;
  co_return co_await blogAnswer(ctx, signal, Method::kPatch, blogPath(blog, "update/"), std::move(body));
}

Task<std::optional<bool>> deleteBlog(core::Context& ctx, BlogId blog, const core::AbortSignal& signal) {
  auto answer = co_await core::send(ctx, signal, Method::kDelete, blogPath(blog, "delete/"));
  if (!answer) co_return std::nullopt;
  // Any answer counts as success; its content is not read.
  co_return true;
}

Task<std::optional<BlogRecord>> followBlog(core::Context& ctx, BlogId blog, const core::AbortSignal& signal) {
  json::value body = json::object();  // named: see CONVENTIONS on braced temporaries in co_await
  co_return co_await blogAnswer(ctx, signal, Method::kPost, blogPath(blog, "follow/"), std::move(body));
}

Task<std::optional<BlogRecord>> unfollowBlog(core::Context& ctx, BlogId blog,
                                             const core::AbortSignal& signal) {
  co_return co_await blogAnswer(ctx, signal, Method::kDelete, blogPath(blog, "unfollow/"));
}

Task<std::optional<BlogRecord>> buyPaidSubscription(core::Context& ctx, BlogId blog,
                                                    std::string payment_method,
                                                    const core::AbortSignal& signal) {
  json::object body{{"payment_method", payment_method}};
  co_return co_await blogAnswer(ctx, signal, Method::kPost, blogPath(blog, "paid-subscription/buy/"),
                                std::move(body));
}

Task<std::optional<BlogRecord>> cancelPaidSubscription(core::Context& ctx, BlogId blog,
                                                       const core::AbortSignal& signal) {
  co_return co_await blogAnswer(ctx, signal, Method::kDelete, blogPath(blog, "paid-subscription/cancel/"));
}

Task<std::optional<json::array>> blogParticipants(core::Context& ctx, BlogId blog,
                                                  const core::AbortSignal& signal) {
  auto answer = co_await core::send(ctx, signal, Method::kGet, blogPath(blog, "participants/"));
  if (!answer) co_return std::nullopt;
  // Both a bare array and an object with a data member are accepted; any other shape gives an
  // empty list rather than nothing.
  const json::value* list = &*answer;
  if (answer->is_object()) {
    if (const auto* data = answer->as_object().if_contains("data")) list = data;
  }
  co_return list->is_array() ? list->as_array() : json::array{};
}

Task<std::optional<bool>> removeBlogParticipant(core::Context& ctx, BlogId blog, std::string username,
                                                const core::AbortSignal& signal) {
  auto answer =
      co_await core::send(ctx, signal, Method::kDelete,
                          blogPath(blog, "participant/" + core::percentEncode(username) + "/delete/"));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<bool>> setBlogSafeMode(core::Context& ctx, BlogId blog, bool shown,
                                          const core::AbortSignal& signal) {
  // true selects "approve/" and false selects "approve/remove/"; both are sent as GET requests.
  std::string path = blogPath(blog, shown ? "approve/" : "approve/remove/");  // named: see CONVENTIONS
  auto answer = co_await core::send(ctx, signal, Method::kGet, std::move(path));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<MyBlogs>> myBlogs(core::Context& ctx, const core::AbortSignal& signal) {
  auto answer = co_await core::send(ctx, signal, Method::kGet, "/blogs/v1/my-blogs/");
  if (!answer) co_return std::nullopt;
  MyBlogs out;
  out.data = blogRecordsFrom(*answer, &ctx.log);
  // The count comes from the answer's count member when the answer is an object; otherwise it is
  // the number of records parsed.
  out.count = answer->is_object() ? integerMember(answer->as_object(), "count")
                                  : static_cast<std::int64_t>(out.data.size());
  co_return out;
}

Task<std::optional<std::vector<BlogRecord>>> followingList(core::Context& ctx,
                                                           const core::AbortSignal& signal) {
  co_return co_await blogList(ctx, signal, "/blogs/v1/following-list/");
}

Task<std::optional<std::vector<BlogRecord>>> publicBlogs(core::Context& ctx,
                                                         const core::AbortSignal& signal) {
  co_return co_await blogList(ctx, signal, "/blogs/v1/public/");
}

Task<std::optional<std::vector<BlogRecord>>> searchBlogs(core::Context& ctx, BlogSearch which,
                                                         std::string term, json::object extra_query,
                                                         const core::AbortSignal& signal) {
  core::RequestOptions options;
  options.query = std::move(extra_query);
  // search_term is set after the extra query is moved in, so it replaces any search_term that
  // extra_query carried.
  options.query["search_term"] = term;
  // Any value other than kMyBlogs and kFollowingList searches the public blogs.
  std::string path = which == BlogSearch::kMyBlogs         ? "/blogs/v1/my-blogs/search/"
                     : which == BlogSearch::kFollowingList ? "/blogs/v1/following-list/search/"
                                                           : "/blogs/v1/public/search/";
  co_return co_await blogList(ctx, signal, std::move(path), std::move(options));
}

Task<std::optional<std::vector<BlogRecord>>> blogsToPostInto(core::Context& ctx,
                                                             const core::AbortSignal& signal) {
  co_return co_await blogList(ctx, signal, "/blogs/v1/all-available-blogs/");
}

Task<std::optional<std::vector<BlogRecord>>> blogsToCommentIn(core::Context& ctx,
                                                              const core::AbortSignal& signal) {
  co_return co_await blogList(ctx, signal, "/blogs/v1/all-available-blogs-for-comments/");
}

Task<std::optional<std::vector<PostRecord>>> postsToCommentOn(core::Context& ctx, BlogId blog,
                                                              const core::AbortSignal& signal) {
  // The posts are parsed with postRecordsFrom and come back as sent; they are not decrypted here.
  auto answer = co_await core::send(ctx, signal, Method::kGet, blogPath(blog, "all-available-posts/"));
  if (!answer) co_return std::nullopt;
  co_return postRecordsFrom(*answer, &ctx.log);
}

}  // namespace velmora::blogs
