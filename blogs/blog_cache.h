#pragma once

// The blog screens' caches in the store group "storedBlogs" (whole lists, shown first, replaced by fetches),
// and the remembered tabs in the plain preference area. Store keys are named here once.

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blogs/records.h"
#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::core {
class PlainSettings;
}

namespace velmora::blogs {

using core::Task;

inline constexpr const char* kStoredMyBlogs = "stored_blogs_my_blogs";
inline constexpr const char* kStoredMyBlogsCounter = "stored_blogs_my_blogs_counter";
inline constexpr const char* kStoredFollowingList = "stored_blogs_following_list";
inline constexpr const char* kStoredExplore = "stored_blogs_explore";
inline constexpr const char* kStoredFeedAll = "stored_blogs_feed_all";
inline constexpr const char* kStoredReactionCatalogue = "stored_system_all_reactions";
inline constexpr const char* kStoredOldComment = "stored_account_old_comment";
inline constexpr const char* kStoredSafeLogin = "stored_account_is_safe_login";
inline constexpr const char* kStoredVelmoraContacts = "stored_contacts_velmora";

// "stored_blogs_blog_<blog_id>_<what>": "info", "feed", "participants", "subscribers",
// "participants_invited".
std::string blogKey(const BlogId& blog, std::string_view what);
// "stored_blogs_blog_<blog_id>_post_<post_id>_<what>": "info", "comments", "reactions".
std::string postKey(const BlogId& blog, const PostId& post, std::string_view what);

// Remembered tabs (plain area): the name, or the default when none or an unknown one is stored.
inline constexpr const char* kBlogsTabKey = "subBlogs_selected_tab";
inline constexpr const char* kMyBlogsTabKey = "subMyBlogs_selected_tab";
inline constexpr const char* kBlogTabKey = "Blog_selected_tab";
inline constexpr const char* kParticipantsTabKey = "BlogParticipants_selected_tab";
std::string rememberedTab(core::PlainSettings& plain, const char* key, std::string_view fallback,
                          const std::vector<std::string_view>& allowed);
void rememberTab(core::PlainSettings& plain, const char* key, std::string_view tab);

// The blog record: the cached one when there is one (and `from_server` is false), else fetched and cached.
Task<std::optional<BlogRecord>> cachedOrFetchedBlog(core::Context& ctx, BlogId blog, bool from_server,
                                                    const core::AbortSignal& signal);
Task<void> cacheBlog(core::Context& ctx, const BlogRecord& blog);
// A cached list of records, or nothing when none (or something unreadable) is stored.
Task<std::optional<std::vector<BlogRecord>>> cachedBlogs(core::Context& ctx, std::string key);
Task<std::optional<std::vector<PostRecord>>> cachedPosts(core::Context& ctx, std::string key);
Task<std::optional<std::vector<CommentRecord>>> cachedComments(core::Context& ctx, std::string key);

// The reaction catalogue: the stored copy, else fetched and stored (also under the post page's key when
// given). Nothing when neither is available.
Task<std::optional<boost::json::array>> reactionCatalogueCached(
    core::Context& ctx, const core::AbortSignal& signal, std::optional<std::string> page_key = std::nullopt,
    bool from_server = false);

}  // namespace velmora::blogs
