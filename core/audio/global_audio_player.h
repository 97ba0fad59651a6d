#pragma once

// The global audio player's state: it links the players that play voice messages and post audio in place
// with the bar at the foot of the window, which carries a clip on when its local player scrolls out of view
// or the user moves to another section. Loop thread only.
//
// Member names follow the JSON state the views read, spelling included.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace velmora::core {

// What the state needs from the bar's waveform player while one is loaded.
class BarPlayer {
 public:
  virtual ~BarPlayer() = default;
  virtual void seek(double seconds) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  // Pauses and goes back to the start.
  virtual void stop() = 0;
};

struct PlayingMessage {
  boost::json::value chat_id;
  boost::json::value message_id;
};

struct PlayingPost {
  boost::json::value blog_id;
  boost::json::value post_id;
};

class GlobalAudioPlayer {
 public:
  GlobalAudioPlayer() = default;
  GlobalAudioPlayer(const GlobalAudioPlayer&) = delete;
  GlobalAudioPlayer& operator=(const GlobalAudioPlayer&) = delete;

  // --- State -----------------------------------------------------------------------------------------------
  std::string url_global_audio_player;  // "" means no clip
  double current_time = 0;              // seconds, kept up to date by whichever player owns the clip
  bool is_local_player_off = true;      // true while the bar is hidden
  std::optional<PlayingMessage> currrent_message_playing;
  std::optional<PlayingPost> currrent_post_playing;
  std::string current_controler_key_local_player;
  bool is_plaing_audio_in_viewport = false;
  BarPlayer* wave_surfer_global = nullptr;  // the bar's player while it has a clip loaded
  bool playing_global = false;
  std::optional<int> slide_index;
  bool is_pause = false;  // the user paused the bar
  bool is_muted_video = false;

  // The bar shows a clip that no local player owns.
  bool barShown() const { return !url_global_audio_player.empty() && !is_local_player_off; }

  // --- Operations ------------------------------------------------------------------------------------------
  // A local player takes the clip: it owns it until it scrolls away; a clip still in the bar stops.
  void setCurrentURL(std::string url, std::string key);
  void setCurrentMessage(boost::json::value chat_id, boost::json::value message_id);
  void setCurrentPost(boost::json::value blog_id, boost::json::value post_id);
  void setCurrentSlideIndex(std::optional<int> index);
  void setCurrentTime(double seconds);
  void setCurrentKeyLocal(std::string key);
  // Whether the clip playing belongs to that message (ids compared as texts: 7 and "7" match) and, when a
  // slide index is set, to that media item of it.
  bool isLocalAudioMessage(const boost::json::value& chat_id, const boost::json::value& message_id,
                           std::optional<int> index) const;
  // The same for posts; here ids must match as they are (7 and "7" differ).
  bool isLocalAudioPost(const boost::json::value& blog_id, const boost::json::value& post_id,
                        std::optional<int> index) const;
  void closeGlobalAudioPlayer();
  // Hands the clip to the bar, which goes on from `current_time` (and stays paused when the user paused it).
  void playGlobal();
  void pauseGlobalHide();
  // The clip's local player is visible again and takes over.
  void playLocal();
  // Applied after every navigation with the new full path.
  void onLocalPlayerGlobalByRouting(const std::string& route);

  // The bar's own controls.
  void playBar();
  void pauseBar();
  void replayBar();
  // The bar's clip played to its end.
  void barFinished();
  // The video players' mute state; unmuting a video while the bar shows pauses the bar so that the two
  // sounds do not mix.
  void setMutedVideo(bool muted);

  // The bar's player loaded a clip (or went away, with null).
  void attachBarPlayer(BarPlayer* player);

  // --- Observation -----------------------------------------------------------------------------------------
  // Listeners run after every operation; remove them with the returned id.
  std::size_t listen(std::function<void()> fn);
  void unlisten(std::size_t id);
  boost::json::object toJson() const;

 private:
  void changed();

  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t next_listener_ = 1;
};

// Minutes and seconds, two digits each: 75.4 -> "01:15".
std::string formatClipTime(double seconds);

}  // namespace velmora::core
