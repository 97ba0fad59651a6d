/*
 * Runs the forward dialog: open() stores the wrapped item and loads the Chat tab, act() routes the
 * dialog's actions to tab loads, blog picks and the three send paths, and each change republishes
 * the "forward" state member through the host. Loads and sends check the host signal's watch after
 * each await, and the loads also check a generation counter, so answers arriving after an abort,
 * or loads outliving a close or reopening, are dropped. busy_ keeps a second send from starting
 * while one runs, and finishSend decides whether the dialog closes, stays open, or passes the
 * error on.
 */
#include "blogs/dialogs/forward_dialog.h"

#include <algorithm>
#include <boost/json.hpp>

#include "blogs/blog_keys.h"
#include "blogs/blogs_api.h"
#include "blogs/post_rows.h"
#include "blogs/posts_api.h"
#include "blogs/rules.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "e2ee/encrypted_content.h"
#include "messaging/chats_api.h"
#include "messaging/messages_api.h"

namespace velmora::blogs {

namespace json = boost::json;

namespace {

// Joined to the resources host whenever a chat or blog has an empty avatar.
constexpr const char* kDefaultAvatarPath = "/avatars/default-avatar-45.webp";

void stripped(json::object& record) {
  // The sender's wrapped key copies mean nothing to anyone else; the client's own marks stay home.
  record.erase("specific_key");
  // Only media items that are objects, inside an array under an object "content", lose "isMuted";
  // other shapes pass unchanged.
  if (auto* content = record.if_contains("content"); content && content->is_object()) {
    if (auto* media = content->as_object().if_contains("media"); media && media->is_array()) {
      for (auto& item : media->as_array()) {
        if (item.is_object()) item.as_object().erase("isMuted");
      }
    }
  }
}

std::string previewOf(const PostRecord& post) {
  // Encrypted posts show no text; others show at most 80 characters of the content's "text", and a
  // non-object content gives an empty preview.
  if (post.isEncrypted()) return {};
  const auto& content = post.content();
  return content.is_object() ? firstCharacters(textMember(content.as_object(), "text"), 80) : std::string();
}

}  // namespace

json::object forwardedItem(std::string_view kind, json::object record) {
  // The record is taken by value and that copy is stripped: forwardedItem("post", r) gives
  // {"post": r without "specific_key" and the media "isMuted" marks}.
  stripped(record);
  return json::object{{kind, std::move(record)}};
}

json::object ForwardDialog::contentOf(const json::object& forward) {
  // The forward object is nested unchanged, so a forwarded post goes out as {"forward": {"post":
  // {...}}}.
  return json::object{{"forward", forward}};
}

void ForwardDialog::open(json::object forward) {
  forward_ = std::move(forward);
  // Bumping the generation makes loads still running from an earlier opening discard their
  // answers; the chat and blog lists themselves are kept until a new load replaces them.
  ++generation_;
  tab_ = "chat";
  picked_.reset();
  posts_.clear();
  busy_ = false;
  publish();
  // open() is synchronous, so the first load is handed to the host's runner instead of being
  // awaited.
  host_.run(loadTab("chat"), "loading the forward targets failed");
}

void ForwardDialog::close() {
  forward_.reset();
  ++generation_;
  // Only null is published here; publish() does nothing once forward_ is empty, so late
  // completions cannot bring the dialog back.
  host_.set_state("forward", nullptr);
}

void ForwardDialog::publish() {
  if (!forward_) return;
  const auto& settings = host_.cc.context.settings;
  auto avatar = [&](const std::string& a) {
    return host_.cc.context.picture(a.empty() ? settings.resources_host + kDefaultAvatarPath : a);
  };
  json::array chats;
  for (const auto& c : chats_) {
    chats.push_back(json::object{
        {"key", c.chat_id},
        {"name", c.isSavedMessages() ? json::value("chats.chats.saved_messages") : json::value(c.chat_name)},
        {"name_is_key", c.isSavedMessages()},
        {"avatar", c.isSavedMessages() ? std::string() : avatar(c.chat_avatar)},
        {"secure", c.is_secure}});
  }
  auto blogRows = [&](const std::vector<BlogRecord>& list) {
    json::array rows;
    for (const auto& b : list) {
      rows.push_back(json::object{{"key", b.blog_id.value},
                                  {"name", b.blog_name},
                                  {"avatar", avatar(b.blog_avatar)},
                                  {"private", !b.is_public}});
    }
    return rows;
  };
  json::array posts;
  for (const auto& p : posts_) {
    posts.push_back(
        json::object{{"key", p.post_id.value}, {"text", previewOf(p)}, {"encrypted", p.isEncrypted()}});
  }
  host_.set_state("forward", json::object{{"tab", tab_},
                                          {"chats", std::move(chats)},
                                          {"blogs", blogRows(blogs_)},
                                          {"comment_blogs", blogRows(comment_blogs_)},
                                          {"posts", std::move(posts)},
                                          {"picked_blog",
                                           picked_ ? json::value(json::object{{"key", picked_->blog_id.value},
                                                                              {"name", picked_->blog_name}})
                                                   : json::value(nullptr)},
                                          {"loading", loading_},
                                          {"busy", busy_}});
}

core::Task<bool> ForwardDialog::act(std::string action, json::object args) {
  // Actions without the prefix return false so the screen can handle them; once closed, the dialog
  // still claims its own actions but does nothing with them.
  if (!action.starts_with("forward_")) co_return false;
  if (!forward_) co_return true;
  const auto id = textMember(args, "id");
  if (action == "forward_close") {
    close();
  } else if (action == "forward_tab") {
    const auto tab = textMember(args, "tab");
    // An unknown tab is ignored and the current state stays.
    if (tab != "chat" && tab != "blog" && tab != "post") co_return true;
    tab_ = tab;
    // Changing tab always drops the picked blog and its posts, so the Post tab restarts at its
    // blog list.
    picked_.reset();
    posts_.clear();
    publish();
    co_await loadTab(tab);
  } else if (action == "forward_back") {
    picked_.reset();
    posts_.clear();
    publish();
  } else if (!busy_ && action == "forward_chat") {
    co_await sendToChat(id);
  } else if (!busy_ && action == "forward_blog") {
    co_await sendToBlog(id);
  } else if (action == "forward_pick") {
    co_await pickBlog(id);
  } else if (!busy_ && action == "forward_post") {
    co_await sendToPost(id);
  }
  co_return true;
}

core::Task<void> ForwardDialog::loadTab(std::string tab) {
  const auto watch = host_.signal.watch();
  // The generation is read before any await, so a reopening or close during the load is detected
  // afterwards.
  const int generation = generation_;
  loading_ = true;
  publish();
  try {
    if (tab == "chat") {
      auto chats = co_await messaging::allAvailableChats(host_.cc.context, host_.signal);
      if (watch.aborted() || generation != generation_) co_return;
      // An empty answer keeps the previous list instead of clearing it.
      if (chats) chats_ = std::move(*chats);
    } else if (tab == "blog") {
      auto blogs = co_await blogsToPostInto(host_.cc.context, host_.signal);
      if (watch.aborted() || generation != generation_) co_return;
      if (blogs) blogs_ = std::move(*blogs);
    } else {
      auto blogs = co_await blogsToCommentIn(host_.cc.context, host_.signal);
      if (watch.aborted() || generation != generation_) co_return;
      if (blogs) comment_blogs_ = std::move(*blogs);
    }
  } catch (const std::exception& e) {
    // Only server failures are logged and swallowed; any other exception propagates to the caller,
    // the host's runner or act().
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    host_.cc.context.log(json::object{{"error", e.what()}}, "loading the forward targets failed");
  }
  loading_ = false;
  publish();
}

core::Task<void> ForwardDialog::pickBlog(std::string blog_id) {
  const auto watch = host_.signal.watch();
  const auto found = std::find_if(comment_blogs_.begin(), comment_blogs_.end(),
                                  [&](const BlogRecord& b) { return b.blog_id.value == blog_id; });
  // Only blogs already listed on the Post tab can be picked; an unknown id does nothing.
  if (found == comment_blogs_.end()) co_return;
  picked_ = *found;
  const int generation = generation_;
  loading_ = true;
  publish();
  try {
    auto posts = co_await postsToCommentOn(host_.cc.context, picked_->blog_id, host_.signal);
    // picked_ can be reset during the await by forward_back or a tab change, which also ends this
    // pick.
    if (watch.aborted() || generation != generation_ || !picked_) co_return;
    if (posts) {
      auto key = co_await blogKeyOf(host_.cc.context, *picked_);
      if (watch.aborted() || generation != generation_) co_return;
      // The posts and the blog key are handed to openPosts before the posts are stored; when no
      // key comes back they are stored without that step.
      if (key) openPosts(*posts, *key);
      posts_ = std::move(*posts);
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    host_.cc.context.log(json::object{{"error", e.what()}}, "loading the posts to comment on failed");
  }
  loading_ = false;
  publish();
}

namespace {

// Reports what went wrong while sending and says whether the failure was one to swallow.
bool reportSendFailure(core::ClientContext& cc, std::exception_ptr error, const char* no_key_text) {
  try {
    // Rethrowing sorts the failure: a ChatKeyUnavailable is logged and toasted with no_key_text, a
    // server failure is logged, and both are swallowed; any other std::exception returns false,
    // and anything not derived from std::exception leaves this function as thrown.
    std::rethrow_exception(error);
  } catch (const e2ee::ChatKeyUnavailable& e) {
    cc.context.log(json::object{{"error", e.what()}},
                   "forwarding refused: the target's key is not on this device");
    cc.app.toast(no_key_text);
    return true;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(error)) return false;
    cc.context.log(json::object{{"error", e.what()}}, "forwarding failed");
    return true;
  }
}

}  // namespace

// What every send ends with: the dialog closes once sent, and stays with its choice after a failure the user
// is told of; any other failure is a fault for the caller.
void ForwardDialog::finishSend(bool sent, std::exception_ptr failure, const char* no_key_text) {
  // busy_ is cleared before a possible rethrow, so the dialog does not stay blocked for further
  // sends.
  busy_ = false;
  if (failure && !reportSendFailure(host_.cc, failure, no_key_text)) std::rethrow_exception(failure);
  if (sent) {
    close();
  } else {
    publish();
  }
}

core::Task<void> ForwardDialog::sendToChat(std::string chat_id) {
  const auto watch = host_.signal.watch();
  const auto found = std::find_if(chats_.begin(), chats_.end(),
                                  [&](const messaging::ChatRecord& c) { return c.chat_id == chat_id; });
  if (found == chats_.end() || !forward_) co_return;
  // The chat is copied because a tab load during the awaits may replace chats_ and invalidate
  // found.
  const messaging::ChatRecord chat = *found;
  busy_ = true;
  publish();
  std::exception_ptr failure;
  bool sent = false;
  try {
    json::value content = contentOf(*forward_);
    json::value record = chat.json;
    // Sealed with the chat's key when the chat has one; plain for any other chat.
    auto body = co_await e2ee::encryptContentForChat(host_.cc.context, std::move(content), std::move(record));
    if (watch.aborted()) co_return;
    auto answer = co_await messaging::createMessage(host_.cc.context, chat_id, std::move(body), host_.signal);
    // Only an answer that holds a value counts as sent.
    sent = answer.has_value();
  } catch (...) {
    failure = std::current_exception();
  }
  if (watch.aborted()) co_return;
  finishSend(sent, failure, "chat.chat.no_key_for_this_secure_chat");
}

core::Task<void> ForwardDialog::sendToBlog(std::string blog_id) {
  const auto watch = host_.signal.watch();
  const auto found = std::find_if(blogs_.begin(), blogs_.end(),
                                  [&](const BlogRecord& b) { return b.blog_id.value == blog_id; });
  if (found == blogs_.end() || !forward_) co_return;
  const BlogRecord blog = *found;
  busy_ = true;
  publish();
  std::exception_ptr failure;
  bool sent = false;
  try {
    auto key = co_await blogKeyOf(host_.cc.context, blog);
    if (watch.aborted()) co_return;
    // The content is built afresh from forward_ for each send and passed, with the key exactly as
    // blogKeyOf returned it, to sealFor.
    json::value content = sealFor(blog, key, contentOf(*forward_));
    auto answer =
        co_await createPost(host_.cc.context, blog.blog_id, std::move(content), false, false, host_.signal);
    sent = answer.has_value();
  } catch (...) {
    failure = std::current_exception();
  }
  if (watch.aborted()) co_return;
  finishSend(sent, failure, "blog.blog.no_key_for_this_private_blog");
}

core::Task<void> ForwardDialog::sendToPost(std::string post_id) {
  const auto watch = host_.signal.watch();
  if (!picked_ || !forward_) co_return;
  const auto found = std::find_if(posts_.begin(), posts_.end(),
                                  [&](const PostRecord& p) { return p.post_id.value == post_id; });
  if (found == posts_.end()) co_return;
  // The blog and post id are copied because picked_ and posts_ can change during the awaits that
  // follow.
  const BlogRecord blog = *picked_;
  const PostId post = found->post_id;
  busy_ = true;
  publish();
  std::exception_ptr failure;
  bool sent = false;
  try {
    auto key = co_await blogKeyOf(host_.cc.context, blog);
    if (watch.aborted()) co_return;
    json::value content = sealFor(blog, key, contentOf(*forward_));
    auto answer =
        co_await createComment(host_.cc.context, blog.blog_id, post, std::move(content), host_.signal);
    sent = answer.has_value();
  } catch (...) {
    failure = std::current_exception();
  }
  if (watch.aborted()) co_return;
  finishSend(sent, failure, "blog.blog.no_key_for_this_private_blog");
}

}  // namespace velmora::blogs
