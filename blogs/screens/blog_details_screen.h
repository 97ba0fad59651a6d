#pragma once

// "BlogDetails": the blog's name, description, creation date, creator, followers ("Manage" opens the
// participants), type, monthly price and the "Show in safe mode" toggle (signed in in safe mode, the toggle
// shows the locally cached flag, off when none). Follow, unfollow, subscribe, unsubscribe, "Edit Blog" and
// "Share" as on the blog page. The record is fetched again every 10 seconds.
//
// View actions: "safe_mode" {on}, "manage", "creator", "edit", "share", "follow", "unfollow",
// "subscribe" {method}, "unsubscribe", "refresh", "share_close", "share_copied".

#include <optional>

#include "blogs/records.h"
#include "blogs/screens/post_list_screen.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::blogs {

inline constexpr const char* kBlogDetailsRoute = "BlogDetails";

// The toggle's value: in a safe-mode sign-in the cached record's flag (false without one), else the
// server's.
bool shownSafeMode(bool safe_login, const std::optional<BlogRecord>& cached, const BlogRecord& server);

class BlogDetailsScreen : public core::ViewModel {
 public:
  BlogDetailsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                    core::ClientContext& cc, BlogScreenDeps deps, const core::ScreenArgs& args);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load(bool from_server);
  core::Task<void> toggleSafeMode(bool on);
  core::Task<void> runAction(std::string action, std::string method);
  void publish();

  core::ClientContext& cc_;
  BlogScreenDeps deps_;
  BlogId blog_id_;
  std::optional<BlogRecord> blog_;
  std::optional<BlogRecord> cached_;  // the record as cached before this visit's fetches
  bool safe_login_ = false;
  bool safe_shown_ = false;
  std::string username_;
  bool busy_ = false;
  bool polling_ = false;
};

}  // namespace velmora::blogs
