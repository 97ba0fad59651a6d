// The calls screens of real clients against a real velmora-standin, driven over the bridge the way the page
// drives them: Ann calls Bob, Bob's client rings, both join and Bob hangs up; declining; the meeting opened
// in the system browser with its hand-off; the chat a call came from; the history's menus; the search; and
// the participant picker.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "calls/screens/call_screen.h"
#include "client/tests/test_page.h"
#include "core/context.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::isText;
using test_page::Page;

struct User {
  std::string username;
  json::object tokens;
  std::string token() const { return std::string(tokens.at("access").as_string()); }
};

// The keyed list `list` of `screen` as the view keeps it: the operations replayed in order.
std::map<std::string, json::object> listOf(Page& page, const std::string& screen, const std::string& list) {
  // Keyed by each item's "key" text, so a later item with the same key replaces the earlier row
  // rather than adding a second one, which mirrors how the view applies upserts.
  std::map<std::string, json::object> rows;
  for (const auto& e : page.events()) {
    // Events of every kind share one recorded stream; only "screen.list" events change a list, and
    // every other event is skipped.
    if (e.at("event") != "screen.list") continue;
    const auto& data = e.at("data").as_object();
    // All screens and lists publish into the same stream, so both the screen name and the list
    // name must match before an operation is replayed.
    if (data.at("screen").as_string() != screen || data.at("list").as_string() != list) continue;
    const auto& op = data.at("op").as_string();
    // A reset empties the map and then falls through to the items loop below, so the rows carried
    // with the reset become the whole list.
    if (op == "reset") rows.clear();
    // A removal lists bare keys instead of items, so it erases those keys and skips to the next
    // event without reading an "items" member.
    if (op == "remove") {
      for (const auto& k : data.at("keys").as_array()) rows.erase(std::string(k.as_string()));
      continue;
    }
    // Any operation other than a removal upserts its items. For example, after a reset with keys a
    // and b, an event carrying only b leaves a untouched and replaces b.
    for (const auto& item : data.at("items").as_array()) rows[std::string(item.at("key").as_string())] = item.as_object();
  }
  return rows;
}

// Keeps only rows whose "kind" is "call", which drops the day headers. The map orders rows by key
// text, so the rows are then re-sorted by their published "order" to get the view's sequence.
std::vector<json::object> callRows(Page& page, const std::string& screen, const std::string& list) {
  std::vector<json::object> out;
  for (auto& [key, row] : listOf(page, screen, list)) {
    if (row.at("kind") == "call") out.push_back(row);
  }
  std::sort(out.begin(), out.end(), [](const json::object& a, const json::object& b) {
    // Compares the "order" values as ints; to_number throws if a row's "order" is missing or is
    // not a number.
    return a.at("order").to_number<int>() < b.at("order").to_number<int>();
  });
  return out;
}

// Returns a fresh evaluation of `ready` after test_page::eventually has run, so an ASSERT wrapped
// around this call reports the condition's final state rather than a stale one.
template <typename F>
bool waitUntil(F ready) {
  test_page::eventually(ready);
  return ready();
}

// The desktop's way: meetings in the system browser after the person agreed.
class BrowserPlatform : public HeadlessPlatform {
 public:
  // Returning false makes the call screen publish meeting mode "outside" and open the meeting
  // through openExternal. The first test, which uses the default platform, sees mode "frame"
  // instead.
  bool meetingsInFrame() const override { return false; }
  // Answers yes synchronously, so any flow that asks the person to agree continues at once without
  // a prompt.
  void confirmUser(std::string, std::string, std::function<void(bool)> done) override { done(true); }
  // Records each opened URL under mutex_, the same lock opened() takes, so an append never
  // overlaps a read from the test.
  void openExternal(std::string url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(std::move(url));
  }
  // Returns a copy made under the lock, so the caller can index and iterate the list after the
  // lock is released.
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

class CallsAgainstStandin : public ::testing::Test {
 protected:
  // The initializer reads standin_.port(). This works only because standin_ is declared before
  // settings_ and is therefore constructed first.
  CallsAgainstStandin() : settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  User user(const std::string& username, const std::string& first, const std::string& last) {
    auto answer = standin_.control("POST", "/__standin/control/users",
                                   json::object{{"username", username},
                                                {"email", username + "@example.com"},
                                                {"profile", json::object{{"first_name", first}, {"last_name", last}}}});
    return User{username, answer.as_object()};
  }

  // A client whose store holds the user's session, started at the history.
  std::unique_ptr<Client> client(const User& who, const core::testing::TempDir& dir, ClientOptions options = {},
                                 const json::object& extra = {}) {
    // These entries seed a signed-in session, with the access and refresh tokens taken from the
    // user's creation answer, so the client starts without a sign-in flow.
    json::object entries{{"stored_system_are_default_settings_applied", true},
                         {"stored_system_backend_ip", ""},
                         {"stored_account_access_token", who.tokens.at("access")},
                         {"stored_account_refresh_token", who.tokens.at("refresh")},
                         {"stored_account_username", who.username},
                         {"stored_account_main_email", who.username + "@example.com"},
                         {"stored_account_profile", json::object{{"username", who.username}}}};
    // Extra entries are applied after the defaults, so a test can add keys such as the call's chat
    // id or contacts, or replace a default.
    for (const auto& [key, value] : extra) entries[key] = value;
    // The store is seeded on disk before the Client is constructed, so the client finds the
    // session already present when it starts.
    test_page::seedStore(settings_, dir.path(), entries);
    // Overrides any data_dir the caller set, so the client always opens the directory that was
    // just seeded.
    options.data_dir = dir.path();
    return std::make_unique<Client>(settings_, std::move(options));
  }

  static void go(Page& page, const std::string& path) {
    // Navigates the way the page does, pushing a new entry rather than replacing the current one.
    page.call("nav.go", {{"path", path}, {"replace", false}});
  }

  // Waits for a published state of the "Call" screen that satisfies `match` and returns that
  // state.
  static json::object callState(Page& page, const std::function<bool(const json::object&)>& match) {
    return page.waitForState("Call", match);
  }

  // The predicate captures the raw `name` pointer, so it must outlive the predicate; every caller
  // passes a string literal.
  static std::function<bool(const json::object&)> phase(const char* name) {
    return [name](const json::object& s) { return isText(s.at("phase"), name); };
  }

  // The requests the stand-in saw for `method` `path`, oldest first, bodies parsed.
  std::vector<json::value> bodies(const std::string& method, const std::string& path) {
    // Bodies are parsed with json::parse, which throws on an empty or non-JSON body. Use this only
    // for requests that send JSON.
    std::vector<json::value> out;
    for (const auto& r : standin_.requests()) {
      if (r.at("method") == method.c_str() && r.at("path") == path.c_str()) {
        out.push_back(json::parse(std::string(r.at("body").as_string())));
      }
    }
    return out;
  }

  std::vector<std::string> paths(const std::string& method, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& r : standin_.requests()) {
      const std::string path(r.at("path").as_string());
      if (r.at("method") == method.c_str() && path.starts_with(prefix)) out.push_back(path);
    }
    return out;
  }

  json::object meetingInfo(const std::string& room) {
    return standin_.control("GET", "/__standin/control/meet/" + room).as_object();
  }

  // Fetches the user's call history straight from the API with that user's token, independently of
  // any client's cache or screens.
  json::array history(const User& who) {
    return standin_.request("GET", api("/calls/v1/history/"), nullptr, who.token()).json.as_array();
  }

  // Reads the app's current path through test_page::onLoop and returns what the lambda returns.
  static std::string currentPath(Client& c) {
    return test_page::onLoop(c, [&] { return c.runtime().app().currentPath(); });
  }

  // Must stay declared above settings_, because the constructor builds settings_ from this
  // member's port.
  StandinProcess standin_;
  core::BuildSettings settings_;
};

TEST_F(CallsAgainstStandin, AnnCallsBobBothJoinAndBobHangsUp) {
  const auto ann = user("ann", "Ann", "Lee");
  const auto bob = user("bob", "Bob", "Stone");
  core::testing::TempDir ann_dir, bob_dir;
  auto ann_client = client(ann, ann_dir);
  auto bob_client = client(bob, bob_dir);
  Page ann_page(*ann_client), bob_page(*bob_client);
  // Each page says hello before it navigates or waits for any screen state.
  ann_page.call("app.hello");
  bob_page.call("app.hello");
  // Bob waits on the history screen, so his client must move to the call screen by itself when the
  // call rings.
  go(bob_page, "/calls");
  // Clearing the recorded requests here means the counts below, of exactly one push and one
  // history add, cover only Ann's call.
  standin_.clearRequests();

  // Ann calls: the push and the history record name the same fresh room, which the address takes.
  go(ann_page, "/calls/call?to=bob&crn=x");
  // Waits until the state carries a meeting object, because the room name is read from that
  // object.
  auto outgoing = callState(ann_page, [](const json::object& s) { return s.at("meeting").is_object(); });
  EXPECT_EQ(outgoing.at("phase"), "outgoing");
  EXPECT_EQ(outgoing.at("direction"), "outgoing");
  EXPECT_EQ(outgoing.at("title"), "Bob Stone");
  const std::string room(outgoing.at("meeting").at("room").as_string());
  EXPECT_NE(room, "x");
  EXPECT_TRUE(room.starts_with("call_")) << room;
  EXPECT_NE(room.find("_ann_"), std::string::npos) << room;
  const auto& meeting = outgoing.at("meeting").as_object();
  EXPECT_EQ(meeting.at("mode"), "frame");
  EXPECT_EQ(std::string(meeting.at("origin").as_string()), "http://meet.localhost:" + std::to_string(standin_.port()));
  EXPECT_TRUE(std::string(meeting.at("url").as_string()).starts_with(settings_.meet_url + "/" + room + "#config="));
  // Exactly one push, naming only Bob and the fresh room. The history add carries the same room as
  // call_record_name.
  const auto pushes = bodies("POST", "/api-general/push/v1/new-call/");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(json::serialize(pushes[0]), json::serialize(json::object{{"external_id", json::array{"bob"}}, {"room_name", room}}));
  const auto added = bodies("POST", "/api-general/calls/v1/history/add/");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(json::serialize(added[0]),
            json::serialize(json::object{{"call_record_name", room}, {"participants", json::array{"bob"}}}));
  // The address now carries the real room instead of "x", so reopening the path would refer to the
  // same call.
  EXPECT_EQ(currentPath(*ann_client), "/calls/call?to=bob&crn=" + room);

  // Bob's client rings by itself (incoming-call polling) and says so to the server at once.
  const auto ring = bob_page.waitFor([](const json::object& e) {
    return e.at("event") == "nav.changed" && isText(e.at("data").at("path"), "/calls/call");
  });
  EXPECT_EQ(ring.at("data").at("query").at("from"), "ann");
  EXPECT_EQ(ring.at("data").at("query").at("crn"), room.c_str());
  const auto incoming = callState(bob_page, phase("incoming"));
  ASSERT_EQ(incoming.at("panel").as_array().size(), 1u);
  EXPECT_EQ(incoming.at("panel").at(0).at("username"), "ann");
  EXPECT_EQ(incoming.at("panel").at(0).at("first_name"), "Ann");
  EXPECT_EQ(incoming.at("direction"), "incoming");
  const std::string update = "/api-general/calls/v1/call/" + room + "/update/";
  // The first PATCH, sent without any action by Bob, reports only is_accepted true. It happens
  // asynchronously after the ring, so the test waits for it.
  ASSERT_TRUE(waitUntil([&] { return bodies("PATCH", update).size() == 1; }));
  EXPECT_EQ(json::serialize(bodies("PATCH", update)[0]), R"({"is_accepted":true})");

  // Bob accepts and joins; Ann's meeting has joined too.
  bob_page.act("Call", "accept");
  const auto joined = callState(bob_page, [](const json::object& s) { return s.at("meeting").is_object(); });
  EXPECT_EQ(joined.at("phase"), "meeting");
  EXPECT_EQ(json::serialize(bodies("PATCH", update).at(1)), R"({"is_accepted":true,"is_dropped":false,"is_ended":false})");
  // Both clients report that they joined the conference, which is the point from which the call's
  // duration is counted.
  ann_page.act("Call", "meeting_event", {{"name", "videoConferenceJoined"}});
  bob_page.act("Call", "meeting_event", {{"name", "videoConferenceJoined"}});
  // Waiting 1.6 s makes the reported duration at least 1 second, which the check on the third
  // update relies on.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));  // the call lasts a little

  // Bob hangs up in the meeting: his client writes the end and the duration and goes to the history; Ann's
  // screen closes by the channel, without a request of its own.
  bob_page.forget();
  bob_page.act("Call", "meeting_event", {{"name", "readyToClose"}});
  bob_page.waitForPath("/calls");
  ann_page.waitForPath("/calls");
  // Three PATCHes in all: the ring, the accept and the end. Ann's client adds none, and the end
  // carries only is_ended and duration.
  const auto updates = bodies("PATCH", update);
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[2].at("is_ended"), true);
  EXPECT_GE(updates[2].at("duration").to_number<std::int64_t>(), 1);
  EXPECT_EQ(updates[2].as_object().size(), 2u);
  EXPECT_EQ(currentPath(*ann_client), "/calls");

  // Both histories: Ann's outgoing, Bob's incoming, with the duration Bob wrote.
  const auto duration = updates[2].at("duration").to_number<std::int64_t>();
  // The format fills in only the seconds. For a duration of 2 the text is "00:00:02", which holds
  // for any call shorter than a minute, as this one is.
  char text[16];
  std::snprintf(text, sizeof text, "00:00:%02lld", static_cast<long long>(duration));
  // History rows arrive after the navigation to /calls, so the test waits for the first call row
  // before reading it.
  ASSERT_TRUE(waitUntil([&] { return !callRows(ann_page, "Calls", "rows").empty(); }));
  auto ann_rows = callRows(ann_page, "Calls", "rows");
  EXPECT_EQ(ann_rows[0].at("type"), "outgoing");
  EXPECT_EQ(ann_rows[0].at("type_key"), "calls.status.outgoing");
  EXPECT_EQ(ann_rows[0].at("duration"), text);
  ASSERT_TRUE(waitUntil([&] { return !callRows(bob_page, "Calls", "rows").empty(); }));
  auto bob_rows = callRows(bob_page, "Calls", "rows");
  EXPECT_EQ(bob_rows[0].at("type"), "incoming");
  EXPECT_EQ(bob_rows[0].at("duration"), text);
  // The day heads its calls, and the load is cached by day.
  const auto all = listOf(ann_page, "Calls", "rows");
  const auto day = std::find_if(all.begin(), all.end(), [](const auto& e) { return e.second.at("kind") == "day"; });
  ASSERT_NE(day, all.end());
  EXPECT_EQ(day->second.at("label"), "Today");
  EXPECT_EQ(day->second.at("order"), 0);
  // The cached history is an object with one entry for the single day, and that entry holds the
  // single call.
  const auto cached = test_page::readLive(*ann_client, "stored_calls_history");
  ASSERT_TRUE(cached.is_object());
  EXPECT_EQ(cached.as_object().size(), 1u);
  EXPECT_EQ(cached.as_object().begin()->value().as_array().size(), 1u);
}

TEST_F(CallsAgainstStandin, DecliningEndsTheCallForTheCallerAndUnusableAddressesGoBack) {
  const auto ann = user("ann", "Ann", "Lee");
  // Bob has empty first and last names, so his title falls back to "@bob".
  const auto bob = user("bob", "", "");
  core::testing::TempDir ann_dir, bob_dir;
  auto ann_client = client(ann, ann_dir);
  auto bob_client = client(bob, bob_dir);
  Page ann_page(*ann_client), bob_page(*bob_client);
  ann_page.call("app.hello");
  bob_page.call("app.hello");

  // An incoming call without its room is no address: back to the history.
  go(bob_page, "/calls/call?from=ann");
  bob_page.waitForPath("/calls");

  go(ann_page, "/calls/call?to=bob&crn=x");
  const auto outgoing = callState(ann_page, [](const json::object& s) { return s.at("meeting").is_object(); });
  // Without a first and last name the title is the username.
  EXPECT_EQ(outgoing.at("title"), "@bob");
  const std::string room(outgoing.at("meeting").at("room").as_string());
  // Bob opens the incoming call directly with the room Ann's client chose, rather than waiting for
  // his client to ring by itself.
  go(bob_page, "/calls/call?from=ann&crn=" + room);
  callState(bob_page, phase("incoming"));
  // Requests made before the decline are not counted, so the single PATCH checked below is the
  // decline's.
  standin_.clearRequests();
  bob_page.forget();
  bob_page.act("Call", "decline");
  bob_page.waitForPath("/calls");
  const auto updates = bodies("PATCH", "/api-general/calls/v1/call/" + room + "/update/");
  ASSERT_EQ(updates.size(), 1u);
  // A decline marks the call as not accepted, dropped and ended in a single PATCH.
  EXPECT_EQ(json::serialize(updates[0]), R"({"is_accepted":false,"is_dropped":true,"is_ended":true})");
  // The only callee declined: the call is over, Ann's screen closes, and her call was dropped.
  ann_page.waitForPath("/calls");
  ASSERT_TRUE(waitUntil([&] { return !callRows(ann_page, "Calls", "rows").empty(); }));
  EXPECT_EQ(callRows(ann_page, "Calls", "rows")[0].at("type"), "dropped");
  // history() makes a new request on each call; both reads show Bob's record as dropped and not
  // accepted.
  EXPECT_EQ(history(bob).at(0).at("is_dropped"), true);
  EXPECT_EQ(history(bob).at(0).at("is_accepted"), false);
}

TEST_F(CallsAgainstStandin, MeetingInTheSystemBrowserReportsThroughTheHandoff) {
  const auto ann = user("ann", "Ann", "Lee");
  user("bob", "Bob", "Stone");
  core::testing::TempDir ann_dir;
  // Filled in by the platform factory when the client builds its platform. The client owns the
  // object, so the pointer is valid only while ann_client lives.
  BrowserPlatform* browser = nullptr;
  ClientOptions options;
  options.make_platform = [&browser](core::Bridge&) -> std::unique_ptr<core::Platform> {
    auto made = std::make_unique<BrowserPlatform>();
    browser = made.get();
    return made;
  };
  auto ann_client = client(ann, ann_dir, std::move(options));
  Page page(*ann_client);
  page.call("app.hello");

  go(page, "/calls/call?to=bob&crn=x");
  // Waits for the meeting to be marked as opened, which in outside mode means the URL has gone to
  // openExternal.
  const auto opened = callState(page, [](const json::object& s) {
    return s.at("meeting").is_object() && s.at("meeting").at("opened") == true;
  });
  EXPECT_EQ(opened.at("meeting").at("mode"), "outside");
  const std::string room(opened.at("meeting").at("room").as_string());
  ASSERT_EQ(browser->opened().size(), 1u);
  const std::string url = browser->opened()[0];
  ASSERT_TRUE(url.starts_with(settings_.meet_url + "/" + room + "#config=")) << url;
  // The hand-off key is everything after "&handoff=". That marker is 9 characters long, hence the
  // offset of 9.
  const auto key_at = url.find("&handoff=");
  ASSERT_NE(key_at, std::string::npos);
  const std::string key = url.substr(key_at + 9);
  // The key must be at least 32 characters long.
  EXPECT_GE(key.size(), 32u);

  // The meeting page in the browser joins with that key; its events reach the call screen.
  standin::testing::WebSocketClient meeting(standin_.port(), "/__standin/meet/ws");
  meeting.send(json::serialize(json::object{{"type", "join"}, {"room", room}, {"config", json::object{}}, {"handoff", key}}));
  const auto welcome = meeting.receive();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(json::parse(*welcome).at("type"), "welcome");
  // Once the client follows the page (its hand-off socket may connect a moment after the browser opened).
  ASSERT_TRUE(waitUntil([&] { return meetingInfo(room).at("observers") == 1; }));
  // Clearing the requests here makes the single PATCH checked below the one caused by the hang-up.
  standin_.clearRequests();
  meeting.send(R"({"type":"event","name":"videoConferenceJoined"})");
  callState(page, [](const json::object& s) { return s.at("joined") == true; });
  // Waiting 1.2 s after the join makes the written duration at least 1 second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the call lasts a little

  // Hanging up in the client tells the browser's meeting to leave and ends the call.
  page.act("Call", "hang_up");
  std::optional<std::string> command;
  // Reads up to five frames and skips the ones that are not commands, so other messages on the
  // socket do not hide the hangup command.
  for (int i = 0; i < 5 && !command; ++i) {
    auto frame = meeting.receive();
    if (frame && json::parse(*frame).at("type") == "command") command = frame;
  }
  ASSERT_TRUE(command);
  EXPECT_EQ(json::parse(*command).at("name"), "hangup");
  page.waitForPath("/calls");
  const auto updates = bodies("PATCH", "/api-general/calls/v1/call/" + room + "/update/");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].at("is_ended"), true);
  EXPECT_GE(updates[0].at("duration").to_number<std::int64_t>(), 1);

  // A meeting that closes by itself in the browser (readyToClose) ends the call the same way.
  page.forget();
  // A second call to the same callee with crn "y". The predicate demands a room different from the
  // first one, so a state left over from the first call cannot satisfy the wait.
  go(page, "/calls/call?to=bob&crn=y");
  const auto second = callState(page, [&](const json::object& s) {
    return s.at("meeting").is_object() && s.at("meeting").at("opened") == true && s.at("meeting").at("room") != room.c_str();
  });
  const std::string room2(second.at("meeting").at("room").as_string());
  // The latest URL opened belongs to the second meeting.
  const std::string url2 = browser->opened().back();
  const std::string key2 = url2.substr(url2.find("&handoff=") + 9);
  // Each meeting gets its own hand-off key.
  EXPECT_NE(key2, key);
  standin::testing::WebSocketClient meeting2(standin_.port(), "/__standin/meet/ws");
  meeting2.send(json::serialize(json::object{{"type", "join"}, {"room", room2}, {"handoff", key2}}));
  ASSERT_TRUE(meeting2.receive());
  ASSERT_TRUE(waitUntil([&] { return meetingInfo(room2).at("observers") == 1; }));
  meeting2.send(R"({"type":"event","name":"readyToClose"})");
  page.waitForPath("/calls");
  const auto closing = bodies("PATCH", "/api-general/calls/v1/call/" + room2 + "/update/");
  ASSERT_FALSE(closing.empty());
  EXPECT_EQ(closing.back().at("is_ended"), true);
  // The meeting closed before anyone joined, so the call ends with a duration of 0.
  EXPECT_EQ(closing.back().at("duration"), 0);  // never joined
}

TEST_F(CallsAgainstStandin, ACallFromAChatLeavesItWhenTheMeetingCloses) {
  const auto ann = user("ann", "Ann", "Lee");
  user("bob", "Bob", "Stone");
  // Ann creates a private chat with Bob through the API; it is the chat the call will be tied to.
  const auto chat = standin_.request("POST", api("/chats/v1/chat/create/"),
                                     json::object{{"chat_name", "Ann and Bob"},
                                                  {"chat_description", ""},
                                                  {"participants", json::array{"bob"}},
                                                  {"is_public", false}},
                                     ann.token());
  // Dividing the status by 100 accepts any 2xx answer.
  ASSERT_EQ(chat.status / 100, 2) << chat.body;
  const auto& id = chat.json.at("chat_id");
  // The chat id may come back as a string or as a number; both are turned into the same text.
  const std::string chat_id = id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>());
  core::testing::TempDir dir;
  // The chat id is seeded under the client's stored-call-chat key, so the call starts as one that
  // came from that chat.
  auto c = client(ann, dir, {}, json::object{{std::string(calls::kStoredCallChatId), chat_id}});
  Page page(*c);
  page.call("app.hello");
  go(page, "/calls/call?to=bob&crn=x");
  callState(page, [](const json::object& s) { return s.at("meeting").is_object(); });
  page.act("Call", "meeting_event", {{"name", "readyToClose"}});
  page.waitForPath("/calls");
  const auto messages = standin_.request("GET", api("/messages/v1/" + chat_id + "/all/"), nullptr, ann.token());
  bool left = false;
  // Looks for any message whose content object has the action "leave_call"; messages with other
  // content are skipped.
  for (const auto& m : messages.json.at("data").as_array()) {
    const auto& content = m.at("content");
    if (content.is_object() && content.as_object().contains("action") && content.at("action") == "leave_call") left = true;
  }
  EXPECT_TRUE(left) << messages.body;
  // Once the meeting has closed, the stored chat id is gone, so a later call is not tied to this
  // chat.
  EXPECT_TRUE(test_page::readLive(*c, std::string(calls::kStoredCallChatId)).is_null());
}

// Creates a call of `caller` to `callees` and, when `end` says so, ends it by the caller.
std::string placeCall(const StandinProcess& standin, const User& caller, const std::vector<std::string>& callees,
                      int n, bool end) {
  const std::string room = "call_" + std::to_string(1700000000000 + n) + "_" + caller.username + "_t" + std::to_string(n);
  json::array names;
  for (const auto& c : callees) names.emplace_back(c);
  // Records the call in the caller's name. The response is not checked, so a refused name would
  // only show later as missing rows.
  standin.request("POST", api("/calls/v1/history/add/"),
                  json::object{{"call_record_name", room}, {"participants", std::move(names)}}, caller.token());
  if (end) {
    // Ends the call with a duration of 3725 seconds, which is 1 h 2 min 5 s and shows as
    // "01:02:05".
    standin.request("PATCH", api("/calls/v1/call/" + room + "/update/"),
                    json::object{{"is_ended", true}, {"duration", 3725}}, caller.token());
  }
  return room;
}

TEST_F(CallsAgainstStandin, HistoryMenusRejoinDetailsRemoveAndClear) {
  const auto ann = user("ann", "Ann", "Lee");
  const auto bob = user("bob", "Bob", "Stone");
  // Two calls from Ann to Bob: the first is ended, the second is left running.
  const auto ended = placeCall(standin_, ann, {"bob"}, 1, true);
  const auto running = placeCall(standin_, ann, {"bob"}, 2, false);
  // Someone is in the running call's meeting room: it is active.
  standin::testing::WebSocketClient peer(standin_.port(), "/__standin/meet/ws");
  peer.send(json::serialize(json::object{{"type", "join"}, {"room", running}}));
  ASSERT_TRUE(peer.receive());

  core::testing::TempDir dir;
  auto c = client(ann, dir);
  Page page(*c);
  page.call("app.hello");
  go(page, "/calls");
  // Placeholders first, then the rows.
  page.waitForState("Calls", [](const json::object& s) { return s.at("placeholders") == 15; });
  ASSERT_TRUE(waitUntil([&] { return callRows(page, "Calls", "rows").size() == 2; }));
  const auto rows = callRows(page, "Calls", "rows");
  // The order of the two rows is not assumed; the active row is picked by its type.
  const bool first_active = rows[0].at("type") == "active";
  const auto active = first_active ? rows[0] : rows[1];
  const auto done = first_active ? rows[1] : rows[0];
  EXPECT_EQ(active.at("type"), "active");
  EXPECT_EQ(active.at("duration"), "");  // a running call shows no duration
  EXPECT_EQ(done.at("type"), "outgoing");
  EXPECT_EQ(done.at("duration"), "01:02:05");
  // A call between two people shows only the other participant's avatar.
  EXPECT_EQ(done.at("avatars").as_array().size(), 1u);  // a call of two shows the other one
  // Bob has no picture of his own: the default one comes through the client's cache like any other.
  EXPECT_TRUE(done.at("avatars").at(0).as_string().starts_with("/media/")) << done.at("avatars");

  // The active call's menu rejoins it; the ended one's calls back.
  page.act("Calls", "open", {{"call_id", active.at("call_id")}});
  const auto sheet = page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; });
  EXPECT_EQ(sheet.at("data").at("header"), "calls.calls.actions_for_the_call_record");
  EXPECT_EQ(sheet.at("data").at("buttons").at(0).at("text"), "calls.calls.rejoin");
  page.act("Calls", std::string(sheet.at("data").at("buttons").at(0).at("action").as_string()));
  const auto rejoin = page.waitFor([](const json::object& e) {
    return e.at("event") == "nav.changed" && isText(e.at("data").at("path"), "/calls/call");
  });
  EXPECT_EQ(rejoin.at("data").at("query").at("crn"), running.c_str());
  // Rejoining keeps the running room and lists all participants as "users", and it goes straight
  // to the meeting phase.
  EXPECT_EQ(rejoin.at("data").at("query").at("users"), "ann,bob");
  EXPECT_EQ(callState(page, [](const json::object& s) { return s.at("meeting").is_object(); }).at("phase"), "meeting");
  page.forget();  // the rows counted next are the new history screen's
  go(page, "/calls");
  ASSERT_TRUE(waitUntil([&] { return callRows(page, "Calls", "rows").size() == 2; }));
  // Calling back the ended call dials Bob again under a new room, never the old one.
  page.act("Calls", "call_back:" + std::string(done.at("call_id").as_string()));
  const auto back = page.waitFor([](const json::object& e) {
    return e.at("event") == "nav.changed" && isText(e.at("data").at("path"), "/calls/call");
  });
  EXPECT_EQ(back.at("data").at("query").at("to"), "bob");
  EXPECT_NE(back.at("data").at("query").at("crn"), ended.c_str());

  // Details, then removal, then clearing everything after the confirmation.
  page.forget();
  go(page, "/calls");
  // At least two rows are awaited, since the calls made above may have added records.
  ASSERT_TRUE(waitUntil([&] { return callRows(page, "Calls", "rows").size() >= 2; }));
  page.act("Calls", "details:" + std::string(done.at("call_id").as_string()));
  const auto details = page.waitForState("Calls", [](const json::object& s) { return s.at("details").is_object(); });
  EXPECT_EQ(details.at("details").at("duration"), "01:02:05");
  EXPECT_EQ(details.at("details").at("type_key"), "calls.status.outgoing");
  // The details list both participants, with Ann's own entry marked first.
  EXPECT_EQ(details.at("details").at("participants").as_array().size(), 2u);
  EXPECT_EQ(details.at("details").at("participants").at(0).at("own"), true);
  page.act("Calls", "details_close");
  // Removing a row makes it disappear from the list and deletes the record from Ann's history on
  // the server.
  page.act("Calls", "remove:" + std::string(done.at("call_id").as_string()));
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& r : callRows(page, "Calls", "rows")) {
      if (r.at("call_id") == done.at("call_id")) return false;
    }
    return true;
  }));
  for (const auto& r : history(ann)) EXPECT_NE(r.at("call_record_name"), ended.c_str());
  // Clearing asks for confirmation first, and nothing is cleared until clear_confirmed arrives.
  page.act("Calls", "clear");
  page.waitFor([](const json::object& e) {
    return e.at("event") == "ui.alert" && e.at("data").at("message") == "calls.calls.are_you_sure_you_want_to_clear_call_history";
  });
  page.act("Calls", "clear_confirmed");
  ASSERT_TRUE(waitUntil([&] { return history(ann).empty(); }));
  ASSERT_TRUE(waitUntil([&] { return callRows(page, "Calls", "rows").empty(); }));
  // Clearing touches only Ann's records; Bob still has both calls.
  EXPECT_EQ(history(bob).size(), 2u);  // Bob's history is his own
}

TEST_F(CallsAgainstStandin, SearchFiltersRemovesAndCallsBackWithoutTheUser) {
  const auto ann = user("ann", "Ann", "Lee");
  const auto bob = user("bob", "Bob", "Stone");
  user("cy", "Cy", "Young");
  // Bob calls Ann twice, once together with Cy, and Ann calls Bob once; Ann misses both of Bob's
  // calls.
  placeCall(standin_, bob, {"ann"}, 1, true);         // missed by Ann
  placeCall(standin_, bob, {"ann", "cy"}, 2, true);   // missed by Ann
  placeCall(standin_, ann, {"bob"}, 3, false);        // Ann's outgoing call
  core::testing::TempDir dir;
  auto c = client(ann, dir);
  Page page(*c);
  page.call("app.hello");
  go(page, "/calls/search");
  page.waitForState("CallsSearch", [](const json::object& s) { return s.at("text") == ""; });
  // Only the last text counts. "BOB" matches case-insensitively and finds all three calls, because
  // each one involves Bob.
  page.act("CallsSearch", "text", {{"text", "bo"}});
  page.act("CallsSearch", "text", {{"text", "BOB"}});
  ASSERT_TRUE(waitUntil([&] { return callRows(page, "CallsSearch", "results").size() == 3; }));
  // The missed filter keeps only Bob's two calls to Ann, and a missed call shows no duration.
  page.act("CallsSearch", "filter:missed");
  ASSERT_TRUE(waitUntil([&] { return callRows(page, "CallsSearch", "results").size() == 2; }));
  const auto missed = callRows(page, "CallsSearch", "results");
  EXPECT_EQ(missed[0].at("type_key"), "callssearch.status.missed");
  EXPECT_EQ(missed[0].at("duration"), "");
  page.act("CallsSearch", "remove:" + std::string(missed[0].at("call_id").as_string()));
  ASSERT_TRUE(waitUntil([&] { return callRows(page, "CallsSearch", "results").size() == 1; }));
  // After one missed call is removed, the full list has two calls left.
  page.act("CallsSearch", "filter:all");
  ASSERT_TRUE(waitUntil([&] { return callRows(page, "CallsSearch", "results").size() == 2; }));

  // Calling back from a three-person call calls the two others.
  std::string group_call;
  // The group call is found by its three participants; if it was the one removed, the remaining
  // missed row is used instead.
  for (const auto& r : callRows(page, "CallsSearch", "results")) {
    if (r.at("participants").as_array().size() == 3) group_call = std::string(r.at("call_id").as_string());
  }
  if (group_call.empty()) group_call = std::string(missed[1].at("call_id").as_string());
  page.act("CallsSearch", "call_back:" + group_call);
  const auto back = page.waitFor([](const json::object& e) {
    return e.at("event") == "nav.changed" && isText(e.at("data").at("path"), "/calls/call");
  });
  const std::string to(back.at("data").at("query").at("to").as_string());
  // Calling back leaves Ann, the current user, out of "to" and keeps Bob.
  EXPECT_EQ(to.find("ann"), std::string::npos) << to;
  EXPECT_NE(to.find("bob"), std::string::npos) << to;
}

TEST_F(CallsAgainstStandin, PickerBringsContactsIntoTheCall) {
  const auto ann = user("ann", "Ann", "Lee");
  user("bob", "Bob", "Stone");
  const auto cy = user("cy", "Cy", "Young");
  core::testing::TempDir dir;
  // Seeded contacts: Cy and Bob. Both appear in the picker, which opens with two rows.
  const json::array contacts{json::object{{"username", "cy"}, {"name", "Cy"}, {"phones", json::array{}}, {"emails", json::array{}}},
                             json::object{{"username", "bob"}, {"name", "Bob"}}};
  auto c = client(ann, dir, {}, json::object{{"stored_contacts_velmora", contacts}});
  Page page(*c);
  page.call("app.hello");
  go(page, "/calls/call?to=bob&crn=x");
  const auto call = callState(page, [](const json::object& s) { return s.at("meeting").is_object(); });
  const std::string room(call.at("meeting").at("room").as_string());
  page.act("Call", "screen_menu");
  const auto menu = page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; });
  EXPECT_EQ(menu.at("data").at("buttons").at(0).at("text"), "call.call.add_new_invite_new_participants");
  page.act("Call", "picker_open");
  auto picker = page.waitForState("Call", [](const json::object& s) { return s.at("picker").is_object(); });
  ASSERT_EQ(picker.at("picker").at("rows").as_array().size(), 2u);
  // The filter "CY" matches Cy case-insensitively, and Cy can be added.
  page.act("Call", "picker_text", {{"text", "CY"}});
  picker = page.waitForState("Call", [](const json::object& s) {
    return s.at("picker").is_object() && s.at("picker").at("rows").as_array().size() == 1;
  });
  EXPECT_EQ(picker.at("picker").at("rows").at(0).at("username"), "cy");
  EXPECT_EQ(picker.at("picker").at("rows").at(0).at("can_add"), true);
  // Clearing the requests means the counts below cover only the addition of Cy.
  standin_.clearRequests();
  page.act("Call", "picker_toggle", {{"username", "cy"}});
  page.act("Call", "picker_done");
  // The title grows to name both callees.
  page.waitForState("Call", [](const json::object& s) { return s.at("title") == "Bob Stone, Cy Young"; });
  const auto pushes = bodies("POST", "/api-general/push/v1/new-call/");
  ASSERT_EQ(pushes.size(), 1u);
  // Adding a participant pushes only to Cy, with the same room, and records no new history entry.
  EXPECT_EQ(json::serialize(pushes[0]), json::serialize(json::object{{"external_id", json::array{"cy"}}, {"room_name", room}}));
  EXPECT_TRUE(bodies("POST", "/api-general/calls/v1/history/add/").empty());
  // The stand-in brings the added participant into the call: the call rings for Cy.
  const auto ringing = standin_.request("GET", api("/calls/v1/call-incomings/"), nullptr, cy.token());
  ASSERT_EQ(ringing.json.as_array().size(), 1u);
  EXPECT_EQ(ringing.json.at(0).at("call_record_name"), room.c_str());
  // The panel's and the picker's pictures are the client's cached copies.
  const auto pictures = test_page::publishedPictures(page);
  EXPECT_TRUE(pictures.remote.empty()) << test_page::listed(pictures.remote);
  EXPECT_FALSE(pictures.cached.empty());
}

TEST_F(CallsAgainstStandin, AMissedCallIsNotNotifiedToWhoBlockedTheCaller) {
  const auto ann = user("ann", "Ann", "Lee");
  const auto bob = user("bob", "Bob", "Stone");
  const auto cy = user("cy", "Cy", "");
  // Bob blocks Ann; the block must answer 201.
  ASSERT_EQ(standin_.request("POST", api("/blocked-users/v1/add/"), json::object{{"blocked", "ann"}}, bob.token()).status,
            201);
  placeCall(standin_, ann, {"bob"}, 1, true);
  placeCall(standin_, ann, {"cy"}, 2, true);
  // Counts the notifications that carry a "call" member. Cy gets one for the missed call; Bob, who
  // blocked Ann, gets none.
  const auto missed = [&](const User& who) {
    const auto answer = standin_.request("GET", api("/notifications/v1/all/"), nullptr, who.token());
    std::size_t calls = 0;
    for (const auto& entry : answer.json.at("data").as_array()) calls += entry.as_object().contains("call") ? 1 : 0;
    return calls;
  };
  EXPECT_EQ(missed(cy), 1u);
  EXPECT_EQ(missed(bob), 0u);
}

TEST_F(CallsAgainstStandin, StandinKeepsCallsToTheirParticipants) {
  const auto ann = user("ann", "Ann", "Lee");
  const auto bob = user("bob", "Bob", "Stone");
  const auto eve = user("eve", "Eve", "");
  // Records a call to Bob in the name of `who`, under the room given.
  auto add = [&](const User& who, const std::string& room) {
    return standin_.request("POST", api("/calls/v1/history/add/"),
                            json::object{{"call_record_name", room}, {"participants", json::array{"bob"}}}, who.token());
  };
  // Nobody opens a room in someone else's name, twice, or without signing in.
  EXPECT_EQ(add(eve, "call_1_ann_abc").status, 400);
  EXPECT_EQ(add(ann, "call_1_ann_abc").status, 201);
  EXPECT_EQ(add(ann, "call_1_ann_abc").status, 400);
  EXPECT_EQ(add(ann, "call_x_ann_abc").status, 400);
  EXPECT_EQ(add(ann, "call_1_ann_a/b").status, 400);
  // Reading the history without a token is refused with 401.
  EXPECT_EQ(standin_.request("GET", api("/calls/v1/history/")).status, 401);
  // Only participants update a call; a bad value is refused with its field.
  const auto update = api("/calls/v1/call/call_1_ann_abc/update/");
  // Eve is not a participant, so she gets 404. A negative duration is refused with 400, and the
  // answer names the field.
  EXPECT_EQ(standin_.request("PATCH", update, json::object{{"is_ended", true}}, eve.token()).status, 404);
  const auto bad = standin_.request("PATCH", update, json::object{{"duration", -3}}, bob.token());
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.json.as_object().contains("duration"));
  // A record is its owner's: others get 404 for reading and deleting it.
  const auto mine = history(bob).at(0).at("call_id").to_number<std::int64_t>();
  EXPECT_EQ(standin_.request("GET", api("/calls/v1/call/" + std::to_string(mine) + "/"), nullptr, eve.token()).status, 404);
  EXPECT_EQ(standin_.request("DELETE", api("/calls/v1/call/" + std::to_string(mine) + "/delete/"), nullptr, ann.token()).status,
            404);
  EXPECT_EQ(standin_.request("GET", api("/calls/v1/call/" + std::to_string(mine) + "/"), nullptr, bob.token()).status, 200);
  // The call rings for Bob until he answers; the search finds it by a participant's name in any case.
  EXPECT_EQ(standin_.request("GET", api("/calls/v1/call-incomings/"), nullptr, bob.token()).json.as_array().size(), 1u);
  EXPECT_TRUE(standin_.request("GET", api("/calls/v1/call-incomings/"), nullptr, ann.token()).json.as_array().empty());
  standin_.request("PATCH", update, json::object{{"is_accepted", true}}, bob.token());
  EXPECT_TRUE(standin_.request("GET", api("/calls/v1/call-incomings/"), nullptr, bob.token()).json.as_array().empty());
  // "LEE" finds the call through Ann's last name, regardless of case.
  EXPECT_EQ(standin_.request("GET", api("/calls/v1/history/search/?search_term=LEE"), nullptr, bob.token())
                .json.at("data").as_array().size(),
            1u);
  EXPECT_TRUE(standin_.request("GET", api("/calls/v1/history/search/?search_term=zed"), nullptr, bob.token())
                  .json.at("data").as_array().empty());

  // The meeting page carries its own rules; signals go only to a peer of the same room.
  const auto page = standin_.request("GET", "/__standin/meet/call_1_ann_abc");
  EXPECT_EQ(page.status, 200);
  bool csp = false;
  for (const auto& [name, value] : page.headers) {
    // Header names are compared in lower case, because HTTP header names are case-insensitive.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "content-security-policy") csp = value.find("script-src 'self'") != std::string::npos;
  }
  EXPECT_TRUE(csp);
  standin::testing::WebSocketClient a(standin_.port(), "/__standin/meet/ws");
  standin::testing::WebSocketClient b(standin_.port(), "/__standin/meet/ws");
  standin::testing::WebSocketClient other(standin_.port(), "/__standin/meet/ws");
  // a and b join room r1, and other joins r2. b's welcome lists a's id, and a is told that a peer
  // joined.
  a.send(R"({"type":"join","room":"r1","config":{"roomName":"r1"}})");
  const auto a_id = std::string(json::parse(*a.receive()).at("id").as_string());
  b.send(R"({"type":"join","room":"r1","config":{"roomName":"r1"}})");
  const auto b_welcome = json::parse(*b.receive());
  EXPECT_EQ(b_welcome.at("peers").at(0), a_id.c_str());
  EXPECT_EQ(json::parse(*a.receive()).at("type"), "peer-joined");
  other.send(R"({"type":"join","room":"r2"})");
  ASSERT_TRUE(other.receive());
  // A signal to a from the other room is sent before b's, yet the first signal a receives is b's,
  // so signals do not cross rooms.
  other.send(json::serialize(json::object{{"type", "signal"}, {"to", a_id}, {"data", json::object{{"sdp", "x"}}}}));
  b.send(json::serialize(json::object{{"type", "signal"}, {"to", a_id}, {"data", json::object{{"sdp", "y"}}}}));
  const auto relayed = json::parse(*a.receive());
  EXPECT_EQ(relayed.at("type"), "signal");
  EXPECT_EQ(relayed.at("from"), b_welcome.at("id"));
  EXPECT_EQ(relayed.at("data").at("sdp"), "y");  // the other room's signal never arrived first
  // Room r1 counts two active peers and keeps both join configs.
  EXPECT_EQ(meetingInfo("r1").at("active"), 2);
  EXPECT_EQ(meetingInfo("r1").at("configs").as_array().size(), 2u);
  // Closing b tells a that a peer left, and r1's active count drops to 1.
  b.close();
  EXPECT_EQ(json::parse(*a.receive()).at("type"), "peer-left");
  EXPECT_EQ(meetingInfo("r1").at("active"), 1);
}

}  // namespace
}  // namespace velmora::client
