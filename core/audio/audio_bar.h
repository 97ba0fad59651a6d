#pragma once

// The audio bar at the foot of the window: a long-lived shell view-model over GlobalAudioPlayer. The view
// runs the waveform player and does what the published state says; the rules (when to show, play, pause,
// where to seek, how times read) stay here.
//
// Published state: url, visible, playing (the view's player should play), playing_global, is_pause,
// finished, current_time, duration, elapsed and total ("mm:ss"), seek {seq, time} (seek when seq changes).
// Actions: ready {url, duration} (the view's player loaded `url`), play, pause, replay, close,
// time {time, duration?}, finished, video_muted {muted}.

#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/audio/global_audio_player.h"
#include "core/screens/view_model.h"

namespace velmora::core {

class AudioBar : public ViewModel, public BarPlayer {
 public:
  static constexpr const char* kName = "AudioBar";

  // `player` must outlive the bar.
  AudioBar(boost::asio::any_io_executor ex, ScreenPublisher& publisher, GlobalAudioPlayer& player);
  ~AudioBar() override;

  void start() override;
  Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // BarPlayer: commands for the view's player.
  void seek(double seconds) override;
  void play() override;
  void pause() override;
  void stop() override;

 private:
  void sync();
  void publishSeek();

  GlobalAudioPlayer& player_;
  std::size_t listener_ = 0;
  std::string loaded_url_;  // the clip the view's player has ready
  double duration_ = 0;
  bool media_playing_ = false;
  bool finished_ = false;
  std::int64_t seek_seq_ = 0;
  double seek_time_ = 0;
};

}  // namespace velmora::core
