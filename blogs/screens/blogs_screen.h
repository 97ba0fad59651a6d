#pragma once

// "Blogs": the following feed of every blog the user follows (its items opened with their own keys), a
// "Moments" tab when there are moments, the screen menu, the "new-feed-posts" channel's banner and the view
// counting of the feed. Cached feed first, then the server.
//
// View actions: "screen_menu", "title", "tab" {name}, "refresh", "create_blog", the sheet's "go:<where>",
// and those of PostListScreen.

#include "blogs/screens/post_list_screen.h"

namespace velmora::blogs {

inline constexpr const char* kBlogsRoute = "Blogs";

class BlogsScreen : public PostListScreen {
 public:
  BlogsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
              BlogScreenDeps deps, const core::ScreenArgs& args);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;
  // The shared counters changed: the tab counts follow.
  void countersChanged();

 private:
  core::Task<void> load(bool from_server);
  core::Task<void> reloadFromServer() override;
  void postChanged(const PostRecord& post) override;
  void publishTabs();
  void showMenu();

  bool loaded_ = false;
  bool moments_cached_ = false;
};

}  // namespace velmora::blogs
