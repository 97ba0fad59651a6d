// The events screens of real clients against a real velmora-standin, driven over the bridge the way the page
// drives them: a recurring event created on one client with a participant reaches the other client's calendar,
// day list, event page and event chat; a call is scheduled from a chat.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <map>

#include "client/tests/test_page.h"
#include "core/context.h"
#include "messaging/schedule_call.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
namespace chr = std::chrono;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::isText;
using test_page::Page;

struct Account {
  std::string username;
  json::object tokens;
};

// The items of a screen's list as the view keeps them: the list operations replayed in order.
std::map<std::string, json::object> listOf(Page& page, const std::string& screen, const std::string& list) {
  // Keyed by each item's "key", so an item that arrives again under the same key replaces the
  // earlier row instead of adding a second one.
  std::map<std::string, json::object> rows;
  for (const auto& e : page.events()) {
    // Only "screen.list" events for this screen and list count; all other events the page holds
    // are skipped.
    if (e.at("event") != "screen.list") continue;
    const auto& data = e.at("data").as_object();
    if (data.at("screen") != json::value(screen) || data.at("list") != json::value(list)) continue;
    const auto& op = data.at("op").as_string();
    // A "reset" empties the rows and does not continue, so its own items are added by the loop
    // below; a reset therefore carries the list's whole new content.
    if (op == "reset") rows.clear();
    // A "remove" carries keys and no items, so it has to skip the upsert loop.
    if (op == "remove") {
      for (const auto& k : data.at("keys").as_array()) rows.erase(std::string(k.as_string()));
      continue;
    }
    // Any other op adds or replaces rows by key. Example: reset {a, b}, then remove {a}, then an
    // op with b' leaves only b'.
    for (const auto& item : data.at("items").as_array()) rows[std::string(item.at("key").as_string())] = item.as_object();
  }
  return rows;
}

// Rebuilds the whole list on every call, so it can be polled. Rows are visited in the map's sorted
// key order, so if two rows have the same name, the one with the smaller key is returned.
std::optional<json::object> rowNamed(Page& page, const std::string& screen, const std::string& list,
                                     const std::string& name) {
  for (auto& [key, row] : listOf(page, screen, list)) {
    if (isText(row.at("name"), name)) return row;
  }
  return std::nullopt;
}

// Lets test_page::eventually poll the condition, then calls it once more and returns that result,
// so callers can assert on it; a condition that held and then stopped holding reports false.
template <typename F>
bool waitUntil(F ready) {
  test_page::eventually(ready);
  return ready();
}

// Each later "screen.state" event for the screen replaces the whole object; if none was seen, the
// result is empty and a following .at() throws.
json::object latestState(Page& page, const std::string& screen) {
  json::object state;
  for (const auto& e : page.events()) {
    if (e.at("event") == "screen.state" && e.at("data").at("screen") == json::value(screen)) {
      state = e.at("data").at("state").as_object();
    }
  }
  return state;
}

// "yyyy-MM-dd" and "yyyy-MM-ddTHH:mm" of a day some days after today (UTC, the clients' custom offset).
std::string dayAfter(int days) {
  // Flooring system_clock to days gives midnight UTC, the same zone signIn stores for the clients,
  // so the date here and the clients' calendar day agree.
  const auto day = chr::floor<chr::days>(chr::system_clock::now()) + chr::days{days};
  const chr::year_month_day ymd{day};
  // The ten characters of a four-digit year date plus the terminator fit in 16 bytes. Callers
  // build the time form themselves by appending "T17:00" and the like.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

class EventsAgainstStandin : public ::testing::Test {
 protected:
  EventsAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  // Signs in through the stand-in and stores the session in `dir`; the clients read dates in UTC.
  Account signIn(const std::string& email, const std::string& username, const core::testing::TempDir& dir,
                 json::array contacts = {}) {
    Account account{username, test_page::signInByEmail(standin_, email)};
    // useCustomTimezone with "UTC +00:00" makes the clients read and show times in UTC. That is
    // why 17:00 typed into the form is stored as 61200 seconds into the day and shown as
    // "05:00pm".
    test_page::seedStore(settings_, dir.path(),
                         json::object{{"stored_system_are_default_settings_applied", true},
                                      {"stored_system_backend_ip", ""},
                                      {"stored_account_access_token", account.tokens.at("access")},
                                      {"stored_account_refresh_token", account.tokens.at("refresh")},
                                      {"stored_account_username", username},
                                      {"stored_account_profile", json::object{{"username", username}}},
                                      {"stored_settings_useCustomTimezone", true},
                                      {"stored_account_timezone", "UTC +00:00"},
                                      {"stored_account_week_start", 1},
                                      {"stored_contacts_velmora", std::move(contacts)}});
    return account;
  }

  std::unique_ptr<Client> start(const core::testing::TempDir& dir) {
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir.path()});
  }

  // Pushes the path instead of replacing it, then blocks until the page reports that path.
  static void go(Page& page, const std::string& path) {
    page.call("nav.go", {{"path", path}, {"replace", false}});
    page.waitForPath(path);
  }

  // Declared before settings_ so it is built first, because the constructor reads its port to
  // build settings_.
  StandinProcess standin_;
  core::BuildSettings settings_;
};

TEST_F(EventsAgainstStandin, ARecurringEventReachesTheOtherParticipantsCalendarAndChat) {
  core::testing::TempDir ann_dir, bob_dir;
  // Only the creator gets the other user as a seeded contact; the second store has no contacts.
  signIn("ann@velmora.test", "ann_lee", ann_dir,
         json::array{json::object{{"username", "bob_stone"}, {"name", "Bob Stone"}}});
  signIn("bob@velmora.test", "bob_stone", bob_dir);
  auto ann = start(ann_dir);
  Page ann_page(*ann);
  ann_page.call("app.hello");

  // Ann creates a weekly event from eight days ahead, with Bob.
  const std::string day = dayAfter(8);
  go(ann_page, "/events/event/create/personal");
  ann_page.waitForState("CreateEvent", [](const json::object& s) { return s.at("contacts_loaded") == true; });
  ann_page.act("CreateEvent", "set", {{"field", "name"}, {"value", "Piano lesson"}});
  ann_page.act("CreateEvent", "set", {{"field", "description"}, {"value", "Scales first"}});
  ann_page.act("CreateEvent", "set", {{"field", "start"}, {"value", day + "T17:00"}});
  ann_page.act("CreateEvent", "set", {{"field", "end"}, {"value", day + "T18:00"}});
  ann_page.act("CreateEvent", "preset", {{"name", "weekly"}});
  // Adding a seeded contact answers true, and a username that is not among the contacts answers
  // false.
  EXPECT_EQ(ann_page.act("CreateEvent", "add", {{"username", "bob_stone"}}), json::value(true));
  EXPECT_EQ(ann_page.act("CreateEvent", "add", {{"username", "somebody_else"}}), json::value(false));
  // A successful create answers with the new event's id as a string.
  const auto created = ann_page.act("CreateEvent", "create");
  ASSERT_TRUE(created.is_string());
  const std::string event_id(created.as_string());
  ann_page.waitForPath("/events");

  // The server holds it as sent: weekly, from 17:00 UTC on that day, Bob a participant.
  const auto record =
      standin_.request("GET", api("/events/v1/event/" + event_id + "/"), nullptr,
                       std::string(test_page::signInByEmail(standin_, "bob@velmora.test").at("access").as_string()));
  ASSERT_EQ(record.status, 200) << record.body;
  EXPECT_EQ(record.json.at("event_frequency").at("event_type"), "weekly");
  EXPECT_TRUE(record.json.at("event_frequency").at("end_date").is_null());
  EXPECT_EQ(record.json.at("participants"), (json::array{"ann_lee", "bob_stone"}));
  // The start is in epoch seconds, so its remainder modulo 86400 is the second of the UTC day: 17
  // * 3600 = 61200.
  EXPECT_EQ(record.json.at("event_start_datetime").as_int64() % 86400, 17 * 3600);
  const std::string chat_id = std::to_string(record.json.at("event_chat").as_int64());

  // Bob opens his calendar: the day a week after that is marked, and its list holds the occurrence.
  auto bob = start(bob_dir);
  Page bob_page(*bob);
  bob_page.call("app.hello");
  go(bob_page, "/events");
  bob_page.waitForState("Events", [](const json::object& s) { return s.at("loaded").at("day") == true; });
  // Day 15 is the weekly occurrence one week after the first one on day 8.
  const std::string next = dayAfter(15);
  bob_page.act("Events", "day", {{"date", next}});
  ASSERT_TRUE(waitUntil([&] { return rowNamed(bob_page, "Events", "day", "Piano lesson").has_value(); }));
  const auto row = *rowNamed(bob_page, "Events", "day", "Piano lesson");
  EXPECT_EQ(row.at("recurrence"), "events.events.weekly");
  EXPECT_EQ(row.at("duration"), "(1h)");
  EXPECT_EQ(row.at("start"), "05:00pm");
  bool marked = false;
  const auto events_state = latestState(bob_page, "Events");
  // Checks every day of every week in the latest calendar state; the matching date must both show
  // events and be the selected day after the "day" action.
  for (const auto& week : events_state.at("calendar").at("weeks").as_array()) {
    for (const auto& d : week.at("days").as_array()) {
      if (d.at("date") == json::value(next)) marked = d.at("events") == true && d.at("selected") == true;
    }
  }
  EXPECT_TRUE(marked);

  // The occurrence opens on its own page, addressed by its day.
  bob_page.act("Events", "open", {{"key", row.at("key")}});
  // Opening an occurrence goes to the event's page by its id and carries the occurrence's date in
  // the query as "day".
  bob_page.waitFor([&](const json::object& e) {
    return e.at("event") == "nav.changed" && e.at("data").at("path") == json::value("/events/event/" + event_id) &&
           e.at("data").at("query") == json::value(json::object{{"day", next}});
  });
  const auto page = bob_page.waitForState("EventDetails", [](const json::object& s) { return s.at("loaded") == true; });
  EXPECT_EQ(page.at("event").at("frequency"), "event.event.weekly");
  EXPECT_EQ(page.at("event").at("can_leave"), true);
  // The participant may leave this event but may not edit it.
  EXPECT_EQ(page.at("event").at("can_edit"), false);

  // Ann renames the series; the change is written into the event chat, where Bob reads it.
  go(ann_page, "/events/event/" + event_id + "/edit");
  ann_page.waitForState("EditEvent", [](const json::object& s) { return s.at("loaded") == true; });
  ann_page.act("EditEvent", "set", {{"field", "description"}, {"value", "Scales and a waltz"}});
  ann_page.act("EditEvent", "apply");  // a recurring event asks first
  ann_page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; });
  // apply_all applies the edit to the whole series, and true means it was applied.
  EXPECT_EQ(ann_page.act("EditEvent", "apply_all"), json::value(true));

  go(bob_page, "/chats/chat/" + chat_id);
  bob_page.waitForState("Chat", [](const json::object& s) { return s.at("loaded") == true; });
  // The description change arrives as an action message, recognised by its translation key rather
  // than its text.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& [key, m] : listOf(bob_page, "Chat", "messages")) {
      if (m.contains("action") && m.at("action").at("text") == "chat.chat.changed_event_description") return true;
    }
    return false;
  }));
  EXPECT_EQ(latestState(bob_page, "Chat").at("chat").at("name"), "Piano lesson");

  // Every picture the calendar, the event's page and the forms published (the event's default picture
  // among them) is the client's cached copy: the page fetches no remote picture itself.
  EXPECT_TRUE(isText(row.at("avatar"), page.at("event").at("avatar").as_string()));
  EXPECT_TRUE(row.at("avatar").as_string().starts_with("/media/")) << row.at("avatar");
  // publishedPictures splits all pictures each page published into remote and cached ones; both
  // clients must have only cached pictures, at least one of them.
  for (auto* shown : {&ann_page, &bob_page}) {
    const auto pictures = test_page::publishedPictures(*shown);
    EXPECT_TRUE(pictures.remote.empty()) << test_page::listed(pictures.remote);
    EXPECT_FALSE(pictures.cached.empty());
  }
}

TEST_F(EventsAgainstStandin, AnEventFoundBySearchIsForwardedIntoAChatAndTagged) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", dir);
  const std::string token(ann.tokens.at("access").as_string());
  std::string chat;
  // Finds the chat's id by name; the id may come back as a string or as a number, so both forms
  // are turned into text.
  const auto chats = standin_.request("GET", api("/chats/v1/all-available-chats/"), nullptr, token);
  for (const auto& c : chats.json.as_array()) {
    if (!isText(c.at("chat_name"), "Weekend hike")) continue;
    const auto& id = c.at("chat_id");
    chat = id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>());
  }
  ASSERT_FALSE(chat.empty());
  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  go(page, "/events/search/public");
  page.act("EventsSearch", "term", {{"text", "meetup"}});
  ASSERT_TRUE(waitUntil([&] { return rowNamed(page, "EventsSearch", "future", "Spring meetup").has_value(); }));
  const auto meetup = *rowNamed(page, "EventsSearch", "future", "Spring meetup");
  const std::string key(meetup.at("key").as_string());
  const std::string event_id(meetup.at("event_id").as_string());

  page.forget();
  page.act("EventsSearch", "forward:" + key);
  // The forward picker counts as loaded once its "forward" object shows loading false; after a
  // chat is picked, "forward" becomes null.
  page.waitForState("EventsSearch", [](const json::object& s) {  // the chats to pick from have loaded
    const auto* forward = s.if_contains("forward");
    return forward && forward->is_object() && forward->at("loading") == false;
  });
  page.forget();
  page.act("EventsSearch", "forward_chat", {{"id", chat}});
  page.waitForState("EventsSearch", [](const json::object& s) {
    const auto* forward = s.if_contains("forward");
    return forward && forward->is_null();
  });
  const auto messages = standin_.request("GET", api("/messages/v1/" + chat + "/all/"), nullptr, token).json;
  // The newest message of the chat, the last one in "data", has to carry the forwarded event.
  const auto& forwarded = messages.at("data").as_array().back().at("content").at("forward").at("event");
  EXPECT_EQ(forwarded.at("event_name"), "Spring meetup");
  EXPECT_EQ(forwarded.at("event_location"), "Community hall");

  // Ann takes part in the meetup, so she tags it from the same menu.
  page.forget();
  page.act("EventsSearch", "tags:" + key);
  page.waitForState("EventsSearch", [](const json::object& s) {
    const auto* tags = s.if_contains("tags");
    return tags && tags->is_object();
  });
  // The typed "#Lanterns" is expected back as "lanterns", without the hash and in lower case.
  page.act("EventsSearch", "tags_input", {{"text", "#Lanterns"}});
  page.act("EventsSearch", "tags_add");
  page.waitForState("EventsSearch", [](const json::object& s) {
    const auto* tags = s.if_contains("tags");
    if (!tags || !tags->is_object()) return false;
    for (const auto& t : tags->at("tags").as_array()) {
      if (t == "lanterns") return true;
    }
    return false;
  });
  const auto listed = standin_.request("GET", api("/events/v1/event/" + event_id + "/tags/all/"), nullptr, token);
  ASSERT_EQ(listed.status, 200);
  // Searches the serialized reply for the quoted tag, so the check passes whatever shape the tag
  // list has.
  EXPECT_NE(json::serialize(listed.json).find("\"lanterns\""), std::string::npos) << listed.body;
}

// The first two days from the day after tomorrow on which the demo stand-up meets (Mondays and Thursdays).
std::pair<std::string, std::string> nextStandUpDays() {
  // Walks forward from d = 2 until two days fall on Monday or Thursday. Any seven days in a row
  // contain both, so the loop ends by d = 8. Example: from a Saturday, d = 2 is Monday and d = 5
  // is Thursday.
  std::vector<std::string> days;
  for (int d = 2; days.size() < 2; ++d) {
    const chr::weekday weekday{chr::floor<chr::days>(chr::system_clock::now()) + chr::days{d}};
    if (weekday == chr::Monday || weekday == chr::Thursday) days.push_back(dayAfter(d));
  }
  return {days[0], days[1]};
}

TEST_F(EventsAgainstStandin, MovingOneOccurrenceLeavesTheRestOfTheSeries) {
  core::testing::TempDir dir;
  signIn("ann@velmora.test", "ann_lee", dir);
  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  const auto [moved, next] = nextStandUpDays();
  // Selects a day and waits for its stand-up row. If the row never appears, it records a failed
  // EXPECT and returns an empty object, on which a later .at() throws.
  const auto standUpOn = [&](const std::string& day) {
    page.forget();
    page.act("Events", "day", {{"date", day}});
    std::optional<json::object> row;
    EXPECT_TRUE(waitUntil([&] {
      row = rowNamed(page, "Events", "day", "Team stand-up");
      return row.has_value();
    })) << day;
    return row.value_or(json::object{});
  };

  go(page, "/events");
  page.waitForState("Events", [](const json::object& s) { return s.at("loaded").at("day") == true; });
  const auto row = standUpOn(moved);
  EXPECT_EQ(row.at("start"), "09:30am");

  // Ann, who runs the stand-up, moves that one meeting an hour later.
  page.forget();
  // The "edit:" action with a row's key opens EditEvent for that occurrence.
  page.act("Events", "edit:" + std::string(row.at("key").as_string()));
  page.waitForState("EditEvent", [](const json::object& s) { return s.at("loaded") == true; });
  page.act("EditEvent", "set", {{"field", "start"}, {"value", moved + "T10:30"}});
  page.act("EditEvent", "set", {{"field", "end"}, {"value", moved + "T10:45"}});
  page.act("EditEvent", "apply");  // a recurring event asks which occurrences
  page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; });
  // apply_specific limits the edit to the chosen occurrence only.
  EXPECT_EQ(page.act("EditEvent", "apply_specific"), json::value(true));

  go(page, "/events");
  // The moved day shows the new time while the next meeting keeps 09:30am, which shows the series
  // itself was left unchanged.
  EXPECT_EQ(standUpOn(moved).at("start"), "10:30am");
  EXPECT_EQ(standUpOn(next).at("start"), "09:30am");
}

TEST_F(EventsAgainstStandin, ACallScheduledFromAChatInvitesItsParticipants) {
  core::testing::TempDir ann_dir;
  signIn("ann@velmora.test", "ann_lee", ann_dir);
  auto ann = start(ann_dir);
  Page page(*ann);
  page.call("app.hello");
  // "Weekend hike" of the demo: Ann, Bob and Carla.
  std::string hike;
  const auto token = std::string(test_page::signInByEmail(standin_, "ann@velmora.test").at("access").as_string());
  const auto chats = standin_.request("GET", api("/chats/v1/private/"), nullptr, token);
  for (const auto& chat : chats.json.as_array()) {
    // This listing returns chat_id as a string; as_string would throw on a number.
    if (isText(chat.at("chat_name"), "Weekend hike")) hike = std::string(chat.at("chat_id").as_string());
  }
  ASSERT_FALSE(hike.empty());
  go(page, "/chats/chat/" + hike);
  page.waitForState("Chat", [](const json::object& s) { return s.at("loaded") == true; });
  page.act("Chat", "schedule_call");
  page.waitForPath("/events/event/create/schedule_call");
  // The chat has three members, and the form prefills the two besides the creator; waiting for
  // that count means the participants have loaded.
  const auto form = page.waitForState("CreateEvent", [](const json::object& s) {
    return s.at("form").at("participants").as_array().size() == 2;
  });
  // A call scheduled from a chat cannot be made public, its limit is the chat's member count, and
  // removing a chat member is refused.
  EXPECT_EQ(form.at("form").at("public_locked"), true);
  EXPECT_EQ(form.at("form").at("participants_limit"), 3);
  EXPECT_EQ(page.act("CreateEvent", "remove", {{"username", "bob_stone"}}), json::value(false));
  page.act("CreateEvent", "set", {{"field", "name"}, {"value", "Route call"}});
  page.act("CreateEvent", "set", {{"field", "description"}, {"value", "Which trail?"}});
  const auto created = page.act("CreateEvent", "create");
  ASSERT_TRUE(created.is_string());
  // Back to the chat; the event belongs to it and the chat's data is gone.
  page.waitForPath("/chats/chat/" + hike);
  const auto record = standin_.request("GET", api("/events/v1/event/" + std::string(created.as_string()) + "/"),
                                       nullptr, token);
  // The server holds event_chat as a number, so the string chat id is converted with stoll before
  // comparing.
  EXPECT_EQ(record.json.at("event_chat"), json::value(std::stoll(hike)));
  EXPECT_EQ(record.json.at("participants").as_array().size(), 3u);
  // The store's address is taken on the client's loop, and the read below runs there through
  // runOn, so the store is only touched on that loop.
  auto* store = test_page::onLoop(*ann, [&] { return &ann->runtime().context().store; });
  EXPECT_TRUE(waitUntil([&] {
    // Waits until the value stored under kStoredScheduleCall for the chats group is cleared after
    // the event was created.
    return core::testing::runOn(ann->loop(), store->group("storedChats").read(messaging::kStoredScheduleCall)).is_null();
  }));
}

}  // namespace
}  // namespace velmora::client
