/*
 * Holds the moments screen's rules. MomentPlayback keeps one mute flag per moment plus the sound
 * flag and the current index: reset sizes the flags to a new list, and slideTo and toggleMute move
 * the sound between moments. The free functions read the like state from reactions, apply a like
 * to a record, read a new-moments frame and pick a moment's video link.
 */
#include "blogs/moments/moment_rules.h"

#include <algorithm>
#include <boost/json.hpp>

namespace velmora::blogs {

namespace json = boost::json;

void MomentPlayback::reset(std::size_t count) {
  muted_.assign(count, true);
  // Clamps the current index into the new list. For example, current 5 with 3 moments becomes 2,
  // and an empty list gives 0.
  if (current_ >= count) current_ = count == 0 ? 0 : count - 1;
}

void MomentPlayback::slideTo(std::size_t index) {
  std::fill(muted_.begin(), muted_.end(), true);
  current_ = index;
  // An index past the end still becomes current but unmutes nothing.
  if (index < muted_.size()) muted_[index] = !sound_;
}

void MomentPlayback::toggleMute(std::size_t index) {
  if (index >= muted_.size()) return;
  muted_[index] = !muted_[index];
  // The sound flag flips with the moment, so the next slide gives the new current moment the same
  // choice.
  sound_ = !sound_;
}

bool likedByMe(const json::value& reactions) {
  for (const auto& entry : reactionEntries(reactions)) {
    // The first entry with reaction "10" decides; later duplicates are ignored.
    if (entry.reaction_id == kMomentLikeReaction) return entry.is_my;
  }
  return false;
}

void applyLike(PostRecord& moment, const json::value& answer_reactions, bool liked) {
  // For example, an unlike at 0 stays 0, and a like at 4 gives 5.
  moment.reactions_num = std::max<std::int64_t>(0, moment.reactions_num + (liked ? 1 : -1));
  moment.json["reactions_num"] = moment.reactions_num;
  moment.json["reactions"] = answer_reactions;
}

std::optional<std::int64_t> newMomentsCount(std::string_view frame) {
  // These frames are compared exactly, so any variation goes on to the JSON parse.
  if (frame == "Authentication successful." || frame == "[]" || frame == "Token is invalid or expired.")
    return std::nullopt;
  boost::system::error_code ec;
  const auto value = json::parse(frame, ec);
  if (ec || !value.is_object() || !value.as_object().contains("new_moments")) return std::nullopt;
  const auto count = integerMember(value.as_object(), "new_moments");
  // Zero or negative counts are treated as no news.
  if (count <= 0) return std::nullopt;
  return count;
}

std::string momentVideo(const json::value& content) {
  if (!content.is_object()) return {};
  const auto* media = content.as_object().if_contains("media");
  if (media == nullptr) return {};
  if (media->is_string()) return std::string(media->as_string());
  if (media->is_array()) {
    for (const auto& item : media->as_array()) {
      if (item.is_string()) return std::string(item.as_string());
      if (!item.is_object()) continue;
      // The first string entry wins. Otherwise the first object with a non-empty url, file or link
      // wins, checked in that order.
      for (const char* name : {"url", "file", "link"}) {
        const auto text = textMember(item.as_object(), name);
        if (!text.empty()) return text;
      }
    }
  }
  return {};
}

}  // namespace velmora::blogs
