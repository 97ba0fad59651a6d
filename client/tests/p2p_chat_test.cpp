// Peer-to-peer chats between two real clients and a real velmora-standin: the creator's offer travels with
// the invitation, the member answers through the "signals" channel, and the messages go directly between the
// clients over the data channel; the server never sees them.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>

#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/tests/core_test_support.h"
#include "messaging/p2p/peer_connection.h"
#include "messaging/screens/chat_screen.h"
#include "people/tests/people_test_support.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using people::testing::latestState;
using people::testing::listOf;
using people::testing::waitUntil;
using standin::testing::api;
using test_page::isText;
using test_page::Page;

class P2PChatAgainstStandin : public ::testing::Test {
 protected:
  P2PChatAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  void SetUp() override {
    if (const auto problem = messaging::p2p::webrtcUnavailable()) GTEST_SKIP() << *problem;
  }

  std::unique_ptr<Client> start(const core::testing::TempDir& dir) {
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir.path()});
  }
  static json::object contact(const std::string& username) {
    return json::object{
        {"username", username}, {"name", username}, {"phones", json::array{}}, {"emails", json::array{}}};
  }
  static void go(Page& page, const std::string& path) {
    page.call("nav.go", {{"path", path}, {"replace", false}});
  }
  // The row of the conversation whose text contains `text`, once it is there.
  static std::optional<json::object> rowWith(Page& page, const std::string& text) {
    std::optional<json::object> found;
    waitUntil([&] {
      for (const auto& [key, row] : listOf(page, "Chat", "messages")) {
        if (json::serialize(row).find(text) != std::string::npos) found = row;
      }
      return found.has_value();
    });
    return found;
  }
  static bool composerReady(Page& page) {
    page.waitForState("Chat", [](const json::object& s) {
      return s.at("composer").at("ready") == true && s.at("composer").at("blocked").is_null();
    });
    return true;
  }
  static void say(Page& page, const std::string& text) {
    page.act("Chat", "composer", {{"html", text}});
    page.act("Chat", "send");
  }

  // Creates a peer-to-peer chat from Ann's form, has Bob accept the invitation from his notification centre,
  // and waits until both conversations have their direct connection.
  std::string connect(Page& ann, Page& bob, bool secure) {
    go(ann, "/chats/chat/create?personal=true");
    ann.waitForState("CreateChat", [](const json::object& s) {
      return s.at("has_contacts") == true && s.at("p2p_available") == true;
    });
    ann.act("CreateChat", "set", {{"field", "name"}, {"value", "Direct line"}});
    ann.act("CreateChat", "set", {{"field", "description"}, {"value", "Just us"}});
    ann.act("CreateChat", "add", {{"username", "bob_stone"}});
    EXPECT_EQ(ann.act("CreateChat", "toggle", {{"name", "p2p"}, {"value", true}}), true);
    if (secure) {
      EXPECT_EQ(ann.act("CreateChat", "toggle", {{"name", "secure"}, {"value", true}}), true);
    }
    const auto id = ann.act("CreateChat", "create");
    if (!id.is_string()) return {};
    const std::string chat_id(id.as_string());
    ann.waitForPath("/chats/chat/" + chat_id);
    // Nobody answered yet: the composer says there is no connection.
    ann.waitForState("Chat", [](const json::object& s) {
      return s.at("loaded") == true &&
             isText(s.at("composer").at("blocked"), messaging::kNoPeerConnectionNotice);
    });

    go(bob, "/notifications");
    std::string invite_key;
    waitUntil([&] {
      for (const auto& [key, row] : listOf(bob, "Notifications", "notifications")) {
        if (row.at("kind") == "chat_invite" && row.at("text") == "@ann_lee") invite_key = key;
      }
      return !invite_key.empty();
    });
    EXPECT_FALSE(invite_key.empty());
    bob.act("Notifications", "accept:" + invite_key);
    bob.waitForPath("/chats/chat/" + chat_id);
    composerReady(bob);
    composerReady(ann);
    return chat_id;
  }

  // Whether any request the stand-in received, or anything it stores for the chat, holds `text`.
  bool serverSaw(const std::string& text, const std::string& chat_id, const people::testing::Account& who) {
    for (const auto& r : standin_.requests()) {
      if (json::serialize(r).find(text) != std::string::npos) return true;
    }
    const auto stored =
        standin_.request("GET", api("/messages/v1/" + chat_id + "/all/"), nullptr, who.token()).body;
    return stored.find(text) != std::string::npos;
  }

  standin::testing::StandinProcess standin_;
  core::BuildSettings settings_;
};

TEST_F(P2PChatAgainstStandin, TwoClientsChatDirectlyAndTheServerNeverSeesTheMessages) {
  core::testing::TempDir ann_dir, bob_dir;
  const auto ann = people::testing::signIn(standin_, settings_, "ann@velmora.test", "ann_lee", ann_dir,
                                           {{"stored_contacts_velmora", json::array{contact("bob_stone")}}});
  const auto bob = people::testing::signIn(standin_, settings_, "bob@velmora.test", "bob_stone", bob_dir);
  auto bob_client = start(bob_dir);
  Page bob_page(*bob_client);
  bob_page.call("app.hello");
  auto ann_client = start(ann_dir);
  Page ann_page(*ann_client);
  ann_page.call("app.hello");

  const auto chat_id = connect(ann_page, bob_page, false);
  ASSERT_FALSE(chat_id.empty());

  // The create call carried a standard offer with its candidates and the participants.
  bool offered = false;
  for (const auto& r : standin_.requests()) {
    const auto& o = r.as_object();
    if (!isText(o.at("method"), "POST") ||
        std::string(o.at("path").as_string()).find("/chats/v1/chat/create/") == std::string::npos)
      continue;
    const auto body = json::parse(o.at("body").as_string()).as_object();
    EXPECT_EQ(body.at("is_p2p"), true);
    const auto offer = json::parse(body.at("offer").as_string()).as_object();
    EXPECT_EQ(offer.at("participants"), (json::array{"bob_stone"}));
    EXPECT_EQ(offer.at("offer").at("type"), "offer");
    const std::string sdp(offer.at("offer").at("sdp").as_string());
    EXPECT_NE(sdp.find("m=application"), std::string::npos);
    EXPECT_NE(sdp.find("a=candidate:"), std::string::npos);
    offered = true;
  }
  EXPECT_TRUE(offered);

  say(ann_page, "Hello Bob, only between us");
  const auto at_bob = rowWith(bob_page, "Hello Bob, only between us");
  ASSERT_TRUE(at_bob);
  say(bob_page, "Hi Ann, loud and clear");
  ASSERT_TRUE(rowWith(ann_page, "Hi Ann, loud and clear"));
  // Ann's own message shows on her side too.
  const auto own = rowWith(ann_page, "Hello Bob, only between us");
  ASSERT_TRUE(own);

  // An edit goes again whole and replaces the message on the other side.
  const std::string message_id(own->at("key").as_string());
  ann_page.act("Chat", "edit", {{"message_id", message_id}});
  ann_page.waitForState("Chat", [](const json::object& s) { return s.at("composer").at("mode") == "edit"; });
  say(ann_page, "Hello Bob, edited");
  ASSERT_TRUE(rowWith(bob_page, "Hello Bob, edited"));
  waitUntil([&] {
    const auto rows = listOf(bob_page, "Chat", "messages");
    return rows.count(message_id) && json::serialize(rows.at(message_id)).find("edited") != std::string::npos;
  });
  const auto rows = listOf(bob_page, "Chat", "messages");
  ASSERT_TRUE(rows.count(message_id));
  EXPECT_EQ(json::serialize(rows.at(message_id)).find("only between us"), std::string::npos);

  // The stand-in relayed signalling only: no message text reached it or its store.
  for (const char* text : {"only between us", "loud and clear", "Hello Bob, edited"}) {
    EXPECT_FALSE(serverSaw(text, chat_id, ann)) << text;
  }
  (void)bob;
}

TEST_F(P2PChatAgainstStandin, ASecureDirectChatSealsItsMessagesWithTheChatKey) {
  core::testing::TempDir ann_dir, bob_dir;
  auto ann_extra = people::testing::withKeysOf("ann_lee");
  ann_extra["stored_contacts_velmora"] = json::array{contact("bob_stone")};
  const auto ann =
      people::testing::signIn(standin_, settings_, "ann@velmora.test", "ann_lee", ann_dir, ann_extra);
  people::testing::signIn(standin_, settings_, "bob@velmora.test", "bob_stone", bob_dir,
                          people::testing::withKeysOf("bob_stone"));
  auto bob_client = start(bob_dir);
  Page bob_page(*bob_client);
  bob_page.call("app.hello");
  auto ann_client = start(ann_dir);
  Page ann_page(*ann_client);
  ann_page.call("app.hello");

  const auto chat_id = connect(ann_page, bob_page, true);
  ASSERT_FALSE(chat_id.empty());
  say(ann_page, "Sealed and direct");
  ASSERT_TRUE(rowWith(bob_page, "Sealed and direct"));
  say(bob_page, "Sealed reply");
  ASSERT_TRUE(rowWith(ann_page, "Sealed reply"));
  EXPECT_FALSE(serverSaw("Sealed and direct", chat_id, ann));
  EXPECT_FALSE(serverSaw("Sealed reply", chat_id, ann));
}

TEST_F(P2PChatAgainstStandin, AMemberWithoutAnOfferHasNoConnectionAndCannotSend) {
  core::testing::TempDir ann_dir, bob_dir;
  const auto ann = people::testing::signIn(standin_, settings_, "ann@velmora.test", "ann_lee", ann_dir);
  const auto bob = people::testing::signIn(standin_, settings_, "bob@velmora.test", "bob_stone", bob_dir);
  // A peer-to-peer chat created elsewhere (no creator online here), which Bob joined without an offer.
  const auto created = standin_.request("POST", api("/chats/v1/chat/create/"),
                                        json::object{{"chat_name", "Offline line"},
                                                     {"chat_description", "x"},
                                                     {"participants", json::array{"bob_stone"}},
                                                     {"is_public", false},
                                                     {"is_p2p", true}},
                                        ann.token());
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string chat_id(created.json.at("chat_id").as_string());
  std::string invite_id;
  const auto notifications = standin_.request("GET", api("/notifications/v1/all/"), nullptr, bob.token());
  for (const auto& n : notifications.json.at("data").as_array()) {
    const auto* invite = n.as_object().if_contains("chat_invite");
    if (invite && json::serialize(invite->at("chat_id")) == chat_id)
      invite_id = json::serialize(invite->at("invite_id"));
  }
  ASSERT_FALSE(invite_id.empty()) << notifications.body;
  ASSERT_LT(
      standin_.request("GET", api("/invites/v1/chat/" + invite_id + "/accept/"), nullptr, bob.token()).status,
      300);

  auto bob_client = start(bob_dir);
  Page page(*bob_client);
  page.call("app.hello");
  go(page, "/chats/chat/" + chat_id);
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("loaded") == true && s.at("composer").at("ready") == false &&
           isText(s.at("composer").at("blocked"), messaging::kNoPeerConnectionNotice);
  });
  standin_.clearRequests();
  say(page, "Nobody hears this");
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("notice").is_object() &&
           isText(s.at("notice").at("text"), messaging::kNoPeerConnectionNotice);
  });
  EXPECT_FALSE(serverSaw("Nobody hears this", chat_id, ann));
  for (const auto& [key, row] : listOf(page, "Chat", "messages")) {
    EXPECT_EQ(json::serialize(row).find("Nobody hears this"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora::client
