// Peer-to-peer chats between two real clients and a real velmora-standin: the creator's offer travels with
// the invitation, the member answers through the "signals" channel, and the messages go directly between the
// clients over the data channel; the server never sees them.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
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
  // `standin_` is declared before `settings_`, so it is constructed first and `port()` is valid
  // here; swapping the two member declarations would read the port of an unstarted process.
  P2PChatAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  void SetUp() override {
    // When `webrtcUnavailable` returns a problem text, the test is skipped rather than failed,
    // because every test here needs a real direct connection.
    if (const auto problem = messaging::p2p::webrtcUnavailable()) GTEST_SKIP() << *problem;
  }

  // Each call makes a new Client over the same settings; the directory should already hold an
  // account from `signIn`, so the client starts signed in.
  std::unique_ptr<Client> start(const core::testing::TempDir& dir) {
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir.path()});
  }
  // Only the username is really set: it is also used as the display name, and there are no phones
  // or emails. Seeding Ann's contacts with it lets CreateChat report `has_contacts` and offer
  // bob_stone.
  static json::object contact(const std::string& username) {
    return json::object{
        {"username", username}, {"name", username}, {"phones", json::array{}}, {"emails", json::array{}}};
  }
  static void go(Page& page, const std::string& path) {
    page.call("nav.go", {{"path", path}, {"replace", false}});
  }
  // The row of the conversation whose text contains `text`, once it is there.
  static std::optional<json::object> rowWith(Page& page, const std::string& text) {
    // The row is matched on its whole serialized JSON, so `text` in any field counts. When several
    // rows match in one pass, the last one scanned wins. If `waitUntil` gives up, `found` stays
    // empty and callers assert on it.
    std::optional<json::object> found;
    waitUntil([&] {
      for (const auto& [key, row] : listOf(page, "Chat", "messages")) {
        if (json::serialize(row).find(text) != std::string::npos) found = row;
      }
      return found.has_value();
    });
    return found;
  }
  // It waits for the composer to be ready and not blocked, then returns true unconditionally; the
  // waiting is what matters to callers.
  static bool composerReady(Page& page) {
    page.waitForState("Chat", [](const json::object& s) {
      return s.at("composer").at("ready") == true && s.at("composer").at("blocked").is_null();
    });
    return true;
  }
  // Sending uses whatever the composer already holds besides the text, such as attachments or edit
  // mode, so the state left by `attachFile` or "edit" goes out with this text.
  static void say(Page& page, const std::string& text) {
    page.act("Chat", "composer", {{"html", text}});
    page.act("Chat", "send");
  }

  // A file of `bytes` written beside the test's data, handed to the composer as the file chooser does.
  static void attachFile(Page& page, const std::filesystem::path& file, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before "attach" reads it; `trunc` overwrites any earlier run's file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    page.act("Chat", "attach",
             {{"path", file.string()}, {"name", file.filename().string()}, {"type", "text/plain"}});
    // Waiting for exactly one attachment assumes the composer held none before.
    page.waitForState("Chat", [](const json::object& s) {
      return s.at("composer").at("attachments").as_array().size() == 1;
    });
  }
  // The file the row shows, by its name: {url, name, state}.
  static std::optional<json::object> fileOf(const json::object& row, const std::string& name) {
    const auto* media = row.if_contains("media");
    // If a row has no "media" array, that means no files. Items inside the array are expected to
    // be objects, because `as_object` throws on anything else.
    if (media == nullptr || !media->is_array()) return std::nullopt;
    for (const auto& item : media->as_array()) {
      const auto* shown = item.as_object().if_contains("name");
      if (shown && isText(*shown, name)) return item.as_object();
    }
    return std::nullopt;
  }
  // The bytes behind a media address of the stand-in, fetched as a download does.
  std::string download(const std::string& url) {
    const auto at = url.find("/api-sfs/");
    if (at == std::string::npos) return "<not a media store address: " + url + ">";
    const auto got = standin_.request("GET", url.substr(at));
    return got.status == 200 ? got.body : "<status " + std::to_string(got.status) + ">";
  }
  // The result covers only requests logged since the last `clearRequests`. Any path containing
  // "/api-sfs/" counts.
  bool uploadWasLogged() {
    for (const auto& r : standin_.requests()) {
      if (std::string(r.at("path").as_string()).find("/api-sfs/") != std::string::npos) return true;
    }
    return false;
  }

  // Creates a peer-to-peer chat from Ann's form, has Bob accept the invitation from his notification centre,
  // and waits until both conversations have their direct connection.
  std::string connect(Page& ann, Page& bob, bool secure) {
    go(ann, "/chats/chat/create?personal=true");
    // Both flags must be true before the form is filled: without contacts bob_stone cannot be
    // added, and without `p2p_available` the p2p toggle would not take effect.
    ann.waitForState("CreateChat", [](const json::object& s) {
      return s.at("has_contacts") == true && s.at("p2p_available") == true;
    });
    ann.act("CreateChat", "set", {{"field", "name"}, {"value", "Direct line"}});
    ann.act("CreateChat", "set", {{"field", "description"}, {"value", "Just us"}});
    ann.act("CreateChat", "add", {{"username", "bob_stone"}});
    // The toggle action returns the option's new value, so true confirms the chat will be
    // peer-to-peer.
    EXPECT_EQ(ann.act("CreateChat", "toggle", {{"name", "p2p"}, {"value", true}}), true);
    if (secure) {
      EXPECT_EQ(ann.act("CreateChat", "toggle", {{"name", "secure"}, {"value", true}}), true);
    }
    const auto id = ann.act("CreateChat", "create");
    // A non-string result means creation failed; the empty id returned here makes the caller's
    // `ASSERT_FALSE(chat_id.empty())` stop the test.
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
        // The invite is picked by kind and by the text naming Ann; if several match, the last key
        // scanned is used.
        if (row.at("kind") == "chat_invite" && row.at("text") == "@ann_lee") invite_key = key;
      }
      return !invite_key.empty();
    });
    EXPECT_FALSE(invite_key.empty());
    // The action name is "accept:" followed by the notification row's key.
    bob.act("Notifications", "accept:" + invite_key);
    bob.waitForPath("/chats/chat/" + chat_id);
    // Both sides are checked, because Bob's answer must reach Ann through the signals channel
    // before her composer unblocks too.
    composerReady(bob);
    composerReady(ann);
    return chat_id;
  }

  // Whether any request the stand-in received, or anything it stores for the chat, holds `text`.
  bool serverSaw(const std::string& text, const std::string& chat_id, const people::testing::Account& who) {
    // Every logged request is searched as serialized JSON, then the chat's stored messages are
    // fetched with `who`'s token. A hit in either place counts as the server seeing the text.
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

  // Bob's client is started first, so he is already online when Ann's invitation and offer arrive.
  const auto chat_id = connect(ann_page, bob_page, false);
  ASSERT_FALSE(chat_id.empty());

  // The create call carried a standard offer with its candidates and the participants.
  bool offered = false;
  // Only POSTs to the create path are inspected. Their `offer` field is itself a JSON string, so
  // it is parsed a second time.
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
    // In SDP, "m=application" is the data-channel media section. "a=candidate:" lines mean
    // candidates were gathered into the offer before it was sent.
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
  // Waiting on the same key is what shows the edit replaced the message rather than adding a new
  // row. The check after it confirms the old text is gone from that row.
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
  // A secure chat needs keys for both accounts, so both sign-ins get `withKeysOf`. Ann's extra
  // settings also carry the contact list.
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

  // A file's message is sealed like any other: Bob opens it with the chat key and sees the file's name.
  const auto file = ann_dir.path().parent_path() / (ann_dir.path().filename().string() + "-plan.txt");
  attachFile(ann_page, file, "the sealed plan");
  say(ann_page, "Sealed file");
  const auto at_bob = rowWith(bob_page, "Sealed file");
  ASSERT_TRUE(at_bob);
  // Bob can see the file's name only after opening the sealed message with the chat key.
  EXPECT_TRUE(fileOf(*at_bob, file.filename().string())) << json::serialize(*at_bob);
  EXPECT_FALSE(serverSaw("Sealed file", chat_id, ann));
  std::filesystem::remove(file);
}

TEST_F(P2PChatAgainstStandin, AFileGoesToTheMediaStoreFirstAndItsMessageDirectlyToThePeer) {
  core::testing::TempDir ann_dir, bob_dir;
  const auto ann = people::testing::signIn(standin_, settings_, "ann@velmora.test", "ann_lee", ann_dir,
                                           {{"stored_contacts_velmora", json::array{contact("bob_stone")}}});
  people::testing::signIn(standin_, settings_, "bob@velmora.test", "bob_stone", bob_dir);
  auto bob_client = start(bob_dir);
  Page bob_page(*bob_client);
  bob_page.call("app.hello");
  auto ann_client = start(ann_dir);
  Page ann_page(*ann_client);
  ann_page.call("app.hello");
  const auto chat_id = connect(ann_page, bob_page, false);
  ASSERT_FALSE(chat_id.empty());

  const auto file = ann_dir.path().parent_path() / (ann_dir.path().filename().string() + "-minutes.txt");
  std::string bytes;
  // Line i=0 is "minute 0 of the meeting\n", 24 bytes. Each line is 23 bytes plus its digits, so
  // the 2000 lines come to 46000 + 6890 = 52890 bytes.
  for (int i = 0; i < 2000; ++i) bytes += "minute " + std::to_string(i) + " of the meeting\n";
  attachFile(ann_page, file, bytes);
  // The log is cleared after attaching, so later checks see only the send attempts.
  standin_.clearRequests();

  // The media store refuses the file: nothing goes over the channel, and the composer keeps the text and
  // the file for another try.
  standin_.addFault(
      json::object{{"method", "POST"}, {"path", ".*/upload-chunks/.*"}, {"count", 1}, {"status", 400}});
  ann_page.forget();
  say(ann_page, "The minutes, attached");
  ann_page.waitForState("Chat", [](const json::object& s) {
    return s.at("notice").is_object() &&
           isText(s.at("notice").at("text"), "chat.chat.the_file_could_not_be_uploaded_try_again");
  });
  // `busy` turning false marks the end of the failed attempt; only then are the kept text and
  // attachment checked.
  const auto kept = ann_page.waitForState(
      "Chat", [](const json::object& s) { return s.at("composer").at("busy") == false; });
  EXPECT_NE(json::serialize(kept.at("composer").at("html")).find("The minutes, attached"), std::string::npos);
  EXPECT_EQ(kept.at("composer").at("attachments").as_array().size(), 1u);
  // Neither side shows the message: nothing went over the channel, and Ann's own list did not add
  // it either.
  for (const auto& [key, row] : listOf(bob_page, "Chat", "messages")) {
    EXPECT_EQ(json::serialize(row).find("The minutes"), std::string::npos);
  }
  for (const auto& [key, row] : listOf(ann_page, "Chat", "messages")) {
    EXPECT_EQ(json::serialize(row).find("The minutes"), std::string::npos);
  }

  // Sent again: the file goes up, then the message with its address goes to Bob, who sees the file by its
  // name and can download it.
  ann_page.forget();
  // No new text is entered; the send reuses the text and file the composer kept after the failure.
  ann_page.act("Chat", "send");
  const auto at_bob = rowWith(bob_page, "The minutes, attached");
  ASSERT_TRUE(at_bob);
  const auto shown = fileOf(*at_bob, file.filename().string());
  ASSERT_TRUE(shown) << json::serialize(*at_bob);
  EXPECT_EQ(shown->at("state"), "shown");
  EXPECT_EQ(download(std::string(shown->at("url").as_string())), bytes);
  // After a successful send, the composer drops the attachment and is no longer busy.
  ann_page.waitForState("Chat", [](const json::object& s) {
    return s.at("composer").at("attachments").as_array().empty() && s.at("composer").at("busy") == false;
  });
  const auto own = rowWith(ann_page, "The minutes, attached");
  ASSERT_TRUE(own);
  EXPECT_TRUE(fileOf(*own, file.filename().string()));

  // The stand-in received the file, never the message that carries it.
  EXPECT_TRUE(uploadWasLogged());
  EXPECT_FALSE(serverSaw("The minutes, attached", chat_id, ann));
  std::filesystem::remove(file);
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
  // Bob accepts over the API instead of through his client; any status below 300 counts as
  // accepted.
  ASSERT_LT(
      standin_.request("GET", api("/invites/v1/chat/" + invite_id + "/accept/"), nullptr, bob.token()).status,
      300);

  auto bob_client = start(bob_dir);
  Page page(*bob_client);
  page.call("app.hello");
  go(page, "/chats/chat/" + chat_id);
  // With no offer to answer, Bob's composer shows as not ready and blocked with the no-connection
  // notice.
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("loaded") == true && s.at("composer").at("ready") == false &&
           isText(s.at("composer").at("blocked"), messaging::kNoPeerConnectionNotice);
  });
  // The log is cleared so `serverSaw` searches only what the blocked send produced.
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
