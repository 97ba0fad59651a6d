// Events of the stand-in against the real process: who may see and change an event, the chat made with it,
// the calendar and day lists in the caller's zone, single occurrences, invitations, reminders and counters.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "standin/testing/standin_process.h"

namespace velmora::standin::testing {
namespace {

namespace json = boost::json;
namespace chr = std::chrono;

constexpr std::int64_t kDay = 86400;

struct Account {
  std::string username;
  std::string token;
};

// Unix seconds of a UTC date and time.
std::int64_t utc(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
  const chr::sys_days day{chr::year{y} / chr::month{m} / chr::day{d}};
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * kDay + h * 3600 + min * 60;
}

// Each test gets a fresh server process and three newly created users. The users' tokens come from
// the control API, not from a login flow.
class StandinEventsTest : public ::testing::Test {
 protected:
  // The accounts are created in the constructor through standin. This relies on standin being
  // declared before ann, bob and carla, because members are initialised in declaration order.
  StandinEventsTest() : ann(account("ann")), bob(account("bob")), carla(account("carla")) {}

  Account account(const std::string& name) {
    auto created = standin.createUser(name, name + "@example.test");
    // "access" is the bearer token that call() sends for this account.
    return {name, std::string(created.at("access").as_string())};
  }
  HttpResult call(const Account& who, const std::string& method, const std::string& path,
                  const json::value& body = nullptr) {
    // api() adds the API prefix to path, and the account's token is sent as the bearer.
    return standin.request(method, api(path), body, who.token);
  }
  // The default query gives the creator's zone as Europe/Berlin. A non-201 reply is recorded as a
  // failure, and an empty object is returned when the body is not an object.
  json::object create(const Account& who, json::object body, const std::string& query = "zone=Europe/Berlin") {
    auto answer = call(who, "POST", "/events/v1/event/create/?" + query, body);
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.json.is_object() ? answer.json.as_object() : json::object{};
  }
  // event_id is read as an integer and turned into the text used in routes.
  static std::string id(const json::object& event) { return std::to_string(event.at("event_id").as_int64()); }
  json::value counters(const Account& who) { return call(who, "GET", "/counters/v1/get/all/").json.at("data"); }
  json::array notifications(const Account& who) {
    return call(who, "GET", "/notifications/v1/all/").json.at("data").as_array();
  }
  // The starts of a day list, as "HH:MM" on the caller's clock given by `offset_h`.
  json::array day(const Account& who, const std::string& kind, const std::string& date, const std::string& query) {
    auto answer = call(who, "GET", "/events/v1/my/" + kind + "/joined/" + date + "/?" + query);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json.is_array() ? answer.json.as_array() : json::array{};
  }

  // Must stay declared before the accounts; see the constructor.
  StandinProcess standin;
  Account ann, bob, carla;
};

TEST_F(StandinEventsTest, ARecurringEventWithItsChatReachesItsParticipantsInTheirOwnZone) {
  // Every Monday at 10:00 Berlin time from 18 March 2024 (before the clocks change), for Ann and Bob.
  const auto event = create(ann, {{"event_name", "Stand-up"},
                                  {"event_description", "Daily sync"},
                                  {"event_start_datetime", utc(2024, 3, 18, 9)},
                                  {"event_end_datetime", utc(2024, 3, 18, 9, 30)},
                                  {"event_frequency", {{"event_type", "weekly"}, {"number_of_repeats", nullptr}}},
                                  {"users_to_add", {"bob"}},
                                  {"is_public", false},
                                  {"is_urgent", false},
                                  {"is_whole_day", false},
                                  {"is_joinable", true},
                                  {"is_deleted", false}});
  // Participants are the creator followed by users_to_add.
  EXPECT_EQ(event.at("participants"), (json::array{"ann", "bob"}));
  EXPECT_EQ(event.at("is_joinable"), json::value(false));  // only a public event is joinable
  ASSERT_TRUE(event.contains("event_chat"));
  const auto chat = std::to_string(event.at("event_chat").as_int64());
  const auto chat_record = call(bob, "GET", "/chats/v1/chat/" + chat + "/");
  ASSERT_EQ(chat_record.status, 200) << chat_record.body;
  EXPECT_EQ(chat_record.json.at("is_event"), json::value(true));
  EXPECT_EQ(chat_record.json.at("chat_name"), json::value("Stand-up"));
  EXPECT_EQ(chat_record.json.at("additional_data").at("event").at("event_type"), json::value("repeatable"));

  // After the change to summer time the Monday occurrence is still at 10:00 in Berlin: 08:00 UTC.
  const auto april = day(bob, "private", "2024-04-01", "timezone=%2B02&zone=Europe/Berlin");
  ASSERT_EQ(april.size(), 1u);
  EXPECT_EQ(april[0].at("current_event_data_datetime").at("event_start_datetime"), json::value(utc(2024, 4, 1, 8)));
  // Carla sees nothing of it.
  EXPECT_TRUE(day(carla, "private", "2024-04-01", "timezone=%2B02").empty());
  // Carla is neither a participant nor invited, so the event is reported as missing rather than
  // forbidden.
  EXPECT_EQ(call(carla, "GET", "/events/v1/event/" + id(event) + "/").status, 404);

  // The calendar marks the Mondays around a date; week_start 7 starts the weeks on Sunday.
  auto calendar = call(bob, "GET", "/events/v1/my/private/calendar/2024-04-03/?timezone=%2B02&week_start=7");
  ASSERT_EQ(calendar.status, 200) << calendar.body;
  const auto& days = calendar.json.as_object();
  ASSERT_EQ(days.size(), 42u);
  EXPECT_EQ(days.begin()->key(), "2024-03-17");  // the Sunday two weeks before the week of 3 April
  // Days with an occurrence hold a count, and the others hold false.
  EXPECT_EQ(days.at("2024-04-01"), json::value(1));
  EXPECT_EQ(days.at("2024-04-02"), json::value(false));
  EXPECT_EQ(days.at("2024-03-18"), json::value(1));
  EXPECT_EQ(days.at("2024-03-17"), json::value(false));

  // A caller in New York sees the same instant, on the same day there (04:00).
  const auto ny = day(bob, "private", "2024-04-01", "timezone=-04&zone=America/New_York");
  ASSERT_EQ(ny.size(), 1u);
  EXPECT_EQ(ny[0].at("current_event_data_datetime").at("event_start_datetime"), json::value(utc(2024, 4, 1, 8)));
}

TEST_F(StandinEventsTest, SingleOccurrencesAreChangedAndDeletedByTheirDay) {
  const auto event = create(ann, {{"event_name", "Yoga"},
                                  {"event_start_datetime", utc(2030, 1, 7, 18)},
                                  {"event_end_datetime", utc(2030, 1, 7, 19)},
                                  {"event_frequency", {{"event_type", "daily"}}},
                                  {"is_public", false}},
                            "timezone=%2B00");
  // Starts 7 January 2030 18:00 UTC and repeats daily. Changes to a single occurrence name its
  // date in the path and read it in the +00 zone.
  const auto base = "/events/v1/event/" + id(event);
  // 25 hours is refused; 24 hours and 29 seconds is not.
  EXPECT_EQ(call(ann, "PATCH", base + "/update/2030-01-08/?timezone=%2B00",
                 json::object{{"event_start_datetime", utc(2030, 1, 8, 18)}, {"event_end_datetime", utc(2030, 1, 9, 19)}})
                .status,
            400);
  auto moved = call(ann, "PATCH", base + "/update/2030-01-08/?timezone=%2B00",
                    json::object{{"event_start_datetime", utc(2030, 1, 8, 20)},
                                 {"event_end_datetime", utc(2030, 1, 8, 20) + 86429}});
  ASSERT_EQ(moved.status, 200) << moved.body;
  const auto occurrence = call(ann, "GET", base + "/2030-01-08/?timezone=%2B00");
  ASSERT_EQ(occurrence.status, 200);
  EXPECT_EQ(occurrence.json.at("current_event_data_datetime").at("event_start_datetime"),
            json::value(utc(2030, 1, 8, 20)));
  // Bob is not a participant of this private event, so the occurrence is reported as missing.
  EXPECT_EQ(call(bob, "PATCH", base + "/update/2030-01-09/", json::object{}).status, 404);

  // Deleting one occurrence empties its day only. The 11th still lists one occurrence, and the
  // series keeps its daily rule.
  ASSERT_EQ(call(ann, "DELETE", base + "/delete/2030-01-10/?timezone=%2B00").status, 200);
  EXPECT_TRUE(day(ann, "private", "2030-01-10", "timezone=%2B00").empty());
  EXPECT_EQ(call(ann, "GET", base + "/2030-01-10/?timezone=%2B00").status, 404);
  EXPECT_EQ(day(ann, "private", "2030-01-11", "timezone=%2B00").size(), 1u);
  EXPECT_EQ(call(ann, "GET", base + "/info/").json.at("event_frequency").at("event_type"), json::value("daily"));
}

TEST_F(StandinEventsTest, PublicEventsAreJoinedAndPrivateOnesOnlyByInvitation) {
  // A limit of 2 counts the creator, so Ann plus Bob fill the event and Carla's join is refused
  // with 400.
  const auto open = create(ann, {{"event_name", "Open day"},
                                 {"event_start_datetime", utc(2031, 5, 1, 10)},
                                 {"event_end_datetime", utc(2031, 5, 1, 12)},
                                 {"is_public", true},
                                 {"is_joinable", true},
                                 {"participants_limit", 2}});
  ASSERT_EQ(call(bob, "GET", "/events/v1/event/" + id(open) + "/join/").status, 200);
  EXPECT_EQ(call(carla, "GET", "/events/v1/event/" + id(open) + "/join/").status, 400);  // full
  const auto chat = std::to_string(open.at("event_chat").as_int64());
  // Joining subscribes the user to the event's chat, and leaving unsubscribes them.
  EXPECT_EQ(call(bob, "GET", "/chats/v1/chat/" + chat + "/").json.at("additional_data").at("is_subscribed"),
            json::value(true));
  ASSERT_EQ(call(bob, "GET", "/events/v1/event/" + id(open) + "/leave/").status, 200);
  EXPECT_EQ(call(bob, "GET", "/chats/v1/chat/" + chat + "/").json.at("additional_data").at("is_subscribed"),
            json::value(false));

  const auto closed = create(ann, {{"event_name", "Board meeting"},
                                   {"event_start_datetime", utc(2031, 5, 2, 10)},
                                   {"event_end_datetime", utc(2031, 5, 2, 12)},
                                   {"is_public", false}});
  // A private event cannot be joined by an outsider, and a non-creator cannot invite to it. Both
  // are reported as 404.
  EXPECT_EQ(call(bob, "GET", "/events/v1/event/" + id(closed) + "/join/").status, 404);
  EXPECT_EQ(call(bob, "POST", "/invites/v1/event/" + id(closed) + "/send/batch/",
                 json::object{{"participants", {"carla"}}})
                .status,
            404);
  ASSERT_EQ(call(ann, "POST", "/invites/v1/event/" + id(closed) + "/send/batch/",
                 json::object{{"participants", {"bob", "carla"}}})
                .status,
            201);
  const auto sent = call(ann, "GET", "/invites/v1/event/" + id(closed) + "/sent/").json.as_array();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].at("invite_id"), sent[1].at("invite_id"));
  // A pending invitation counts both in events_personal and in events.
  EXPECT_EQ(counters(bob).at("events_personal"), json::value(1));
  EXPECT_EQ(counters(bob).at("events"), json::value(1));
  std::string invite_id;
  // The invite id is taken from whichever of Bob's notifications carries an event_invite.
  for (const auto& n : notifications(bob)) {
    if (const auto* invite = n.as_object().if_contains("event_invite"))
      invite_id = std::to_string(invite->at("invite_id").as_int64());
  }
  ASSERT_FALSE(invite_id.empty());
  // The invitee may look at it before answering; accepting makes a participant and a member of its chat.
  EXPECT_EQ(call(bob, "GET", "/events/v1/event/" + id(closed) + "/").status, 200);
  ASSERT_EQ(call(bob, "GET", "/invites/v1/event/" + invite_id + "/accept/").status, 200);
  // Accepting clears the invitation from Bob's events count. He becomes a second participant and
  // may read the chat's messages.
  EXPECT_EQ(counters(bob).at("events"), json::value(0));
  EXPECT_EQ(call(bob, "GET", "/events/v1/event/" + id(closed) + "/participants/").json.as_array().size(), 2u);
  const auto chat_of_closed = std::to_string(closed.at("event_chat").as_int64());
  EXPECT_EQ(call(bob, "GET", "/messages/v1/" + chat_of_closed + "/all/").status, 200);
  // Carla's invitation is withdrawn: she can no longer see the event.
  const auto carla_invite = std::to_string(
      call(ann, "GET", "/invites/v1/event/" + id(closed) + "/sent/").json.as_array().at(0).at("invite_id").as_int64());
  ASSERT_EQ(call(ann, "DELETE", "/invites/v1/event/" + id(closed) + "/cancel/" + carla_invite + "/").status, 200);
  EXPECT_EQ(call(carla, "GET", "/events/v1/event/" + id(closed) + "/").status, 404);
  EXPECT_EQ(counters(carla).at("events"), json::value(0));

  // Someone who blocked the sender gets no invitation from them.
  ASSERT_EQ(call(carla, "POST", "/blocked-users/v1/add/", json::object{{"blocked", "ann"}}).status, 201);
  ASSERT_EQ(call(ann, "POST", "/invites/v1/event/" + id(closed) + "/send/batch/",
                 json::object{{"participants", {"carla"}}})
                .status,
            201);
  EXPECT_TRUE(call(ann, "GET", "/invites/v1/event/" + id(closed) + "/sent/").json.as_array().empty());
  EXPECT_EQ(counters(carla).at("events"), json::value(0));

  // Only the creator edits, removes participants and deletes; deleting keeps the chat and what was said.
  EXPECT_EQ(call(bob, "PATCH", "/events/v1/event/" + id(closed) + "/update/", json::object{{"event_name", "X"}}).status,
            403);
  // The creator cannot remove herself from her own event.
  EXPECT_EQ(call(ann, "DELETE", "/events/v1/event/" + id(closed) + "/participant/ann/delete/").status, 400);
  // Deleting hides the event from participants but keeps its chat, whose event_type turns to
  // "past".
  ASSERT_EQ(call(ann, "DELETE", "/events/v1/event/" + id(closed) + "/delete/").status, 200);
  EXPECT_EQ(call(bob, "GET", "/events/v1/event/" + id(closed) + "/").status, 404);
  EXPECT_EQ(call(bob, "GET", "/chats/v1/chat/" + chat_of_closed + "/").json.at("additional_data").at("event").at(
                "event_type"),
            json::value("past"));
}

TEST_F(StandinEventsTest, RefusesBadEventsAndFindsThemBySearch) {
  struct Refusal {
    json::object body;
    const char* field;
  };
  // Each body breaks one rule: a name of 51 characters, a description of 301, an end before the
  // start, a weekly repeat_every of 52, an unknown user, and three people (creator plus two)
  // against a limit of 2. The reply must name the offending field.
  const Refusal refusals[] = {
      {{{"event_name", std::string(51, 'n')}}, "event_name"},
      {{{"event_name", "Ok"}, {"event_description", std::string(301, 'd')}}, "event_description"},
      {{{"event_name", "Ok"}, {"event_start_datetime", 2000}, {"event_end_datetime", 1000}}, "event_end_datetime"},
      {{{"event_name", "Ok"}, {"event_frequency", {{"event_type", "weekly"}, {"repeat_every", 52}}}}, "event_frequency"},
      {{{"event_name", "Ok"}, {"users_to_add", {"nobody"}}}, "users_to_add"},
      {{{"event_name", "Ok"}, {"users_to_add", {"bob", "carla"}}, {"participants_limit", 2}}, "users_to_add"},
  };
  for (const auto& r : refusals) {
    const auto answer = call(ann, "POST", "/events/v1/event/create/", r.body);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_TRUE(answer.json.is_object() && answer.json.as_object().contains(r.field)) << answer.body;
  }
  create(ann, {{"event_name", "Chess club"}, {"is_public", true}, {"event_start_datetime", utc(2020, 1, 1, 10)},
               {"event_end_datetime", utc(2020, 1, 1, 11)}});
  create(ann, {{"event_name", "Chess lesson"}, {"is_public", false}});
  // The search ignores case. Public search returns only the public event, which is marked ended
  // since it took place in 2020.
  const auto found = call(bob, "GET", "/events/v1/search/public/?search_term=CHESS").json.as_array();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].at("is_ended"), json::value(true));
  // Private search lists only events the caller takes part in, so Bob finds none and Ann finds her
  // own lesson.
  EXPECT_TRUE(call(bob, "GET", "/events/v1/search/private/?search_term=chess").json.as_array().empty());
  EXPECT_EQ(call(ann, "GET", "/events/v1/search/private/?search_term=chess").json.as_array().size(), 1u);
}

TEST_F(StandinEventsTest, ParticipantsAreRemindedBeforeAnEventStarts) {
  // The server's clock: an event created without times starts now.
  const auto now = create(carla, {{"event_name", "Probe"}}).at("event_start_datetime").as_int64();
  const auto start = now + 40 * 60;
  const auto coffee = create(ann, {{"event_name", "Coffee"},
               {"event_start_datetime", start},
               {"event_end_datetime", start + 1800},
               {"users_to_add", {"bob"}},
               {"is_urgent", true}});
  // An event starting 40 minutes ahead already leaves a reminder for Bob right after creation.
  EXPECT_EQ(counters(bob).at("events_personal"), json::value(1));
  bool reminded = false;
  for (const auto& n : notifications(bob)) reminded = reminded || n.as_object().contains("event");
  EXPECT_TRUE(reminded);
  // Once per occurrence.
  standin.advanceClock(60);
  EXPECT_EQ(counters(bob).at("events_personal"), json::value(1));
  // Clearing the event's notifications clears its count.
  EXPECT_EQ(call(bob, "DELETE", "/notifications/v1/event/" + id(coffee) + "/delete/").status,
            200);
  EXPECT_EQ(counters(bob).at("events_personal"), json::value(0));
  // start is positive, so start / kDay is the UTC day number. It is formatted as YYYY-MM-DD for
  // the urgent list read in the +00 zone.
  const chr::year_month_day date{chr::sys_days{chr::days{start / kDay}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  const auto urgent = call(bob, "GET", std::string("/events/v1/my/private/urgent/joined/") + text + "/?timezone=%2B00");
  ASSERT_EQ(urgent.status, 200);
  ASSERT_EQ(urgent.json.as_array().size(), 1u);
  EXPECT_EQ(urgent.json.as_array()[0].at("event_name"), json::value("Coffee"));
}

}  // namespace
}  // namespace velmora::standin::testing
