// Live channels, QR approval and the push stand-in, against the real process.
#include <gtest/gtest.h>

#include "standin/testing/standin_process.h"

namespace velmora::standin::testing {
namespace {

namespace json = boost::json;

// Copies a string member out of a JSON object; at() throws on a missing member and as_string()
// throws on a non-string, so a malformed reply fails the test instead of producing an empty token.
std::string text(const json::value& value, std::string_view member) {
  return std::string(value.at(member).as_string());
}

// Both a receive that timed out (empty optional) and text that is not JSON come back as null, so
// callers check is_object() before reading any member.
json::value parse(const std::optional<std::string>& message) {
  if (!message) return nullptr;
  boost::system::error_code ec;
  auto value = json::parse(*message, ec);
  return ec ? json::value(nullptr) : value;
}

// Each test gets its own standin process with two registered users, ann_lee and bob, whose
// createUser results supply the "access" and "enterprise_token" values used for REST and channel
// authentication.
class StandinChannelTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so standin is already running when createUser is
  // called; declaring ann or bob above standin would call into an unconstructed process.
  StandinChannelTest()
      : ann(standin.createUser("ann_lee", "ann@example.test")),
        bob(standin.createUser("bob", "bob@example.test")) {}

  // Connects to /ws/<topic>/, sends the frame as the first message and expects the plain-text
  // acknowledgement; the check is non-fatal, so a failed handshake is recorded but the channel is
  // still returned.
  std::unique_ptr<WebSocketClient> open(const std::string& topic, json::object frame) {
    auto channel = std::make_unique<WebSocketClient>(standin.port(), "/ws/" + topic + "/");
    channel->send(json::serialize(frame));
    EXPECT_EQ(channel->receive(), "Authentication successful.");
    return channel;
  }

  StandinProcess standin;
  json::object ann;
  json::object bob;
};

TEST_F(StandinChannelTest, EveryOpenersFrameIsAcceptedAndBadTokensAreTold) {
  const json::value token = ann.at("access");
  struct Case {
    std::string topic;
    json::object frame;
  };
  // Each topic gets the extra members its authentication frame carries, and the final case shows
  // an enterprise_token is accepted in place of the access token.
  const Case cases[] = {
      {"counters", {{"token", token}}},
      {"messages", {{"token", token}}},
      {"new-blog-posts", {{"token", token}, {"blog_id", 7}}},
      {"new-timeline-items", {{"token", token}, {"tags_list", {"music", "art"}}}},
      {"signals", {{"token", token}, {"type", "auth"}}},
      {"counters", {{"token", ann.at("enterprise_token")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    // The client is scoped to one iteration, so each case authenticates on a fresh connection.
    WebSocketClient channel(standin.port(), "/ws/" + c.topic + "/");
    channel.send(json::serialize(c.frame));
    EXPECT_EQ(channel.receive(), "Authentication successful.");
  }
  WebSocketClient rejected(standin.port(), "/ws/counters/");
  rejected.send(R"({"token":"expired-or-made-up"})");
  EXPECT_EQ(rejected.receive(), "Token is invalid or expired.");
  // The connection stays open and a valid frame later still authenticates it.
  rejected.send(json::serialize(json::object{{"token", token}}));
  // The same socket is reused after the rejection to show that an invalid token does not close it.
  EXPECT_EQ(rejected.receive(), "Authentication successful.");

  // An unknown topic is refused at the upgrade, which surfaces as a constructor exception.
  EXPECT_THROW(WebSocketClient(standin.port(), "/ws/no-such-topic/"), std::runtime_error);
}

TEST_F(StandinChannelTest, CountersChannelAnnouncesChangesOnlyToItsUser) {
  auto ann_counters = open("counters", {{"token", ann.at("access")}});
  auto bob_counters = open("counters", {{"token", bob.at("access")}});
  // Injects a notification for ann_lee with event 3 through the control endpoint, which should
  // push a counters update to her channel only.
  standin.control("POST", "/__standin/control/notifications",
                  json::object{{"username", "ann_lee"}, {"record", {{"event", {{"event_id", 3}}}}}});
  const auto update = parse(ann_counters->receive());
  ASSERT_TRUE(update.is_object());
  EXPECT_EQ(update.at("notifications"), 1);
  // A 300 ms timeout yielding nullopt is how these tests assert that nothing arrived.
  EXPECT_EQ(bob_counters->receive(std::chrono::milliseconds(300)), std::nullopt);

  auto counters = standin.request("GET", api("/counters/v1/get/all/"), nullptr, text(ann, "access"));
  EXPECT_EQ(counters.json.at("data").at("notifications"), 1);
  auto list = standin.request("GET", api("/notifications/v1/all/"), nullptr, text(ann, "access"));
  ASSERT_EQ(list.json.at("data").as_array().size(), 1u);
  EXPECT_EQ(standin.request("DELETE", api("/notifications/v1/event/3/delete/"), nullptr, text(ann, "access"))
                .status,
            200);
  // Deleting event 3 over REST pushes a fresh count of 0 on the still-open channel, so updates
  // follow deletions as well as additions.
  EXPECT_EQ(parse(ann_counters->receive()).at("notifications"), 0);
}

TEST_F(StandinChannelTest, SignalsAreRelayedToTargetsWithTheTrueSender) {
  auto ann_signals = open("signals", {{"token", ann.at("access")}, {"type", "auth"}});
  auto bob_signals = open("signals", {{"token", bob.at("access")}, {"type", "auth"}});
  // The frame claims "from": "mallory"; the relayed copy must carry the sender resolved from the
  // authenticated connection instead.
  ann_signals->send(json::serialize(json::object{{"type", "offer"},
                                                 {"chat_id", 5},
                                                 {"offer", "sdp"},
                                                 {"targets", {"bob"}},
                                                 {"from", "mallory"},
                                                 {"token", ann.at("access")}}));
  const auto offer = parse(bob_signals->receive());
  ASSERT_TRUE(offer.is_object());
  EXPECT_EQ(offer.at("type"), "offer");
  EXPECT_EQ(offer.at("chat_id"), 5);
  EXPECT_EQ(offer.at("from"), "ann_lee");
  // The sender's token is never passed on.
  EXPECT_FALSE(offer.as_object().contains("token"));
  // The sender is not among the targets, so its own channel stays silent.
  EXPECT_EQ(ann_signals->receive(std::chrono::milliseconds(300)), std::nullopt);

  // A reconnecting client sends what it queued before its authentication frame.
  WebSocketClient reconnecting(standin.port(), "/ws/signals/");
  // This answer is sent before the authentication frame; it is expected to be held and relayed to
  // ann_lee once bob authenticates.
  reconnecting.send(json::serialize(
      json::object{{"type", "answer"}, {"chat_id", 5}, {"answer", "sdp2"}, {"targets", {"ann_lee"}}}));
  reconnecting.send(json::serialize(json::object{{"token", bob.at("access")}, {"type", "auth"}}));
  EXPECT_EQ(reconnecting.receive(), "Authentication successful.");
  const auto answer = parse(ann_signals->receive());
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.at("type"), "answer");
  EXPECT_EQ(answer.at("from"), "bob");

  // Before authentication nothing is relayed.
  WebSocketClient anonymous(standin.port(), "/ws/signals/");
  // An unauthenticated socket's offer must not reach bob, even though bob is named as a target.
  anonymous.send(json::serialize(json::object{{"type", "offer"}, {"targets", {"bob"}}}));
  EXPECT_EQ(bob_signals->receive(std::chrono::milliseconds(300)), std::nullopt);
}

TEST_F(StandinChannelTest, QrSignInHandsTheApprovingUsersSessionToTheWaitingDevice) {
  WebSocketClient waiting(standin.port(), "/ws/qr-login/");
  // The server speaks first on this channel, sending the QR token without any client frame.
  const auto qr_token = waiting.receive();
  ASSERT_TRUE(qr_token.has_value());
  EXPECT_GE(qr_token->size(), 32u);

  const json::object approval{
      {"client_id", *qr_token}, {"session_name", "1700000000000_web"}, {"device_id", "web"}};
  // Approval needs a bearer token; the same body without one gets 401.
  EXPECT_EQ(standin.request("POST", api("/auth/v1/login-qr/"), approval).status, 401);
  auto approved = standin.request("POST", api("/auth/v1/login-qr/"), approval, text(bob, "access"));
  ASSERT_EQ(approved.status, 200) << approved.body;
  const auto tokens = parse(waiting.receive());
  ASSERT_TRUE(tokens.is_object());
  for (const char* member : {"access", "refresh", "enterprise_token"})
    EXPECT_TRUE(tokens.as_object().contains(member));
  // The delivered access token belongs to the approving user, bob, not to a new account.
  auto info = standin.request("GET", api("/account/v1/info/"), nullptr, text(tokens, "access"));
  EXPECT_EQ(info.json.at("data").at("username"), "bob");

  // A QR token signs in once.
  EXPECT_EQ(standin.request("POST", api("/auth/v1/login-qr/"), approval, text(bob, "access")).status, 400);
  // An unknown client_id gets 400 with the error reported under the client_id member.
  auto unknown = standin.request(
      "POST", api("/auth/v1/login-qr/"),
      json::object{{"client_id", "made-up"}, {"session_name", "s"}, {"device_id", "d"}}, text(bob, "access"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.json.as_object().contains("client_id"));
}

TEST_F(StandinChannelTest, PushListenersReceiveCallInvitationsAsClickData) {
  WebSocketClient listener(standin.port(), "/__standin/push/");
  // Listeners subscribe by external_id, matching the external_id list in the new-call request.
  listener.send(R"({"external_id":"bob"})");
  EXPECT_EQ(listener.receive(), "Subscribed.");
  auto sent = standin.request("POST", api("/push/v1/new-call/"),
                              json::object{{"external_id", {"bob"}}, {"room_name", "call_1_ann_lee_x"}},
                              text(ann, "access"));
  ASSERT_EQ(sent.status, 200);
  const auto push = parse(listener.receive());
  ASSERT_TRUE(push.is_object());
  // Call details are read from notification.additionalData, with sender taken from the calling
  // user's token.
  const auto& data = push.at("notification").at("additionalData");
  EXPECT_EQ(data.at("notificationType"), "incomming_call");
  EXPECT_EQ(data.at("sender"), "ann_lee");
  EXPECT_EQ(data.at("room_name"), "call_1_ann_lee_x");
}

TEST_F(StandinChannelTest, FaultsApplyToChannelUpgradesToo) {
  // A drop fault makes the upgrade fail outright, and a 503 fault rejects it with a status; both
  // surface as constructor exceptions.
  standin.addFault({{"path", "/ws/counters/"}, {"drop", true}});
  EXPECT_THROW(WebSocketClient(standin.port(), "/ws/counters/"), std::runtime_error);
  standin.addFault({{"path", "/ws/counters/"}, {"status", 503}});
  EXPECT_THROW(WebSocketClient(standin.port(), "/ws/counters/"), std::runtime_error);
  // The final open succeeds, so after these two attempts neither fault still blocks the path.
  open("counters", {{"token", ann.at("access")}});
}

}  // namespace
}  // namespace velmora::standin::testing
