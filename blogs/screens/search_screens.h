#pragma once

// The post searches and the comment search, and the post deletion screen.
//
// "BlogSearch" (one blog's posts) and "BlogsSearch" (the following feed): every keystroke clears the results
// and searches 500 ms later; an empty term sends nothing. The sort menu ("Show old posts first", "Show the
// most popular first", "Show most commented first", "Show all") is kept in the route query as the three
// flags (the term rides along as "q") and sent with the search. Results come as the server orders them.
// View actions: "term" {text}, "sort_menu", the sheet's "sort:<choice>", and PostListScreen's.
//
// "PostSearch": the comments of one post; rows show the comment and its author; the row menu offers
// "Report content", "Manage reactions", "Forward comment" and "Cancel". View actions: "term" {text},
// "comment_menu" {comment_id}, the sheet's "comment:<verb>:<id>", and the dialogs'.
//
// "DeletePost": the post embedded, its blog, views, comments, reactions and age; "No" or "Yes" (deletes and
// replaces the screen with the blog). View actions: "yes", "no".

#include <optional>
#include <string>

#include "blogs/blog_keys.h"
#include "blogs/comment_list.h"
#include "blogs/rules.h"
#include "blogs/screens/post_list_screen.h"

namespace velmora::blogs {

inline constexpr const char* kBlogSearchRoute = "BlogSearch";
inline constexpr const char* kBlogsSearchRoute = "BlogsSearch";
inline constexpr const char* kPostSearchRoute = "PostSearch";
inline constexpr const char* kDeletePostRoute = "DeletePost";

class PostSearchScreen : public PostListScreen {
 public:
  // `blog`: the blog searched (BlogSearch), none for the following feed (BlogsSearch).
  PostSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                   BlogScreenDeps deps, const core::ScreenArgs& args, bool one_blog);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> search(std::string term);
  core::Task<void> reloadFromServer() override;
  void setTerm(std::string term);

  core::ScreenArgs args_;
  std::optional<BlogId> blog_;
  std::optional<BlogRecord> record_;
  std::optional<BlogKey> key_;
  SortFlags flags_;
  std::string term_;
  int seq_ = 0;
  core::Debouncer debouncer_;
};

class CommentSearchScreen : public core::ViewModel {
 public:
  CommentSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                      core::ClientContext& cc, BlogScreenDeps deps, const core::ScreenArgs& args);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> search(std::string term);
  void publish();
  DialogHost dialogHost();

  core::ClientContext& cc_;
  BlogScreenDeps deps_;
  BlogId blog_id_;
  PostId post_id_;
  RowBuilder builder_;
  std::unique_ptr<PostActions> actions_;
  std::optional<BlogKey> key_;
  bool key_loaded_ = false;
  CommentList results_;
  std::string term_;
  int seq_ = 0;
  core::Debouncer debouncer_;
};

class DeletePostScreen : public core::ViewModel {
 public:
  DeletePostScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                   BlogScreenDeps deps, const core::ScreenArgs& args);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> remove();

  core::ClientContext& cc_;
  BlogScreenDeps deps_;
  BlogId blog_id_;
  PostId post_id_;
  RowBuilder builder_;
  bool busy_ = false;
  bool loaded_ = false;
};

}  // namespace velmora::blogs
