// Desktop notifications of chat messages with a real client against a real stand-in: one per chat, with the
// sender's avatar from the media cache, taken back when the chat is read on another device or here.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>

#include "client/tests/chat_fixture.h"
#include "client/tests/test_page.h"
#include "realtime/push/chat_notifications.h"
#include "realtime/push/push_service.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using chat_test::Account;
using standin::testing::api;
using test_page::Page;
using test_page::RecordingPlatform;

class DesktopNotifications : public chat_test::ChatScreenAgainstStandin {
 protected:
  // A client whose desktop the test watches. Without a push provider the client shows its new in-app
  // notifications itself, as a production build on the desktop does.
  std::unique_ptr<Client> startWatched(const core::testing::TempDir& dir) {
    return std::make_unique<Client>(
        settings_, ClientOptions{.data_dir = dir.path(),
                                 .make_platform =
                                     [this](core::Bridge&) {
                                       auto platform = std::make_unique<RecordingPlatform>();
                                       desktop_ = platform.get();
                                       return std::unique_ptr<core::Platform>(std::move(platform));
                                     },
                                 .make_push_provider =
                                     [](core::Context&) {
                                       return std::unique_ptr<realtime::PushProvider>(
                                           std::make_unique<realtime::UnavailablePushProvider>());
                                     }});
  }

  void waitUntilFollowing(Client& client) {
    test_page::eventually([&] {
      return test_page::onLoop(client, [&] {
        const auto* watcher = client.runtime().notificationWatcher();
        return watcher != nullptr && watcher->following();
      });
    });
  }

  void post(const Account& who, const std::string& chat_id, const std::string& text) {
    ASSERT_EQ(standin_.request("POST", api("/messages/v1/message/" + chat_id + "/create/"),
                               json::object{{"content", json::object{{"text", text}}}}, token(who))
                  .status,
              201);
  }

  RecordingPlatform* desktop_ = nullptr;
};

TEST_F(DesktopNotifications, AMessageShowsWithTheSendersAvatarAndGoesWhenTheChatIsReadElsewhereOrHere) {
  core::testing::TempDir ann_dir, bob_dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", ann_dir);
  const auto bob = signIn("bob@velmora.test", "bob_stone", "Bob", bob_dir);
  const auto chat_id = chatId(bob, "Weekend hike");
  standin_.request("GET", api("/chats/v1/chat/" + chat_id + "/mark-as-read/"), nullptr, token(bob));
  // Ann's avatar is a picture the stand-in serves.
  const std::string avatar =
      "http://127.0.0.1:" + std::to_string(standin_.port()) + "/__standin/resources/avatars/ann.svg";
  ASSERT_EQ(standin_.request("PATCH", api("/account/v1/info/edit/"), json::object{{"avatar", avatar}}, token(ann))
                .status,
            200);

  auto client = startWatched(bob_dir);
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats"}, {"replace", true}});
  waitUntilFollowing(*client);

  post(ann, chat_id, "The keys are under the mat");
  const auto shown = desktop_->waitForShown(0);
  EXPECT_EQ(shown.id, realtime::chatNotificationId(chat_id));
  EXPECT_EQ(shown.body, "The keys are under the mat");
  ASSERT_EQ(shown.buttons.size(), 2u);
  EXPECT_EQ(shown.buttons[0].action_id, "new_chat_message_reply");
  // The picture is the sender's avatar, a file of the client's media cache.
  ASSERT_FALSE(shown.icon.empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(shown.icon)) << shown.icon;
  EXPECT_TRUE(std::filesystem::path(shown.icon).string().starts_with(bob_dir.path().string())) << shown.icon;

  // Bob reads the chat on his other device: the notification here goes.
  standin_.request("GET", api("/chats/v1/chat/" + chat_id + "/mark-as-read/"), nullptr, token(bob));
  ASSERT_TRUE(desktop_->waitForWithdrawn(shown.id));
  EXPECT_EQ(desktop_->withdrawn().size(), 1u);

  // A message from someone without an avatar shows without a picture, never fails; reading the chat on
  // this client takes it back too.
  ASSERT_EQ(standin_.request("PATCH", api("/account/v1/info/edit/"), json::object{{"avatar", nullptr}}, token(ann))
                .status,
            200);
  post(ann, chat_id, "And the bike is in the shed");
  const auto second = desktop_->waitForShown(1);
  EXPECT_EQ(second.id, shown.id);
  EXPECT_TRUE(second.icon.empty()) << second.icon;
  open(page, chat_id);
  // The view reports what it shows: the newest message, at the bottom.
  page.act("Chat", "visible", {{"last", ""}, {"at_bottom", true}});
  test_page::eventually([&] { return desktop_->withdrawn().size() == 2; });
  EXPECT_EQ(desktop_->withdrawn(), (std::vector<std::string>{shown.id, shown.id}));
  EXPECT_EQ(test_page::onLoop(*client, [&] { return client->runtime().chatNotifications().showing(); }), 0u);
}

}  // namespace
}  // namespace velmora::client
