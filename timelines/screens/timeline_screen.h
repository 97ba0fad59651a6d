#pragma once

// The three timeline screens in one view-model: the home timeline (every tag I follow), the tag timeline
// (a custom list of tags) and a named timeline or several combined. Each shows the cached items first,
// fetches the feed, numbers its items, refreshes every 10 seconds while shown (not the named timelines),
// shows the "new item(s)" banner of the "new-timeline-items" channel, and offers the tag filter, the item
// rows with their tags, menus and actions, and the shared post dialogs (forward, reactions, tags, share).
//
// State (TypeScript: ui/src/timelines/types.ts TimelineState): "place", "title", "title_is_key", "group",
// "banner", "autoplay", "muted_global", "scroll", "filter", "chooser", "subscribe_offer", "named_dialog",
// "loaded", "audio", and the dialogs' "forward", "reactions", "tags", "share" and (home) "autosubscribe".
// List "items" (TimelineRow).
//
// Audio: a post's or message's clip plays in its row ("audio_play" {id, slide}, "audio_time" {id, slide,
// time}, "audio_pause" {id, slide}); when its row leaves the visible range the global audio bar carries it
// on, and when the row comes back the row's player takes over again from where the bar was. "audio" says
// which row's player owns the clip: {id, slide, local (it should be playing), resume {seq, time}} or null.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blogs/dialogs/forward_dialog.h"
#include "blogs/dialogs/reactions_dialog.h"
#include "blogs/dialogs/tags_dialog.h"
#include "blogs/post_rows.h"
#include "core/app/client_context.h"
#include "core/runtime/abort_signal.h"
#include "core/screens/view_model.h"
#include "timelines/screens/autosubscribe_dialog.h"
#include "timelines/timeline_rules.h"

namespace velmora::core {
class GlobalAudioPlayer;
}
namespace velmora::i18n {
class DateFormatter;
}
namespace velmora::realtime {
class Channel;
}

namespace velmora::timelines {

inline constexpr const char* kTimelineRoute = "Timeline";
inline constexpr const char* kTagTimelineRoute = "TagTimeline";
inline constexpr const char* kTimelineCategoryRoute = "TimelineCategory";

class TimelineScreen : public core::ViewModel {
 public:
  TimelineScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 const i18n::DateFormatter& dates, const core::ScreenArgs& args, Place place,
                 core::GlobalAudioPlayer* audio = nullptr);
  ~TimelineScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  const boost::json::array& items() const { return items_; }

 private:
  core::Task<void> open();
  core::Task<void> loadTags(bool from_cache);
  core::Task<void> fetchItems();
  core::Task<void> refreshAll();
  core::Task<void> loadNamed();
  core::Task<void> openChannel(std::vector<std::string> tags);
  void poll();
  void setItems(boost::json::array items);
  void publishItem(const boost::json::object& item);
  boost::json::object rowOf(const boost::json::object& item) const;
  const boost::json::object* findItem(std::string_view id) const;
  void replaceItem(boost::json::object item);
  void removeItem(std::string_view id);
  void onVisible(int first, int last, int final_index);
  // Audio (timeline_screen_audio.cpp).
  bool audioAct(const std::string& action, const boost::json::object& args);
  void audioPlay(const std::string& id, int slide);
  void onAudioVisible(int first, int last);
  void publishAudio();
  // The key of the inline player of the item `id` at `slide` on this page; "" when the item has no clip.
  std::string audioKeyOf(const std::string& id, int slide) const;
  void showBanner(std::int64_t count);
  void scrollToTop();
  void publishFilter();
  void publishChooser();
  void publishNamedDialog();
  void showItemMenu(const boost::json::object& item);
  void showScreenMenu();
  core::Task<void> runVerb(std::string verb, std::string id);
  core::Task<void> toggleBookmark(boost::json::object item);
  core::Task<void> joinOrLeave(boost::json::object item, bool join);
  core::Task<void> deleteMessage(boost::json::object item);
  core::Task<void> filterDoneAction();
  core::Task<void> subscribeToTag();
  core::Task<void> createNamed();
  core::Task<void> storeCustom();
  std::string key(std::string_view name) const { return group_ + std::string(name); }
  blogs::DialogHost dialogHost();
  void onReactions(const blogs::ReactionsChange& change);

  core::ClientContext& cc_;
  Place place_;
  std::string group_;
  blogs::RowBuilder builder_;
  std::string username_;
  std::vector<std::string> category_ids_;
  boost::json::array my_tags_;
  std::vector<std::string> custom_;      // the tag timeline's tags
  boost::json::array shown_tags_;        // a named timeline's tags {tag_id, name}
  boost::json::array items_;
  std::vector<FilterEntry> filter_;
  bool filter_open_ = false;
  std::string filter_search_;
  std::optional<std::string> named_name_;  // the "Create named timeline" dialog's name while it is open
  bool named_busy_ = false;
  std::int64_t banner_count_ = 0;
  std::optional<std::string> autoplay_;
  bool muted_global_ = true;
  int scroll_seq_ = 0;
  bool fetching_ = false;
  std::shared_ptr<realtime::Channel> channel_;
  std::unique_ptr<blogs::ForwardDialog> forward_;
  std::unique_ptr<blogs::ReactionsDialog> reactions_;
  std::unique_ptr<blogs::TagsDialog> tags_;
  std::unique_ptr<AutoSubscribeDialog> autosubscribe_;  // the home timeline only
  core::GlobalAudioPlayer* audio_ = nullptr;            // none: clips play in their rows only
  std::string path_;                                    // this page's path, part of its players' keys
  std::size_t audio_listener_ = 0;
  core::AbortSignal::Registration audio_ending_;
  int audio_resume_seq_ = 0;
  double audio_resume_time_ = 0;
};

}  // namespace velmora::timelines
