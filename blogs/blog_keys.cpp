/*
 * Creates, recovers and applies a blog's symmetric key. A new key is wrapped for the creator's
 * public keys, and an existing one is unwrapped from the blog record. Sealing encrypts outgoing
 * content, or throws when the blog needs a key and none is given. Opening decrypts lists of posts
 * or comments with one blog key, either in place or on the worker pool; for mixed feeds it uses
 * each item's own wrapped key, grouped so that each key is unwrapped once. Raw key copies held
 * here are wiped after use.
 */
#include "blogs/blog_keys.h"

#include <boost/json.hpp>
#include <map>

#include "core/store/cipher_envelope.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/key_directory.h"

namespace velmora::blogs {

namespace json = boost::json;

Task<std::optional<json::object>> newBlogKeyFor(core::Context& ctx, std::string username,
                                                const core::AbortSignal& signal) {
  std::vector<std::string> usernames{username};  // named: see CONVENTIONS on braced temporaries
  auto keys = co_await e2ee::publicKeysOfUsers(ctx, std::move(usernames), signal);
  if (!keys) co_return std::nullopt;
  // A user missing from the answer, or present with no keys, stops creation with KeyError; no key
  // is made that nobody could unwrap.
  const auto found = keys->find(username);
  if (found == keys->end() || found->second.empty())
    throw e2ee::KeyError("the account has no public key to wrap the blog key for");
  BlogKey key = e2ee::newChatKey();
  json::object wrapped = e2ee::participantsKeys(*keys, key);
  // The raw key is wiped as soon as the wrapped copies exist; only the wrapped object leaves this
  // function.
  core::wipe(key.data(), key.size());
  co_return wrapped;
}

Task<std::optional<BlogKey>> blogKeyOf(core::Context& ctx, const BlogRecord& blog) {
  if (!blog.hasKey()) co_return std::nullopt;
  co_return co_await e2ee::chatKeyOf(ctx, json::value(blog.json));
}

// Example: a public blog without a key needs none; a public blog with a key, or any private blog,
// needs one.
bool needsKey(const BlogRecord& blog) { return !blog.is_public || blog.hasKey(); }

Task<std::optional<json::object>> inviteeKeys(core::Context& ctx, const BlogRecord& blog,
                                              std::vector<std::string> usernames,
                                              const core::AbortSignal& signal) {
  auto key = co_await blogKeyOf(ctx, blog);
  // No invitee keys can be built without the blog key, so this throws instead of returning
  // nothing.
  if (!key) throw e2ee::ChatKeyUnavailable();
  co_return co_await e2ee::buildParticipantsKeys(ctx, std::move(usernames), *key, signal);
}

json::value sealWith(bool needs_key, const std::optional<BlogKey>& key, json::value content) {
  // A given key is used even when the blog does not need one. Plain content passes only when no
  // key is given and none is needed.
  if (key) return e2ee::encryptContent(content, *key);
  if (needs_key) throw e2ee::ChatKeyUnavailable();
  return content;
}

json::value sealFor(const BlogRecord& blog, const std::optional<BlogKey>& key, json::value content) {
  return sealWith(needsKey(blog), key, std::move(content));
}

namespace {

template <typename Record>
std::size_t openAll(std::vector<Record>& records, const BlogKey& key) {
  std::size_t failed = 0;
  for (auto& record : records) {
    if (!record.isEncrypted()) continue;
    // An item counts as failed when it still reads as encrypted after decryption; it keeps its
    // envelope.
    record.setContent(e2ee::decryptContent(record.content(), key, nullptr));
    if (record.isEncrypted()) ++failed;
  }
  return failed;
}

void logFailures(core::Context& ctx, std::size_t failed) {
  if (failed != 0)
    ctx.log(json::object{{"items", static_cast<std::int64_t>(failed)}}, "e2ee: content left encrypted");
}

template <typename Record>
Task<std::vector<Record>> openOffLoop(core::Context& ctx, std::vector<Record> records, BlogKey key) {
  struct Opened {
    std::vector<Record> records;
    std::size_t failed = 0;
  };
  // The records and a copy of the key move into the job, so the worker owns them while this
  // coroutine waits without holding the loop.
  auto job = [records = std::move(records), key]() mutable {
    Opened out;
    out.failed = openAll(records, key);
    out.records = std::move(records);
    return out;
  };
  Opened opened = co_await ctx.workers.run(std::move(job));
  // This coroutine's own copy of the key is wiped once the job returns; failures are logged only
  // as a count.
  core::wipe(key.data(), key.size());
  logFailures(ctx, opened.failed);
  co_return std::move(opened.records);
}

template <typename Record>
Task<std::vector<Record>> openOwn(core::Context& ctx, std::vector<Record> records) {
  const auto own_public = co_await e2ee::storedPublicKey(ctx);
  // Without this device's public key no entry can be chosen, so the records come back untouched.
  if (!own_public) co_return records;
  // One unwrap per distinct wrapped key: the items of one blog share theirs.
  std::map<std::string, std::vector<std::size_t>> by_key;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].isEncrypted()) continue;
    const auto* specific = records[i].json.if_contains("specific_key");
    // Items with no specific_key, or a null one, stay encrypted.
    if (specific == nullptr || specific->is_null()) continue;
    // Items whose specific_key has no entry for this device's public key are skipped.
    if (auto wrapped = e2ee::ownEntry(*specific, *own_public)) by_key[*wrapped].push_back(i);
  }
  for (auto& [wrapped, indexes] : by_key) {
    std::optional<std::string> entry = wrapped;  // named: see CONVENTIONS
    auto key = co_await e2ee::unwrapOwn(ctx, std::move(entry));
    // A key that does not unwrap leaves that group's items encrypted where they are.
    if (!key) continue;
    std::vector<Record> group;
    group.reserve(indexes.size());
    // The group's records are moved out, opened together, then moved back to their original
    // indexes, so the list keeps its order.
    for (auto i : indexes) group.push_back(std::move(records[i]));
    group = co_await openOffLoop(ctx, std::move(group), *key);
    core::wipe(key->data(), key->size());
    for (std::size_t j = 0; j < indexes.size(); ++j) records[indexes[j]] = std::move(group[j]);
  }
  co_return records;
}

}  // namespace

std::size_t openPosts(std::vector<PostRecord>& posts, const BlogKey& key) { return openAll(posts, key); }

std::size_t openComments(std::vector<CommentRecord>& comments, const BlogKey& key) {
  return openAll(comments, key);
}

Task<std::vector<PostRecord>> openPostsOffLoop(core::Context& ctx, std::vector<PostRecord> posts,
                                               BlogKey key) {
  co_return co_await openOffLoop(ctx, std::move(posts), key);
}

Task<std::vector<CommentRecord>> openCommentsOffLoop(core::Context& ctx, std::vector<CommentRecord> comments,
                                                     BlogKey key) {
  co_return co_await openOffLoop(ctx, std::move(comments), key);
}

Task<std::vector<PostRecord>> openWithOwnKeys(core::Context& ctx, std::vector<PostRecord> posts) {
  co_return co_await openOwn(ctx, std::move(posts));
}

Task<std::vector<CommentRecord>> openCommentsWithOwnKeys(core::Context& ctx,
                                                         std::vector<CommentRecord> comments) {
  co_return co_await openOwn(ctx, std::move(comments));
}

void markFirstVideosMuted(std::vector<PostRecord>& posts) {
  for (auto& post : posts) {
    auto* content = post.json.if_contains("content");
    if (content == nullptr || !content->is_object()) continue;
    auto* media = content->as_object().if_contains("media");
    if (media == nullptr || !media->is_array() || media->as_array().empty()) continue;
    auto& first = media->as_array().front();
    // Only the first medium is checked; a video later in the list is left as it is.
    if (first.is_object() && textMember(first.as_object(), "type") == "video")
      first.as_object()["isMuted"] = true;
  }
}

}  // namespace velmora::blogs
