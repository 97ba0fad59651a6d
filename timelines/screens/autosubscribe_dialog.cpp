/*
 * Runs the subscription dialog: openIfNew opens it once per device, lists the user's tags, then
 * loads public chats and already followed blogs, and act routes the dialog's "auto_" actions to
 * toggles, close, navigation or unsubscribing from everything. Every state change ends in publish,
 * which rewrites the host's "autosubscribe" state, or sets it to null when closed. Each toggle
 * marks a "kind:id" busy key, awaits its request through quietly and applies the new state only
 * when the request returned a value. Coroutines watch the host signal and stop once it is aborted.
 */
#include "timelines/screens/autosubscribe_dialog.h"

#include <algorithm>
#include <boost/json.hpp>

#include "blogs/blogs_api.h"
#include "blogs/rules.h"
#include "core/rest/reachability.h"
#include "core/rest/request.h"
#include "messaging/chat_actions.h"
#include "messaging/chats_api.h"
#include "timelines/tags_api.h"
#include "timelines/timeline_rules.h"

namespace velmora::timelines {

namespace json = boost::json;
using core::Task;

namespace {

// Runs one request; a server failure is logged and answered with nothing.
template <typename T>
Task<std::optional<T>> quietly(core::Context& ctx, const core::AbortSignal& signal, Task<std::optional<T>> request,
                               const char* what) {
  // The watch is taken before awaiting, so a request aborted midway is not logged. Errors that are
  // not server failures are rethrown; a server failure yields nullopt, the same as a request with
  // no result.
  const auto alive = signal.watch();
  try {
    co_return co_await std::move(request);
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (!alive.aborted()) ctx.log(json::object{{"error", e.what()}}, what);
  }
  co_return std::nullopt;
}

}  // namespace

Task<void> AutoSubscribeDialog::openIfNew(json::array my_tags) {
  const auto alive = host_.signal.watch();
  // A second call while open does nothing, so tags_ is not rebuilt under a visible dialog.
  if (open_) co_return;
  const json::value done = co_await host_.cc.context.store.read(kAutoSubscribeDone);
  // Only a stored boolean true counts as done; any other stored value lets the dialog open.
  if (alive.aborted() || (done.is_bool() && done.as_bool())) co_return;
  open_ = true;
  tags_.clear();
  for (const auto& ref : tagRefsOf(my_tags)) {
    // A tag counts as followed unless a record with its id says is_following: false; a missing or
    // non-boolean flag leaves it true, and when several records share one id the last one wins.
    bool following = true;
    for (const auto& record : my_tags) {
      if (record.is_object() && blogs::idMember(record.as_object(), "tag_id") == std::to_string(ref.id)) {
        const auto* flag = record.as_object().if_contains("is_following");
        following = flag == nullptr || !flag->is_bool() || flag->as_bool();
      }
    }
    tags_.push_back(Tag{std::to_string(ref.id), ref.name, following});
  }
  // Published before the chats and blogs load, so the tags show while those requests run.
  publish();
  co_await loadChatsAndBlogs();
}

Task<void> AutoSubscribeDialog::loadChatsAndBlogs() {
  const auto alive = host_.signal.watch();
  auto& ctx = host_.cc.context;
  // Requests are made into named variables before they are awaited (see CONVENTIONS).
  auto chats_request = messaging::publicChats(ctx, host_.signal);
  auto chats = co_await quietly(ctx, host_.signal, std::move(chats_request), "loading the public chats failed");
  // Results arriving after close are dropped, and a failed load keeps the previous list.
  if (alive.aborted() || !open_) co_return;
  if (chats) chats_ = subscribedPublicChats(std::move(*chats));
  publish();
  auto blogs_request = blogs::publicBlogs(ctx, host_.signal);
  auto blogs = co_await quietly(ctx, host_.signal, std::move(blogs_request), "loading the public blogs failed");
  if (alive.aborted() || !open_) co_return;
  if (blogs) {
    blogs_.clear();
    for (auto& blog : *blogs) {
      // Only blogs the user already follows are listed.
      if (blog.is_subscribed) blogs_.push_back(std::move(blog));
    }
  }
  publish();
}

void AutoSubscribeDialog::publish() {
  if (!open_) {
    host_.set_state("autosubscribe", nullptr);
    return;
  }
  const auto& ctx = host_.cc.context;
  json::array tags, chats, blogs;
  // Each row's busy flag tracks its "tag:", "chat:" or "blog:" key in busy_, set while its request
  // is pending; the top-level flag reads the "all" key.
  for (const auto& tag : tags_) {
    tags.push_back(json::object{
        {"key", tag.id}, {"name", tag.name}, {"following", tag.following}, {"busy", busy_.contains("tag:" + tag.id)}});
  }
  for (const auto& chat : chats_) {
    chats.push_back(json::object{{"key", chat.chat_id},
                                 {"name", chat.chat_name},
                                 {"avatar", ctx.picture(chat.chat_avatar)},
                                 {"subscribed", chat.is_subscribed},
                                 {"busy", busy_.contains("chat:" + chat.chat_id)}});
  }
  for (const auto& blog : blogs_) {
    blogs.push_back(json::object{{"key", blog.blog_id.value},
                                 {"name", blog.blog_name},
                                 {"avatar", ctx.picture(blog.blog_avatar)},
                                 {"following", blog.is_subscribed},
                                 {"busy", busy_.contains("blog:" + blog.blog_id.value)}});
  }
  host_.set_state("autosubscribe", json::object{{"tags", std::move(tags)},
                                                {"chats", std::move(chats)},
                                                {"blogs", std::move(blogs)},
                                                {"busy", busy_.contains("all")}});
}

Task<void> AutoSubscribeDialog::close() {
  if (!open_) co_return;
  const auto alive = host_.signal.watch();
  // open_ is cleared and published before any await, so the dialog disappears at once and a
  // repeated close returns at its first line.
  open_ = false;
  publish();
  // Stored first: the dialog is done on this device even when the server cannot be told now.
  json::value done = true;
  co_await host_.cc.context.store.write(kAutoSubscribeDone, std::move(done));
  if (alive.aborted()) co_return;
  // A server failure of the PATCH is only logged, leaving the stored flag to keep the dialog
  // closed on this device; any other error propagates.
  try {
    json::value body = json::object{{"presubscribe_shown", true}};
    co_await core::send(host_.cc.context, host_.signal, core::Method::kPatch, "/account/v1/info/edit/",
                        std::move(body));
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    host_.cc.context.log(json::object{{"error", e.what()}}, "telling the server the subscriptions were shown failed");
  }
}

Task<void> AutoSubscribeDialog::toggleTag(std::string id) {
  const auto found = std::find_if(tags_.begin(), tags_.end(), [&](const Tag& t) { return t.id == id; });
  // Unknown ids are ignored, and so is a second toggle while one for the same tag is pending.
  if (found == tags_.end() || busy_.contains("tag:" + id)) co_return;
  const auto alive = host_.signal.watch();
  const bool follow = !found->following;
  // The name is copied before the await, since tags_ can be rebuilt by openIfNew meanwhile.
  const std::string name = found->name;
  busy_.insert("tag:" + id);
  publish();
  auto& ctx = host_.cc.context;
  std::optional<bool> done;
  auto request = follow ? followTag(ctx, name, host_.signal) : unfollowTag(ctx, name, host_.signal);
  done = co_await quietly(ctx, host_.signal, std::move(request), "changing a tag subscription failed");
  if (alive.aborted()) co_return;
  busy_.erase("tag:" + id);
  for (auto& tag : tags_) {
    // The flag flips only when the request returned a value; on failure the busy mark clears and
    // the tag stays as it was.
    if (tag.id == id && done) tag.following = follow;
  }
  publish();
}

Task<void> AutoSubscribeDialog::joinChat(std::string id) {
  // joinChat itself does not check that the chat is listed; act does that before calling it.
  if (busy_.contains("chat:" + id)) co_return;
  const auto alive = host_.signal.watch();
  busy_.insert("chat:" + id);
  publish();
  auto request = messaging::joinAndAnnounce(host_.cc.context, id, host_.signal);
  auto joined = co_await quietly(host_.cc.context, host_.signal, std::move(request), "joining a chat failed");
  if (alive.aborted()) co_return;
  busy_.erase("chat:" + id);
  for (auto& chat : chats_) {
    if (chat.chat_id == id && joined) chat.is_subscribed = true;
  }
  publish();
}

Task<void> AutoSubscribeDialog::leaveChat(std::string id) {
  // Reached through the confirmation alert in act; the chat is marked unsubscribed only when the
  // request returned a value.
  if (busy_.contains("chat:" + id)) co_return;
  const auto alive = host_.signal.watch();
  busy_.insert("chat:" + id);
  publish();
  auto request = messaging::announceAndLeave(host_.cc.context, id, host_.signal);
  auto left = co_await quietly(host_.cc.context, host_.signal, std::move(request), "leaving a chat failed");
  if (alive.aborted()) co_return;
  busy_.erase("chat:" + id);
  for (auto& chat : chats_) {
    if (chat.chat_id == id && left) chat.is_subscribed = false;
  }
  publish();
}

Task<void> AutoSubscribeDialog::toggleBlog(std::string id) {
  const auto found =
      std::find_if(blogs_.begin(), blogs_.end(), [&](const blogs::BlogRecord& b) { return b.blog_id.value == id; });
  if (found == blogs_.end() || busy_.contains("blog:" + id)) co_return;
  const auto alive = host_.signal.watch();
  // The direction comes from the current flag: an unsubscribed blog is followed, a subscribed one
  // unfollowed.
  const bool follow = !found->is_subscribed;
  busy_.insert("blog:" + id);
  publish();
  auto& ctx = host_.cc.context;
  std::optional<blogs::BlogRecord> record;
  const blogs::BlogId blog{id};
  auto request = follow ? blogs::followBlog(ctx, blog, host_.signal) : blogs::unfollowBlog(ctx, blog, host_.signal);
  record = co_await quietly(ctx, host_.signal, std::move(request), "changing a blog subscription failed");
  if (alive.aborted()) co_return;
  busy_.erase("blog:" + id);
  for (auto& blog : blogs_) {
    // Only whether a record came back is used; its contents do not replace the list entry.
    if (blog.blog_id.value == id && record) blog.is_subscribed = follow;
  }
  publish();
}

Task<void> AutoSubscribeDialog::unsubscribeFromAll() {
  const auto alive = host_.signal.watch();
  // What is subscribed now; the dialog closes before the requests go out one after another.
  std::vector<std::string> tags, chats, blogs;
  for (const auto& tag : tags_) {
    if (tag.following) tags.push_back(tag.name);
  }
  for (const auto& chat : chats_) {
    if (chat.is_subscribed) chats.push_back(chat.chat_id);
  }
  for (const auto& blog : blogs_) {
    if (blog.is_subscribed) blogs.push_back(blog.blog_id.value);
  }
  co_await close();
  if (alive.aborted()) co_return;
  auto& ctx = host_.cc.context;
  // Requests run one after another; each failure is logged and the loop moves on, but an abort
  // stops everything, refresh_ included.
  for (const auto& tag : tags) {
    auto request = unfollowTag(ctx, tag, host_.signal);
    co_await quietly(ctx, host_.signal, std::move(request), "unfollowing a tag failed");
    if (alive.aborted()) co_return;
  }
  for (const auto& chat : chats) {
    auto request = messaging::announceAndLeave(ctx, chat, host_.signal);
    co_await quietly(ctx, host_.signal, std::move(request), "leaving a chat failed");
    if (alive.aborted()) co_return;
  }
  for (const auto& id : blogs) {
    const blogs::BlogId blog{id};
    auto request = blogs::unfollowBlog(ctx, blog, host_.signal);
    co_await quietly(ctx, host_.signal, std::move(request), "unfollowing a blog failed");
    if (alive.aborted()) co_return;
  }
  // refresh_ runs once, after every request has been tried.
  co_await refresh_();
}

Task<bool> AutoSubscribeDialog::act(std::string action, json::object args) {
  // false hands actions without the "auto_" prefix to other handlers; while the dialog is closed
  // every auto_ action is swallowed with true.
  if (!action.starts_with("auto_")) co_return false;
  if (!open_) co_return true;
  const std::string id = blogs::idMember(args, "id");
  if (action == "auto_close") {
    co_await close();
  } else if (action == "auto_tag") {
    co_await toggleTag(id);
  } else if (action == "auto_chat") {
    const auto found =
        std::find_if(chats_.begin(), chats_.end(), [&](const messaging::ChatRecord& c) { return c.chat_id == id; });
    if (found == chats_.end()) co_return true;
    // Joining happens at once, but leaving asks first: the alert's confirm button sends
    // auto_chat_leave:<id> back through act.
    if (!found->is_subscribed) {
      co_await joinChat(id);
    } else {
      host_.cc.app.alert(json::object{
          {"message", group_ + "are_you_sure_you_want_to_leave_this_chat"},
          {"screen", "Timeline"},
          {"buttons", json::array{blogs::cancelButton(group_ + "cancel"),
                                  blogs::sheetButton(group_ + "confirm", "auto_chat_leave:" + id)}}});
    }
  } else if (action.starts_with("auto_chat_leave:")) {
    // 16 is the length of "auto_chat_leave:", so "auto_chat_leave:42" leaves chat 42.
    co_await leaveChat(action.substr(16));
  } else if (action == "auto_blog") {
    co_await toggleBlog(id);
  } else if (action == "auto_manage") {
    const auto section = blogs::textMember(args, "section");
    // Any section other than tags or chats goes to the blog explorer.
    const char* path = section == "tags"    ? "/timeline/tag-subscriptions"
                       : section == "chats" ? "/chats?tab=public"
                                            : "/blogs/explore";
    // The watch is taken before close, so the navigation is skipped if closing was aborted.
    const auto alive = host_.signal.watch();
    co_await close();
    if (!alive.aborted()) host_.cc.app.navigate(path, false);
  } else if (action == "auto_unsubscribe_all") {
    co_await unsubscribeFromAll();
  }
  co_return true;
}

}  // namespace velmora::timelines
