// The moments screen's rules: the sound flag across slides and mute buttons, when the timer refreshes, the
// like as reaction "10", and the channel frames that count.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "blogs/moments/moment_rules.h"

namespace velmora::blogs {
namespace {

namespace json = boost::json;

TEST(MomentRules, SoundFollowsTheFlagAcrossSlidesAndTheTimerOnlyRefreshesInSilence) {
  // Steps on a list of three moments; after each: the sound flag, which moments are muted, and whether the
  // 10-second timer may refresh.
  struct Step {
    const char* what;
    char action;  // 's' slide to, 'm' mute button of
    std::size_t index;
    bool sound;
    std::vector<bool> muted;
    bool refreshes;
  };
  const Step steps[] = {
      {"a new slide plays muted while the sound is off", 's', 1, false, {true, true, true}, true},
      {"the mute button turns the sound on for this moment", 'm', 1, true, {true, false, true}, false},
      {"swiping on plays the next one with sound and mutes the previous", 's', 2, true, {true, true, false}, false},
      {"and back again", 's', 0, true, {false, true, true}, false},
      {"muting turns the flag off and the timer on", 'm', 0, false, {true, true, true}, true},
      {"the next slide stays silent", 's', 1, false, {true, true, true}, true},
  };
  MomentPlayback playback;
  playback.reset(3);
  EXPECT_FALSE(playback.sound());
  EXPECT_TRUE(playback.timerRefreshes());
  for (const auto& step : steps) {
    if (step.action == 's') playback.slideTo(step.index);
    else playback.toggleMute(step.index);
    EXPECT_EQ(playback.sound(), step.sound) << step.what;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(playback.muted(i), step.muted[i]) << step.what << " #" << i;
    EXPECT_EQ(playback.timerRefreshes(), step.refreshes) << step.what;
  }
  // A reload mutes every moment but keeps the user's sound flag (a manual refresh with sound on).
  playback.toggleMute(1);
  ASSERT_TRUE(playback.sound());
  playback.reset(2);
  EXPECT_TRUE(playback.muted(0));
  EXPECT_TRUE(playback.muted(1));
  EXPECT_TRUE(playback.sound());
  EXPECT_EQ(playback.current(), 1u);
  playback.toggleMute(7);  // out of range: nothing
  EXPECT_TRUE(playback.sound());
}

TEST(MomentRules, TheHeartIsReactionTenOfTheUserAndCountsFollowTheAnswer) {
  const json::value mine = json::parse(R"({"10": {"count": 3, "is_my": true, "reaction_id": 10}})");
  const json::value others = json::parse(R"({"10": {"count": 2, "is_my": false}, "1": {"count": 1, "is_my": true}})");
  EXPECT_TRUE(likedByMe(mine));
  EXPECT_FALSE(likedByMe(others));
  EXPECT_FALSE(likedByMe(json::value()));

  auto moment = PostRecord::fromJson(json::object{{"post_id", 5}, {"blog", 2}, {"reactions_num", 3}, {"reactions", mine}});
  applyLike(moment, others, false);
  EXPECT_EQ(moment.reactions_num, 2);
  EXPECT_EQ(moment.json.at("reactions_num"), 2);
  EXPECT_FALSE(likedByMe(moment.json.at("reactions")));
  applyLike(moment, mine, true);
  EXPECT_EQ(moment.reactions_num, 3);
  auto empty = PostRecord::fromJson(json::object{{"post_id", 6}, {"blog", 2}});
  applyLike(empty, json::object{}, false);
  EXPECT_EQ(empty.reactions_num, 0);
}

TEST(MomentRules, OnlyNewMomentFramesCountAndTheVideoIsFoundInEitherShape) {
  const std::pair<const char*, std::optional<std::int64_t>> frames[] = {
      {"Authentication successful.", std::nullopt}, {"[]", std::nullopt},
      {"Token is invalid or expired.", std::nullopt}, {"not json", std::nullopt},
      {R"({"new_posts": 1})", std::nullopt},       {R"({"new_moments": 0})", std::nullopt},
      {R"({"new_moments": 2})", 2},
  };
  for (const auto& [frame, count] : frames) EXPECT_EQ(newMomentsCount(frame), count) << frame;
  EXPECT_EQ(momentVideo(json::parse(R"({"media": "http://x/a.mp4"})")), "http://x/a.mp4");
  EXPECT_EQ(momentVideo(json::parse(R"({"media": [{"url": "http://x/b.mp4"}]})")), "http://x/b.mp4");
  EXPECT_EQ(momentVideo(json::parse(R"({"text": "no video"})")), "");
}

}  // namespace
}  // namespace velmora::blogs
