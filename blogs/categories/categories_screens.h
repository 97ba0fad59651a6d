#pragma once

// The feed category screens.
//
// "FeedCategories" (and "FeedCategoriesSearch" with `search`): the user's categories, fetched again every 10
// seconds (the search: 500 ms after each keystroke). Rows can be selected; "open_selected" shows the
// selected ones as one combined feed. State: "title", "search", "term", "selected" (ids), "loaded", "share".
// List "categories": {key, order, name, avatar, blogs, selected}. Actions: "open" {id}, "select" {id},
// "open_selected", "menu" {id}, "screen_menu", "term" {text}, the sheets' "cat:<verb>:<id>", "go:search",
// "go:create", "delete_all", and "share_close", "share_copied".
//
// "CreateFeedCategory" / "EditFeedCategory": the name, the chosen blogs (picker over the followed blogs with
// a search: local on creation, the server's following-list search 500 ms after a keystroke on editing), the
// avatar. State "form": {name, avatar, blogs: [{key, name, avatar}], can_submit, busy, picker: null |
// {term, blogs: [{key, name, avatar, chosen}]}}. Actions: "name" {text}, "avatar" {name, type, data},
// "avatar_remove", "picker_open", "picker_term" {text}, "picker_toggle" {id}, "picker_close", "open_blog"
// {id}, "submit".
//
// "DeleteFeedCategory": the avatar, "Exists for", the question, "no" and "yes".
//
// "BlogCategory": the feed of one category (titled with its name) or several ("Combined feed"), fetched
// again every 10 seconds, with the post rows and menus of every post list.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blogs/categories/category_rules.h"
#include "blogs/screens/post_list_screen.h"

namespace velmora::blogs {

inline constexpr const char* kFeedCategoriesRoute = "FeedCategories";
inline constexpr const char* kFeedCategoriesSearchRoute = "FeedCategoriesSearch";
inline constexpr const char* kCreateFeedCategoryRoute = "CreateFeedCategory";
inline constexpr const char* kEditFeedCategoryRoute = "EditFeedCategory";
inline constexpr const char* kDeleteFeedCategoryRoute = "DeleteFeedCategory";
inline constexpr const char* kBlogCategoryRoute = "BlogCategory";

// "stored_blogs_category_<id>".
std::string categoryKey(std::string_view id);

class FeedCategoriesScreen : public core::ViewModel {
 public:
  FeedCategoriesScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                       bool search);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> runVerb(std::string verb, std::string id);
  void publishRows();

  core::ClientContext& cc_;
  bool search_;
  std::string group_;
  std::string term_;
  std::vector<CategoryRecord> categories_;
  std::vector<std::string> selected_;
  std::unique_ptr<core::Debouncer> debounce_;
  bool polling_ = false;
};

class CategoryFormScreen : public core::ViewModel {
 public:
  CategoryFormScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                     const core::ScreenArgs& args, bool editing);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> searchPicker(std::string term);
  core::Task<void> submit();
  CategoryForm form() const;
  void publish();

  core::ClientContext& cc_;
  bool editing_;
  std::string id_;
  std::string group_;
  std::string name_, avatar_;
  std::vector<BlogRecord> chosen_;
  std::vector<BlogRecord> followed_;
  std::optional<std::vector<BlogRecord>> picker_;  // shown while the picker is open
  std::string picker_term_;
  CategoryForm loaded_;
  bool busy_ = false;
  std::unique_ptr<core::Debouncer> debounce_;
};

class DeleteFeedCategoryScreen : public core::ViewModel {
 public:
  DeleteFeedCategoryScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                           core::ClientContext& cc, const core::ScreenArgs& args);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> remove();

  core::ClientContext& cc_;
  std::string id_;
  bool busy_ = false;
};

class BlogCategoryScreen : public PostListScreen {
 public:
  BlogCategoryScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                     BlogScreenDeps deps, const core::ScreenArgs& args);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load(bool title);
  core::Task<void> reloadFromServer() override;

  std::vector<std::string> ids_;
  bool polling_ = false;
};

}  // namespace velmora::blogs
