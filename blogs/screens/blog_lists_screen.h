#pragma once

// The three blog lists and their searches.
//
// "MyBlogs": tabs All, Public, Paid and Private with their counts (remembered), fetched again every 10
// seconds; "FollowingList": the blogs followed; "ExploreBlogs": public blogs with a Follow/Unfollow button
// per row, disabled while its request runs. Each list is cached whole and shown first. Row menus: "Actions
// for the blog I created" and "Actions for a blog I follow".
//
// "MyBlogsSearch", "FollowingListSearch" and "ExploreBlogsSearch": every keystroke clears the results and
// searches 500 ms later (an empty term sends nothing); the filter menu works on the answer; the following
// list search sends the sort flags of its route query.
//
// View actions: "tab" {name}, "open" {blog_id}, "menu" {blog_id}, "toggle_follow" {blog_id}, "refresh",
// "create", "search", "term" {text}, "filter_menu", the sheets' "<verb>:<blog_id>" and "filter:<name>",
// "share_close", "share_copied".

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "blogs/records.h"
#include "blogs/rules.h"
#include "core/app/client_context.h"
#include "core/runtime/async.h"
#include "core/screens/view_model.h"

namespace velmora::blogs {

enum class BlogListKind { kMyBlogs, kFollowing, kExplore };

inline constexpr const char* kMyBlogsRoute = "MyBlogs";
inline constexpr const char* kFollowingListRoute = "FollowingList";
inline constexpr const char* kExploreBlogsRoute = "ExploreBlogs";
inline constexpr const char* kMyBlogsSearchRoute = "MyBlogsSearch";
inline constexpr const char* kFollowingListSearchRoute = "FollowingListSearch";
inline constexpr const char* kExploreBlogsSearchRoute = "ExploreBlogsSearch";

// The row menu of a list, in order, as (catalogue name, verb); "" verb for Cancel.
struct BlogMenuEntry {
  std::string text;
  std::string verb;
  bool destructive = false;
};
std::vector<BlogMenuEntry> blogRowMenu(BlogListKind kind, const BlogRecord& blog, bool search);

class BlogListScreen : public core::ViewModel {
 public:
  BlogListScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 BlogListKind kind, const core::ScreenArgs& args, bool search);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  const std::vector<BlogRecord>& blogs() const { return blogs_; }

 private:
  core::Task<void> load(bool from_server);
  core::Task<void> search(std::string term);
  core::Task<void> runVerb(std::string verb, std::string blog_id);
  core::Task<void> toggleFollow(std::string blog_id);
  core::Task<void> cacheList();
  void publish();
  void showMenu(const BlogRecord& blog);
  void showFilterMenu();
  const BlogRecord* find(const std::string& blog_id) const;
  std::string group() const;

  core::ClientContext& cc_;
  BlogListKind kind_;
  core::ScreenArgs args_;
  bool search_;
  std::vector<BlogRecord> blogs_;
  std::int64_t count_ = 0;
  BlogFilter filter_ = BlogFilter::kAll;  // the tab of my blogs, or the search filter
  std::set<std::string> busy_;            // rows whose request runs
  std::string term_;
  int search_seq_ = 0;
  bool polling_ = false;
  core::Debouncer debouncer_;
  std::string username_;
};

}  // namespace velmora::blogs
