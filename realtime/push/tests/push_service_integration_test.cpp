// Push against a real velmora-standin process on loopback: the stand-in's push listener delivers pushed
// notifications to the desktop, and clicks on them open screens or send the mark-as-read request.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/platform.h"
#include "core/rest/api_client.h"
#include "realtime/counters/tests/signed_in_device.h"
#include "realtime/push/push_api.h"
#include "realtime/push/push_service.h"
#include "standin/testing/standin_process.h"

namespace velmora::realtime {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using standin::testing::StandinProcess;

// Records shown notifications and lets the test click them, as the desktop would.
class RecordingPlatform : public core::Platform {
 public:
  void saveFile(std::string, std::string, std::function<void(bool)> done) override { done(false); }
  void openFile(std::string, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void confirmUser(std::string, std::string, std::function<void(bool)> done) override { done(false); }
  void openExternal(std::string) override {}
  void showNotification(core::DesktopNotification notification) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(std::move(notification));
    cv_.notify_all();
  }
  void setNotificationHandler(std::function<void(json::value, std::string)> handler) override {
    handler_ = std::move(handler);
  }

  // The n-th notification (0-based), once it arrived.
  core::DesktopNotification waitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, 20s, [&] { return shown_.size() > n; }))
      throw std::runtime_error("no notification");
    return shown_[n];
  }
  void click(const core::DesktopNotification& notification, std::string action_id) {
    handler_(notification.click_data, std::move(action_id));
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<core::DesktopNotification> shown_;
  std::function<void(json::value, std::string)> handler_;
};

// The screens a link opened, from the loop.
class OpenedScreens {
 public:
  void add(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
    cv_.notify_all();
  }
  std::string waitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, 20s, [&] { return paths_.size() > n; }))
      throw std::runtime_error("nothing opened");
    return paths_[n];
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return paths_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> paths_;
};

std::size_t requestsTo(const StandinProcess& standin, std::string_view path_part) {
  std::size_t n = 0;
  for (const auto& r : standin.requests()) {
    if (std::string_view(r.at("path").as_string()).find(path_part) != std::string_view::npos) ++n;
  }
  return n;
}

class PushAgainstStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ann_ = standin_.createUser("ann", "ann@example.com");
    bob_ = standin_.createUser("bob", "bob@example.com");
    anns_ = std::make_unique<testing::SignedInDevice>(standin_.port(), ann_);
    bobs_ = std::make_unique<testing::SignedInDevice>(standin_.port(), bob_);
    bobs_->write("stored_account_username", "bob");
    link_.setReplace([this](const std::string& path) { opened_.add(path); });
    PushHooks hooks;
    hooks.now_ms = [] { return std::int64_t{1700000000000}; };
    hooks.random_fraction = [] { return 0.987654321; };
    service_ = std::make_unique<PushService>(
        bobs_->ctx(), platform_, link_, std::make_unique<StandinPushProvider>(bobs_->ctx(), 50ms), hooks);
  }
  void TearDown() override {
    // The service and its listener live on bob's loop; end them there.
    bobs_->run([](std::unique_ptr<PushService> s) -> core::Task<void> {
      s.reset();
      co_return;
    }(std::move(service_)));
  }

  StandinProcess standin_;
  json::object ann_, bob_;
  std::unique_ptr<testing::SignedInDevice> anns_, bobs_;
  RecordingPlatform platform_;
  OpenedScreens opened_;
  PushNotificationLink link_;
  std::unique_ptr<PushService> service_;
  core::AbortSignal signal_;
};

TEST_F(PushAgainstStandin, PushedNotificationsReachTheDesktopAndClicksOpenTheirScreens) {
  // Bob is still stored from an earlier run: init registers him again.
  bobs_->run(service_->init());

  // Ann asks the back end to push a call invitation to bob.
  EXPECT_EQ(anns_->run(newCall(anns_->ctx(), {"bob"}, "call_1_ann_k2", signal_)), true);
  const auto call = platform_.waitFor(0);
  EXPECT_EQ(call.title, "Incoming call");
  EXPECT_EQ(call.click_data.at("notification").at("additionalData").at("notificationType"), "incomming_call");
  // The ringing notification answers or declines from the desktop.
  ASSERT_EQ(call.buttons.size(), 2u);
  EXPECT_EQ(call.buttons[0].action_id, "incoming_call_accept");
  EXPECT_EQ(call.buttons[1].action_id, "incoming_call_decline");
  platform_.click(call, "incoming_call_decline");
  platform_.click(call, "incoming_call_accept");
  EXPECT_EQ(opened_.waitFor(0), "/calls/call?from=ann&crn=call_1_ann_k2");
  EXPECT_FALSE(link_.pnLink().has_value());

  // A pushed chat message with buttons: the go-to-message button opens the message.
  standin_.control(
      "POST", "/__standin/control/push",
      json::object{
          {"external_id", "bob"},
          {"title", "ann"},
          {"body", "hello"},
          {"additionalData",
           json::object{{"notificationType", "new_message"}, {"chat_id", 7}, {"message_id", 99}}},
          {"buttons", json::array{json::object{{"id", "new_chat_message_go_to_message"}, {"text", "Open"}},
                                  json::object{{"id", "new_chat_message_mark_as_read"}, {"text", "Read"}}}}});
  const auto message = platform_.waitFor(1);
  EXPECT_EQ(message.body, "hello");
  ASSERT_EQ(message.buttons.size(), 2u);
  EXPECT_EQ(message.buttons[0].action_id, "new_chat_message_go_to_message");
  EXPECT_EQ(message.buttons[0].label, "Open");
  EXPECT_NE(message.id, call.id);
  platform_.click(message, "new_chat_message_go_to_message");
  EXPECT_EQ(opened_.waitFor(1), "/chats/chat/7#99");

  // The mark-as-read button sends its request and opens nothing (whatever the stand-in answers).
  standin_.clearRequests();
  try {
    const auto effect =
        bobs_->run(service_->handleClick(message.click_data, "new_chat_message_mark_as_read"));
    EXPECT_EQ(effect.kind, ClickEffect::Kind::kMarkAsRead);
  } catch (const core::ApiError&) {
  }
  EXPECT_EQ(requestsTo(standin_, "/chats/v1/chat/7/mark-as-read/"), 1u);

  // Declining a blog invitation neither opens anything nor sends a request.
  standin_.clearRequests();
  const json::value decline = json::object{
      {"notification", json::object{{"additionalData", json::object{{"notificationType", "new_invite_blog"},
                                                                    {"blog_id", 3}}}}}};
  EXPECT_EQ(bobs_->run(service_->handleClick(decline, "blog_invite_decline")).kind,
            ClickEffect::Kind::kNothing);
  EXPECT_EQ(standin_.requests().size(), 0u);

  // A missed call's call-back opens a room of bob's.
  const json::value missed = json::object{
      {"notification", json::object{{"additionalData", json::object{{"notificationType", "missed_call"},
                                                                    {"username", "ann"}}}}}};
  bobs_->run(service_->handleClick(missed, "missed_call_call_back"));
  const auto room = opened_.waitFor(2);
  EXPECT_TRUE(room.starts_with("/calls/call?to=ann&crn=call_1700000000000_bob_")) << room;
  EXPECT_EQ(opened_.size(), 3u);

  // The test notification the settings screen asks for.
  EXPECT_EQ(bobs_->run(testReceiving(bobs_->ctx(), signal_)), true);
  const auto test = platform_.waitFor(2);
  EXPECT_EQ(test.body, "Test notification");
}

TEST_F(PushAgainstStandin, NobodyIsRungBySomeoneTheyBlocked) {
  bobs_->run(service_->init());
  const std::string bobs_token(bob_.at("access").as_string());
  ASSERT_EQ(standin_.request("POST", "/api-general/blocked-users/v1/add/", json::object{{"blocked", "ann"}}, bobs_token)
                .status,
            201);
  EXPECT_EQ(anns_->run(newCall(anns_->ctx(), {"bob"}, "call_3_ann_b", signal_)), true);
  // Pushes go out in order: the next one bob's desktop shows is the test notification, not a ring.
  EXPECT_EQ(bobs_->run(testReceiving(bobs_->ctx(), signal_)), true);
  EXPECT_EQ(platform_.waitFor(0).body, "Test notification");
}

TEST_F(PushAgainstStandin, ReRegistrationMovesTheSubscription) {
  bobs_->run(service_->init());
  bobs_->run(service_->login("bob"));  // logout, then login: still exactly one listener
  EXPECT_EQ(anns_->run(newCall(anns_->ctx(), {"bob"}, "call_2_ann_x", signal_)), true);
  EXPECT_EQ(platform_.waitFor(0).click_data.at("notification").at("additionalData").at("room_name"),
            "call_2_ann_x");

  // After logout bob's pushes are no longer his device's; a second user's pushes reach it after login.
  bobs_->run(service_->logout());
  bobs_->run(service_->login("ann"));
  standin_.control(
      "POST", "/__standin/control/push",
      json::object{{"external_id", "bob"}, {"additionalData", json::object{{"notificationType", "x"}}}});
  standin_.control("POST", "/__standin/control/push",
                   json::object{{"external_id", "ann"},
                                {"body", "for ann"},
                                {"additionalData", json::object{{"notificationType", "y"}}}});
  // Pushes go out in order, so the next one this device shows is ann's.
  EXPECT_EQ(platform_.waitFor(1).body, "for ann");
}

TEST(PushWithoutProvider, RegistrationFailsWithTheProviderText) {
  testing::SignedInDevice device;
  RecordingPlatform platform;
  PushNotificationLink link;
  auto service = std::make_unique<PushService>(device.ctx(), platform, link, makePushProvider(device.ctx()));
  device.write("stored_account_username", "bob");
  device.run(service->init());  // the failed re-registration is only logged
  try {
    device.run(service->login("bob"));
    ADD_FAILURE() << "login succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kPushUnavailable);
  }
  EXPECT_THROW(device.run(service->logout()), std::runtime_error);
  device.run([](std::unique_ptr<PushService> s) -> core::Task<void> {
    s.reset();
    co_return;
  }(std::move(service)));
}

}  // namespace
}  // namespace velmora::realtime
