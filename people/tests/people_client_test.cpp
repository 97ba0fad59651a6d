// Profiles, blocking, invitations and the notification centre of real clients against a real
// velmora-standin with the demo network, driven over the bridge the way the page drives them.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "client/runtime.h"
#include "e2ee/rsa_keys.h"
#include "people/invitations.h"
#include "people/tests/people_test_support.h"

namespace velmora::people {
namespace {

namespace json = boost::json;
using standin::testing::api;
using testing::Page;

class PeopleAgainstStandin : public ::testing::Test {
 protected:
  // The standin is seeded with the demo network, and the build settings point the clients at its
  // local port; each fixture instance gets its own standin process.
  PeopleAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  // Each call makes a new client over the given data directory, so whatever signIn stored there is
  // what the client starts from.
  std::unique_ptr<client::Client> start(const core::testing::TempDir& dir) {
    return std::make_unique<client::Client>(settings_, client::ClientOptions{.data_dir = dir.path()});
  }

  // Looks a chat up by its display name among the account's chats of the given kind, asked of the
  // server directly. It returns an empty string when no chat matches, which the callers assert
  // against.
  std::string chatId(const testing::Account& who, const std::string& name,
                     const std::string& kind = "private") {
    const auto list = standin_.request("GET", api("/chats/v1/" + kind + "/"), nullptr, who.token()).json;
    for (const auto& chat : list.as_array()) {
      if (chat.at("chat_name") == name.c_str()) return std::string(chat.at("chat_id").as_string());
    }
    return {};
  }

  // Posts plain text content straight to the server as the given account; callers check the
  // returned status.
  standin::testing::HttpResult post(const testing::Account& who, const std::string& chat_id,
                                    const std::string& text) {
    return standin_.request("POST", api("/messages/v1/message/" + chat_id + "/create/"),
                            json::object{{"content", json::object{{"text", text}}}}, who.token());
  }

  // The server's notification list, read without any client, so server-side effects can be checked
  // apart from the client's cache.
  json::array notificationsOf(const testing::Account& who) {
    return standin_.request("GET", api("/notifications/v1/all/"), nullptr, who.token())
        .json.at("data")
        .as_array();
  }

  // Navigates through the same bridge call the page uses; replace is false, so the path is pushed
  // rather than substituted.
  static void go(Page& page, const std::string& path) {
    page.call("nav.go", {{"path", path}, {"replace", false}});
  }

  standin::testing::StandinProcess standin_;
  core::BuildSettings settings_;
};

TEST_F(PeopleAgainstStandin, BlockingRefusesTheBlockedUsersMessagesAndDropsThemFromTheBlockersLists) {
  core::testing::TempDir dir, bob_dir;
  // The three cached lists are seeded as empty arrays so that the later check can see them turned
  // to null by the block.
  const auto ann = testing::signIn(standin_, settings_, "ann@velmora.test", "ann_lee", dir,
                                   {{"stored_chats_personal", json::array{}},
                                    {"stored_notifications_all", json::array{}},
                                    {"stored_account_blocked_users", json::array{}}});
  const auto bob = testing::signIn(standin_, settings_, "bob@velmora.test", "bob_stone", bob_dir);
  const auto direct = chatId(ann, "@ann_lee, @bob_stone");
  const auto hike = chatId(ann, "Weekend hike");
  ASSERT_FALSE(direct.empty());
  // A successful post before the block shows that the later 403 comes from the block itself.
  ASSERT_EQ(post(bob, direct, "before the block").status, 201);

  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  go(page, "/user/bob_stone");
  const auto state =
      page.waitForState("User", [](const json::object& s) { return s.at("profile").is_object(); });
  EXPECT_EQ(state.at("profile").at("display_name"), "Bob Stone");
  EXPECT_EQ(state.at("profile").at("email"), "bob@velmora.test");
  page.act("User", "menu");
  // The sheet maps each label key to its action, so the block entry must carry the action "block".
  ASSERT_TRUE(testing::waitUntil([&] { return testing::lastSheet(page).contains("user.user.block_user"); }));
  EXPECT_EQ(testing::lastSheet(page).at("user.user.block_user"), "block");
  page.act("User", "button", {{"action", "block"}});
  // Blocking asks for confirmation first; block_confirmed is sent only after the alert has been
  // seen.
  page.waitFor([](const json::object& e) {
    return e.at("event") == "ui.alert" &&
           e.at("data").at("message") == "user.user.are_you_sure_you_want_to_block_this_user";
  });
  page.act("User", "block_confirmed");
  page.waitForState("User", [](const json::object& s) {
    return s.at("profile").is_object() && s.at("profile").at("blocked") == true;
  });

  // The cached content lists and the cached blocked list are gone.
  for (const char* key :
       {"stored_chats_personal", "stored_notifications_all", "stored_account_blocked_users"}) {
    EXPECT_TRUE(client::test_page::readLive(*client, key).is_null()) << key;
  }
  // Bob's message into their chat of two is refused; his messages elsewhere no longer notify Ann.
  const auto refused = post(bob, direct, "after the block");
  EXPECT_EQ(refused.status, 403) << refused.body;
  // Counted before Bob's mention in the shared group chat, so an unchanged size shows that the
  // block also stops notifications from chats other than the two-person one.
  const auto before = notificationsOf(ann).size();
  ASSERT_EQ(post(bob, hike, "@ann_lee are you there?").status, 201);
  EXPECT_EQ(notificationsOf(ann).size(), before);

  // Ann's lists, loaded afresh, leave Bob's chat of two out; the blocked list shows him.
  go(page, "/chats");
  page.waitForState("Chats", [](const json::object& s) { return s.at("loaded").at("personal") == true; });
  const auto personal = client::test_page::readLive(*client, "stored_chats_personal");
  ASSERT_TRUE(personal.is_array());
  // The reloaded cache must leave out the two-person chat, while the server still lists the group
  // chat for Ann.
  for (const auto& chat : personal.as_array()) EXPECT_NE(chat.at("chat_id"), direct.c_str());
  EXPECT_FALSE(chatId(ann, "Weekend hike").empty());
  go(page, "/account/blocked-users");
  ASSERT_TRUE(testing::waitUntil(
      [&] { return testing::listOf(page, "BlockedUsers", "users").contains("bob_stone"); }));
  EXPECT_EQ(testing::listOf(page, "BlockedUsers", "users").at("bob_stone").at("username"), "@bob_stone");
  const auto blocked_avatar = testing::listOf(page, "BlockedUsers", "users").at("bob_stone").at("avatar");
  // A "/media/" path means the avatar is served from the client's cache rather than a remote
  // address.
  EXPECT_TRUE(blocked_avatar.as_string().starts_with("/media/")) << blocked_avatar;

  // Unblocking from the list takes him out and brings the chat back.
  page.act("BlockedUsers", "menu", {{"username", "bob_stone"}});
  ASSERT_TRUE(testing::waitUntil(
      [&] { return testing::lastSheet(page).contains("blockedusers.blockedusers.unblock_user"); }));
  page.act("BlockedUsers", "unblock:bob_stone");
  ASSERT_TRUE(testing::waitUntil([&] { return testing::listOf(page, "BlockedUsers", "users").empty(); }));
  // Posting works again and the two-person chat reappears for Ann under its same id.
  EXPECT_EQ(post(bob, direct, "after the unblock").status, 201);
  EXPECT_EQ(chatId(ann, "@ann_lee, @bob_stone"), direct);
  page.forget();
  // Revisiting the page and waiting for loaded makes the final empty list come from a fresh load,
  // not just from the row removed on the page.
  go(page, "/account/blocked-users");
  page.waitForState("BlockedUsers", [](const json::object& s) { return s.at("loaded") == true; });
  EXPECT_TRUE(testing::listOf(page, "BlockedUsers", "users").empty());
}

TEST_F(PeopleAgainstStandin, AnInvitationToASecureChatAcceptedOnTheOtherClientOpensTheHistory) {
  // Carla's device makes its key pair; the directory learns its public half.
  core::testing::TempDir ann_dir, carla_dir;
  // Carla's device key pair is made here and seeded into her client's store. Its public half is
  // saved to the server so that Ann's client can wrap the chat key for her.
  const auto carla_keys = e2ee::generateDeviceKeyPair(2048);
  const auto ann = testing::signIn(standin_, settings_, "ann@velmora.test", "ann_lee", ann_dir,
                                   testing::withKeysOf("ann_lee"));
  const auto carla = testing::signIn(standin_, settings_, "carla@velmora.test", "carla_diaz", carla_dir,
                                     {{"stored_account_public_key", carla_keys.public_jwk},
                                      {"stored_account_private_key", carla_keys.private_jwk}});
  ASSERT_EQ(
      standin_
          .request("POST", api("/key/v1/save/"),
                   json::object{{"data", json::object{{"public_key", carla_keys.public_jwk}}}}, carla.token())
          .status,
      201);
  const auto flat = chatId(ann, "Flat keys");
  ASSERT_FALSE(flat.empty());

  // Ann's client invites Carla, wrapping the chat key for Carla's key; the server keeps the wrapped copy.
  auto ann_client = start(ann_dir);
  const auto record = standin_.request("GET", api("/chats/v1/chat/" + flat + "/"), nullptr, ann.token()).json;
  // The runtime context is fetched on the client's own loop. inviteUsers then runs to completion
  // on that loop through runOn, with a fresh abort signal that is never triggered.
  auto* context = client::test_page::onLoop(*ann_client, [&] { return &ann_client->runtime().context(); });
  core::AbortSignal signal;
  const bool sent = core::testing::runOn(
      ann_client->loop(), inviteUsers(*context, InviteKind::kChat, flat, record, {"carla_diaz"}, signal));
  ASSERT_TRUE(sent);
  // The server's list of sent invitations holds exactly one, addressed to carla_diaz.
  const auto pending =
      standin_.request("GET", api("/invites/v1/chat/" + flat + "/sent/"), nullptr, ann.token()).json;
  ASSERT_EQ(pending.as_array().size(), 1u);
  EXPECT_EQ(pending.at(0).at("user"), "carla_diaz");

  // Carla's notification centre lists the invitation; a tap says it is private until accepted.
  auto carla_client = start(carla_dir);
  Page page(*carla_client);
  page.call("app.hello");
  go(page, "/notifications");
  std::string invite_key;
  // The invitation row is found by its kind and by its text, the inviter's handle, because list
  // keys are not known in advance.
  ASSERT_TRUE(testing::waitUntil([&] {
    for (const auto& [key, row] : testing::listOf(page, "Notifications", "notifications")) {
      if (row.at("kind") == "chat_invite" && row.at("text") == "@ann_lee") invite_key = key;
    }
    return !invite_key.empty();
  }));
  const auto invitation = testing::listOf(page, "Notifications", "notifications").at(invite_key);
  EXPECT_EQ(invitation.at("label"), "notifications.notifications.invitation_to_chat");
  // The chat record is not public, so a tap gives the private-content alert instead of opening the
  // chat.
  page.act("Notifications", "open", {{"id", invite_key}});
  page.waitFor([](const json::object& e) {
    return e.at("event") == "ui.alert" &&
           e.at("data").at("header") ==
               "notifications.notifications.the_content_you_want_to_access_is_private";
  });
  // More info shows the chat's details.
  page.act("Notifications", "more_info:" + invite_key);
  const auto info =
      page.waitForState("Notifications", [](const json::object& s) { return s.at("info").is_object(); });
  EXPECT_EQ(info.at("info").at("rows").at(0).at("value"), "Flat keys");

  // Accepting opens the chat, whose encrypted history reads on Carla's device.
  page.act("Notifications", "accept:" + invite_key);
  // Accepting navigates straight to the chat. The history can only be read once the wrapped chat
  // key has been unwrapped with Carla's private key.
  page.waitForPath("/chats/chat/" + flat);
  page.waitForState("Chat", [](const json::object& s) { return s.at("loaded") == true; });
  ASSERT_TRUE(testing::waitUntil([&] {
    for (const auto& [key, row] : testing::listOf(page, "Chat", "messages")) {
      if (json::serialize(row).find("Got it, thanks!") != std::string::npos) return true;
    }
    return false;
  }));
  // A null blocked value on the composer means Carla may write in the chat.
  EXPECT_TRUE(testing::latestState(page, "Chat").at("composer").at("blocked").is_null());
  // The invitation left the list, and Carla's join went into the chat sealed like everything else.
  EXPECT_TRUE(notificationsOf(carla).empty() ||
              json::serialize(notificationsOf(carla)).find("chat_invite") == std::string::npos);
  const auto messages = standin_.request("GET", api("/messages/v1/" + flat + "/all/"), nullptr, carla.token())
                            .json.at("data")
                            .as_array();
  // Content with encrypt_data as its single key means the join message was stored sealed, with no
  // plain fields beside it.
  const auto& last = messages.back().at("content").as_object();
  EXPECT_EQ(last.size(), 1u);
  EXPECT_TRUE(last.contains("encrypt_data"));
}

TEST_F(PeopleAgainstStandin, TheNotificationCentreClassifiesFiltersAndActs) {
  core::testing::TempDir dir, bob_dir;
  // The stored reply setting is false, which turns replies off in the notification centre.
  const auto ann = testing::signIn(standin_, settings_, "ann@velmora.test", "ann_lee", dir,
                                   {{"stored_settings_notificationsWhenReply", false}});
  const auto bob = testing::signIn(standin_, settings_, "bob@velmora.test", "bob_stone", bob_dir);
  const auto hike = chatId(ann, "Weekend hike");
  // These four posts give, in order, two replies, one new message and one quote; the HTML in the
  // third is sent unchanged.
  ASSERT_EQ(post(bob, hike, "@ann_lee, are you coming?").status, 201);  // a reply: hidden by the setting
  ASSERT_EQ(post(bob, hike, "hi @ann_lee, hi").status, 201);            // a reply too
  ASSERT_EQ(post(bob, hike, "The <b>map</b> is ready").status, 201);    // a new message
  ASSERT_EQ(
      standin_
          .request("POST", api("/messages/v1/message/" + hike + "/create/"),
                   json::object{{"content", json::object{{"text", "Me"}, {"quote", {{"text", "who?"}}}}}},
                   bob.token())
          .status,
      201);

  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  go(page, "/notifications");
  page.waitForState("Notifications", [](const json::object& s) { return s.at("loaded") == true; });
  // A multiset, so a label shown twice is counted twice.
  const auto labels = [&] {
    std::multiset<std::string> out;
    for (const auto& [key, row] : testing::listOf(page, "Notifications", "notifications"))
      out.insert(std::string(row.at("label").as_string()));
    return out;
  };
  // The quote is Bob's last post, so its row appearing means his posts have reached the list.
  ASSERT_TRUE(
      testing::waitUntil([&] { return labels().count("notifications.notifications.quoted_you") == 1; }));
  auto all = labels();
  EXPECT_EQ(all.count("notifications.notifications.replied_to_you"), 0u);
  EXPECT_EQ(all.count("notifications.notifications.mentioned_you"), 1u);  // Bob's demo question
  EXPECT_EQ(all.count("notifications.notifications.new_chat_message"), 1u);
  EXPECT_EQ(all.count("notifications.notifications.invitation_to_chat"), 1u);
  EXPECT_EQ(all.count("notifications.notifications.missed_call"), 1u);
  // The demo events add reminders of their own.
  EXPECT_GE(all.count("notifications.notifications.event_starts_in_45_minutes"), 1u);
  // Each row's picture (the chat's, the event's, the caller's or the default) is the client's cached copy.
  for (const auto& [key, row] : testing::listOf(page, "Notifications", "notifications"))
    EXPECT_TRUE(row.at("avatar").as_string().starts_with("/media/")) << key << ": " << row.at("avatar");
  // No remote pictures published means every row picture went through the client's cache.
  const auto row_pictures = client::test_page::publishedPictures(page);
  EXPECT_TRUE(row_pictures.remote.empty()) << client::test_page::listed(row_pictures.remote);

  // The filter menu narrows the list to one category.
  page.act("Notifications", "filter_menu");
  ASSERT_TRUE(testing::waitUntil(
      [&] { return testing::lastSheet(page).contains("notifications.notifications.missed_calls"); }));
  page.act("Notifications", "category:missed_calls");
  ASSERT_TRUE(testing::waitUntil(
      [&] { return labels() == std::multiset<std::string>{"notifications.notifications.missed_call"}; }));
  // The filter leaves exactly one row, so the first key is the missed call's.
  std::string call_key = testing::listOf(page, "Notifications", "notifications").begin()->first;
  page.act("Notifications", "menu", {{"id", call_key}});
  ASSERT_TRUE(testing::waitUntil(
      [&] { return testing::lastSheet(page).contains("notifications.notifications.call_back"); }));
  // A tap on the missed call opens the caller's profile and the notification is gone.
  const auto counted = [&] {
    return standin_.request("GET", api("/counters/v1/get/all/"), nullptr, ann.token())
        .json.at("data")
        .at("notifications")
        .to_number<int>();
  };
  const int before = counted();
  // The tap opens the caller's profile, and the server's counter drops by exactly one. The
  // client's cached counters must follow to the same value.
  page.act("Notifications", "open", {{"id", call_key}});
  page.waitForPath("/user/dmitri");
  EXPECT_EQ(counted(), before - 1);
  EXPECT_TRUE(testing::waitUntil([&] {
    return client::test_page::readLive(*client, "stored_account_counters")
               .at("notifications")
               .to_number<int>() == before - 1;
  }));

  // Mentions: Bob's demo question in their chat of two opens its message through "Jump to mention".
  const auto direct = chatId(ann, "@ann_lee, @bob_stone");
  page.forget();
  go(page, "/notifications");
  page.waitForState("Notifications", [](const json::object& s) { return s.at("loaded") == true; });
  page.act("Notifications", "category:mentions");
  ASSERT_TRUE(testing::waitUntil(
      [&] { return labels() == std::multiset<std::string>{"notifications.notifications.mentioned_you"}; }));
  // The mentions filter leaves one row, Bob's demo question in the two-person chat.
  const auto mention = testing::listOf(page, "Notifications", "notifications").begin()->first;
  page.act("Notifications", "jump:" + mention);
  const auto opened = page.waitFor([&](const json::object& e) {
    return e.at("event") == "nav.changed" && e.at("data").at("path") == ("/chats/chat/" + direct).c_str();
  });
  // A non-empty fragment shows the jump targets the mentioned message, not just the chat.
  EXPECT_FALSE(opened.at("data").at("fragment").as_string().empty());

  // "Clear all notifications" empties the list and the server's.
  page.forget();
  go(page, "/notifications");
  page.waitForState("Notifications", [](const json::object& s) { return s.at("loaded") == true; });
  page.act("Notifications", "clear_all");
  ASSERT_TRUE(
      testing::waitUntil([&] { return testing::listOf(page, "Notifications", "notifications").empty(); }));
  // Clearing empties the server's list as well as the page's.
  EXPECT_TRUE(notificationsOf(ann).empty());
}

TEST_F(PeopleAgainstStandin, ProfilesFollowTheirOwnersChoicesAndTheOwnNameLeadsToTheAccount) {
  core::testing::TempDir dir;
  testing::signIn(standin_, settings_, "ann@velmora.test", "ann_lee", dir);
  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  go(page, "/user/ann_lee");
  // Opening one's own username leads to the account page instead of a profile.
  page.waitForPath("/account");

  // Carla's account is private: no e-mail, no phone, no adding to the contacts.
  go(page, "/user/carla_diaz");
  const auto carla =
      page.waitForState("User", [](const json::object& s) { return s.at("profile").is_object(); });
  EXPECT_TRUE(carla.at("profile").at("email").is_null());
  EXPECT_TRUE(carla.at("profile").at("phone").is_null());
  for (const auto& b : carla.at("profile").at("buttons").as_array()) EXPECT_NE(b.at("action"), "add_contact");
  // The visited profile is cached under a key built from the username.
  EXPECT_TRUE(client::test_page::readLive(*client, "stored_account_user_carla_diaz").is_object());
  // Her picture comes through the client's cache, and so do her blogs' and events' pictures.
  EXPECT_TRUE(carla.at("profile").at("picture").as_string().starts_with("/media/")) << carla.at("profile").at("picture");
  const auto pictures = client::test_page::publishedPictures(page);
  EXPECT_TRUE(pictures.remote.empty()) << client::test_page::listed(pictures.remote);

  // "Report user" opens the shared report dialog, whose "Report" sends who reported whom and why.
  page.forget();
  page.act("User", "report");
  const auto alert =
      page.waitFor([](const json::object& e) { return e.at("event") == "ui.alert"; }).at("data").as_object();
  EXPECT_EQ(alert.at("screen"), "ReportDialog");
  std::string send;
  for (const auto& b : alert.at("buttons").as_array()) {
    // The dialog's send button is found as the one button that carries an action.
    if (b.as_object().contains("action")) send = std::string(b.at("action").as_string());
  }
  ASSERT_FALSE(send.empty());
  // Recorded requests are cleared here so that only the report sent below is searched for.
  standin_.clearRequests();
  page.act("ReportDialog", send, {{"text", "pretends to be someone else"}});
  json::object reported;
  ASSERT_TRUE(testing::waitUntil([&] {
    for (const auto& r : standin_.requests()) {
      // The report request's body is parsed as JSON and must name the reported user as subject and
      // the sender as by.
      if (r.at("path") == "/api-general/utils/v1/report-user/") reported = json::parse(r.at("body").as_string()).as_object();
    }
    return !reported.empty();
  }));
  EXPECT_EQ(reported.at("subject"), "carla_diaz");
  EXPECT_EQ(reported.at("by"), "ann_lee");

  // "Start a new chat" makes a personal chat with her and opens it.
  page.act("User", "chat");
  // The start-chat action is done when navigation lands on the Chat screen with a chat path.
  const auto opened = page.waitFor([](const json::object& e) {
    return e.at("event") == "nav.changed" && e.at("data").at("name") == "Chat";
  });
  EXPECT_TRUE(opened.at("data").at("path").as_string().starts_with("/chats/chat/"));
}

}  // namespace
}  // namespace velmora::people
