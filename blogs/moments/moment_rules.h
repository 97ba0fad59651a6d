#pragma once

// The moments screen's rules apart from the screen: the sound flag and which moment plays with sound, when the
// timer may refresh the list, whether the user likes a moment (reaction "10") and how a like or unlike changes
// it, and the new-moments frames that count.

#include <boost/json/value.hpp>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "blogs/records.h"

namespace velmora::blogs {

// The reaction the moments screen sends as its like.
inline constexpr const char* kMomentLikeReaction = "10";

class MomentPlayback {
 public:
  // A freshly loaded list: every moment muted; the sound flag stays as the user left it.
  void reset(std::size_t count);
  // Changing slide mutes every moment, then the current one takes the sound flag's state.
  void slideTo(std::size_t index);
  // The mute button of a moment flips that moment and the sound flag.
  void toggleMute(std::size_t index);

  bool sound() const { return sound_; }
  std::size_t current() const { return current_; }
  bool muted(std::size_t index) const { return index >= muted_.size() || muted_[index]; }
  // The timer refreshes the list only while the sound is off (a refresh would cut the playing moment).
  bool timerRefreshes() const { return !sound_; }

 private:
  bool sound_ = false;
  std::size_t current_ = 0;
  std::vector<bool> muted_;
};

// True when the entry for reaction 10 in `reactions` is the user's.
bool likedByMe(const boost::json::value& reactions);
// After a like (or unlike) the server took: `reactions` from its answer, the count one up (or down, never
// below zero).
void applyLike(PostRecord& moment, const boost::json::value& answer_reactions, bool liked);

// The count a "new-moments" frame carries; nothing for the frames that are ignored ("Authentication
// successful.", "[]", "Token is invalid or expired.", anything not JSON with `new_moments`).
std::optional<std::int64_t> newMomentsCount(std::string_view frame);

// The video link of a moment's content (`media` as a link, or the first video of a media list).
std::string momentVideo(const boost::json::value& content);

}  // namespace velmora::blogs
