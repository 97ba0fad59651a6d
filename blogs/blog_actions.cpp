/*
 * Carries out each blog action against the server, then reconciles the answer with the record the
 * caller had and writes the result to the blog cache before returning it. Each action takes a
 * watch on its abort signal before the request and gives nothing when the request fails or the
 * signal fires, so an aborted action never reaches the cache write. The record helpers edit the
 * JSON and rebuild the typed view from it, so flags and the follower count agree in both forms.
 */
#include "blogs/blog_actions.h"

#include <algorithm>
#include <boost/json.hpp>

#include "blogs/blog_cache.h"
#include "blogs/blogs_api.h"

namespace velmora::blogs {

namespace json = boost::json;

// The member is written into the JSON and the record is rebuilt from it, so the typed field read
// later matches the JSON that gets cached.
BlogRecord withFlag(BlogRecord blog, std::string_view member, bool value) {
  blog.json[member] = value;
  return BlogRecord::fromJson(blog.json);
}

BlogRecord withSubscribers(BlogRecord blog, std::int64_t count) {
  // Clamped at zero: unfollowing a record that shows 0 followers, when the answer does not already
  // count the change, asks for 0 - 1 = -1 and stores 0.
  blog.json["subscribers_count"] = std::max<std::int64_t>(0, count);
  return BlogRecord::fromJson(blog.json);
}

BlogRecord afterFollow(BlogRecord answer, const BlogRecord& before) {
  // An answer that already counts the new follower says so by its own flag.
  const bool counted = answer.is_subscribed && answer.subscribers_count > before.subscribers_count;
  // Example: before shows 10 followers; an answer marked followed with 11 keeps 11, while an
  // answer with 10, or one not marked followed, becomes 10 + 1 = 11.
  const auto count = counted ? answer.subscribers_count : before.subscribers_count + 1;
  return withSubscribers(withFlag(std::move(answer), "is_subscribed", true), count);
}

BlogRecord afterUnfollow(BlogRecord answer, const BlogRecord& before) {
  // The mirror of afterFollow: the answer's own count is trusted only when it is marked not
  // followed and already below the previous count.
  const bool counted = !answer.is_subscribed && answer.subscribers_count < before.subscribers_count;
  const auto count = counted ? answer.subscribers_count : before.subscribers_count - 1;
  // Unfollowing also clears the paid-subscription flag, whatever the answer carries.
  auto out = withFlag(withFlag(std::move(answer), "is_subscribed", false), "is_paid_subscribed", false);
  return withSubscribers(std::move(out), count);
}

Task<std::optional<BlogRecord>> follow(core::Context& ctx, const BlogRecord& blog,
                                       const core::AbortSignal& signal) {
  const auto watch = signal.watch();
  auto answer = co_await followBlog(ctx, blog.blog_id, signal);
  // Because the watch is taken before the request, an abort during the request discards the answer
  // and nothing is cached.
  if (!answer || watch.aborted()) co_return std::nullopt;
  BlogRecord updated = afterFollow(std::move(*answer), blog);
  co_await cacheBlog(ctx, updated);
  co_return updated;
}

Task<std::optional<Unfollowed>> unfollow(core::Context& ctx, const BlogRecord& blog,
                                         const core::AbortSignal& signal) {
  const auto watch = signal.watch();
  auto answer = co_await unfollowBlog(ctx, blog.blog_id, signal);
  if (!answer || watch.aborted()) co_return std::nullopt;
  Unfollowed out{afterUnfollow(std::move(*answer), blog), false};
  if (blog.is_paid) {
    // Following ends the paid subscription with it; posts for subscribers leave the feed.
    if (blog.is_paid_subscribed) {
      // The cancellation's answer is not used; the result is the unfollow answer with both flags
      // cleared. An abort after it returns nothing and skips the cache write.
      auto cancelled = co_await cancelPaidSubscription(ctx, blog.blog_id, signal);
      if (watch.aborted()) co_return std::nullopt;
      (void)cancelled;
    }
    // Set for every paid blog, whether or not it had a paid subscription to cancel.
    out.reload_feed = true;
  }
  co_await cacheBlog(ctx, out.blog);
  co_return out;
}

Task<std::optional<BlogRecord>> subscribe(core::Context& ctx, const BlogRecord& blog, std::string method,
                                          const core::AbortSignal& signal) {
  const auto watch = signal.watch();
  auto answer = co_await buyPaidSubscription(ctx, blog.blog_id, std::move(method), signal);
  if (!answer || watch.aborted()) co_return std::nullopt;
  BlogRecord updated = withFlag(std::move(*answer), "is_paid_subscribed", true);
  co_await cacheBlog(ctx, updated);
  co_return updated;
}

Task<std::optional<BlogRecord>> unsubscribe(core::Context& ctx, const BlogRecord& blog,
                                            const core::AbortSignal& signal) {
  const auto watch = signal.watch();
  auto answer = co_await cancelPaidSubscription(ctx, blog.blog_id, signal);
  if (!answer || watch.aborted()) co_return std::nullopt;
  BlogRecord updated = withFlag(std::move(*answer), "is_paid_subscribed", false);
  co_await cacheBlog(ctx, updated);
  co_return updated;
}

Task<std::optional<BlogRecord>> setSafeMode(core::Context& ctx, const BlogRecord& blog, bool shown,
                                            const core::AbortSignal& signal) {
  const auto watch = signal.watch();
  auto done = co_await setBlogSafeMode(ctx, blog.blog_id, shown, signal);
  if (!done || watch.aborted()) co_return std::nullopt;
  // The safe-mode request returns only success, so the caller's own record is edited instead of
  // taking a record from the server.
  BlogRecord updated = withFlag(blog, "is_safe_mode", shown);
  co_await cacheBlog(ctx, updated);
  co_return updated;
}

}  // namespace velmora::blogs
