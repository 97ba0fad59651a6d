// The session's peer-to-peer chats: the store's operations as a table, the signalling frames, and two stores
// that connect through a relay standing in for the "signals" channel.
#include "messaging/p2p/p2p_chat_store.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include "core/runtime/core_loop.h"
#include "core/tests/core_test_support.h"

namespace velmora::messaging::p2p {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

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

class P2PChatStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto problem = webrtcUnavailable()) GTEST_SKIP() << *problem;
    bob_ = onLoop(loop_, [this] { return makeStore("bob"); });
  }
  void TearDown() override {
    onLoop(loop_, [this] {
      ann_.reset();
      bob_.reset();
    });
  }
  std::shared_ptr<P2PChatStore> makeStore(const std::string& name) {
    auto store = std::make_shared<P2PChatStore>(loop_.executor(), IceServers{},
                                                [this](json::object, std::string_view what) {
                                                  std::lock_guard lock(mutex_);
                                                  logged_.emplace_back(what);
                                                });
    store->setUsername(name);
    return store;
  }
  static std::string offerFrame(const std::string& chat_id, const std::string& from,
                                const std::string& sdp = "v=0") {
    return json::serialize(json::object{{"type", "offer"},
                                        {"chat_id", chat_id},
                                        {"from", from},
                                        {"targets", json::array{"bob", "cleo"}},
                                        {"offer", json::object{{"type", "offer"}, {"sdp", sdp}}}});
  }

  core::CoreLoop loop_;
  std::shared_ptr<P2PChatStore> ann_;
  std::shared_ptr<P2PChatStore> bob_;
  std::mutex mutex_;
  std::vector<std::string> logged_;
};

TEST_F(P2PChatStoreTest, SignalledOffersAreStoredAndInvitationsKeepAnOfferAlreadyKnown) {
  onLoop(loop_, [this] {
    bob_->handleSignal("Authentication successful.");
    bob_->handleSignal("not json");
    bob_->handleSignal(
        R"({"type":"offer","chat_id":"5","from":"ann","offer":{"type":"answer","sdp":"v=0"}})");
    EXPECT_EQ(bob_->getOffer("5"), nullptr);

    bob_->handleSignal(offerFrame("5", "ann", "v=0 first"));
    const auto* stored = bob_->getOffer("5");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->from, "ann");
    EXPECT_EQ(stored->targets, (std::vector<std::string>{"bob", "cleo"}));
    EXPECT_EQ(stored->offer.sdp, "v=0 first");

    // The invitation's offer does not replace the one the channel brought.
    EXPECT_FALSE(bob_->handOffInvitation("5", json::object{{"type", "offer"}, {"sdp", "v=0 second"}},
                                         json::array{"bob"}, "ann"));
    EXPECT_EQ(bob_->getOffer("5")->offer.sdp, "v=0 first");
    // Without one, it is stored; an unreadable one is not.
    EXPECT_TRUE(bob_->handOffInvitation("6", json::object{{"type", "offer"}, {"sdp", "v=0 invite"}},
                                        json::array{"bob", "cleo"}, "ann"));
    EXPECT_EQ(bob_->getOffer("6")->from, "ann");
    EXPECT_FALSE(bob_->handOffInvitation("7", json::string("v=0"), json::array{}, "ann"));
    EXPECT_EQ(bob_->getOffer("7"), nullptr);

    // Candidates of an offer not taken yet wait with it; those of another sender do not.
    const auto candidate =
        json::object{{"candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host"}, {"sdpMid", "0"}};
    bob_->handleSignal(json::serialize(
        json::object{{"type", "candidate"}, {"chat_id", "5"}, {"from", "ann"}, {"candidate", candidate}}));
    bob_->handleSignal(json::serialize(json::object{
        {"type", "candidate"}, {"chat_id", "5"}, {"from", "mallory"}, {"candidate", candidate}}));
    EXPECT_EQ(bob_->getOffer("5")->candidates.size(), 1u);

    bob_->removeOffer("5");
    EXPECT_EQ(bob_->getOffer("5"), nullptr);
  });
}

TEST_F(P2PChatStoreTest, OperationsOnEntries) {
  // Accepting without an offer does nothing.
  EXPECT_EQ(core::testing::runOn(loop_, bob_->accept("9", "bob")), nullptr);
  EXPECT_EQ(onLoop(loop_, [this] { return bob_->getChat("9"); }), nullptr);

  // Creating makes the entry with its channel; updating moves it to the server's id.
  onLoop(loop_, [this] {
    const auto id = provisionalChatId();
    EXPECT_TRUE(id.starts_with("new_chat_id_"));
    auto& entry = bob_->createChat(id, {"ann"});
    EXPECT_TRUE(entry.creator);
    EXPECT_EQ(entry.connection->channelLabel(), "chat_" + id);
    EXPECT_TRUE(bob_->updateChat(id, "41"));
    EXPECT_EQ(bob_->getChat(id), nullptr);
    ASSERT_NE(bob_->getChat("41"), nullptr);
    EXPECT_EQ(bob_->getChat("41")->chat_id, "41");
    EXPECT_EQ(bob_->getChat("41")->participants, std::vector<std::string>{"ann"});
    EXPECT_FALSE(bob_->updateChat("nothing", "42"));
    EXPECT_FALSE(bob_->send("41", "not open"));
    // An answer from someone outside the chat is not applied.
    bob_->handleSignal(json::serialize(json::object{{"type", "answer"},
                                                    {"chat_id", "41"},
                                                    {"from", "mallory"},
                                                    {"answer", {{"type", "answer"}, {"sdp", "v=0"}}}}));
    // A chat this client created takes no offers.
    bob_->handleSignal(offerFrame("41", "ann"));
    EXPECT_EQ(bob_->getOffer("41"), nullptr);
    bob_->removeChat("41");
    EXPECT_EQ(bob_->getChat("41"), nullptr);
  });
}

TEST_F(P2PChatStoreTest, AcceptingTakesTheOfferAndNamesTheParticipants) {
  ann_ = onLoop(loop_, [this] { return makeStore("ann"); });
  auto creation = core::testing::runOn(loop_, ann_->prepareCreation({"bob", "cleo"}));
  const auto text = json::parse(creation.offer_text).as_object();
  EXPECT_EQ(text.at("participants"), (json::array{"bob", "cleo"}));
  onLoop(loop_, [&] {
    EXPECT_TRUE(bob_->handOffInvitation("12", text.at("offer"), text.at("participants"), "ann"));
  });
  auto* entry = core::testing::runOn(loop_, bob_->accept("12", "bob"));
  ASSERT_NE(entry, nullptr);
  onLoop(loop_, [&] {
    EXPECT_FALSE(bob_->getChat("12")->creator);
    EXPECT_EQ(bob_->getChat("12")->participants, (std::vector<std::string>{"cleo", "ann"}));
    EXPECT_EQ(bob_->getOffer("12"), nullptr);
  });
}

// What both conversations saw.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;
  bool open = false;
  P2PReceiver receiver() {
    return P2PReceiver{.on_message =
                           [this](std::string text) {
                             std::lock_guard lock(mutex);
                             messages.push_back(text);
                             changed.notify_all();
                           },
                       .on_state =
                           [this](bool now) {
                             std::lock_guard lock(mutex);
                             open = now;
                             changed.notify_all();
                           }};
  }
  template <typename P>
  bool waitFor(P done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return done(*this); });
  }
};

TEST_F(P2PChatStoreTest, CreatorAndMemberConnectThroughSignalledFrames) {
  ann_ = onLoop(loop_, [this] { return makeStore("ann"); });
  // The relay stands in for the server: it names the true sender and drops the token.
  std::vector<json::object> relayed;
  auto relay = [&](std::shared_ptr<P2PChatStore>& to, const std::string& from) {
    return [&to, from, &relayed](json::object frame) {
      EXPECT_EQ(frame.at("token"), "secret");
      frame.erase("token");
      frame["from"] = from;
      relayed.push_back(frame);
      if (to) to->handleSignal(json::serialize(frame));
    };
  };
  onLoop(loop_, [&] {
    ann_->setSignalSender([send = relay(bob_, "ann")](json::object f) mutable {
      f["token"] = "secret";
      send(std::move(f));
    });
    bob_->setSignalSender([send = relay(ann_, "bob")](json::object f) mutable {
      f["token"] = "secret";
      send(std::move(f));
    });
  });
  auto creation = core::testing::runOn(loop_, ann_->prepareCreation({"bob"}));
  onLoop(loop_, [&] { EXPECT_TRUE(ann_->updateChat(creation.provisional_id, "12")); });
  Inbox ann_inbox, bob_inbox;
  onLoop(loop_, [&] {
    ann_->attach("12", ann_inbox.receiver());
    bob_->attach("12", bob_inbox.receiver());
    // The invitation carries the offer to bob.
    const auto text = json::parse(creation.offer_text).as_object();
    EXPECT_TRUE(bob_->handOffInvitation("12", text.at("offer"), text.at("participants"), "ann"));
  });
  // The creator opens first (the same offer goes again), then the member answers; an offer from outside the
  // chat's members would not be answered.
  core::testing::runOn(loop_, ann_->openAsCreator("12"));
  core::testing::runOn(loop_, bob_->openAsMember("12", {"ann", "bob"}));
  ASSERT_TRUE(ann_inbox.waitFor([](Inbox& i) { return i.open; }));
  ASSERT_TRUE(bob_inbox.waitFor([](Inbox& i) { return i.open; }));
  EXPECT_TRUE(onLoop(loop_, [&] { return ann_->send("12", "from ann") && bob_->send("12", "from bob"); }));
  ASSERT_TRUE(bob_inbox.waitFor([](Inbox& i) { return i.messages.size() == 1; }));
  ASSERT_TRUE(ann_inbox.waitFor([](Inbox& i) { return i.messages.size() == 1; }));
  EXPECT_EQ(bob_inbox.messages[0], "from ann");
  EXPECT_EQ(ann_inbox.messages[0], "from bob");
  onLoop(loop_, [&] {
    std::set<std::string> kinds;
    for (const auto& f : relayed) kinds.insert(std::string(f.at("type").as_string()));
    EXPECT_TRUE(kinds.count("offer") && kinds.count("answer"));
  });
  // Opening again as creator while the channel is open offers nothing new.
  const auto before = onLoop(loop_, [&] { return relayed.size(); });
  core::testing::runOn(loop_, ann_->openAsCreator("12"));
  EXPECT_EQ(onLoop(loop_, [&] { return relayed.size(); }), before);
}

TEST_F(P2PChatStoreTest, AnOfferFromOutsideTheChatIsNotAnswered) {
  onLoop(loop_, [this] { bob_->handleSignal(offerFrame("5", "mallory")); });
  core::testing::runOn(loop_, bob_->openAsMember("5", {"ann", "bob"}));
  onLoop(loop_, [this] {
    EXPECT_EQ(bob_->getChat("5"), nullptr);
    EXPECT_EQ(bob_->getOffer("5"), nullptr);
  });
}

}  // namespace
}  // namespace velmora::messaging::p2p
