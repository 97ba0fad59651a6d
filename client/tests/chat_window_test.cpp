// The conversation publishes a window of a long chat, not all of it: scrolling through thousands of messages
// to the start and back shows every message once and in order, a searched or quoted message far from the
// window brings its rows, a live message arriving while the window is elsewhere is there when the reader gets
// to the end, and the reading starts at the read position. A real client against a real stand-in whose chat
// was grown in its database.

#include <sqlite3.h>

#include <boost/json.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/tests/chat_fixture.h"
#include "messaging/screens/chat_screen.h"

namespace velmora::client {
namespace {

using namespace chat_test;

// The rows the view holds, by their place in the chat.
std::map<std::int64_t, std::string> rowsByOrder(Page& page) {
  std::map<std::int64_t, std::string> out;
  for (const auto& [key, row] : rowsOf(page)) {
    if (key.starts_with("outbox:")) continue;
    out[row.at("order").to_number<std::int64_t>()] = key;
  }
  return out;
}

json::object latestStateOf(Page& page) {
  json::object state;
  for (const auto& e : page.events()) {
    if (e.at("event") == "screen.state" && e.at("data").at("screen") == "Chat") {
      state = e.at("data").at("state").as_object();
    }
  }
  return state;
}

json::object windowOf(Page& page) {
  const auto state = latestStateOf(page);
  const auto* w = state.if_contains("window");
  return w && w->is_object() ? w->as_object() : json::object{};
}

bool flag(const json::object& o, const char* name) {
  const auto* v = o.if_contains(name);
  return v && v->is_bool() && v->as_bool();
}

class ChatWindow : public ChatScreenAgainstStandin {
 protected:
  // Appends `count` messages "Long <i>" by Bob and Ann in turn, straight into the stand-in's database.
  void grow(const std::string& chat_id, int count) {
    sqlite3* db = nullptr;
    const auto path = (standin_.dataDir() / "standin.sqlite3").string();
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO chat_messages(chat_id, author_id, created_at, content) "
                       "SELECT ?, id, strftime('%s','now') - ?, json_object('text', ?) FROM users "
                       "WHERE username = ?",
                       -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
      const auto text = "Long " + std::to_string(i);
      sqlite3_bind_int64(insert, 1, std::stoll(chat_id));
      sqlite3_bind_int64(insert, 2, count - i);
      sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, i % 2 ? "ann_lee" : "bob_stone", -1, SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  std::vector<std::string> serverIds(const Account& who, const std::string& chat_id) {
    std::vector<std::string> ids;
    for (const auto& m : serverMessages(who, chat_id)) {
      const auto& id = m.at("message_id");
      ids.push_back(id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>()));
    }
    return ids;
  }

  // One step of the window towards `edge`, waited for until the rows moved.
  static void step(Page& page, const std::string& edge) {
    const auto before = rowsByOrder(page);
    page.act("Chat", "window", {{"edge", edge}});
    ASSERT_TRUE(waitUntil([&] { return rowsByOrder(page) != before; })) << edge;
  }
};

// Every row the view held at any time, checked against what it held before: a place names one message, the
// rows held are one unbroken run of places, never more than the window's size.
struct Collected {
  std::map<std::int64_t, std::string> seen;
  void add(const std::map<std::int64_t, std::string>& rows) {
    ASSERT_FALSE(rows.empty());
    ASSERT_LE(rows.size(), messaging::kWindowRows + 1);
    EXPECT_EQ(rows.rbegin()->first - rows.begin()->first + 1, static_cast<std::int64_t>(rows.size()))
        << "a gap in the window";
    std::set<std::string> keys;
    for (const auto& [order, key] : rows) {
      EXPECT_TRUE(keys.insert(key).second) << "twice in the window: " << key;
      const auto [at, fresh] = seen.emplace(order, key);
      if (!fresh) {
        EXPECT_EQ(at->second, key) << "place " << order << " changed its message";
      }
    }
  }
};

TEST_F(ChatWindow, ScrollingToTheStartAndBackShowsEveryMessageOnceAndInOrder) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto chat_id = chatId(ann, "Weekend hike");
  grow(chat_id, 3000);
  const auto all = serverIds(ann, chat_id);
  auto client = start(dir);
  Page page(*client);
  open(page, chat_id);
  ASSERT_TRUE(waitUntil([&] { return !rowsByOrder(page).empty(); }));

  Collected collected;
  collected.add(rowsByOrder(page));
  int steps = 0;
  while (flag(windowOf(page), "before")) {
    ASSERT_LT(++steps, 100);
    step(page, "before");
    collected.add(rowsByOrder(page));
  }
  EXPECT_EQ(rowsByOrder(page).begin()->first, 0);
  EXPECT_EQ(rowsByOrder(page).begin()->second, all.front());
  while (flag(windowOf(page), "after")) {
    ASSERT_LT(++steps, 200);
    step(page, "after");
    collected.add(rowsByOrder(page));
  }
  EXPECT_EQ(rowsByOrder(page).rbegin()->second, all.back());

  // Every message of the chat came, once, in the server's order.
  std::vector<std::string> ids;
  for (const auto& [order, key] : collected.seen) ids.push_back(key);
  EXPECT_EQ(collected.seen.begin()->first, 0);
  EXPECT_EQ(ids, all);
}

TEST_F(ChatWindow, SearchedAndQuotedMessagesFarAwayBringTheirRowsAndLiveMessagesWaitAtTheEnd) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto chat_id = chatId(ann, "Weekend hike");
  grow(chat_id, 2000);
  const auto all = serverIds(ann, chat_id);
  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");

  // A search result opens the chat at its message: the rows around it, the view told to scroll there.
  const auto searched = all.at(20);
  page.call("nav.go", {{"path", "/chats/chat/" + chat_id + "#" + searched}, {"replace", false}});
  page.waitForState("Chat", [&](const json::object& s) {
    return s.at("loaded") == true && s.at("scroll").is_object() && isText(s.at("scroll").at("to"), searched);
  });
  auto rows = rowsByOrder(page);
  ASSERT_TRUE(rows.contains(20));
  EXPECT_EQ(rows.at(20), searched);
  EXPECT_LE(rows.size(), messaging::kWindowRows);
  EXPECT_TRUE(flag(windowOf(page), "after"));

  // A quote of a message at the other end of the chat: the window moves to it.
  const auto quoted = all.at(all.size() - 30);
  page.act("Chat", "jump", {{"message_id", quoted}});
  ASSERT_TRUE(waitUntil([&] {
    const auto s = latestStateOf(page);
    return s.at("scroll").is_object() && isText(s.at("scroll").at("to"), quoted) &&
           rowsByOrder(page).contains(static_cast<std::int64_t>(all.size() - 30));
  }));
  EXPECT_FALSE(rowsByOrder(page).contains(20));

  // Back at the start, Bob writes and edits: nothing of it is drawn while the newest rows are not held...
  page.act("Chat", "jump", {{"message_id", searched}});
  ASSERT_TRUE(waitUntil([&] { return rowsByOrder(page).contains(20); }));
  core::testing::TempDir bob_dir;
  const auto bob = signIn("bob@velmora.test", "bob_stone", "Bob", bob_dir);
  const auto created =
      standin_
          .request("POST", api("/messages/v1/message/" + chat_id + "/create/"),
                   json::object{{"content", json::object{{"text", "Written while Ann reads the start"}}}}, token(bob))
          .json;
  const auto& created_id = created.at("message_id");
  const auto live_id = created_id.is_string() ? std::string(created_id.as_string())
                                              : std::to_string(created_id.to_number<std::int64_t>());
  standin_.request("PATCH", api("/messages/v1/" + chat_id + "/message/" + live_id + "/update/"),
                   json::object{{"content", json::object{{"text", "Edited while Ann reads the start"}}}}, token(bob));
  // ...and the client has them once a deletion Bob makes after them reaches a row Ann holds (frames come in
  // order).
  const auto marker = rowWithText(page, "Long 100");
  ASSERT_TRUE(marker);
  const std::string marker_id(marker->at("key").as_string());
  standin_.request("DELETE", api("/messages/v1/" + chat_id + "/message/" + marker_id + "/delete/"), nullptr,
                   token(bob));
  ASSERT_TRUE(waitUntil([&] { return rowsOf(page).at(marker_id).at("kind") == "deleted"; }));
  EXPECT_TRUE(flag(windowOf(page), "after"));
  EXPECT_FALSE(rowWithText(page, "Written while Ann reads the start"));
  EXPECT_FALSE(rowWithText(page, "Edited while Ann reads the start"));

  // Reading on to the end shows it once, edited, as the newest row.
  Collected collected;
  collected.add(rowsByOrder(page));
  int steps = 0;
  while (flag(windowOf(page), "after")) {
    ASSERT_LT(++steps, 100);
    step(page, "after");
    collected.add(rowsByOrder(page));
  }
  ASSERT_TRUE(waitUntil([&] { return rowWithText(page, "Edited while Ann reads the start").has_value(); }));
  EXPECT_EQ(rowsByOrder(page).rbegin()->second, live_id);
  EXPECT_EQ(rowsByOrder(page).rbegin()->first, static_cast<std::int64_t>(all.size()));
  EXPECT_FALSE(rowWithText(page, "Written while Ann reads the start"));
}

TEST_F(ChatWindow, TheReadingStartsAtTheReadPositionAndReadingMovesIt) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto chat_id = chatId(ann, "Weekend hike");
  grow(chat_id, 2000);
  const auto all = serverIds(ann, chat_id);
  const auto read = all.at(1000);
  standin_.request("PATCH", api("/messages/v1/" + chat_id + "/last-read/"),
                   json::object{{"last_message_read", std::stoll(read)}}, token(ann));
  auto client = start(dir);
  Page page(*client);
  open(page, chat_id);
  page.waitForState("Chat", [&](const json::object& s) {
    return s.at("scroll").is_object() && isText(s.at("scroll").at("to"), read);
  });
  const auto rows = rowsByOrder(page);
  EXPECT_TRUE(rows.contains(1000));
  EXPECT_TRUE(flag(windowOf(page), "before"));
  EXPECT_TRUE(flag(windowOf(page), "after"));

  // Reading further down in the window moves the read position on the server.
  const auto further = rows.rbegin()->second;
  page.act("Chat", "visible", {{"last", further}, {"at_bottom", false}});
  ASSERT_TRUE(waitUntil([&] {
    const auto chats = standin_.request("GET", api("/chats/v1/private/"), nullptr, token(ann)).json;
    for (const auto& chat : chats.as_array()) {
      if (!isText(chat.at("chat_name"), "Weekend hike")) continue;
      const auto& last = chat.at("additional_data").at("last_message_id");
      return last.is_number() && std::to_string(last.to_number<std::int64_t>()) == further;
    }
    return false;
  }));
}

}  // namespace
}  // namespace velmora::client
