// A server that goes away and comes back, as the client sees it: a real velmora-standin stopped and started
// again on the same port with the same data. Every screen keeps what it showed, says so in one line, and
// takes up again by itself once the server answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <map>

#include "client/tests/test_page.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::isText;
using test_page::Page;

using test_page::rowsOf;

// A conversation row's text as the view shows it (every text node in order).
std::string textOf(const json::value& nodes) {
  std::string out;
  if (!nodes.is_array()) return out;
  for (const auto& n : nodes.as_array()) {
    out += n.is_string() ? std::string(n.as_string()) : textOf(n.at("children"));
  }
  return out;
}

bool showsText(Page& page, const std::string& text) {
  for (const auto& [key, row] : rowsOf(page, "Chat", "messages")) {
    if (row.contains("text") && textOf(row.at("text")) == text) return true;
  }
  return false;
}

// The conversation's rows of messages still in the outbox: text -> state.
std::map<std::string, std::string> outboxRows(Page& page) {
  std::map<std::string, std::string> out;
  for (const auto& [key, row] : rowsOf(page, "Chat", "messages")) {
    if (row.contains("outbox")) out[textOf(row.at("text"))] = std::string(row.at("outbox").as_string());
  }
  return out;
}

// A message delivered: shown as a row of the server's, none of the outbox's.
bool showsDelivered(Page& page, const std::string& text) {
  for (const auto& [key, row] : rowsOf(page, "Chat", "messages")) {
    if (!row.contains("outbox") && row.contains("text") && textOf(row.at("text")) == text) return true;
  }
  return false;
}

// The newest published state of a screen (empty before any).
json::object latestState(Page& page, std::string_view screen) {
  json::object state;
  for (const auto& e : page.events()) {
    if (e.at("event") == "screen.state" && isText(e.at("data").at("screen"), screen))
      state = e.at("data").at("state").as_object();
  }
  return state;
}

template <typename F>
bool waitUntil(F ready) {
  test_page::eventually(ready);
  return ready();
}

class DeadServer : public ::testing::Test {
 protected:
  DeadServer()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {
    ann_ = test_page::signInByEmail(standin_, "ann@velmora.test");
    bob_ = test_page::signInByEmail(standin_, "bob@velmora.test");
    test_page::seedStore(settings_, dir_.path(),
                         json::object{{"stored_system_are_default_settings_applied", true},
                                      {"stored_system_backend_ip", ""},
                                      {"stored_account_access_token", ann_.at("access")},
                                      {"stored_account_refresh_token", ann_.at("refresh")},
                                      {"stored_account_username", "ann_lee"},
                                      {"stored_account_profile", json::object{{"username", "ann_lee"}}}});
  }

  std::unique_ptr<Client> start() {
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir_.path()});
  }

  std::string chatId(const std::string& kind, const std::string& name) {
    const auto list = standin_
                          .request("GET", api("/chats/v1/" + kind + "/"), nullptr,
                                   std::string(ann_.at("access").as_string()))
                          .json;
    for (const auto& chat : list.as_array()) {
      if (!isText(chat.at("chat_name"), name)) continue;
      const auto& id = chat.at("chat_id");
      return id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>());
    }
    throw std::runtime_error("no chat named " + name);
  }

  void bobWrites(const std::string& chat_id, const std::string& text) {
    const auto sent = standin_.request("POST", api("/messages/v1/message/" + chat_id + "/create/"),
                                       json::object{{"content", json::object{{"text", text}}}},
                                       std::string(bob_.at("access").as_string()));
    ASSERT_EQ(sent.status / 100, 2) << sent.body;
  }

  // The texts of the chat's messages as the server holds them, oldest first.
  std::vector<std::string> serverTexts(const std::string& chat_id) {
    const auto answer = standin_.request("GET", api("/messages/v1/" + chat_id + "/all/"), nullptr,
                                         std::string(ann_.at("access").as_string()));
    std::vector<std::string> texts;
    const auto& list = answer.json.is_object() ? answer.json.at("data") : answer.json;
    for (const auto& m : list.as_array()) {
      const auto* content = m.as_object().if_contains("content");
      if (content && content->is_object() && content->as_object().contains("text"))
        texts.emplace_back(content->at("text").as_string());
    }
    return texts;
  }

  static void say(Page& page, const std::string& text) {
    page.act("Chat", "composer", {{"html", text}});
    page.act("Chat", "send");
  }

  // Waits for the conversation opened now, not one this page showed before.
  static void openChat(Page& page, const std::string& chat_id) {
    const auto since = page.mark();
    go(page, "/chats/chat/" + chat_id);
    page.waitForState(since, "Chat", [&](const json::object& s) {
      return isText(s.at("chat_id"), chat_id) && s.at("loaded") == true;
    });
  }

  static void go(Page& page, const std::string& path) {
    page.call("nav.go", {{"path", path}, {"replace", false}});
  }

  static bool offline(Page& page) {
    const auto state = latestState(page, "ConnectionLine");
    return state.contains("offline") && state.at("offline") == true;
  }

  StandinProcess standin_;
  core::testing::TempDir dir_;
  core::BuildSettings settings_;
  json::object ann_;
  json::object bob_;
};

TEST_F(DeadServer, TheConversationKeepsItsRowsAndLoadsByItselfWhenTheServerIsBack) {
  const auto hike = chatId("private", "Weekend hike");
  const auto lobby = chatId("public", "velmora lobby");
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  go(page, "/chats");
  page.waitForState("Chats", [](const json::object& s) { return s.at("loaded").at("public") == true; });
  go(page, "/chats/chat/" + hike);
  page.waitForState("Chat", [](const json::object& s) { return s.at("loaded") == true; });
  const auto shown = rowsOf(page, "Chat", "messages").size();
  ASSERT_GT(shown, 0u);

  standin_.stop();
  // Loading again finds no server: what was shown stays, and the shell says why in one line.
  page.act("Chat", "refresh");
  ASSERT_TRUE(waitUntil([&] { return offline(page); }));
  EXPECT_EQ(rowsOf(page, "Chat", "messages").size(), shown);
  EXPECT_EQ(latestState(page, "Chat").at("loaded"), true);

  // A conversation opened while the server is down shows what it knows and waits.
  go(page, "/chats/chat/" + lobby);
  page.waitForState("Chat", [&](const json::object& s) {
    return isText(s.at("chat_id"), lobby) && s.at("loaded") == true;
  });
  EXPECT_TRUE(rowsOf(page, "Chat", "messages").empty());

  standin_.start();
  bobWrites(lobby, "Back online");
  // It loads by itself (the earlier messages and the new one) and hears the channel again.
  ASSERT_TRUE(waitUntil([&] { return showsText(page, "Back online"); }));
  EXPECT_TRUE(showsText(page, "Thanks, glad to be here."));
  ASSERT_TRUE(waitUntil([&] {
    const auto live = standin_.control("GET", "/__standin/control/channels");
    return live.as_object().contains("messages");
  }));
  bobWrites(lobby, "Live again");
  ASSERT_TRUE(waitUntil([&] { return showsText(page, "Live again"); }));
  ASSERT_TRUE(waitUntil([&] { return !offline(page); }));
  EXPECT_EQ(latestState(page, "Chat").at("composer").at("ready"), true);
}

TEST_F(DeadServer, ListsSessionsAndCountersCarryOnAndCatchUp) {
  const auto hike = chatId("private", "Weekend hike");
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  go(page, "/chats");
  page.waitForState("Chats", [](const json::object& s) {
    const auto& loaded = s.at("loaded").as_object();
    return !loaded.empty() &&
           std::all_of(loaded.begin(), loaded.end(), [](const auto& kv) { return kv.value() == true; });
  });
  const auto rows = rowsOf(page, "Chats", "personal");
  ASSERT_TRUE(rows.contains(hike));

  standin_.stop();
  // The next poll finds no server; the rows stay.
  ASSERT_TRUE(waitUntil([&] { return offline(page); }));
  EXPECT_EQ(rowsOf(page, "Chats", "personal").size(), rows.size());

  // The session list opened without a server waits, then shows the sessions once it answers.
  go(page, "/account/session-management");
  page.waitForState("SessionManagement", [](const json::object& s) { return s.contains("loaded"); });
  EXPECT_EQ(latestState(page, "SessionManagement").at("loaded"), false);
  standin_.start();
  page.waitForState("SessionManagement", [](const json::object& s) {
    return s.at("loaded") == true && s.at("current").is_object();
  });
  ASSERT_TRUE(waitUntil([&] { return !offline(page); }));

  // The chat list follows the server again by its own polling.
  go(page, "/chats");
  bobWrites(hike, "Trail is open again");
  ASSERT_TRUE(waitUntil([&] {
    const auto now = rowsOf(page, "Chats", "personal");
    const auto found = now.find(hike);
    return found != now.end() && found->second.at("preview").at("text") == "Trail is open again";
  }));

  // The side menu's counters follow too (the counters channel found the server again).
  const auto before = latestState(page, "SideMenu").at("notifications").to_number<std::int64_t>();
  standin_.control("POST", "/__standin/control/notifications",
                   json::object{{"username", "ann_lee"},
                                {"record", json::object{{"event", json::object{{"event_id", 1}}}}}});
  ASSERT_TRUE(waitUntil([&] {
    const auto state = latestState(page, "SideMenu");
    return state.contains("notifications") && state.at("notifications").to_number<std::int64_t>() > before;
  }));
}

TEST_F(DeadServer, AClientStartedWithEveryServerDownShowsWhatItCachedAndRecoversByItself) {
  const auto hike = chatId("private", "Weekend hike");
  std::size_t timeline_items = 0;
  {
    // An earlier run saw the chat list, the conversation and the timeline.
    auto client = start();
    Page page(*client);
    page.call("app.hello");
    go(page, "/chats");
    page.waitForState("Chats", [](const json::object& s) { return s.at("loaded").at("personal") == true; });
    openChat(page, hike);
    ASSERT_FALSE(rowsOf(page, "Chat", "messages").empty());
    go(page, "/timeline");
    ASSERT_TRUE(waitUntil([&] { return !rowsOf(page, "Timeline", "items").empty(); }));
    // The run ends once what it shows is stored, as a person's would have had time to.
    ASSERT_TRUE(waitUntil([&] {
      timeline_items = rowsOf(page, "Timeline", "items").size();
      const auto stored = test_page::readLive(*client, "stored_timeline_all");
      return stored.is_array() && stored.as_array().size() == timeline_items;
    }));
  }
  const auto shown = [&] {
    auto client = start();
    Page page(*client);
    page.call("app.hello");
    openChat(page, hike);
    return rowsOf(page, "Chat", "messages");
  }();
  ASSERT_FALSE(shown.empty());

  standin_.stop();
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  go(page, "/chats");
  ASSERT_TRUE(waitUntil([&] { return rowsOf(page, "Chats", "personal").contains(hike); }));
  ASSERT_TRUE(waitUntil([&] { return offline(page); }));
  openChat(page, hike);
  // The conversation as last fetched, every row of it.
  ASSERT_TRUE(waitUntil([&] { return rowsOf(page, "Chat", "messages").size() == shown.size(); }));
  for (const auto& [key, row] : shown) EXPECT_TRUE(rowsOf(page, "Chat", "messages").contains(key)) << key;
  go(page, "/timeline");
  ASSERT_TRUE(waitUntil([&] { return rowsOf(page, "Timeline", "items").size() == timeline_items; }))
      << rowsOf(page, "Timeline", "items").size() << " vs " << timeline_items;
  // A message written now waits for the server.
  openChat(page, hike);
  say(page, "Written before any server answered");
  ASSERT_TRUE(waitUntil([&] { return outboxRows(page).contains("Written before any server answered"); }));

  // The server comes up: the notice goes, the message goes out, and the conversation follows the server.
  standin_.start();
  ASSERT_TRUE(waitUntil([&] { return !offline(page); }));
  ASSERT_TRUE(waitUntil([&] { return showsDelivered(page, "Written before any server answered"); }));
  bobWrites(hike, "Seen after an offline start");
  ASSERT_TRUE(waitUntil([&] { return showsText(page, "Seen after an offline start"); }));
  const auto texts = serverTexts(hike);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Written before any server answered"), 1);
}

TEST_F(DeadServer, MessagesWrittenOfflineWaitThroughARestartAndGoOutOnceInOrder) {
  const auto hike = chatId("private", "Weekend hike");
  {
    auto client = start();
    Page page(*client);
    page.call("app.hello");
    openChat(page, hike);
    standin_.stop();
    say(page, "Written offline, first");
    say(page, "Written offline, second");
    // Both wait in the conversation, the composer is free again, and nothing else is lost.
    ASSERT_TRUE(waitUntil([&] {
      const auto rows = outboxRows(page);
      return rows.size() == 2 && rows.at("Written offline, first") == "waiting" &&
             rows.at("Written offline, second") == "waiting";
    }));
    EXPECT_TRUE(waitUntil([&] { return latestState(page, "Chat").at("composer").at("html") == ""; }));
  }

  // A new run with the server still down shows them again from the store, as waiting.
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  openChat(page, hike);
  ASSERT_TRUE(waitUntil([&] { return outboxRows(page).size() == 2; }));
  EXPECT_FALSE(showsDelivered(page, "Written offline, first"));

  const auto back = std::chrono::steady_clock::now();
  standin_.start();
  ASSERT_TRUE(waitUntil([&] {
    return outboxRows(page).empty() && showsDelivered(page, "Written offline, first") &&
           showsDelivered(page, "Written offline, second");
  }));
  std::cout << "outbox drained "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back)
                   .count()
            << " ms after the server came back" << std::endl;
  const auto texts = serverTexts(hike);
  const auto first = std::find(texts.begin(), texts.end(), "Written offline, first");
  const auto second = std::find(texts.begin(), texts.end(), "Written offline, second");
  ASSERT_NE(first, texts.end());
  ASSERT_NE(second, texts.end());
  EXPECT_LT(first, second);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Written offline, first"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Written offline, second"), 1);
  EXPECT_TRUE(waitUntil([&] { return test_page::readLive(*client, "stored_chats_outbox").is_null(); }));
}

TEST_F(DeadServer, ASendWhoseAnswerIsLostIsPostedOnce) {
  const auto hike = chatId("private", "Weekend hike");
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  openChat(page, hike);
  // The server posts the message, then the connection ends before its answer.
  standin_.addFault(
      json::object{{"method", "POST"}, {"path", ".*/message/" + hike + "/create/"}, {"drop_answer", true}});
  say(page, "Answer lost on the way");
  ASSERT_TRUE(
      waitUntil([&] { return outboxRows(page).empty() && showsDelivered(page, "Answer lost on the way"); }));
  const auto texts = serverTexts(hike);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Answer lost on the way"), 1);
}

TEST_F(DeadServer, AMessageTheServerRefusesIsNotSentUntilRetriedOrDeleted) {
  const auto hike = chatId("private", "Weekend hike");
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  openChat(page, hike);
  standin_.addFault(json::object{
      {"method", "POST"}, {"path", ".*/message/" + hike + "/create/"}, {"status", 403}, {"count", 2}});
  say(page, "Refused, then retried");
  say(page, "Refused, then deleted");
  ASSERT_TRUE(waitUntil([&] { return outboxRows(page).size() == 2; }));
  ASSERT_TRUE(waitUntil([&] { return outboxRows(page).at("Refused, then retried") == "failed"; }));
  // The second waits behind the first (order is kept): only one request was refused so far.
  std::string first_id;
  for (const auto& [key, row] : rowsOf(page, "Chat", "messages")) {
    if (row.contains("outbox") && textOf(row.at("text")) == "Refused, then retried")
      first_id = std::string(row.at("outbox_id").as_string());
  }
  ASSERT_FALSE(first_id.empty());
  page.act("Chat", "outbox_retry", {{"client_id", first_id}});
  // The retry is refused once more (the fault's second count); the one behind it still waits.
  ASSERT_TRUE(waitUntil([&] { return outboxRows(page).at("Refused, then retried") == "failed"; }));
  page.act("Chat", "outbox_retry", {{"client_id", first_id}});
  ASSERT_TRUE(waitUntil([&] {
    return showsDelivered(page, "Refused, then retried") && showsDelivered(page, "Refused, then deleted");
  }));
  auto texts = serverTexts(hike);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Refused, then retried"), 1);

  standin_.addFault(
      json::object{{"method", "POST"}, {"path", ".*/message/" + hike + "/create/"}, {"status", 400}});
  say(page, "Never to be sent");
  ASSERT_TRUE(waitUntil([&] {
    const auto rows = outboxRows(page);
    return rows.contains("Never to be sent") && rows.at("Never to be sent") == "failed";
  }));
  std::string id;
  for (const auto& [key, row] : rowsOf(page, "Chat", "messages")) {
    if (row.contains("outbox")) id = std::string(row.at("outbox_id").as_string());
  }
  page.act("Chat", "outbox_delete", {{"client_id", id}});
  ASSERT_TRUE(waitUntil([&] { return outboxRows(page).empty(); }));
  texts = serverTexts(hike);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Never to be sent"), 0);
  EXPECT_TRUE(waitUntil([&] { return test_page::readLive(*client, "stored_chats_outbox").is_null(); }));
}

}  // namespace
}  // namespace velmora::client
