#pragma once

// The forward dialog, shared by posts, comments, chat messages and events: the item goes out as a content
// whose only member `forward` holds {post|comment|chat|event: the item}. Tabs: "Chat" (a message into a chat
// the user may write to), "Blog" (a post into one of the user's blogs) and "Post" (a comment on a post of a
// blog the user may comment in). Into a secure chat or a private blog the content is sealed with that chat's
// or blog's key; when this device cannot obtain the key nothing is sent. The dialog closes after sending.
//
// Published as the screen's state member "forward": null, or {tab, chats, blogs, comment_blogs, posts,
// picked_blog, loading, busy} (the TypeScript ForwardState). Actions: "forward_tab" {tab}, "forward_chat"
// {id}, "forward_blog" {id}, "forward_pick" {id}, "forward_post" {id}, "forward_back", "forward_close".

#include <exception>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "blogs/dialogs/dialog_host.h"
#include "blogs/records.h"
#include "messaging/records.h"

namespace velmora::blogs {

// The item as it travels: a copy without the sender's own key material and client-only marks.
boost::json::object forwardedItem(std::string_view kind, boost::json::object record);

class ForwardDialog {
 public:
  explicit ForwardDialog(DialogHost host) : host_(std::move(host)) {}

  // Opens the dialog for `forward` ({post|comment|chat|event: record}) on the "Chat" tab.
  void open(boost::json::object forward);
  bool isOpen() const { return forward_.has_value(); }
  // True when `action` was the dialog's.
  core::Task<bool> act(std::string action, boost::json::object args);
  void close();

  // The content sent for a target (tests read what goes out).
  static boost::json::object contentOf(const boost::json::object& forward);

 private:
  core::Task<void> loadTab(std::string tab);
  core::Task<void> sendToChat(std::string chat_id);
  core::Task<void> sendToBlog(std::string blog_id);
  core::Task<void> pickBlog(std::string blog_id);
  core::Task<void> sendToPost(std::string post_id);
  void finishSend(bool sent, std::exception_ptr failure, const char* no_key_text);
  void publish();

  DialogHost host_;
  std::optional<boost::json::object> forward_;
  std::string tab_ = "chat";
  bool loading_ = false;
  bool busy_ = false;
  std::vector<messaging::ChatRecord> chats_;
  std::vector<BlogRecord> blogs_;          // blogs I can post into
  std::vector<BlogRecord> comment_blogs_;  // blogs I can comment in
  std::optional<BlogRecord> picked_;       // the blog whose posts are listed
  std::vector<PostRecord> posts_;
  int generation_ = 0;  // a reopened dialog ignores answers of the previous one
};

}  // namespace velmora::blogs
