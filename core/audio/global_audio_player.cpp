/*
 * Implements the clip state that local players and the audio bar hand between each other.
 * Operations change the public fields, command the attached BarPlayer when there is one and mostly
 * end with changed(), which runs the listeners registered through listen(). Routing rules decide
 * whether a clip survives a navigation, moves to the bar or is hidden on a quiet screen, and
 * toJson exposes the fields under their own names for the views.
 */
#include "core/audio/global_audio_player.h"

#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace velmora::core {

namespace json = boost::json;

namespace {

// Sections whose screens play clips in place; leaving for anywhere else ends the clip.
constexpr std::array<std::string_view, 6> kAudioSections = {"/timeline", "/account", "/events",
                                                            "/blogs",    "/chats",   "/calls"};
// Screens inside those sections where sound would disturb (composing, calling).
constexpr std::array<std::string_view, 3> kQuietScreens = {"/create", "/call?", "/edit"};

// A plain substring search anywhere in the full path, query included: "/chats/5/edit" matches both
// "/chats" and "/edit".
bool containsAny(const std::string& text, const auto& needles) {
  for (auto needle : needles) {
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Ids become texts so numbers and strings compare: 7 as int64, uint64 or 7.0, and the string "7",
// all give "7"; fractional doubles, doubles of magnitude 1e15 or more and other kinds fall back to
// their JSON serialisation.
std::string idText(const json::value& id) {
  if (id.is_string()) return std::string(id.as_string());
  if (id.is_int64()) return std::to_string(id.as_int64());
  if (id.is_uint64()) return std::to_string(id.as_uint64());
  if (id.is_double()) {
    const double d = id.as_double();
    if (std::floor(d) == d && std::abs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  }
  return json::serialize(id);
}

// An unset slide index matches any index, including none; a set one matches only the same index.
bool slideMatches(const std::optional<int>& slide_index, const std::optional<int>& index) {
  return !slide_index || slide_index == index;
}

json::value optionalInt(const std::optional<int>& v) { return v ? json::value(*v) : json::value(nullptr); }

}  // namespace

// The local player takes over: the bar is hidden and the clip is marked as in view, and an
// attached bar player is stopped back to the start; AudioBar then sees the new URL and detaches.
void GlobalAudioPlayer::setCurrentURL(std::string url, std::string key) {
  url_global_audio_player = std::move(url);
  current_controler_key_local_player = std::move(key);
  is_local_player_off = true;
  is_plaing_audio_in_viewport = true;
  if (wave_surfer_global) wave_surfer_global->stop();
  changed();
}

void GlobalAudioPlayer::setCurrentMessage(json::value chat_id, json::value message_id) {
  currrent_message_playing = PlayingMessage{std::move(chat_id), std::move(message_id)};
  changed();
}

void GlobalAudioPlayer::setCurrentPost(json::value blog_id, json::value post_id) {
  currrent_post_playing = PlayingPost{std::move(blog_id), std::move(post_id)};
  changed();
}

void GlobalAudioPlayer::setCurrentSlideIndex(std::optional<int> index) {
  slide_index = index;
  changed();
}

// NaN, infinite and negative times are stored as 0.
void GlobalAudioPlayer::setCurrentTime(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  current_time = seconds;
  changed();
}

void GlobalAudioPlayer::setCurrentKeyLocal(std::string key) {
  current_controler_key_local_player = std::move(key);
  changed();
}

bool GlobalAudioPlayer::isLocalAudioMessage(const json::value& chat_id, const json::value& message_id,
                                            std::optional<int> index) const {
  if (!currrent_message_playing) return false;
  return idText(currrent_message_playing->chat_id) == idText(chat_id) &&
         idText(currrent_message_playing->message_id) == idText(message_id) &&
         slideMatches(slide_index, index);
}

bool GlobalAudioPlayer::isLocalAudioPost(const json::value& blog_id, const json::value& post_id,
                                         std::optional<int> index) const {
  if (!currrent_post_playing) return false;
  return currrent_post_playing->blog_id == blog_id && currrent_post_playing->post_id == post_id &&
         slideMatches(slide_index, index);
}

// current_time, is_pause, slide_index and is_local_player_off are left as they were; with the URL
// empty, barShown() is false anyway.
void GlobalAudioPlayer::closeGlobalAudioPlayer() {
  currrent_message_playing.reset();
  currrent_post_playing.reset();
  url_global_audio_player.clear();
  current_controler_key_local_player.clear();
  // Without a clip the bar's player has nothing left to play.
  playing_global = false;
  changed();
}

// Seeking before playing makes the bar resume at current_time. Without an attached bar player only
// the flags change, and AudioBar's "ready" calls playGlobal again once loaded.
void GlobalAudioPlayer::playGlobal() {
  is_local_player_off = false;
  is_plaing_audio_in_viewport = false;
  if (wave_surfer_global) {
    wave_surfer_global->seek(current_time);
    if (!is_pause) {
      wave_surfer_global->play();
      playing_global = true;
    }
  }
  changed();
}

void GlobalAudioPlayer::pauseGlobalHide() {
  if (wave_surfer_global) wave_surfer_global->pause();
  playing_global = false;
  // Hidden even before the bar's player has loaded the clip: the bar must not appear on a quiet screen.
  is_local_player_off = true;
  changed();
}

void GlobalAudioPlayer::playLocal() {
  is_plaing_audio_in_viewport = true;
  playing_global = false;
  // The local player goes on from here; the bar falls silent so that the clip never plays twice.
  if (wave_surfer_global) wave_surfer_global->pause();
  changed();
}

// Outside every audio section the clip ends. Inside one, a clip whose local player was in view
// passes to the bar, and a quiet screen then hides it again: "/calls/call?room=2" matches
// "/calls", hands over, and then matches "/call?" and pauses.
void GlobalAudioPlayer::onLocalPlayerGlobalByRouting(const std::string& route) {
  if (!containsAny(route, kAudioSections)) {
    closeGlobalAudioPlayer();
    return;
  }
  if (is_plaing_audio_in_viewport) playGlobal();
  if (containsAny(route, kQuietScreens)) pauseGlobalHide();
}

// Clearing is_pause lets later handovers through playGlobal play instead of only seeking.
void GlobalAudioPlayer::playBar() {
  playing_global = true;
  is_pause = false;
  if (wave_surfer_global) wave_surfer_global->play();
  changed();
}

void GlobalAudioPlayer::pauseBar() {
  playing_global = false;
  is_pause = true;
  if (wave_surfer_global) wave_surfer_global->pause();
  changed();
}

// The shared time and the bar's player are both rewound before playing.
void GlobalAudioPlayer::replayBar() {
  current_time = 0;
  if (wave_surfer_global) wave_surfer_global->seek(0);
  playBar();
}

void GlobalAudioPlayer::barFinished() {
  playing_global = false;
  changed();
}

// Only a change from muted to unmuted while the bar shows pauses it; pauseBar already calls
// changed(), hence the early return.
void GlobalAudioPlayer::setMutedVideo(bool muted) {
  const bool unmuted = is_muted_video && !muted;
  is_muted_video = muted;
  if (unmuted && barShown()) {
    pauseBar();
    return;
  }
  changed();
}

void GlobalAudioPlayer::attachBarPlayer(BarPlayer* player) {
  wave_surfer_global = player;
  changed();
}

// Ids start at 1 and are never reused, so 0 can mean "not listening", as AudioBar uses it.
std::size_t GlobalAudioPlayer::listen(std::function<void()> fn) {
  const auto id = next_listener_++;
  listeners_.emplace(id, std::move(fn));
  return id;
}

void GlobalAudioPlayer::unlisten(std::size_t id) { listeners_.erase(id); }

void GlobalAudioPlayer::changed() {
  // A listener may add or remove listeners; run the ones present now.
  std::vector<std::size_t> ids;
  ids.reserve(listeners_.size());
  for (const auto& [id, fn] : listeners_) ids.push_back(id);
  // Ids are snapshotted first: listeners removed during the run are skipped, and ones added during
  // it first run on the next change.
  for (auto id : ids) {
    auto found = listeners_.find(id);
    if (found != listeners_.end()) {
      // The function is copied before it runs, so a listener that unlistens itself is not
      // destroyed mid-call.
      auto fn = found->second;
      fn();
    }
  }
}

// Keys are the member names with their spellings; absent message, post, slide index and bar player
// become null.
json::object GlobalAudioPlayer::toJson() const {
  json::object out;
  out["url_global_audio_player"] = url_global_audio_player;
  out["current_time"] = current_time;
  out["is_local_player_off"] = is_local_player_off;
  if (currrent_message_playing) {
    out["currrent_message_playing"] = json::object{{"chat_id", currrent_message_playing->chat_id},
                                                   {"message_id", currrent_message_playing->message_id}};
  } else {
    out["currrent_message_playing"] = nullptr;
  }
  if (currrent_post_playing) {
    out["currrent_post_playing"] = json::object{{"blog_id", currrent_post_playing->blog_id},
                                                {"post_id", currrent_post_playing->post_id}};
  } else {
    out["currrent_post_playing"] = nullptr;
  }
  out["current_controler_key_local_player"] = current_controler_key_local_player;
  out["is_plaing_audio_in_viewport"] = is_plaing_audio_in_viewport;
  // The player object itself lives in the view; the state only tells whether one is loaded.
  out["wave_surfer_global"] = wave_surfer_global ? json::value(true) : json::value(nullptr);
  out["playing_global"] = playing_global;
  out["slide_index"] = optionalInt(slide_index);
  out["is_pause"] = is_pause;
  out["is_muted_video"] = is_muted_video;
  return out;
}

// Truncates to whole seconds without wrapping minutes into hours: 3725 s gives "62:05", and NaN or
// negatives give "00:00".
std::string formatClipTime(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const auto whole = static_cast<long long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
  return text;
}

}  // namespace velmora::core
