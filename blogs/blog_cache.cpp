/*
 * Reads and writes the blog screens' copies in the core store, and the remembered tabs in plain
 * settings. Readers prefer the stored copy unless told to go to the server; otherwise they fetch
 * and store the result, so later reads find it. List readers return nothing unless an array is
 * stored. Keys are built from blog and post ids, so each blog's and each post's entries stay
 * apart.
 */
#include "blogs/blog_cache.h"

#include <boost/json.hpp>

#include "blogs/blogs_api.h"
#include "blogs/posts_api.h"
#include "core/store/plain_settings.h"

namespace velmora::blogs {

namespace json = boost::json;

std::string blogKey(const BlogId& blog, std::string_view what) {
  // Example: blog id "42" with "feed" gives "stored_blogs_blog_42_feed".
  return "stored_blogs_blog_" + blog.value + "_" + std::string(what);
}

std::string postKey(const BlogId& blog, const PostId& post, std::string_view what) {
  return "stored_blogs_blog_" + blog.value + "_post_" + post.value + "_" + std::string(what);
}

std::string rememberedTab(core::PlainSettings& plain, const char* key, std::string_view fallback,
                          const std::vector<std::string_view>& allowed) {
  // A stored value that is not a string, or is not in the allowed list, yields the fallback, so
  // the screen never opens on an unknown tab.
  const auto stored = plain.get(key);
  if (stored && stored->is_string()) {
    const std::string_view name = stored->as_string();
    for (auto tab : allowed) {
      if (tab == name) return std::string(name);
    }
  }
  return std::string(fallback);
}

void rememberTab(core::PlainSettings& plain, const char* key, std::string_view tab) {
  plain.set(key, json::string(tab));
}

Task<std::optional<BlogRecord>> cachedOrFetchedBlog(core::Context& ctx, BlogId blog, bool from_server,
                                                    const core::AbortSignal& signal) {
  const auto watch = signal.watch();
  // With from_server true the cache is not read at all, and the fetched record overwrites it.
  if (!from_server) {
    const json::value cached = co_await ctx.store.read(blogKey(blog, "info"));
    if (watch.aborted()) co_return std::nullopt;
    if (cached.is_object()) {
      try {
        co_return BlogRecord::fromJson(cached);
      } catch (const std::invalid_argument&) {
        // An unreadable cached copy is fetched again.
      }
    }
  }
  auto fetched = co_await getBlog(ctx, blog, signal);
  // A failed or aborted fetch is returned as it is and is not written to the cache.
  if (!fetched || watch.aborted()) co_return fetched;
  co_await cacheBlog(ctx, *fetched);
  co_return fetched;
}

Task<void> cacheBlog(core::Context& ctx, const BlogRecord& blog) {
  json::value record = blog.json;
  co_await ctx.store.write(blogKey(blog.blog_id, "info"), std::move(record));
}

Task<std::optional<std::vector<BlogRecord>>> cachedBlogs(core::Context& ctx, std::string key) {
  const json::value cached = co_await ctx.store.read(std::move(key));
  // Only an array counts as a cached list; a missing entry or any other shape gives nothing, so
  // the caller fetches instead.
  if (!cached.is_array()) co_return std::nullopt;
  co_return blogRecordsFrom(cached, &ctx.log);
}

Task<std::optional<std::vector<PostRecord>>> cachedPosts(core::Context& ctx, std::string key) {
  const json::value cached = co_await ctx.store.read(std::move(key));
  if (!cached.is_array()) co_return std::nullopt;
  co_return postRecordsFrom(cached, &ctx.log);
}

Task<std::optional<std::vector<CommentRecord>>> cachedComments(core::Context& ctx, std::string key) {
  const json::value cached = co_await ctx.store.read(std::move(key));
  if (!cached.is_array()) co_return std::nullopt;
  co_return commentRecordsFrom(cached, &ctx.log);
}

Task<std::optional<json::array>> reactionCatalogueCached(core::Context& ctx, const core::AbortSignal& signal,
                                                         std::optional<std::string> page_key,
                                                         bool from_server) {
  const auto watch = signal.watch();
  if (!from_server) {
    // Named first: see CONVENTIONS on conditionals inside co_await.
    std::string first_key = page_key ? *page_key : std::string(kStoredReactionCatalogue);
    json::value cached = co_await ctx.store.read(std::move(first_key));
    if (watch.aborted()) co_return std::nullopt;
    // When a page key is given but holds no array, the shared catalogue is tried next.
    if (!cached.is_array() && page_key) {
      cached = co_await ctx.store.read(kStoredReactionCatalogue);
      if (watch.aborted()) co_return std::nullopt;
    }
    // An empty stored array counts as missing and leads to a fetch.
    if (cached.is_array() && !cached.as_array().empty()) co_return cached.as_array();
  }
  auto fetched = co_await reactionCatalogue(ctx, signal);
  if (!fetched || watch.aborted()) co_return fetched;
  json::value stored = *fetched;
  // The fetched catalogue goes under the shared key first; the page's own copy is written only if
  // the signal has not fired in the meantime.
  co_await ctx.store.write(kStoredReactionCatalogue, stored);
  if (page_key && !watch.aborted()) co_await ctx.store.write(*page_key, stored);
  co_return fetched;
}

}  // namespace velmora::blogs
