// The global audio player and its bar: hand-over between local players and the bar, the navigation rule,
// the bar's controls and the mute rule, driven through the bar's view-model as the view would drive it.

#include "core/audio/global_audio_player.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/audio/audio_bar.h"

namespace velmora::core {
namespace {

namespace json = boost::json;

// Stands in for the screen's publisher and keeps every published event as {event, data}, in order,
// so a test can inspect what the bar sent.
class RecordingPublisher : public ScreenPublisher {
 public:
  void publish(std::string_view event, json::value data) override {
    events.push_back(json::object{{"event", event}, {"data", std::move(data)}});
  }
  std::vector<json::value> events;
};

// A bar with its view-model, and a local player that owns clip "a.ogg" of message 99 in chat 7.
class AudioBarTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }

  // A new player and bar, as at start.
  void fresh() {
    // The bar is dropped before the player is replaced because it was built on a reference to
    // *gap_. Replacing the player first would leave the old bar pointing at a destroyed player.
    bar_.reset();
    gap_ = std::make_unique<GlobalAudioPlayer>();
    bar_ = std::make_shared<AudioBar>(io_.get_executor(), publisher_, *gap_);
    bar_->start();
  }
  GlobalAudioPlayer& player() { return *gap_; }

  // Runs one bar action to completion on io_ and returns its result. restart() is needed because
  // an earlier run() left the context stopped. The completion handler rethrows the coroutine's
  // exception, so it leaves io_.run() and reaches the test; this is how an unknown action becomes
  // a throw. Capturing action, args and result by reference holds because run() returns only after
  // the coroutine has ended.
  json::value act(std::string action, json::value args = nullptr) {
    json::value result;
    boost::asio::co_spawn(
        io_, [&]() -> Task<void> { result = co_await bar_->act(action, args); },
        [](std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
        });
    io_.restart();
    io_.run();
    return result;
  }

  // Reads one member of the bar's published state. at() throws when the member is missing, which
  // fails the test.
  const json::value& state(std::string_view key) const { return bar_->state().at(key); }
  bool visible() const { return state("visible").as_bool(); }
  bool playing() const { return state("playing").as_bool(); }
  // The tests compare this counter before and after an action to see that a new seek was asked
  // for, even when the seek time itself is unchanged (as with a replay to 0).
  std::int64_t seekSeq() const { return state("seek").at("seq").as_int64(); }
  double seekTime() const { return state("seek").at("time").to_number<double>(); }

  // Gives the local player of chat 7 clip "a.ogg" under controller key "chat-7-99-0", with the
  // position it reached, without handing anything to the bar.
  void playInChat(double reached) {
    player().setCurrentURL("https://media.test/a.ogg", "chat-7-99-0");
    player().setCurrentMessage(7, 99);
    player().setCurrentTime(reached);
  }
  // Answers as the view does once it has loaded the clip: "ready" with the player's current
  // address and the clip's duration. The duration is 120 seconds by default, shown as "02:00".
  void viewLoads(double duration = 120) {
    act("ready", json::object{{"url", player().url_global_audio_player}, {"duration", duration}});
  }

  boost::asio::io_context io_;
  RecordingPublisher publisher_;
  std::unique_ptr<GlobalAudioPlayer> gap_;
  std::shared_ptr<AudioBar> bar_;
};

TEST_F(AudioBarTest, StartsHiddenWithZeroTimes) {
  EXPECT_FALSE(visible());
  EXPECT_EQ(state("url"), "");
  EXPECT_EQ(state("elapsed"), "00:00");
  EXPECT_EQ(state("total"), "00:00");
  EXPECT_FALSE(playing());
  EXPECT_TRUE(player().is_local_player_off);
}

TEST_F(AudioBarTest, ClipGoesOnInTheBarFromThePositionTheChatReached) {
  // Loaded before the move (the bar preloads a clip the moment a local player takes it) ...
  playInChat(42.5);
  viewLoads();
  // The clip is loaded but not yet handed over, so the bar stays hidden and silent.
  EXPECT_FALSE(visible());
  EXPECT_FALSE(playing());
  const auto seq = seekSeq();

  // Leaving the chat for the timeline hands the clip over. The bar shows, plays and seeks to 42.5,
  // shown as "00:42" because seconds are truncated.
  player().onLocalPlayerGlobalByRouting("/timeline");
  EXPECT_TRUE(visible());
  EXPECT_TRUE(playing());
  EXPECT_TRUE(player().playing_global);
  EXPECT_GT(seekSeq(), seq);
  EXPECT_DOUBLE_EQ(seekTime(), 42.5);
  EXPECT_EQ(state("elapsed"), "00:42");
  EXPECT_EQ(state("total"), "02:00");
  EXPECT_EQ(state("url"), "https://media.test/a.ogg");
}

TEST_F(AudioBarTest, ClipGoesOnWhenTheBarLoadsAfterTheMove) {
  playInChat(75.2);
  player().onLocalPlayerGlobalByRouting("/timeline");
  EXPECT_TRUE(visible());
  // The view has not answered "ready" yet, so the bar shows but cannot play. The "ready" below
  // starts it at 75.2, shown as "01:15".
  EXPECT_FALSE(playing());  // nothing loaded yet
  viewLoads();
  EXPECT_TRUE(playing());
  EXPECT_DOUBLE_EQ(seekTime(), 75.2);
  EXPECT_EQ(state("elapsed"), "01:15");

  // A stale "ready" for a clip that was replaced in the meantime changes nothing.
  EXPECT_EQ(act("ready", json::object{{"url", "https://media.test/old.ogg"}, {"duration", 3}}), false);
  // The stale answer's duration of 3 would have shown "00:03". The total stays at the 120 seconds
  // of the current clip.
  EXPECT_EQ(state("total"), "02:00");
}

// One navigation case: the target path, whether the clip was handed to the bar on an earlier move,
// the bar's expected visibility and playing state, and whether the clip survives.
struct RoutingCase {
  const char* name;
  const char* path;
  bool handed_to_bar_before;  // the bar already shows the clip (the user had left the chat before)
  bool visible;
  bool playing;
  bool clip_kept;
};

TEST_F(AudioBarTest, NavigationRule) {
  // There are three outcomes. A section or the chat list keeps the bar playing. The composer, call
  // screen and editing pause and hide the bar but keep the clip. Settings and notifications drop
  // the clip entirely.
  const RoutingCase cases[] = {
      {"section continues", "/events", false, true, true, true},
      {"chat list continues", "/chats", false, true, true, true},
      {"post composer pauses and hides", "/blogs/blog/3/post/create", false, false, false, true},
      {"call screen pauses and hides", "/calls/call?from=ann&crn=call_1_ann_x", false, false, false, true},
      {"editing pauses and hides", "/account/edit", true, false, false, true},
      {"bar already showing stays", "/blogs", true, true, true, true},
      {"settings closes and forgets", "/settings", false, false, false, false},
      {"notifications closes and forgets", "/notifications", true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new player and bar so that no state from an earlier case carries
    // over.
    fresh();
    playInChat(10);
    viewLoads();
    if (c.handed_to_bar_before) player().onLocalPlayerGlobalByRouting("/timeline");

    player().onLocalPlayerGlobalByRouting(c.path);
    EXPECT_EQ(visible(), c.visible);
    EXPECT_EQ(playing(), c.playing);
    EXPECT_EQ(player().playing_global, c.playing);
    // A kept clip still belongs to message 99 of chat 7. A forgotten one leaves the address,
    // controller key, message, post and the bar's url all empty.
    if (c.clip_kept) {
      EXPECT_EQ(player().url_global_audio_player, "https://media.test/a.ogg");
      EXPECT_TRUE(player().isLocalAudioMessage("7", "99", std::nullopt));
    } else {
      EXPECT_EQ(player().url_global_audio_player, "");
      EXPECT_EQ(player().current_controler_key_local_player, "");
      EXPECT_FALSE(player().currrent_message_playing.has_value());
      EXPECT_FALSE(player().currrent_post_playing.has_value());
      EXPECT_EQ(state("url"), "");
    }
  }
}

TEST_F(AudioBarTest, ScrollingBackToTheLocalPlayerKeepsTheBarAwayOnTheNextMove) {
  playInChat(5);
  viewLoads();
  // The composer pauses and hides the bar, but the clip now counts as handed over once.
  player().onLocalPlayerGlobalByRouting("/blogs/blog/3/post/create");
  EXPECT_FALSE(visible());
  // The clip was handed over once; without its local player in view a later move does not bring it back.
  player().onLocalPlayerGlobalByRouting("/timeline");
  EXPECT_FALSE(visible());
  // A local player taking the clip again does.
  player().playLocal();
  EXPECT_TRUE(player().is_plaing_audio_in_viewport);
  player().onLocalPlayerGlobalByRouting("/chats/chat/7");
  EXPECT_TRUE(visible());
}

TEST_F(AudioBarTest, ControlsOfTheBar) {
  playInChat(0);
  viewLoads(65);
  player().onLocalPlayerGlobalByRouting("/timeline");
  ASSERT_TRUE(playing());

  // Pausing from the bar sets the pause on both the bar's state and the player.
  act("pause");
  EXPECT_FALSE(playing());
  EXPECT_TRUE(player().is_pause);
  EXPECT_FALSE(player().playing_global);

  // A paused bar seeks but stays paused when the clip is handed to it again.
  player().playLocal();
  player().setCurrentTime(30);
  player().onLocalPlayerGlobalByRouting("/events");
  EXPECT_TRUE(visible());
  EXPECT_FALSE(playing());
  EXPECT_DOUBLE_EQ(seekTime(), 30);

  act("play");
  EXPECT_TRUE(playing());
  EXPECT_FALSE(player().is_pause);

  // The view reports progress: 64.9 shows as "01:04" and the duration 65 as "01:05". The time is
  // also stored on the player.
  act("time", json::object{{"time", 64.9}, {"duration", 65}});
  EXPECT_EQ(state("elapsed"), "01:04");
  EXPECT_EQ(state("total"), "01:05");
  EXPECT_DOUBLE_EQ(player().current_time, 64.9);

  // The end of the clip stops playback in both the bar and the player.
  act("finished");
  EXPECT_TRUE(state("finished").as_bool());
  EXPECT_FALSE(playing());
  EXPECT_FALSE(player().playing_global);

  const auto seq = seekSeq();
  // Replay clears finished, restarts playback and asks for a new seek to 0, which the grown
  // sequence number shows.
  act("replay");
  EXPECT_FALSE(state("finished").as_bool());
  EXPECT_TRUE(playing());
  EXPECT_GT(seekSeq(), seq);
  EXPECT_DOUBLE_EQ(seekTime(), 0);
  EXPECT_EQ(state("elapsed"), "00:00");

  // Closing forgets the clip's address and the bar's wave surfer.
  act("close");
  EXPECT_FALSE(visible());
  EXPECT_EQ(player().url_global_audio_player, "");
  EXPECT_EQ(player().wave_surfer_global, nullptr);

  // An action the bar does not know throws, and act() passes the throw on.
  EXPECT_THROW(act("rewind"), std::exception);
}

TEST_F(AudioBarTest, UnmutingAVideoPausesTheShownBar) {
  playInChat(3);
  viewLoads();
  // A video muted before the hand-over does not keep the bar from playing.
  act("video_muted", json::object{{"muted", true}});
  player().onLocalPlayerGlobalByRouting("/timeline");
  ASSERT_TRUE(playing());

  // Unmuting a video while the bar is shown pauses the bar and clears the mute flag.
  act("video_muted", json::object{{"muted", false}});
  EXPECT_FALSE(playing());
  EXPECT_TRUE(player().is_pause);
  EXPECT_FALSE(player().is_muted_video);

  // While the bar is hidden an unmuted video leaves the clip alone.
  act("play");
  act("video_muted", true);
  // pauseGlobalHide hides the bar. is_pause is then reset by hand, so its staying false after the
  // unmute shows that the unmute did nothing.
  player().pauseGlobalHide();
  player().is_pause = false;
  act("video_muted", false);
  EXPECT_FALSE(player().is_pause);
}

TEST_F(AudioBarTest, ALocalPlayerTakingANewClipStopsTheBar) {
  playInChat(20);
  viewLoads();
  player().onLocalPlayerGlobalByRouting("/timeline");
  ASSERT_TRUE(playing());

  // A different clip, under controller key "post-3-5-1", is taken by a local player.
  player().setCurrentURL("https://media.test/b.ogg", "post-3-5-1");
  EXPECT_FALSE(visible());
  EXPECT_FALSE(playing());
  // The bar stops, hides and resets its seek to 0 for the new clip.
  EXPECT_DOUBLE_EQ(seekTime(), 0);
  EXPECT_EQ(player().wave_surfer_global, nullptr);  // the bar has to load the new clip first
  EXPECT_EQ(state("url"), "https://media.test/b.ogg");
  // The total stays "00:00" until the view reports the new clip's duration.
  EXPECT_EQ(state("total"), "00:00");
}

TEST(GlobalAudioPlayerTest, WhoseClipIsPlaying) {
  GlobalAudioPlayer player;
  // Nothing has been set yet, so no message matches.
  EXPECT_FALSE(player.isLocalAudioMessage(7, 99, std::nullopt));
  // Message ids may be given as a number or a string: "7" and 99 match the message set as 7 and
  // "99".
  player.setCurrentMessage(7, "99");
  EXPECT_TRUE(player.isLocalAudioMessage("7", 99, std::nullopt));
  EXPECT_TRUE(player.isLocalAudioMessage(7, 99, 2));  // no slide index set: any item
  EXPECT_FALSE(player.isLocalAudioMessage(7, 98, std::nullopt));
  // Once a slide index is set, only that index matches, and passing no index no longer matches.
  player.setCurrentSlideIndex(1);
  EXPECT_TRUE(player.isLocalAudioMessage(7, 99, 1));
  EXPECT_FALSE(player.isLocalAudioMessage(7, 99, 2));
  EXPECT_FALSE(player.isLocalAudioMessage(7, 99, std::nullopt));

  player.setCurrentSlideIndex(std::nullopt);
  player.setCurrentPost(3, 5);
  EXPECT_TRUE(player.isLocalAudioPost(3, 5, std::nullopt));
  // The post check matches 3 but not the string "3", unlike the message check above.
  EXPECT_FALSE(player.isLocalAudioPost("3", 5, std::nullopt));

  // The JSON state carries each of these members under its name exactly as spelled.
  const auto state = player.toJson();
  for (const char* member :
       {"url_global_audio_player", "current_time", "is_local_player_off", "currrent_message_playing",
        "currrent_post_playing", "current_controler_key_local_player", "is_plaing_audio_in_viewport",
        "wave_surfer_global", "playing_global", "slide_index", "is_pause", "is_muted_video"}) {
    EXPECT_TRUE(state.contains(member)) << member;
  }
  EXPECT_EQ(state.at("currrent_post_playing").at("blog_id"), 3);

  // The listener runs for the time set while it is registered and not after unlisten, so calls
  // ends at 1.
  int calls = 0;
  const auto id = player.listen([&] { ++calls; });
  player.setCurrentTime(1);
  player.unlisten(id);
  player.setCurrentTime(2);
  EXPECT_EQ(calls, 1);
}

TEST(GlobalAudioPlayerTest, ClipTimes) {
  // Times are truncated to whole seconds (9.99 gives "00:09"), and negative times show as "00:00".
  EXPECT_EQ(formatClipTime(0), "00:00");
  EXPECT_EQ(formatClipTime(9.99), "00:09");
  EXPECT_EQ(formatClipTime(600), "10:00");
  EXPECT_EQ(formatClipTime(-3), "00:00");
}

}  // namespace
}  // namespace velmora::core
