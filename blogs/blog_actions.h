#pragma once

// The blog actions that several screens offer (the blog page, its details, my blogs, the following list,
// public blogs, the searches), each in one place with its cache update: follow, unfollow (with the paid
// subscription of a paid blog), buying and cancelling the paid subscription, and the safe-mode flag.

#include <optional>
#include <string>

#include "blogs/records.h"
#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::blogs {

using core::Task;

// The record after following: the answer, marked followed; its follower count grows by one unless the
// answer already counts the new follower.
BlogRecord afterFollow(BlogRecord answer, const BlogRecord& before);
// The record after unfollowing: the answer, marked not followed (and without the paid subscription); one
// follower fewer unless the answer already left him out.
BlogRecord afterUnfollow(BlogRecord answer, const BlogRecord& before);

// Follow and unfollow with the cached record updated. Unfollowing a paid blog also cancels the paid
// subscription; the result says whether the feed must be reloaded (posts for subscribers go).
Task<std::optional<BlogRecord>> follow(core::Context& ctx, const BlogRecord& blog,
                                       const core::AbortSignal& signal);
struct Unfollowed {
  BlogRecord blog;
  bool reload_feed = false;
};
Task<std::optional<Unfollowed>> unfollow(core::Context& ctx, const BlogRecord& blog,
                                         const core::AbortSignal& signal);
// The monthly purchase ("card" or "wallet") and its cancellation, cached.
Task<std::optional<BlogRecord>> subscribe(core::Context& ctx, const BlogRecord& blog, std::string method,
                                          const core::AbortSignal& signal);
Task<std::optional<BlogRecord>> unsubscribe(core::Context& ctx, const BlogRecord& blog,
                                            const core::AbortSignal& signal);
// Shows or hides the blog in safe mode; the cached record takes the value.
Task<std::optional<BlogRecord>> setSafeMode(core::Context& ctx, const BlogRecord& blog, bool shown,
                                            const core::AbortSignal& signal);

// A copy of the record with one member changed in both the JSON and the typed view.
BlogRecord withFlag(BlogRecord blog, std::string_view member, bool value);
BlogRecord withSubscribers(BlogRecord blog, std::int64_t count);

}  // namespace velmora::blogs
