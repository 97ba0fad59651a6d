#pragma once

// "Blog": one blog's page. Loads the record (cache, else server), the feed (opened with the blog key of a
// private blog), the reaction catalogue, then listens on "new-blog-posts" for the banner. The record is
// fetched again every 10 seconds. Header: handle, counts, the description cut at 80 characters; tabs "Feed"
// and "Grid" (remembered); the blog menu; following, the paid subscription and its payment sheet.
//
// View actions: "menu", "tab" {name}, "description_toggle", "refresh", "create_post", "payment_method"
// {method}, "payment_buy", "payment_close", the sheet's "blog:<verb>", and those of PostListScreen.

#include <optional>

#include "blogs/blog_keys.h"
#include "blogs/screens/post_list_screen.h"

namespace velmora::blogs {

inline constexpr const char* kBlogRoute = "Blog";

// The blog menu's entries in order, as (catalogue name, verb); "" verb for Cancel.
std::vector<MenuEntry> blogMenu(const BlogRecord& blog);

class BlogScreen : public PostListScreen {
 public:
  BlogScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
             BlogScreenDeps deps, const core::ScreenArgs& args);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  const std::optional<BlogRecord>& blog() const { return blog_; }

 private:
  core::Task<void> open();
  core::Task<void> loadBlog(bool from_server);
  core::Task<void> loadFeed(bool from_server);
  core::Task<void> reloadFromServer() override;
  void postChanged(const PostRecord& post) override;
  const BlogRecord* shownBlog() const override { return blog_ ? &*blog_ : nullptr; }
  core::Task<void> runVerb(std::string verb);
  core::Task<void> buy();
  void publishBlog();
  void showMenu();

  BlogId blog_id_;
  std::optional<BlogRecord> blog_;
  std::optional<BlogKey> key_;
  bool description_expanded_ = false;
  std::string tab_ = "feed";
  std::optional<std::string> payment_method_;
  bool busy_ = false;
  bool polling_ = false;
  bool feed_loaded_ = false;
};

}  // namespace velmora::blogs
