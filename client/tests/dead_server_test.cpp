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

// The rows of one list of a screen as the view keeps them: the list operations replayed in order.
std::map<std::string, json::object> rowsOf(Page& page, std::string_view screen, std::string_view list) {
  std::map<std::string, json::object> rows;
  for (const auto& e : page.events()) {
    if (e.at("event") != "screen.list") continue;
    const auto& data = e.at("data").as_object();
    if (!isText(data.at("screen"), screen) || !isText(data.at("list"), list)) continue;
    const auto& op = data.at("op").as_string();
    if (op == "reset") rows.clear();
    if (op == "remove") {
      for (const auto& k : data.at("keys").as_array()) rows.erase(std::string(k.as_string()));
      continue;
    }
    for (const auto& item : data.at("items").as_array()) {
      const auto& key = item.at("key");
      rows[key.is_string() ? std::string(key.as_string()) : json::serialize(key)] = item.as_object();
    }
  }
  return rows;
}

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

}  // namespace
}  // namespace velmora::client
