#pragma once

// What a shared dialog (forward, reactions, tags, share) needs from the screen that shows it: the client,
// the screen's signal, a way to publish one member of the screen's state, and the screen's task runner.
// Dialogs hold no reference to the screen itself, so any screen (a feed, a post, a timeline, a chat) can
// carry one.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "blogs/records.h"
#include "core/app/client_context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::blogs {

struct DialogHost {
  core::ClientContext& cc;
  const core::AbortSignal& signal;
  std::function<void(std::string_view key, boost::json::value value)> set_state;
  std::function<void(core::Task<void> task, std::string what)> run;
};

// A post or a comment the dialogs act on; the tags dialog also takes a chat message or an event, the reactions
// dialog a chat message (`other` holds the message's or the event's id).
struct ItemRef {
  enum class Kind { kPost, kComment, kMessage, kEvent };
  Kind kind = Kind::kPost;
  BlogId blog;
  PostId post;
  CommentId comment;  // comments only
  std::string other;  // messages and events only
  std::string chat;   // messages only, when known: their chat

  bool isPost() const { return kind == Kind::kPost; }
  bool isMessage() const { return kind == Kind::kMessage; }
  const std::string& id() const {
    return kind == Kind::kPost ? post.value : kind == Kind::kComment ? comment.value : other;
  }
  static ItemRef ofPost(const PostRecord& p) { return ItemRef{Kind::kPost, p.blog, p.post_id, {}, {}, {}}; }
  static ItemRef ofComment(const CommentRecord& c) {
    return ItemRef{Kind::kComment, c.blog_id, c.post, c.comment_id, {}, {}};
  }
  static ItemRef ofMessage(std::string message_id) {
    return ItemRef{Kind::kMessage, {}, {}, {}, std::move(message_id), {}};
  }
  static ItemRef ofMessage(std::string chat_id, std::string message_id) {
    return ItemRef{Kind::kMessage, {}, {}, {}, std::move(message_id), std::move(chat_id)};
  }
  static ItemRef ofEvent(std::string event_id) { return ItemRef{Kind::kEvent, {}, {}, {}, std::move(event_id), {}}; }
};

// A sheet or alert button whose action comes back to the screen.
inline boost::json::object sheetButton(std::string text_key, std::string action) {
  return boost::json::object{{"text", std::move(text_key)}, {"action", std::move(action)}};
}
inline boost::json::object cancelButton(std::string text_key) {
  return boost::json::object{{"text", std::move(text_key)}, {"role", "cancel"}};
}

}  // namespace velmora::blogs
