// The WebRTC peer: two peers in one process connect over loopback (host candidates only) and talk over the
// creator's data channel; the browser's JSON shapes and the server settings.
#include "messaging/p2p/peer_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "core/runtime/core_loop.h"
#include "core/tests/core_test_support.h"

namespace velmora::messaging::p2p {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// What the peers' handlers saw, read by the test thread.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  int opened = 0;
  int closed = 0;
  std::deque<std::string> messages;

  template <typename P>
  bool waitFor(P done, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return done(*this); });
  }
  void update(const std::function<void(Seen&)>& fn) {
    {
      std::lock_guard lock(mutex);
      fn(*this);
    }
    changed.notify_all();
  }
};

// Runs `fn` on the loop and waits for it.
template <typename F>
auto onLoop(core::CoreLoop& loop, F fn) {
  std::promise<decltype(fn())> done;
  auto result = done.get_future();
  boost::asio::post(loop.executor(), [&] {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      done.set_value();
    } else {
      done.set_value(fn());
    }
  });
  return result.get();
}

class PeerPair : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto problem = webrtcUnavailable()) GTEST_SKIP() << *problem;
  }
  void TearDown() override {
    if (creator_ || member_) {
      onLoop(loop_, [this] {
        creator_.reset();
        member_.reset();
      });
    }
  }

  PeerHandlers handlers(Seen& seen, std::unique_ptr<PeerConnection>* other) {
    return PeerHandlers{
        .on_candidate =
            [other](IceCandidate candidate) {
              // Through the browser's JSON shape, as the signalling channel carries it.
              const auto parsed = iceCandidateFrom(json::parse(json::serialize(toJson(candidate))));
              ASSERT_TRUE(parsed);
              if (*other) (*other)->addCandidate(*parsed);
            },
        .on_open = [&seen] { seen.update([](Seen& s) { ++s.opened; }); },
        .on_message =
            [&seen](std::string text) { seen.update([&](Seen& s) { s.messages.push_back(text); }); },
        .on_close = [&seen] { seen.update([](Seen& s) { ++s.closed; }); },
    };
  }

  // The creator offers, the member answers; candidates trickle both ways.
  void connect() {
    onLoop(loop_, [this] {
      creator_ =
          std::make_unique<PeerConnection>(loop_.executor(), IceServers{}, handlers(creator_seen_, &member_));
      member_ =
          std::make_unique<PeerConnection>(loop_.executor(), IceServers{}, handlers(member_seen_, &creator_));
      creator_->createDataChannel("chat_42");
    });
    auto offer = core::testing::runOn(loop_, creator_->createOffer());
    EXPECT_EQ(offer.type, "offer");
    const auto carried = sessionDescriptionFrom(json::parse(json::serialize(toJson(offer))));
    ASSERT_TRUE(carried);
    core::testing::runOn(loop_, member_->setRemoteDescription(*carried));
    auto answer = core::testing::runOn(loop_, member_->createAnswer());
    EXPECT_EQ(answer.type, "answer");
    core::testing::runOn(loop_, creator_->setRemoteDescription(answer));
    ASSERT_TRUE(creator_seen_.waitFor([](Seen& s) { return s.opened == 1; }));
    ASSERT_TRUE(member_seen_.waitFor([](Seen& s) { return s.opened == 1; }));
  }

  core::CoreLoop loop_;
  Seen creator_seen_;
  Seen member_seen_;
  std::unique_ptr<PeerConnection> creator_;
  std::unique_ptr<PeerConnection> member_;
};

TEST_F(PeerPair, ConnectsOverLoopbackAndCarriesMessagesBothWays) {
  connect();
  EXPECT_TRUE(onLoop(loop_, [this] { return creator_->channelOpen() && member_->channelOpen(); }));
  EXPECT_EQ(onLoop(loop_, [this] { return member_->channelLabel(); }), "chat_42");
  EXPECT_TRUE(onLoop(loop_, [this] { return creator_->send("hello from the creator"); }));
  EXPECT_TRUE(onLoop(loop_, [this] { return member_->send("{\"text\":\"ünïcode ✓\"}"); }));
  ASSERT_TRUE(member_seen_.waitFor([](Seen& s) { return !s.messages.empty(); }));
  ASSERT_TRUE(creator_seen_.waitFor([](Seen& s) { return !s.messages.empty(); }));
  EXPECT_EQ(member_seen_.messages.front(), "hello from the creator");
  EXPECT_EQ(creator_seen_.messages.front(), "{\"text\":\"ünïcode ✓\"}");

  // Many messages arrive whole and in order.
  onLoop(loop_, [this] {
    for (int i = 0; i < 200; ++i) creator_->send("message " + std::to_string(i));
  });
  ASSERT_TRUE(member_seen_.waitFor([](Seen& s) { return s.messages.size() == 201; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(member_seen_.messages[i + 1], "message " + std::to_string(i));
}

TEST_F(PeerPair, TheOtherSideLearnsThatThePeerWentAway) {
  connect();
  onLoop(loop_, [this] { creator_.reset(); });
  ASSERT_TRUE(member_seen_.waitFor([](Seen& s) { return s.closed == 1; }));
  EXPECT_FALSE(onLoop(loop_, [this] { return member_->channelOpen(); }));
  EXPECT_FALSE(onLoop(loop_, [this] { return member_->send("nobody listens"); }));
}

TEST_F(PeerPair, NothingIsSentBeforeTheChannelOpensAndBadDescriptionsAreRefused) {
  onLoop(loop_, [this] {
    creator_ = std::make_unique<PeerConnection>(loop_.executor(), IceServers{});
    creator_->createDataChannel("chat_1");
  });
  EXPECT_FALSE(onLoop(loop_, [this] { return creator_->send("too early"); }));
  EXPECT_THROW(core::testing::runOn(loop_, creator_->setRemoteDescription({"answer", "this is not sdp"})),
               std::runtime_error);
}

TEST_F(PeerPair, AnOfferGatheredInFullCarriesItsCandidates) {
  onLoop(loop_, [this] {
    creator_ = std::make_unique<PeerConnection>(loop_.executor(), IceServers{});
    creator_->createDataChannel("chat_7");
  });
  core::testing::runOn(loop_, creator_->createOffer());
  const auto offer = core::testing::runOn(loop_, creator_->gatheredLocalDescription(20s));
  EXPECT_EQ(offer.type, "offer");
  EXPECT_NE(offer.sdp.find("a=candidate:"), std::string::npos) << offer.sdp;
  // A standard data-channel offer: one application section over DTLS/SCTP with its port and fingerprint.
  EXPECT_NE(offer.sdp.find("m=application"), std::string::npos);
  EXPECT_NE(offer.sdp.find("UDP/DTLS/SCTP webrtc-datachannel"), std::string::npos);
  EXPECT_NE(offer.sdp.find("a=sctp-port:"), std::string::npos);
  EXPECT_NE(offer.sdp.find("a=fingerprint:sha-256"), std::string::npos);
  EXPECT_NE(offer.sdp.find("a=ice-ufrag:"), std::string::npos);
}

TEST(P2pShapes, DescriptionsAndCandidatesReadOnlyTheirOwnShape) {
  EXPECT_TRUE(sessionDescriptionFrom(json::parse(R"({"type":"offer","sdp":"v=0"})")));
  EXPECT_TRUE(sessionDescriptionFrom(json::parse(R"({"type":"answer","sdp":"v=0"})")));
  for (const char* bad : {R"({"type":"pranswer","sdp":"v=0"})", R"({"type":"offer"})",
                          R"({"type":"offer","sdp":""})", R"("v=0")", R"({"type":1,"sdp":"v=0"})"}) {
    EXPECT_FALSE(sessionDescriptionFrom(json::parse(bad))) << bad;
  }
  const auto candidate =
      iceCandidateFrom(json::parse(R"({"candidate":"candidate:1 1 UDP 1 127.0.0.1 5000 typ host",
      "sdpMid":"0","sdpMLineIndex":0})"));
  ASSERT_TRUE(candidate);
  EXPECT_EQ(candidate->sdp_mid, "0");
  EXPECT_TRUE(iceCandidateFrom(json::parse(R"({"candidate":"candidate:x","sdpMid":"data"})")));
  EXPECT_TRUE(iceCandidateFrom(json::parse(R"({"candidate":"candidate:x","sdpMLineIndex":2})")));
  for (const char* bad : {R"({"candidate":"","sdpMid":"0"})", R"({"candidate":"candidate:x"})",
                          R"({"candidate":"candidate:x","sdpMLineIndex":-1})", R"([1])"}) {
    EXPECT_FALSE(iceCandidateFrom(json::parse(bad))) << bad;
  }
  EXPECT_EQ(mediaIds("v=0\r\nm=audio 9 X\r\na=mid:a\r\nm=application 9 Y\r\na=mid:data\r\n"),
            (std::vector<std::string>{"a", "data"}));
}

TEST(P2pShapes, ServersComeFromTheTurnHostOnPort3478) {
  struct Case {
    std::string url, user, credential, stun, turn;
  };
  const Case cases[] = {
      {"", "", "", "", ""},
      {"turn:127.0.0.1:3478", "", "", "stun://127.0.0.1:3478", ""},
      {"turn:turn.velmora.app:3478", "u", "p@ss:word", "stun://turn.velmora.app:3478",
       "turn://u:p%40ss%3Aword@turn.velmora.app:3478"},
      {"turns://turn.example.org:5349?transport=tcp", "a b", "c", "stun://turn.example.org:3478",
       "turn://a%20b:c@turn.example.org:3478"},
      {"turn.example.org", "x", "y", "stun://turn.example.org:3478", "turn://x:y@turn.example.org:3478"},
  };
  for (const auto& c : cases) {
    core::BuildSettings settings;
    settings.turn_url = c.url;
    settings.turn_user = c.user;
    settings.turn_credential = c.credential;
    const auto servers = iceServersFrom(settings);
    EXPECT_EQ(servers.stun, c.stun) << c.url;
    EXPECT_EQ(servers.turn, c.turn) << c.url;
  }
}

}  // namespace
}  // namespace velmora::messaging::p2p
