/*
 * Runs the tags dialog of posts, comments, messages and events. open stores the item and starts
 * reload, publish writes the "tags" state from the loaded tags, the input and the busy flag, and
 * act sends the dialog actions to add and remove. Posts and comments use their own API calls, and
 * every other kind goes through the local helpers on tagBase paths. Each task takes a watch on the
 * host signal and stops silently once it aborts. remove always ends by reloading, and add does too
 * unless an API error ended it.
 */
#include "blogs/dialogs/tags_dialog.h"

#include <boost/json.hpp>

#include "blogs/posts_api.h"
#include "blogs/rules.h"
#include "core/rest/api_client.h"
#include "core/rest/percent_encode.h"
#include "core/rest/reachability.h"
#include "core/rest/request.h"

namespace velmora::blogs {

namespace json = boost::json;

namespace {

// True only when the body is an object whose "detail" is exactly this text; any other wording is
// logged as an ordinary failure.
bool alreadyAssigned(const core::ApiError& e) {
  const auto& body = e.body();
  return body.is_object() && textMember(body.as_object(), "detail") == "This tag has already been assigned";
}

// The tag calls of a message or an event: "<base>tags/all/", "<base>tag/<tag>/add/", "<base>tag/<tag>/remove/".
std::string tagBase(const ItemRef& item) {
  // The id is percent-encoded so it stays one path segment. For example, message "42" gives
  // "/messages/v1/message/42/". Every kind other than kMessage gets the event path.
  const std::string id = core::percentEncode(item.id());
  return item.kind == ItemRef::Kind::kMessage ? "/messages/v1/message/" + id + "/" : "/events/v1/event/" + id + "/";
}

core::Task<std::optional<json::array>> otherTags(core::Context& ctx, const ItemRef& item,
                                                 const core::AbortSignal& signal) {
  auto answer = co_await core::send(ctx, signal, core::Method::kGet, tagBase(item) + "tags/all/");
  // No answer yields nullopt, which leaves reload's current list untouched.
  if (!answer) co_return std::nullopt;
  json::array tags;
  // A non-array answer gives an empty list, and entries that are not objects are dropped.
  if (answer->is_array()) {
    for (const auto& entry : answer->as_array()) {
      if (entry.is_object()) tags.push_back(entry);
    }
  }
  co_return tags;
}

core::Task<std::optional<bool>> changeOtherTag(core::Context& ctx, const ItemRef& item, std::string tag, bool add,
                                               const core::AbortSignal& signal) {
  // Adding uses GET and removing uses DELETE. For example, adding "t" to message 42 sends GET
  // /messages/v1/message/42/tag/t/add/.
  auto answer = co_await core::send(ctx, signal, add ? core::Method::kGet : core::Method::kDelete,
                                    tagBase(item) + "tag/" + core::percentEncode(tag) + (add ? "/add/" : "/remove/"));
  if (!answer) co_return std::nullopt;
  // Any answer counts as done; its body is not read.
  co_return true;
}

}  // namespace

void TagsDialog::open(ItemRef item, bool keep_case) {
  item_ = std::move(item);
  keep_case_ = keep_case;
  // Clearing the input and the previous item's tags before the first publish keeps old tags from
  // showing for the new item.
  input_.clear();
  tags_.clear();
  publish();
  host_.run(reload(), "loading the tags failed");
}

void TagsDialog::close() {
  item_.reset();
  // The tags and input are kept here; open clears them.
  host_.set_state("tags", nullptr);
}

void TagsDialog::publish() {
  if (!item_) return;
  json::array names;
  for (const auto& t : tags_) {
    if (t.is_object()) names.push_back(json::string(textMember(t.as_object(), "tag_name")));
  }
  host_.set_state("tags", json::object{{"group", group_},
                                       {"tags", std::move(names)},
                                       {"input", input_},
                                       {"echo", input_.empty() ? std::string() : tagEcho(input_, keep_case_)},
                                       {"busy", busy_}});
}

core::Task<void> TagsDialog::reload() {
  const auto watch = host_.signal.watch();
  // Returns before any call when the dialog was closed before the reload started.
  if (!item_) co_return;
  const ItemRef item = *item_;
  std::optional<json::array> tags;
  try {
    if (item.kind == ItemRef::Kind::kPost) {
      tags = co_await postTags(host_.cc.context, item.post, host_.signal);
    } else if (item.kind == ItemRef::Kind::kComment) {
      tags = co_await commentTags(host_.cc.context, item.comment, host_.signal);
    } else {
      tags = co_await otherTags(host_.cc.context, item, host_.signal);
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    host_.cc.context.log(json::object{{"error", e.what()}}, "loading the tags failed");
  }
  // The result is dropped if the dialog closed or was reopened on another item during the call.
  // For example, switching from post 5 to post 6 discards post 5's list.
  if (watch.aborted() || !item_ || item_->id() != item.id()) co_return;
  // A failure or empty answer keeps the previous tags but still republishes.
  if (tags) tags_ = std::move(*tags);
  publish();
}

core::Task<bool> TagsDialog::act(std::string action, json::object args) {
  if (!action.starts_with("tags_")) co_return false;
  if (!item_) co_return true;
  if (action == "tags_close") {
    close();
  } else if (action == "tags_input") {
    input_ = textMember(args, "text");
    publish();
  } else if (action == "tags_add" && !busy_) {
    co_await add();
  } else if (action == "tags_remove" && !busy_) {
    co_await remove(textMember(args, "tag"));
  }
  co_return true;
}

core::Task<void> TagsDialog::add() {
  const auto watch = host_.signal.watch();
  // tagToSend applies keep_case. A tag that is empty after trimming returns without a call or a
  // busy state.
  const std::string tag = tagToSend(input_, keep_case_);
  if (trimmed(tag).empty() || !item_) co_return;
  const ItemRef item = *item_;
  busy_ = true;
  publish();
  std::optional<bool> done;
  try {
    if (item.kind == ItemRef::Kind::kPost) {
      done = co_await addPostTag(host_.cc.context, item.post, tag, host_.signal);
    } else if (item.kind == ItemRef::Kind::kComment) {
      done = co_await addCommentTag(host_.cc.context, item.comment, tag, host_.signal);
    } else {
      done = co_await changeOtherTag(host_.cc.context, item, tag, true, host_.signal);
    }
  } catch (const core::ApiError& e) {
    if (watch.aborted()) co_return;
    busy_ = false;
    publish();
    if (alreadyAssigned(e)) {
      // The alert texts are keys under group_. For example, group "post.post." gives
      // "post.post.this_tag_already_exists".
      host_.cc.app.alert(
          json::object{{"header", group_ + "this_tag_already_exists"},
                       {"message", group_ + "try_adding_a_different_one"},
                       {"buttons", json::array{json::object{{"text", group_ + "ok"}, {"role", "cancel"}}}}});
    } else {
      host_.cc.context.log(json::object{{"error", e.what()}}, "adding a tag failed");
    }
    co_return;
  } catch (const std::exception& e) {
    // Non-server exceptions propagate. A server failure falls through with done empty, so the
    // input stays and the list still reloads.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    host_.cc.context.log(json::object{{"error", e.what()}}, "adding a tag failed");
  }
  if (watch.aborted()) co_return;
  busy_ = false;
  // The input clears and added_ is called only when the call succeeded.
  if (done) {
    input_.clear();
    if (added_) added_(item, tag);
  }
  publish();
  co_await reload();
}

core::Task<void> TagsDialog::remove(std::string tag) {
  const auto watch = host_.signal.watch();
  // An empty tag sends nothing.
  if (!item_ || tag.empty()) co_return;
  const ItemRef item = *item_;
  // The call results are not checked; the reload that follows shows the server's list either way.
  try {
    if (item.kind == ItemRef::Kind::kPost) {
      co_await removePostTag(host_.cc.context, item.post, tag, host_.signal);
    } else if (item.kind == ItemRef::Kind::kComment) {
      co_await removeCommentTag(host_.cc.context, item.comment, tag, host_.signal);
    } else {
      co_await changeOtherTag(host_.cc.context, item, tag, false, host_.signal);
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    host_.cc.context.log(json::object{{"error", e.what()}}, "removing a tag failed");
  }
  if (watch.aborted()) co_return;
  co_await reload();
}

}  // namespace velmora::blogs
