#pragma once

// "Moments": the moments of followed blogs, one full-screen slide each. The cached list first (every moment
// muted), else the server's; a 10-second refresh while the sound is off; the "new-moments" channel's banner;
// the like as reaction "10"; the moment's and the screen's menus; the tabs "Moments" and "Feed".
//
// State: "title", "loaded", "sound", "current", "banner" (null or {count}), "tabs" ([{name, label, count}]).
// List "moments": {key, order, video, poster, text, blog_name, blog_avatar, blog_link, author, author_link,
// date, muted, liked, likes, own}.
// View actions: "slide" {index}, "mute" {index}, "like" {key}, "menu" {key}, "screen_menu", "refresh",
// "banner", "tab" {name}, "open_link" {path}, the sheets' "moment:<verb>:<key>" and "go:<where>".

#include <memory>
#include <vector>

#include "blogs/moments/moment_rules.h"
#include "blogs/screens/post_list_screen.h"

namespace velmora::blogs {

inline constexpr const char* kMomentsRoute = "Moments";
inline constexpr const char* kStoredMoments = "stored_blogs_moments";

class MomentsScreen : public core::ViewModel {
 public:
  MomentsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                BlogScreenDeps deps);
  ~MomentsScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;
  void countersChanged();

 private:
  core::Task<void> load(bool from_server);
  core::Task<void> fetch();
  core::Task<void> toggleLike(std::string key);
  core::Task<void> runVerb(std::string verb, std::string key);
  core::Task<void> openChannel();
  void setMoments(std::vector<PostRecord> moments);
  void publishRows();
  void publishPlayback();
  void publishTabs();
  core::Task<void> cache();
  const PostRecord* find(const std::string& key) const;

  core::ClientContext& cc_;
  BlogScreenDeps deps_;
  RowBuilder builder_;
  std::string username_;
  std::vector<PostRecord> moments_;
  MomentPlayback playback_;
  bool moments_first_ = false;
  bool polling_ = false;
  bool busy_ = false;
  std::int64_t banner_count_ = 0;
  std::shared_ptr<realtime::Channel> channel_;
};

}  // namespace velmora::blogs
