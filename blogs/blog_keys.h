#pragma once

// The key of a private blog: made by the creator's client, wrapped for every device key of every member (the
// server keeps only the wrapped copies), unwrapped from the blog's `specific_key` on this device, and used to
// seal and open the content of the blog's posts and comments. Content of a private blog fails closed: when
// the key is unknown, nothing carrying content is sent.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "blogs/records.h"
#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "e2ee/rsa_keys.h"

namespace velmora::blogs {

using core::Task;
using BlogKey = e2ee::ChatKey;

// A new key wrapped for every directory key of `username`: {username: {fingerprint: wrapped}}. Nothing when
// the request could not start; e2ee::KeyError when the user has no public key to wrap for (a blog nobody
// could read is not created).
Task<std::optional<boost::json::object>> newBlogKeyFor(core::Context& ctx, std::string username,
                                                       const core::AbortSignal& signal);
// The blog's key from its own entry of `specific_key`; nothing without one (or without a private key here).
Task<std::optional<BlogKey>> blogKeyOf(core::Context& ctx, const BlogRecord& blog);
// True when content sent into this blog must be sealed: a private blog, or any blog that hands out a key.
bool needsKey(const BlogRecord& blog);
// The participants keys for invitees of a private blog: the blog key, unwrapped here, wrapped for each of
// their device keys. Throws e2ee::ChatKeyUnavailable when this device cannot unwrap the key.
Task<std::optional<boost::json::object>> inviteeKeys(core::Context& ctx, const BlogRecord& blog,
                                                     std::vector<std::string> usernames,
                                                     const core::AbortSignal& signal);

// The content to send into `blog`: sealed with `key` when the blog needs one; unchanged for a public blog.
// Throws e2ee::ChatKeyUnavailable when the blog needs a key and none is given.
boost::json::value sealFor(const BlogRecord& blog, const std::optional<BlogKey>& key,
                           boost::json::value content);
// The same knowing only whether the blog is private (the record may not be at hand).
boost::json::value sealWith(bool needs_key, const std::optional<BlogKey>& key, boost::json::value content);

// Opens every post's (or comment's) content with the key; items that do not open keep their envelope and
// the failures are counted (no key or content is ever logged). Runs where it is called.
std::size_t openPosts(std::vector<PostRecord>& posts, const BlogKey& key);
std::size_t openComments(std::vector<CommentRecord>& comments, const BlogKey& key);
// The same on the worker pool, so that a long feed never holds the core loop.
Task<std::vector<PostRecord>> openPostsOffLoop(core::Context& ctx, std::vector<PostRecord> posts,
                                               BlogKey key);
Task<std::vector<CommentRecord>> openCommentsOffLoop(core::Context& ctx, std::vector<CommentRecord> comments,
                                                     BlogKey key);
// Items of the following feed carry their own `specific_key`: each opened with its own. Items of one blog
// share their wrapped key, which is unwrapped once.
Task<std::vector<PostRecord>> openWithOwnKeys(core::Context& ctx, std::vector<PostRecord> posts);
Task<std::vector<CommentRecord>> openCommentsWithOwnKeys(core::Context& ctx,
                                                         std::vector<CommentRecord> comments);

// The client-only mark of a loaded feed: a post whose first medium is a video starts muted.
void markFirstVideosMuted(std::vector<PostRecord>& posts);

}  // namespace velmora::blogs
