#pragma once

// The "Auto subscription settings" dialog the home timeline shows until it was closed once: the tags I follow
// (Follow / Unfollow), the public chats I am subscribed to (Leave after a question / Join) and the public blogs
// I follow (Follow / Unfollow), each section with "Manage", and "Unsubscribe from all". A button is disabled
// while its own request runs. Closing it in any way tells the server (`presubscribe_shown`) and stores
// "stored_account_do_not_show_autosubscribe_modal", so it is not shown again.
//
// State member "autosubscribe": null or {tags: [{key, name, following, busy}], chats: [{key, name, avatar,
// subscribed, busy}], blogs: [{key, name, avatar, following, busy}]} (TypeScript AutoSubscribeState).
// Actions: "auto_tag" {id}, "auto_chat" {id}, "auto_chat_leave:<id>", "auto_blog" {id}, "auto_manage"
// {section: "tags" | "chats" | "blogs"}, "auto_close", "auto_unsubscribe_all".

#include <boost/json/array.hpp>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "blogs/dialogs/dialog_host.h"
#include "blogs/records.h"
#include "messaging/records.h"

namespace velmora::timelines {

inline constexpr const char* kAutoSubscribeDone = "stored_account_do_not_show_autosubscribe_modal";

class AutoSubscribeDialog {
 public:
  // `group`: the screen's catalogue group; `refresh`: fetches the screen's tags, items and reactions again.
  AutoSubscribeDialog(blogs::DialogHost host, std::string group, std::function<core::Task<void>()> refresh)
      : host_(std::move(host)), group_(std::move(group)), refresh_(std::move(refresh)) {}

  // Shows the dialog unless it was closed before; `my_tags` are my tag records.
  core::Task<void> openIfNew(boost::json::array my_tags);
  bool isOpen() const { return open_; }
  core::Task<bool> act(std::string action, boost::json::object args);

 private:
  core::Task<void> loadChatsAndBlogs();
  core::Task<void> close();
  core::Task<void> toggleTag(std::string id);
  core::Task<void> joinChat(std::string id);
  core::Task<void> leaveChat(std::string id);
  core::Task<void> toggleBlog(std::string id);
  core::Task<void> unsubscribeFromAll();
  void publish();

  struct Tag {
    std::string id, name;
    bool following = true;
  };

  blogs::DialogHost host_;
  std::string group_;
  std::function<core::Task<void>()> refresh_;
  bool open_ = false;
  std::vector<Tag> tags_;
  std::vector<messaging::ChatRecord> chats_;
  std::vector<blogs::BlogRecord> blogs_;
  std::set<std::string> busy_;  // "tag:<id>", "chat:<id>", "blog:<id>"
};

}  // namespace velmora::timelines
