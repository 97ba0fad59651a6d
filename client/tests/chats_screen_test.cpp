// The chat list screen of a real client against a real velmora-standin with the demo chats, driven over
// the bridge the way the page drives it.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/context.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using standin::testing::api;
using standin::testing::StandinProcess;

// The page's side of the bridge: calls methods, records events and keeps the screen's lists as the view
// would from their operations.
class ChatsPage {
 public:
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<json::object> events;
    std::map<std::string, std::map<std::string, json::object>> lists;
    json::object state;
  };

  explicit ChatsPage(Client& client) : client_(client) {
    client_.bridge().setEventSink([seen = seen_](std::string text) {
      std::lock_guard lock(seen->mutex);
      auto event = json::parse(text).as_object();
      if (event.at("event") == "screen.list") apply(*seen, event.at("data").as_object());
      // Other screens (the shell, the splash) publish their own states on the same bridge.
      if (event.at("event") == "screen.state" && event.at("data").at("screen") == "Chats") {
        seen->state = event.at("data").as_object().at("state").as_object();
      }
      seen->events.push_back(std::move(event));
      seen->changed.notify_all();
    });
  }

  json::value call(const std::string& method, json::object params = {}) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    client_.bridge().receive(json::serialize(json::object{{"id", ++id_}, {"method", method}, {"params", params}}),
                             [answer](std::string text) { answer->set_value(std::move(text)); });
    if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error(method + " got no answer");
    auto reply = json::parse(future.get()).as_object();
    if (reply.contains("error")) throw std::runtime_error(json::serialize(reply.at("error")));
    return reply.at("result");
  }

  json::value act(const std::string& action, json::object args = {}) {
    return call("screen.act", {{"screen", "Chats"}, {"action", action}, {"args", args}});
  }

  void open(const std::string& path) { call("nav.go", {{"path", path}, {"replace", false}}); }

  // Forgets what was seen so far (a screen shown again starts from nothing).
  void clear() {
    std::lock_guard lock(seen_->mutex);
    seen_->events.clear();
    seen_->lists.clear();
    seen_->state = {};
  }

  // Waits until `ready` holds over the seen state; a guard against hanging, not a timing assertion.
  void waitUntil(const std::function<bool(const Seen&)>& ready) {
    std::unique_lock lock(seen_->mutex);
    if (!seen_->changed.wait_for(lock, 30s, [&] { return ready(*seen_); })) {
      throw std::runtime_error("the screen never reached the expected state");
    }
  }

  // The names of a list's rows in their shown order.
  std::vector<std::string> names(const std::string& list) {
    std::lock_guard lock(seen_->mutex);
    return namesOf(*seen_, list);
  }
  json::object row(const std::string& list, const std::string& name) {
    std::lock_guard lock(seen_->mutex);
    for (const auto& row : ordered(*seen_, list)) {
      if (row.at("name").as_string() == name) return row;
    }
    return {};
  }
  json::object state() {
    std::lock_guard lock(seen_->mutex);
    return seen_->state;
  }
  // The data of the last event of that name; empty when none came.
  json::object lastEvent(std::string_view name) {
    std::lock_guard lock(seen_->mutex);
    for (auto e = seen_->events.rbegin(); e != seen_->events.rend(); ++e) {
      if (e->at("event").as_string() == name) return e->at("data").as_object();
    }
    return {};
  }
  bool sawEvent(std::string_view name) {
    std::lock_guard lock(seen_->mutex);
    for (const auto& e : seen_->events) {
      if (e.at("event").as_string() == name) return true;
    }
    return false;
  }

  static std::vector<json::object> ordered(const Seen& seen, const std::string& list) {
    std::vector<json::object> rows;
    if (auto found = seen.lists.find(list); found != seen.lists.end()) {
      for (const auto& [key, row] : found->second) rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(),
              [](const json::object& a, const json::object& b) {
                return a.at("order").to_number<int>() < b.at("order").to_number<int>();
              });
    return rows;
  }
  static std::vector<std::string> namesOf(const Seen& seen, const std::string& list) {
    std::vector<std::string> out;
    for (const auto& row : ordered(seen, list)) out.emplace_back(row.at("name").as_string());
    return out;
  }
  static bool loaded(const Seen& seen) {
    const auto* loaded = seen.state.if_contains("loaded");
    if (!loaded) return false;
    for (const auto& [kind, done] : loaded->as_object()) {
      if (!done.as_bool()) return false;
    }
    return seen.lists.contains("personal") && seen.lists.contains("public");
  }

 private:
  static void apply(Seen& seen, const json::object& data) {
    if (data.at("screen") != "Chats") return;
    auto& rows = seen.lists[std::string(data.at("list").as_string())];
    const auto& op = data.at("op").as_string();
    if (op == "reset") rows.clear();
    if (op == "remove") {
      for (const auto& key : data.at("keys").as_array()) rows.erase(std::string(key.as_string()));
      return;
    }
    for (const auto& item : data.at("items").as_array()) {
      rows[std::string(item.at("key").as_string())] = item.as_object();
    }
  }

  Client& client_;
  int id_ = 0;
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

class ChatsScreenAgainstStandin : public ::testing::Test {
 protected:
  ChatsScreenAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {
    // Ann signs in the way the sign-in screen does; her tokens go into the store of an earlier run.
    tokens_ = test_page::signInByEmail(standin_, "ann@velmora.test");
    seed(json::object{{"stored_system_are_default_settings_applied", true},
                               {"stored_system_backend_ip", ""},
                               {"stored_account_access_token", tokens_.at("access")},
                               {"stored_account_refresh_token", tokens_.at("refresh")},
                               {"stored_account_username", "ann_lee"},
                               {"stored_account_profile",
                                json::object{{"username", "ann_lee"}, {"first_name", "Ann"}, {"last_name", "Lee"}}}});
  }

  void seed(const json::object& entries) {
    test_page::seedStore(settings_, dir_.path(), entries);
  }

  std::unique_ptr<Client> start() {
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir_.path()});
  }

  // Opens the chat list and waits until every list has loaded.
  void openChats(ChatsPage& page, const std::string& path = "/chats") {
    page.open(path);
    page.waitUntil([](const ChatsPage::Seen& seen) { return ChatsPage::loaded(seen); });
  }

  // Ann's chats as the server lists them now.
  json::array serverList(const std::string& kind) {
    return standin_
        .request("GET", api("/chats/v1/" + kind + "/"), nullptr, std::string(tokens_.at("access").as_string()))
        .json.as_array();
  }

  StandinProcess standin_;
  core::testing::TempDir dir_;
  core::BuildSettings settings_;
  json::object tokens_;
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(ChatsScreenAgainstStandin, SplitsSortsAndMarksTheDemoChats) {
  auto client = start();
  ChatsPage page(*client);
  page.call("app.hello");
  openChats(page);

  // The saved-messages chat heads the personal list whatever else is unread; the invitation is no row.
  const auto personal = page.names("personal");
  ASSERT_FALSE(personal.empty());
  EXPECT_EQ(personal.front(), "chats.chats.saved_messages");
  EXPECT_TRUE(page.row("personal", "chats.chats.saved_messages").at("pinned").as_bool());
  EXPECT_TRUE(contains(personal, "Weekend hike"));
  EXPECT_FALSE(contains(personal, "Trip plans"));
  EXPECT_TRUE(page.state().at("invitations").as_bool());

  // Public chats: the joined lobby before the book club Ann never joined.
  const auto in_public = page.names("public");
  ASSERT_TRUE(contains(in_public, "velmora lobby"));
  ASSERT_TRUE(contains(in_public, "Book club"));
  EXPECT_LT(std::find(in_public.begin(), in_public.end(), "velmora lobby") - in_public.begin(),
            std::find(in_public.begin(), in_public.end(), "Book club") - in_public.begin());
  const auto lobby = page.row("public", "velmora lobby");
  EXPECT_TRUE(lobby.at("joined").as_bool());
  EXPECT_EQ(lobby.at("preview").at("text"), "Thanks, glad to be here.");
  EXPECT_NE(lobby.at("date"), "");
  const auto books = page.row("public", "Book club");
  EXPECT_FALSE(books.at("joined").as_bool());
  // Not a member: the description stands in for the last message, and no date is shown.
  EXPECT_EQ(books.at("preview").at("text"), "One book a month, talked through on Sundays");
  EXPECT_EQ(books.at("date"), "");
  EXPECT_TRUE(contains(page.names("events_future"), "Spring meetup"));

  // The tabs name the non-empty lists.
  std::vector<std::string> tabs;
  const auto state = page.state();
  for (const auto& tab : state.at("tabs").as_array()) tabs.emplace_back(tab.at("name").as_string());
  EXPECT_TRUE(contains(tabs, "personal"));
  EXPECT_TRUE(contains(tabs, "public"));
  EXPECT_TRUE(contains(tabs, "events"));
  EXPECT_FALSE(contains(tabs, "favorites"));

  // A row menu lists what fits the chat: the lobby is public and Ann is a member, not its creator.
  page.act("menu", {{"chat_id", lobby.at("key")}, {"list", "public"}});
  page.waitUntil([](const ChatsPage::Seen& seen) {
    return std::any_of(seen.events.begin(), seen.events.end(), [](const json::object& e) { return e.at("event") == "ui.sheet"; });
  });
  std::vector<std::string> entries;
  const auto sheet = page.lastEvent("ui.sheet");
  for (const auto& entry : sheet.at("buttons").as_array()) {
    entries.emplace_back(entry.at("text").as_string());
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"chats.chats.jump_to_chat", "chats.chats.add_to_favorites",
                                                "chats.chats.mark_as_read", "chats.chats.mute", "chats.chats.share",
                                                "chats.chats.report_chat", "chats.chats.leave", "chats.chats.cancel"}));
}

TEST_F(ChatsScreenAgainstStandin, FavouritesAndMutingChangeTheRowsAndTheFavoritesTab) {
  auto client = start();
  ChatsPage page(*client);
  page.call("app.hello");
  openChats(page);
  const std::string lobby(page.row("public", "velmora lobby").at("key").as_string());
  const auto has_favorites_tab = [](const ChatsPage::Seen& seen) {
    const auto* tabs = seen.state.if_contains("tabs");
    if (!tabs) return false;
    for (const auto& tab : tabs->as_array()) {
      if (tab.at("name") == "favorites") return true;
    }
    return false;
  };

  page.act("favorite:" + lobby);
  page.waitUntil(has_favorites_tab);
  EXPECT_TRUE(page.row("public", "velmora lobby").at("favorite").as_bool());
  EXPECT_EQ(page.names("favorites_public"), std::vector<std::string>{"velmora lobby"});

  page.act("mute:" + lobby);
  page.waitUntil([](const ChatsPage::Seen& seen) {
    for (const auto& row : ChatsPage::ordered(seen, "public")) {
      if (row.at("name") == "velmora lobby") return row.at("unread").to_number<std::int64_t>() == 0;
    }
    return false;
  });

  for (const auto& chat : serverList("public")) {
    if (chat.at("chat_name") == "velmora lobby") {
      EXPECT_EQ(chat.at("additional_data").at("is_muted"), true);
    }
  }

  page.act("unfavorite:" + lobby);
  page.waitUntil([&](const ChatsPage::Seen& seen) { return !has_favorites_tab(seen); });
  EXPECT_TRUE(page.names("favorites_public").empty());
  EXPECT_TRUE(serverList("favorites").empty());
}

TEST_F(ChatsScreenAgainstStandin, RemembersTheChosenTabAcrossReopening) {
  auto client = start();
  ChatsPage page(*client);
  page.call("app.hello");
  openChats(page);
  EXPECT_EQ(page.state().at("tab"), "personal");
  page.act("tab", {{"name", "public"}});

  page.open("/timeline");
  page.clear();
  openChats(page);
  EXPECT_EQ(page.state().at("tab"), "public");

  // A tab given in the route wins over the remembered one.
  page.open("/timeline");
  page.clear();
  openChats(page, "/chats?tab=events");
  EXPECT_EQ(page.state().at("tab"), "events");
}

TEST_F(ChatsScreenAgainstStandin, MarkAllAsReadClearsTheUnreadCounters) {
  auto client = start();
  ChatsPage page(*client);
  page.call("app.hello");
  openChats(page);
  const auto unread = [](const ChatsPage::Seen& seen) {
    for (const char* list : {"personal", "public"}) {
      for (const auto& row : ChatsPage::ordered(seen, list)) {
        if (row.at("unread").to_number<std::int64_t>() != 0) return true;
      }
    }
    return false;
  };
  page.waitUntil(unread);

  page.act("mark_all_read");
  page.waitUntil([&](const ChatsPage::Seen& seen) { return !unread(seen); });
  for (const auto& chat : serverList("private")) {
    EXPECT_EQ(chat.as_object().if_contains("unread_messages") ? chat.at("unread_messages").to_number<std::int64_t>() : 0, 0);
  }
}

TEST_F(ChatsScreenAgainstStandin, LeavingAPrivateChatAsksFirstThenDropsItAndStartsOver) {
  auto client = start();
  ChatsPage page(*client);
  page.call("app.hello");
  openChats(page);
  const auto hike = page.row("personal", "Weekend hike");
  ASSERT_FALSE(hike.empty());
  const std::string id(hike.at("key").as_string());

  page.act("leave:" + id);
  page.waitUntil([](const ChatsPage::Seen& seen) {
    return std::any_of(seen.events.begin(), seen.events.end(), [](const json::object& e) { return e.at("event") == "ui.alert"; });
  });
  // Nothing happened before the answer.
  EXPECT_TRUE(contains(page.names("personal"), "Weekend hike"));

  page.clear();
  page.act("leave_confirmed:" + id);
  page.waitUntil([](const ChatsPage::Seen& seen) { return ChatsPage::loaded(seen); });
  EXPECT_FALSE(contains(page.names("personal"), "Weekend hike"));
  EXPECT_TRUE(page.sawEvent("nav.changed"));
  for (const auto& chat : serverList("private")) EXPECT_NE(chat.at("chat_name"), "Weekend hike");
}

constexpr const char* kDemoSecureChat =
#include "standin/demo_secure_chat.inc"
    ;

TEST_F(ChatsScreenAgainstStandin, SecurePreviewsOpenWithTheDeviceKeyElseStayNeutral) {
  {
    auto client = start();
    ChatsPage page(*client);
    page.call("app.hello");
    openChats(page);
    const auto secure = page.row("personal", "Flat keys");
    ASSERT_FALSE(secure.empty());
    EXPECT_EQ(secure.at("preview").at("text"), "chats.chats.encrypted_message");
  }
  // With Ann's key pair on the device the last message reads as text.
  const auto ann = json::parse(kDemoSecureChat).at("users").at("ann_lee").as_object();
  seed(json::object{{"stored_account_public_key", ann.at("public_key")},
                    {"stored_account_private_key", ann.at("private_key")}});
  auto client = start();
  ChatsPage page(*client);
  page.call("app.hello");
  openChats(page);
  const auto secure = page.row("personal", "Flat keys");
  ASSERT_FALSE(secure.empty());
  EXPECT_EQ(secure.at("preview").at("kind"), "html");
  EXPECT_NE(secure.at("preview").at("text"), "");
}

TEST_F(ChatsScreenAgainstStandin, RowsCarryInitialsAndTheListStaysBesideAConversation) {
  auto client = start();
  ChatsPage page(*client);
  page.call("app.hello");
  openChats(page);
  // A chat without a picture of its own is drawn with its initials on its colour.
  const auto hike = page.row("personal", "Weekend hike");
  ASSERT_FALSE(hike.empty());
  EXPECT_EQ(hike.at("avatar"), "");
  EXPECT_EQ(hike.at("mark").at("initials"), "WH");
  EXPECT_TRUE(hike.at("mark").at("color").is_int64());
  const auto keys = json::value_to<std::string>(page.row("personal", "Flat keys").at("key"));
  const auto hike_key = json::value_to<std::string>(hike.at("key"));

  // Only beside a conversation: the chat list shown on its own route is no pane.
  EXPECT_FALSE(page.act("pane", {{"open", true}}).as_bool());

  page.open("/chats/chat/" + hike_key);
  page.clear();
  EXPECT_TRUE(page.act("pane", {{"open", true}}).as_bool());
  page.waitUntil([](const ChatsPage::Seen& seen) { return ChatsPage::loaded(seen); });
  // The pane answers the chat list's actions while the conversation is the route.
  page.act("tab", {{"name", "public"}});
  page.waitUntil([](const ChatsPage::Seen& seen) { return seen.state.at("tab") == "public"; });

  // Choosing a chat in the pane opens it as the route; the pane stays.
  page.act("open", {{"chat_id", keys}});
  const json::value keys_path = json::string("/chats/chat/" + keys);
  page.waitUntil([&](const ChatsPage::Seen& seen) {
    return std::any_of(seen.events.begin(), seen.events.end(), [&](const json::object& e) {
      return e.at("event") == "nav.changed" && e.at("data").at("path") == keys_path;
    });
  });
  EXPECT_NO_THROW(page.act("tab", {{"name", "personal"}}));

  // Another route ends it: nothing answers for a chat list any more.
  page.open("/contacts");
  EXPECT_THROW(page.act("tab", {{"name", "personal"}}), std::runtime_error);
  // Back on the chat list's own route, its actions reach that screen.
  openChats(page);
  EXPECT_NO_THROW(page.act("tab", {{"name", "public"}}));
}

}  // namespace
}  // namespace velmora::client
