/*
 * Connects the shared GlobalAudioPlayer state to the view's waveform player. sync() republishes
 * the player's fields as view state each time the player changes, act() turns the view's actions
 * into player operations, and the BarPlayer commands adjust local flags and publish a seek
 * request. The bar listens from start() but becomes the player's wave_surfer_global only after the
 * view reports "ready" for the current URL; the destructor undoes both.
 */
#include "core/audio/audio_bar.h"

#include <boost/json.hpp>
#include <cmath>

#include "core/bridge/bridge.h"

namespace velmora::core {

namespace json = boost::json;

namespace {

// Takes the number from `args` itself, or from its `name` member when args is an object; missing
// members, non-numbers, NaN, infinities and negatives all give nullopt.
std::optional<double> numberArg(const json::value& args, std::string_view name) {
  const json::value* v = &args;
  if (args.is_object()) {
    v = args.as_object().if_contains(name);
    if (v == nullptr) return std::nullopt;
  }
  if (!v->is_number()) return std::nullopt;
  const double d = v->to_number<double>();
  if (!std::isfinite(d) || d < 0) return std::nullopt;
  return d;
}

// Same lookup as numberArg, accepting only a JSON boolean.
std::optional<bool> boolArg(const json::value& args, std::string_view name) {
  const json::value* v = &args;
  if (args.is_object()) {
    v = args.as_object().if_contains(name);
    if (v == nullptr) return std::nullopt;
  }
  if (!v->is_bool()) return std::nullopt;
  return v->as_bool();
}

// Only objects carry texts; a missing or non-string member gives an empty string, which "ready"
// treats as no URL.
std::string textArg(const json::value& args, std::string_view name) {
  if (!args.is_object()) return {};
  const auto* v = args.as_object().if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

AudioBar::AudioBar(boost::asio::any_io_executor ex, ScreenPublisher& publisher, GlobalAudioPlayer& player)
    : ViewModel(std::move(ex), publisher, kName), player_(player) {}

// The bar detaches only if it is still the attached player, so the shared state is not left
// pointing at a destroyed bar; listener_ stays 0 when start() never ran.
AudioBar::~AudioBar() {
  if (listener_ != 0) player_.unlisten(listener_);
  if (player_.wave_surfer_global == this) player_.wave_surfer_global = nullptr;
}

void AudioBar::start() {
  listener_ = player_.listen([this] { sync(); });
  sync();
}

// Bumping seek_seq_ lets the view seek even to the same time twice; a seek before the end, or
// while the duration is still unknown (0), clears finished_.
void AudioBar::seek(double seconds) {
  seek_time_ = seconds;
  ++seek_seq_;
  if (seconds < duration_ || duration_ == 0) finished_ = false;
  publishSeek();
  sync();
}

void AudioBar::play() {
  media_playing_ = true;
  finished_ = false;
  sync();
}

void AudioBar::pause() {
  media_playing_ = false;
  sync();
}

// Going through seek(0) publishes the rewind and resyncs.
void AudioBar::stop() {
  media_playing_ = false;
  seek(0);
}

void AudioBar::publishSeek() { setState("seek", json::object{{"seq", seek_seq_}, {"time", seek_time_}}); }

void AudioBar::sync() {
  // A new clip (or none): the view's player has to load it before the state may command it.
  if (player_.url_global_audio_player != loaded_url_ && !loaded_url_.empty()) {
    loaded_url_.clear();
    duration_ = 0;
    media_playing_ = false;
    finished_ = false;
    if (player_.wave_surfer_global == this) {
      player_.attachBarPlayer(nullptr);  // runs sync() again with the player detached
      return;
    }
  }
  const bool visible = player_.barShown();
  setState("url", json::string(player_.url_global_audio_player));
  setState("visible", visible);
  // Hiding the bar silences the view's player even while media_playing_ stays set.
  setState("playing", visible && media_playing_);
  setState("playing_global", player_.playing_global);
  setState("is_pause", player_.is_pause);
  setState("finished", finished_);
  setState("current_time", player_.current_time);
  setState("duration", duration_);
  setState("elapsed", json::string(formatClipTime(player_.current_time)));
  setState("total", json::string(formatClipTime(duration_)));
  // Until the first seek, the initial {seq 0, time 0} is republished so the state always carries a
  // seek entry.
  if (seek_seq_ == 0) publishSeek();
}

Task<json::value> AudioBar::act(std::string action, json::value args) {
  if (action == "ready") {
    const auto url = textArg(args, "url");
    // A clip that was replaced while it loaded is of no use any more.
    if (url.empty() || url != player_.url_global_audio_player) co_return false;
    // attachBarPlayer fires changed(), so sync() publishes with the new loaded_url_ before
    // playGlobal seeks and perhaps plays.
    loaded_url_ = url;
    duration_ = numberArg(args, "duration").value_or(0);
    finished_ = false;
    player_.attachBarPlayer(this);
    // The bar was handed the clip before its player was ready: take over from where the clip stands.
    if (player_.barShown()) player_.playGlobal();
    co_return true;
  }
  if (action == "play") {
    player_.playBar();
  } else if (action == "pause") {
    player_.pauseBar();
  } else if (action == "replay") {
    player_.replayBar();
  } else if (action == "close") {
    player_.closeGlobalAudioPlayer();
  } else if (action == "time") {
    // A missing or zero duration keeps the one already known.
    if (auto duration = numberArg(args, "duration"); duration && *duration > 0) duration_ = *duration;
    // The position belongs to the bar only while it shows the clip; otherwise a local player keeps it.
    if (auto time = numberArg(args, "time"); time && player_.barShown() && !loaded_url_.empty()) {
      player_.setCurrentTime(*time);
    } else {
      // When the time is not taken over, the state is still republished so that a new duration
      // reaches the view.
      sync();
    }
  } else if (action == "finished") {
    finished_ = true;
    media_playing_ = false;
    player_.barFinished();
  } else if (action == "video_muted") {
    const auto muted = boolArg(args, "muted");
    // A missing or non-boolean `muted` fails the call with a BridgeError.
    if (!muted) throw BridgeError("video_muted needs a boolean");
    player_.setMutedVideo(*muted);
  } else {
    // Any other action falls to the base ViewModel.
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  // The control actions answer null; only "ready" answers a boolean.
  co_return nullptr;
}

}  // namespace velmora::core
