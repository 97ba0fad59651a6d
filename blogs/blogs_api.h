#pragma once

// The blog endpoints of "/blogs/" through the general REST client. Every operation returns nothing when no
// client could be made (no token) or the request was cancelled; failures raise (ApiError, NoServerError,
// transport errors) for the caller's edge to handle.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "blogs/records.h"
#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::blogs {

using core::Task;

struct MyBlogs {
  std::vector<BlogRecord> data;
  std::int64_t count = 0;
};

Task<std::optional<BlogRecord>> getBlog(core::Context& ctx, BlogId blog, const core::AbortSignal& signal);
Task<std::optional<BlogRecord>> blogInfo(core::Context& ctx, BlogId blog, const core::AbortSignal& signal);
// The new blog's id. `body` comes from createBlogBody (plus `participants_keys` for a private blog).
Task<std::optional<BlogId>> createBlog(core::Context& ctx, boost::json::object body,
                                       const core::AbortSignal& signal);
// Members that are null are not sent.
struct BlogChanges {
  std::optional<std::string> blog_name, blog_description, blog_avatar;
};
Task<std::optional<BlogRecord>> updateBlog(core::Context& ctx, BlogId blog, BlogChanges changes,
                                           const core::AbortSignal& signal);
Task<std::optional<bool>> deleteBlog(core::Context& ctx, BlogId blog, const core::AbortSignal& signal);
Task<std::optional<BlogRecord>> followBlog(core::Context& ctx, BlogId blog, const core::AbortSignal& signal);
Task<std::optional<BlogRecord>> unfollowBlog(core::Context& ctx, BlogId blog,
                                             const core::AbortSignal& signal);
// The monthly purchase of a paid blog ("card" or "wallet") and its cancellation.
Task<std::optional<BlogRecord>> buyPaidSubscription(core::Context& ctx, BlogId blog,
                                                    std::string payment_method,
                                                    const core::AbortSignal& signal);
Task<std::optional<BlogRecord>> cancelPaidSubscription(core::Context& ctx, BlogId blog,
                                                       const core::AbortSignal& signal);
Task<std::optional<boost::json::array>> blogParticipants(core::Context& ctx, BlogId blog,
                                                         const core::AbortSignal& signal);
Task<std::optional<bool>> removeBlogParticipant(core::Context& ctx, BlogId blog, std::string username,
                                                const core::AbortSignal& signal);
// "approve" (shown in safe mode) or "approve/remove".
Task<std::optional<bool>> setBlogSafeMode(core::Context& ctx, BlogId blog, bool shown,
                                          const core::AbortSignal& signal);

Task<std::optional<MyBlogs>> myBlogs(core::Context& ctx, const core::AbortSignal& signal);
Task<std::optional<std::vector<BlogRecord>>> followingList(core::Context& ctx,
                                                           const core::AbortSignal& signal);
Task<std::optional<std::vector<BlogRecord>>> publicBlogs(core::Context& ctx, const core::AbortSignal& signal);

enum class BlogSearch { kMyBlogs, kFollowingList, kPublic };
// `query` carries the sort flags of the following-list search; the others send the term only.
Task<std::optional<std::vector<BlogRecord>>> searchBlogs(core::Context& ctx, BlogSearch which,
                                                         std::string term, boost::json::object extra_query,
                                                         const core::AbortSignal& signal);

// The forward dialog's lists.
Task<std::optional<std::vector<BlogRecord>>> blogsToPostInto(core::Context& ctx,
                                                             const core::AbortSignal& signal);
Task<std::optional<std::vector<BlogRecord>>> blogsToCommentIn(core::Context& ctx,
                                                              const core::AbortSignal& signal);
Task<std::optional<std::vector<PostRecord>>> postsToCommentOn(core::Context& ctx, BlogId blog,
                                                              const core::AbortSignal& signal);

}  // namespace velmora::blogs
