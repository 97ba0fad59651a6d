// The timeline screens' part of the audio rule: a row's clip plays in the row, the global audio bar carries
// it on while the row is out of view, and the row takes it back when it returns.
#include <boost/json.hpp>
#include <charconv>

#include "blogs/rules.h"
#include "core/audio/global_audio_player.h"
#include "timelines/screens/timeline_screen.h"
#include "timelines/timeline_audio.h"

namespace velmora::timelines {

namespace json = boost::json;
using blogs::idMember;
using blogs::textMember;

namespace {

int slideArg(const json::object& a) {
  const auto* v = a.if_contains("slide");
  if (v == nullptr || !v->is_number()) return 0;
  const double d = v->to_number<double>();
  return d >= 0 && d < 1000 ? static_cast<int>(d) : -1;
}

}  // namespace

std::string TimelineScreen::audioKeyOf(const std::string& id, int slide) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i].as_object();
    if (idMember(item, "id") != id) continue;
    const auto owner = audioOwnerOf(item);
    if (!owner || !audioUrlOf(item, slide)) return {};
    return audioPlayerKey(path_, i, slide, *owner);
  }
  return {};
}

bool TimelineScreen::audioAct(const std::string& action, const json::object& args) {
  if (action != "audio_play" && action != "audio_time" && action != "audio_pause") return false;
  if (audio_ == nullptr) return true;
  const auto id = textMember(args, "id").empty() ? idMember(args, "id") : textMember(args, "id");
  const int slide = slideArg(args);
  if (action == "audio_play") {
    audioPlay(id, slide);
    return true;
  }
  // Reports of a player that does not own the clip (it was just told to stop) change nothing.
  const auto key = audioKeyOf(id, slide);
  if (key.empty() || key != audio_->current_controler_key_local_player ||
      !audio_->is_plaing_audio_in_viewport)
    return true;
  if (action == "audio_time") {
    const auto* time = args.if_contains("time");
    if (time != nullptr && time->is_number()) audio_->setCurrentTime(time->to_number<double>());
  } else {
    // Paused (or ended) in the row by the person: nothing plays, so nothing is handed to the bar later.
    audio_->closeGlobalAudioPlayer();
  }
  return true;
}

void TimelineScreen::audioPlay(const std::string& id, int slide) {
  const json::object* item = nullptr;
  for (const auto& entry : items_) {
    if (idMember(entry.as_object(), "id") == id) item = &entry.as_object();
  }
  if (item == nullptr) return;
  const auto owner = audioOwnerOf(*item);
  const auto url = audioUrlOf(*item, slide);
  const auto key = audioKeyOf(id, slide);
  if (!owner || !url || key.empty()) return;
  // The owner playing again (taken back from the bar, or resumed by hand) keeps the clip as it stands.
  if (key == audio_->current_controler_key_local_player && audio_->is_plaing_audio_in_viewport &&
      audio_->url_global_audio_player == cc_.context.mediaAddress(*url)) {
    audio_->is_pause = false;  // it plays now, whatever the bar's last pause said
    return;
  }
  // One clip at a time: the previous one (in a row or in the bar) ends here, whoever owned it. A clip
  // started by hand plays, whatever the bar's last pause said.
  audio_->closeGlobalAudioPlayer();
  audio_->is_pause = false;
  audio_->setCurrentURL(cc_.context.mediaAddress(*url), key);
  if (owner->message) {
    audio_->setCurrentMessage(owner->first, owner->second);
  } else {
    audio_->setCurrentPost(owner->first, owner->second);
  }
  audio_->setCurrentSlideIndex(slide);
}

void TimelineScreen::onAudioVisible(int first, int last) {
  if (audio_ == nullptr || audio_->url_global_audio_player.empty()) return;
  if (!audio_->currrent_message_playing && !audio_->currrent_post_playing) return;
  const auto index = visiblePlayingClip(*audio_, items_, first, last);
  if (!index && audio_->is_plaing_audio_in_viewport) {
    // Scrolled out of view: the bar goes on from where the row was.
    audio_->playGlobal();
    return;
  }
  if (!index || audio_->is_plaing_audio_in_viewport) return;
  // Back in view (on this page or another one showing the same item): the row's player takes over from
  // where the bar is, under this page's key.
  const auto& item = items_[*index].as_object();
  int slide = audio_->slide_index.value_or(0);
  if (!audioUrlOf(item, slide)) slide = 0;
  const auto key = audioKeyOf(idMember(item, "id"), slide);
  if (key.empty()) return;
  if (key != audio_->current_controler_key_local_player) audio_->setCurrentKeyLocal(key);
  ++audio_resume_seq_;
  audio_resume_time_ = audio_->current_time;
  audio_->playLocal();
}

void TimelineScreen::publishAudio() {
  if (audio_ == nullptr) return;
  json::value shown = nullptr;
  const auto& key = audio_->current_controler_key_local_player;
  if (!audio_->url_global_audio_player.empty() && key.starts_with(path_)) {
    // The key names the list index and the slide right after the page path.
    const std::string_view rest = std::string_view(key).substr(path_.size());
    std::size_t index = 0;
    int slide = 0;
    const auto slash = rest.find('/');
    const auto* begin = rest.data();
    if (slash != std::string_view::npos && std::from_chars(begin, begin + slash, index).ec == std::errc{} &&
        index < items_.size() &&
        std::from_chars(begin + slash + 1, begin + rest.size(), slide).ec == std::errc{}) {
      const auto id = idMember(items_[index].as_object(), "id");
      if (audioKeyOf(id, slide) == key) {
        shown =
            json::object{{"id", id},
                         {"slide", slide},
                         {"local", audio_->is_plaing_audio_in_viewport},
                         {"paused", audio_->is_pause},
                         {"resume", json::object{{"seq", audio_resume_seq_}, {"time", audio_resume_time_}}}};
      }
    }
  }
  setState("audio", std::move(shown));
}

}  // namespace velmora::timelines
