/*
 * Each call is a coroutine that takes the Context and an AbortSignal and returns a Task of an
 * optional; blog, post and comment ids come as typed values whose strings are percent-encoded into
 * paths. Calls that only confirm success return optional<bool>, which the implementation sets to
 * true for any answer, so false never comes back. Reads return parsed PostRecord or CommentRecord
 * values, or raw JSON arrays when the answer is a plain list.
 */
#pragma once

// The post endpoints ("/posts/", the blog feeds of "/blogs/", the reaction catalogue, post bookmarks) and
// the comment endpoints ("/comments/", comment bookmarks) through the general REST client. Nothing when no
// client could be made or the request was cancelled; failures raise.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "blogs/records.h"
#include "blogs/rules.h"
#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::blogs {

using core::Task;

// --- Posts -------------------------------------------------------------------------------------------------
Task<std::optional<bool>> createPost(core::Context& ctx, BlogId blog, boost::json::value content,
                                     bool is_moment, bool only_for_subscribers,
                                     const core::AbortSignal& signal);
// The answer is parsed by PostRecord::fromJson.
Task<std::optional<PostRecord>> getPost(core::Context& ctx, BlogId blog, PostId post,
                                        const core::AbortSignal& signal);
// An empty is_moment omits the field from the request; the result is the answer parsed by
// PostRecord::fromJson.
Task<std::optional<PostRecord>> updatePost(core::Context& ctx, BlogId blog, PostId post,
                                           boost::json::value content, std::optional<bool> is_moment,
                                           const core::AbortSignal& signal);
// true once the DELETE is answered.
Task<std::optional<bool>> deletePost(core::Context& ctx, BlogId blog, PostId post,
                                     const core::AbortSignal& signal);
// Needs only the post id, and sends an empty JSON object.
Task<std::optional<bool>> countPostView(core::Context& ctx, PostId post, const core::AbortSignal& signal);

// The answer's `reactions` (and `reactions_num` when it carries one).
struct ReactionsAnswer {
  // Copied as the answer gives it, of any JSON type; null when the answer has none or is not an
  // object.
  boost::json::value reactions;
  // Set only when the answer's reactions_num is a JSON number.
  std::optional<std::int64_t> reactions_num;
};
// A reaction id of one to nine digits is sent as a number, anything else as a string.
Task<std::optional<ReactionsAnswer>> addPostReaction(core::Context& ctx, BlogId blog, PostId post,
                                                     std::string reaction_id,
                                                     const core::AbortSignal& signal);
// An empty `version` means "v1".
Task<std::optional<ReactionsAnswer>> removePostReaction(core::Context& ctx, BlogId blog, PostId post,
                                                        const core::AbortSignal& signal,
                                                        std::string version = "v1");
// The catalogue: [{reaction_id, reaction_name, reaction_data: {emoji}}].
Task<std::optional<boost::json::array>> reactionCatalogue(core::Context& ctx,
                                                          const core::AbortSignal& signal);

// Tags travel in the path.
Task<std::optional<bool>> addPostTag(core::Context& ctx, PostId post, std::string tag,
                                     const core::AbortSignal& signal);
// The same tag path as addPostTag, sent as a DELETE.
Task<std::optional<bool>> removePostTag(core::Context& ctx, PostId post, std::string tag,
                                        const core::AbortSignal& signal);
// An answer that is neither an array nor holds one under "data" gives an empty array.
Task<std::optional<boost::json::array>> postTags(core::Context& ctx, PostId post,
                                                 const core::AbortSignal& signal);

// Passes both ids and bookmarked on to setBookmark.
Task<std::optional<bool>> setPostBookmark(core::Context& ctx, BlogId blog, PostId post, bool bookmarked,
                                          const core::AbortSignal& signal);

// --- Feeds (whole lists, never paged) ----------------------------------------------------------------------
Task<std::optional<std::vector<PostRecord>>> blogFeed(core::Context& ctx, BlogId blog,
                                                      const core::AbortSignal& signal);
// Needs no blog id; it reads the following-list feed path.
Task<std::optional<std::vector<PostRecord>>> followingFeed(core::Context& ctx,
                                                           const core::AbortSignal& signal);
// The blog's search when `blog` is given, else the following feed's.
Task<std::optional<std::vector<PostRecord>>> searchPosts(core::Context& ctx, std::optional<BlogId> blog,
                                                         std::string term, SortFlags flags,
                                                         const core::AbortSignal& signal);

// --- Comments ----------------------------------------------------------------------------------------------
Task<std::optional<std::vector<CommentRecord>>> postComments(core::Context& ctx, BlogId blog, PostId post,
                                                             const core::AbortSignal& signal);
// The answer is parsed as a single CommentRecord.
Task<std::optional<CommentRecord>> createComment(core::Context& ctx, BlogId blog, PostId post,
                                                 boost::json::value content, const core::AbortSignal& signal);
// The answer's `content`.
Task<std::optional<boost::json::value>> updateComment(core::Context& ctx, CommentId comment,
                                                      boost::json::value content,
                                                      const core::AbortSignal& signal);
// Only the comment id is sent, in the path.
Task<std::optional<bool>> deleteComment(core::Context& ctx, CommentId comment,
                                        const core::AbortSignal& signal);
// A non-array answer reads as an empty list.
Task<std::optional<boost::json::array>> commentHistory(core::Context& ctx, BlogId blog, PostId post,
                                                       CommentId comment, const core::AbortSignal& signal);
// The earlier content goes in the body as previous_content.
Task<std::optional<bool>> addCommentHistory(core::Context& ctx, BlogId blog, PostId post, CommentId comment,
                                            boost::json::value previous_content,
                                            const core::AbortSignal& signal);
// The body is built like addPostReaction's, so numeric ids go as numbers.
Task<std::optional<ReactionsAnswer>> addCommentReaction(core::Context& ctx, BlogId blog, PostId post,
                                                        CommentId comment, std::string reaction_id,
                                                        const core::AbortSignal& signal);
// Sent as a DELETE with no body.
Task<std::optional<ReactionsAnswer>> removeCommentReaction(core::Context& ctx, BlogId blog, PostId post,
                                                           CommentId comment,
                                                           const core::AbortSignal& signal);
// The term travels as the search_term query parameter.
Task<std::optional<std::vector<CommentRecord>>> searchComments(core::Context& ctx, BlogId blog, PostId post,
                                                               std::string term,
                                                               const core::AbortSignal& signal);
// Sent as a GET with no body.
Task<std::optional<bool>> addCommentTag(core::Context& ctx, CommentId comment, std::string tag,
                                        const core::AbortSignal& signal);
// A DELETE on the tag's remove path.
Task<std::optional<bool>> removeCommentTag(core::Context& ctx, CommentId comment, std::string tag,
                                           const core::AbortSignal& signal);
// An empty array when the answer holds no list.
Task<std::optional<boost::json::array>> commentTags(core::Context& ctx, CommentId comment,
                                                    const core::AbortSignal& signal);
// The last-read comment of a post ("" when none) and moving it.
Task<std::optional<std::string>> lastReadComment(core::Context& ctx, PostId post,
                                                 const core::AbortSignal& signal);
// Sent as a GET with no body.
Task<std::optional<bool>> setLastReadComment(core::Context& ctx, CommentId comment, PostId post,
                                             const core::AbortSignal& signal);
// The target is built from the post and comment ids; no blog id is needed.
Task<std::optional<bool>> setCommentBookmark(core::Context& ctx, PostId post, CommentId comment,
                                             bool bookmarked, const core::AbortSignal& signal);
// Clears the post's comment notifications.
Task<std::optional<bool>> clearCommentNotifications(core::Context& ctx, PostId post,
                                                    const core::AbortSignal& signal);

}  // namespace velmora::blogs
