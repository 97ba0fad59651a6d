#pragma once

// The part every screen with a list of posts shares (the following feed, a blog's feed, the post searches):
// the posts as keyed rows (only changed rows travel again), the visible-item rule and the autoplay index,
// the view counting of ViewTracker, the "new post(s)" banner of a channel, and the post menu with its
// dialogs. Rows come from the one RowBuilder the timelines use too.
//
// View actions handled here: "visible" {first, last, final}, "video_mute" {muted}, "banner", and everything
// PostActions takes. State: "autoplay" (the key of the post whose video may play, or null), "muted_global",
// "banner" (null or {count}), "scroll" ({seq, to}), and the dialogs' members.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blogs/post_actions.h"
#include "blogs/post_rows.h"
#include "blogs/records.h"
#include "blogs/view_tracker.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::i18n {
class DateFormatter;
}
namespace velmora::realtime {
class Channel;
}

namespace velmora::blogs {

struct BlogScreenDeps {
  const i18n::DateFormatter& dates;
  std::filesystem::path attachments_dir;  // chunk files of pending uploads
  // The shared counters as JSON (tab counts of the blogs home).
  std::function<boost::json::object()> counters;
  // Clock of the view counting (tests move it by hand).
  ViewTracker::Now now = [] { return ViewTracker::Clock::now(); };
};

class PostListScreen : public core::ViewModel {
 public:
  PostListScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 BlogScreenDeps deps, std::string name, PostPlace place, std::string group);
  ~PostListScreen() override;

  // Publishes the list's own state; the screens call it first from their start().
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  const std::vector<PostRecord>& posts() const { return posts_; }

 protected:
  // Replaces the list and publishes what changed.
  void setPosts(std::vector<PostRecord> posts);
  void publishPost(const PostRecord& post);
  const PostRecord* findPost(const std::string& post_id) const;
  // A post of the list changed through a menu or dialog: the screen keeps its caches up to date.
  virtual void postChanged(const PostRecord& post) { (void)post; }
  // The blog whose posts are shown, when there is one.
  virtual const BlogRecord* shownBlog() const { return nullptr; }
  // Reads the own username (for menus and links); call once before the first rows.
  core::Task<void> loadUsername();
  // Starts the 10-second view counting (the feeds, not the searches).
  void startViewCounting(bool small_lists);
  // Opens a "new posts" channel: `blog` for "new-blog-posts", none for "new-feed-posts".
  core::Task<void> openNewPostsChannel(std::optional<BlogId> blog);
  void showBanner(std::int64_t count);
  void scrollToTop();
  // The banner was tapped: the screen reloads its list from the server.
  virtual core::Task<void> reloadFromServer() = 0;

  core::ClientContext& cc_;
  BlogScreenDeps deps_;
  std::string username_;
  RowBuilder builder_;
  std::unique_ptr<PostActions> actions_;

 private:
  void onVisible(int first, int last, int final_index);
  void countViews();
  DialogHost dialogHost();

  PostPlace place_;
  std::vector<PostRecord> posts_;
  struct Shown {
    std::size_t fingerprint = 0;
    std::size_t order = 0;
  };
  std::map<std::string, Shown> shown_;  // post id -> what was published of its row
  bool published_ = false;
  bool small_lists_ = true;
  bool counting_ = false;
  std::unique_ptr<ViewTracker> tracker_;
  std::optional<std::string> autoplay_;
  bool muted_global_ = true;
  std::int64_t banner_count_ = 0;
  int scroll_seq_ = 0;
  std::shared_ptr<realtime::Channel> channel_;
};

}  // namespace velmora::blogs
