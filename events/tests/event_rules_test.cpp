// The events' own rules, without a server: the recurrence form and what it sends, the editor's times ("Whole
// day", moving start and end, the user's zone across daylight-saving changes), the time-zone text of the
// calendar queries, the week start, the weeks of a calendar answer, urgent statuses on a pinned clock,
// durations, labels, meeting links and the editor's action messages.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "events/calendar.h"
#include "events/event_form.h"
#include "events/recurrence.h"
#include "events/records.h"
#include "events/screens/event_details_screen.h"
#include "events/screens/events_screen.h"
#include "i18n/dates.h"
#include "i18n/tests/source_catalogue.h"

namespace velmora::events {
namespace {

namespace json = boost::json;
namespace chr = std::chrono;

// Builds a date without checking it; a default-constructed year_month_day is not ok(), which
// FormCase uses to mean that no end date is chosen.
chr::year_month_day ymd(int y, unsigned m, unsigned d) { return chr::year{y} / chr::month{m} / chr::day{d}; }

// A wall time with no zone attached; the formatter decides which instant it names, and seconds
// default to zero.
WallClock wall(int y, unsigned m, unsigned d, int h, int min, int s = 0) {
  return WallClock{chr::local_days{ymd(y, m, d)} + chr::hours{h} + chr::minutes{min} + chr::seconds{s}};
}

// The reference instant in Unix seconds, built from sys_days so no zone is involved; converted
// wall times are compared against it.
std::int64_t utc(int y, unsigned m, unsigned d, int h, int min) {
  return chr::duration_cast<chr::seconds>((chr::sys_days{ymd(y, m, d)} + chr::hours{h} + chr::minutes{min})
                                              .time_since_epoch())
      .count();
}

// Each test gets the English catalogue, Berlin as the device zone and a clock that reads now_, so
// assigning now_ moves time for the formatter.
class EventRules : public ::testing::Test {
 protected:
  EventRules() : catalogue_(i18n::test_support::loadSourceCatalogue()), dates_(catalogue_) {
    catalogue_.setCurrentLanguage("en");
    dates_.setDeviceZone("Europe/Berlin");
    // The lambda reads now_ on every call instead of copying it, which lets the timezone table
    // change the date row by row.
    dates_.setNow([this] { return i18n::instantFromUnixSeconds(now_); });
  }
  // Unix seconds of a wall time as the formatter's current zone or custom offset maps it.
  std::int64_t seconds(WallClock w) const {
    return chr::duration_cast<chr::seconds>(dates_.toInstant(w).time_since_epoch()).count();
  }

  i18n::MessageCatalogue catalogue_;
  i18n::DateFormatter dates_;
  // Noon UTC on 20 March 2024, 13:00 in Berlin, still on winter time before the 31 March change.
  std::int64_t now_ = utc(2024, 3, 20, 12, 0);
};

// --- The recurrence form -----------------------------------------------------------------------------------

struct FormCase {
  // Becomes the generated test's name, so it must be a valid gtest identifier.
  const char* name;
  Preset preset;
  CustomUnit unit;
  int every;
  std::set<int> days;
  int repeats;
  // Left default-constructed when the case sets no end date, and setEnds is then skipped.
  chr::year_month_day ends;
  const char* expected;  // the frequency as JSON text
};

class RecurrenceForms : public ::testing::TestWithParam<FormCase> {};

// The fields go through the form's setters so their limits apply; the start day passed on is 22
// March 2024, and today is 20 March.
TEST_P(RecurrenceForms, SendTheirFrequency) {
  const FormCase& c = GetParam();
  const auto today = ymd(2024, 3, 20);
  RecurrenceForm form;
  form.preset = c.preset;
  form.setUnit(c.unit);
  form.setRepeatEvery(c.every);
  form.repeat_on = c.days;
  form.setNumberOfRepeats(c.repeats);
  if (c.ends.ok()) form.setEnds(c.ends, ymd(2024, 3, 22), today);
  EXPECT_EQ(json::serialize(frequencyJson(form, ymd(2024, 3, 22))), c.expected);
}


// The cases show the limits: 400 days goes out as 364, 52 weeks as 51, 12 months as 11 and 0 years
// as 1. Monthly repeats take the start's day [22] and yearly ones "22.3"; chosen days go out
// sorted, {4, 0} as [0,4]; an end date replaces the repeat count and is held between the start (21
// March becomes 22 March) and 31 December 3000.
INSTANTIATE_TEST_SUITE_P(
    Presets, RecurrenceForms,
    ::testing::Values(
        FormCase{"None", Preset::kNone, CustomUnit::kDays, 1, {}, 0, {}, "null"},
        FormCase{"Daily", Preset::kDaily, CustomUnit::kDays, 1, {}, 0, {},
                 R"({"event_type":"daily","repeat_every":null,"day_of_week_repeat":null,"day_of_month_repeat":null,"day_of_year_repeat":null,"number_of_repeats":null,"end_date":null})"},
        FormCase{"WeekdayIsWeeklyMondayToFriday", Preset::kWeekday, CustomUnit::kDays, 1, {}, 0, {},
                 R"({"event_type":"weekly","repeat_every":null,"day_of_week_repeat":[0,1,2,3,4],"day_of_month_repeat":null,"day_of_year_repeat":null,"number_of_repeats":null,"end_date":null})"},
        FormCase{"WeekendIsWeeklySaturdayAndSunday", Preset::kWeekend, CustomUnit::kDays, 1, {}, 3, {},
                 R"({"event_type":"weekly","repeat_every":null,"day_of_week_repeat":[5,6],"day_of_month_repeat":null,"day_of_year_repeat":null,"number_of_repeats":3,"end_date":null})"},
        FormCase{"CustomWeeklyOnMondayAndFriday", Preset::kCustom, CustomUnit::kWeeks, 2, {4, 0}, 0, {},
                 R"({"event_type":"weekly","repeat_every":2,"day_of_week_repeat":[0,4],"day_of_month_repeat":null,"day_of_year_repeat":null,"number_of_repeats":null,"end_date":null})"},
        FormCase{"CustomDaysStopAt364", Preset::kCustom, CustomUnit::kDays, 400, {}, 0, {},
                 R"({"event_type":"daily","repeat_every":364,"day_of_week_repeat":null,"day_of_month_repeat":null,"day_of_year_repeat":null,"number_of_repeats":null,"end_date":null})"},
        FormCase{"CustomWeeksStopAt51", Preset::kCustom, CustomUnit::kWeeks, 52, {}, 0, {},
                 R"({"event_type":"weekly","repeat_every":51,"day_of_week_repeat":null,"day_of_month_repeat":null,"day_of_year_repeat":null,"number_of_repeats":null,"end_date":null})"},
        FormCase{"CustomMonthsOnTheStartsDay", Preset::kCustom, CustomUnit::kMonths, 12, {}, 0, {},
                 R"({"event_type":"monthly","repeat_every":11,"day_of_week_repeat":null,"day_of_month_repeat":[22],"day_of_year_repeat":null,"number_of_repeats":null,"end_date":null})"},
        FormCase{"CustomYearsOnTheStartsDayAndMonth", Preset::kCustom, CustomUnit::kYears, 0, {}, 0, {},
                 R"({"event_type":"yearly","repeat_every":1,"day_of_week_repeat":null,"day_of_month_repeat":null,"day_of_year_repeat":["22.3"],"number_of_repeats":null,"end_date":null})"},
        FormCase{"AnEndDateStandsInsteadOfTheRepeats", Preset::kWeekly, CustomUnit::kDays, 1, {}, 5, ymd(2024, 6, 30),
                 R"({"event_type":"weekly","repeat_every":null,"day_of_week_repeat":null,"day_of_month_repeat":null,"day_of_year_repeat":null,"number_of_repeats":null,"end_date":"2024-06-30"})"},
        FormCase{"EndsNeverBeforeTheStart", Preset::kDaily, CustomUnit::kDays, 1, {}, 0, ymd(2024, 3, 21),
                 R"({"event_type":"daily","repeat_every":null,"day_of_week_repeat":null,"day_of_month_repeat":null,"day_of_year_repeat":null,"number_of_repeats":null,"end_date":"2024-03-22"})"},
        FormCase{"EndsNeverAfter3000", Preset::kDaily, CustomUnit::kDays, 1, {}, 0, ymd(3001, 1, 5),
                 R"({"event_type":"daily","repeat_every":null,"day_of_week_repeat":null,"day_of_month_repeat":null,"day_of_year_repeat":null,"number_of_repeats":null,"end_date":"3000-12-31"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecurrenceFormRules, RepeatsAreLockedWhileAnEndDateIsSetAndTheUnitKeepsItsLimit) {
  const auto today = ymd(2024, 3, 20);
  RecurrenceForm form;
  form.setNumberOfRepeats(4);
  EXPECT_EQ(form.number_of_repeats, 4);
  // setEnds takes the chosen end, the start day and today; with the start on today, 1 May is a
  // real end date.
  form.setEnds(ymd(2024, 5, 1), today, today);
  EXPECT_TRUE(form.repeatsLocked());
  form.setNumberOfRepeats(9);
  EXPECT_EQ(form.number_of_repeats, 4);  // locked: unchanged
  // Choosing today's date (what the field shows while none is chosen) means no end date.
  form.setEnds(today, today, today);
  EXPECT_FALSE(form.repeatsLocked());
  // A start moved past the end date takes it along; without one, none appears.
  form.setEnds(ymd(2024, 4, 1), today, today);
  // The end date of 1 April lies before the new 10 April start, so it moves onto the start.
  form.followStart(ymd(2024, 4, 10));
  EXPECT_EQ(form.ends, ymd(2024, 4, 10));
  RecurrenceForm open;
  open.followStart(ymd(2024, 4, 10));
  // A form without an end date gets none from followStart.
  EXPECT_FALSE(open.ends);
  form.setUnit(CustomUnit::kDays);
  form.setRepeatEvery(300);
  // 300 days switched to years is clamped to 10, and a negative count rises to 1, so the unit's
  // limit applies whenever the unit changes.
  form.setUnit(CustomUnit::kYears);
  EXPECT_EQ(form.repeat_every, 10);
  form.setRepeatEvery(-3);
  EXPECT_EQ(form.repeat_every, 1);
  // Day numbers start with Monday as 0, as the weekday preset's [0,1,2,3,4] shows, so 6 is Sunday.
  EXPECT_EQ(repeatOnOrder().front(), 6);  // Sunday shown first
}

TEST(RecurrenceLabels, FollowTheEventTypeAndRepeatEvery) {
  // The key is appended to the given prefix; a null frequency reads as a one-off event.
  EXPECT_EQ(frequencyLabelKey(nullptr, "event.event."), "event.event.once");
  EXPECT_EQ(frequencyLabelKey(json::parse(R"({"event_type":"weekend"})"), "event.event."),
            "event.event.weekend_sat_to_sun");
  // A weekly frequency on Monday to Friday keeps the weekly label, not a weekday one.
  EXPECT_EQ(frequencyLabelKey(json::parse(R"({"event_type":"weekly","day_of_week_repeat":[0,1,2,3,4]})"), "x."),
            "x.weekly");
  // With repeat_every set, the search row uses the every key with a count and a unit key; a null
  // repeat_every falls back to the plain type key.
  const auto every = searchRecurrence(json::parse(R"({"event_type":"weekly","repeat_every":3})"));
  EXPECT_EQ(every.key, "eventsearch.eventsearch.every");
  EXPECT_EQ(every.every, 3);
  EXPECT_EQ(every.unit_key, "eventsearch.eventsearch.week");
  EXPECT_EQ(searchRecurrence(json::parse(R"({"event_type":"monthly","repeat_every":null})")).key,
            "eventsearch.eventsearch.monthly");
  EXPECT_EQ(searchRecurrence(nullptr).key, "eventsearch.eventsearch.once");
}

// --- The editor's times ------------------------------------------------------------------------------------

TEST_F(EventRules, WholeDayRunsFromOneMinutePastMidnightToTheDaysLastSecond) {
  // A new personal form ends one hour after its start and is private.
  auto form = newEventForm("personal", wall(2024, 3, 20, 14, 20));
  EXPECT_EQ(form.end, wall(2024, 3, 20, 15, 20));
  EXPECT_FALSE(form.is_public);
  // Whole day pins the bounds to 00:01 and 23:59:59 of the start's day, whatever times were set
  // before.
  setWholeDay(form, true);
  EXPECT_EQ(form.start, wall(2024, 3, 20, 0, 1));
  EXPECT_EQ(form.end, wall(2024, 3, 20, 23, 59, 59));
  // A new start day moves the end to the end of that day.
  setStart(form, wall(2024, 3, 31, 9, 0), wall(2024, 3, 20, 14, 20));
  EXPECT_EQ(form.start, wall(2024, 3, 31, 0, 1));
  EXPECT_EQ(form.end, wall(2024, 3, 31, 23, 59, 59));
  // On the day the clocks go forward in Berlin the day is 23 hours long, and its bounds are still these.
  EXPECT_EQ(seconds(form.end) - seconds(form.start), 23 * 3600 - 61);
  // Leaving whole day keeps the 00:01 start rather than restoring the earlier time.
  setWholeDay(form, false);
  EXPECT_EQ(form.start, wall(2024, 3, 31, 0, 1));
}

TEST_F(EventRules, TheStartStaysBetweenNowAndItsLimitAndTakesTheEndAlong) {
  const auto now = wall(2024, 3, 20, 14, 20);
  auto form = newEventForm("public", now);
  EXPECT_TRUE(form.is_public);
  // A start in the past snaps to now, and one in the year 3100 to latestStart().
  setStart(form, wall(2024, 3, 19, 9, 0), now);
  EXPECT_EQ(form.start, now);
  setStart(form, wall(3100, 1, 1, 0, 0), now);
  EXPECT_EQ(form.start, latestStart());
  form = newEventForm("personal", now);
  form.recurrence.preset = Preset::kWeekly;
  // 15:20 is the new form's end: its 14:20 start plus one hour.
  setStart(form, wall(2024, 3, 25, 18, 0), now);
  EXPECT_EQ(form.end, wall(2024, 3, 25, 15, 20));  // the end's time on the start's day
  // A later start never makes up an end date for the repeats.
  EXPECT_TRUE(frequencyJson(form.recurrence, ymd(2024, 3, 25)).at("end_date").is_null());
  // 17:00 lies before the 18:00 start, so setEnd raises it to the start.
  setEnd(form, wall(2024, 3, 25, 17, 0));
  EXPECT_EQ(form.end, form.start);  // never before the start
  // Making the event public leaves is_urgent false, and making it private again clears
  // is_joinable.
  setPublic(form, true);
  EXPECT_FALSE(form.is_urgent);
  form.is_joinable = true;
  setPublic(form, false);
  EXPECT_FALSE(form.is_joinable);
}

TEST_F(EventRules, WallTimesOfTheUserZoneBecomeInstantsAcrossDaylightSavingChanges) {
  // Berlin: 02:30 on 31 March 2024 does not exist and moves forward; on 27 October it happens twice and the
  // first is taken.
  EXPECT_EQ(seconds(wall(2024, 3, 31, 2, 30)), utc(2024, 3, 31, 1, 30));
  // Before the autumn change Berlin is on UTC+2, so the first 02:30 is 00:30 UTC; the skipped
  // March 02:30 reads as 03:30 CEST, 01:30 UTC.
  EXPECT_EQ(seconds(wall(2024, 10, 27, 2, 30)), utc(2024, 10, 27, 0, 30));
  // Summer time: 10:00 at UTC+2 is 08:00 UTC.
  EXPECT_EQ(seconds(wall(2024, 7, 1, 10, 0)), utc(2024, 7, 1, 8, 0));
  // The round trip holds on ordinary times.
  EXPECT_EQ(dates_.fromUnixSeconds(seconds(wall(2024, 1, 5, 9, 15))), wall(2024, 1, 5, 9, 15));
  // With the custom offset the wall time is that offset's, whatever the device zone does.
  dates_.setCustomOffset("UTC +05:30");
  // 02:30 at UTC+05:30 is 21:00 UTC the day before, though Berlin skips that hour on this date.
  EXPECT_EQ(seconds(wall(2024, 3, 31, 2, 30)), utc(2024, 3, 30, 21, 0));
}

TEST_F(EventRules, CreateBodyCarriesTheFormAndOnlyWhatIsSet) {
  auto form = newEventForm("personal", wall(2024, 3, 20, 14, 20));
  form.name = std::string(60, 'n');
  form.description = "Plan";
  form.participants = {"bob"};
  form.recurrence.preset = Preset::kWeekday;
  const auto body = createBody(form, 100, 200, "https://res/avatars/default-event-avatar.webp");
  // A 60-character name goes out cut to 50; location and chat are left out when the form has none.
  EXPECT_EQ(body.at("event_name").as_string().size(), 50u);
  EXPECT_FALSE(body.contains("event_location"));
  EXPECT_FALSE(body.contains("event_chat"));
  // The avatar text passes through unchanged.
  EXPECT_EQ(body.at("event_avatar"), "https://res/avatars/default-event-avatar.webp");
  EXPECT_EQ(body.at("users_to_add"), (json::array{"bob"}));
  EXPECT_EQ(body.at("event_frequency").at("day_of_week_repeat"), (json::array{0, 1, 2, 3, 4}));
  EXPECT_EQ(body.at("is_deleted"), false);
  // A description of only spaces counts as missing, so canCreate refuses it.
  EXPECT_FALSE(canCreate(EventForm{.name = "x", .description = "  "}));
  EXPECT_TRUE(canCreate(EventForm{.name = "x", .description = "y"}));
}

TEST_F(EventRules, AScheduledCallTakesTheChatsParticipants) {
  auto form = newEventForm("schedule_call", wall(2024, 3, 20, 14, 20));
  // The chat's names lose the caller ann and the repeated bob, leaving two, and the limit here is
  // 3.
  scheduleCall(form, "42", {"ann", "bob", "carla", "bob"}, "ann");
  EXPECT_EQ(form.participants, (std::vector<std::string>{"bob", "carla"}));
  EXPECT_EQ(form.participants_limit, 3);
  // The chat id goes out as event_chat.
  EXPECT_EQ(createBody(form, 1, 2, "").at("event_chat"), "42");
  // A scheduled call stays private: setPublic has no effect on it.
  setPublic(form, true);
  EXPECT_FALSE(form.is_public);
  auto lonely = newEventForm("schedule_call", wall(2024, 3, 20, 14, 20));
  scheduleCall(lonely, "7", {"ann"}, "ann");
  // A chat holding only the caller leaves the default limit in place.
  EXPECT_EQ(lonely.participants_limit, kDefaultParticipantsLimit);
}

TEST(EditRules, TheFirstChangedItemNamesTheActionMessage) {
  const EditValues loaded{"Yoga", "Stretching", "Gym", "a.png", 100, 200};
  EditValues shown = loaded;
  // Identical values name no action.
  EXPECT_EQ(editAction(loaded, shown), std::nullopt);
  shown.description = "Breathing";
  EXPECT_EQ(editAction(loaded, shown), "event_description");
  // The update body always carries all six values, changed or not.
  const auto body = updateBody(shown);
  EXPECT_EQ(body.size(), 6u);  // all six fields go
  shown.end = 300;
  // A changed end does not take over while the description differs, and a changed name outranks
  // both, so the order seen here is name, description, time.
  EXPECT_EQ(editAction(loaded, shown), "event_description");
  shown.name = "Pilates";
  EXPECT_EQ(editAction(loaded, shown), "event_name");
  EditValues moved = loaded;
  moved.start = 50;
  EXPECT_EQ(editAction(loaded, moved), "event_time");
  moved = loaded;
  moved.avatar = "b.png";
  // A changed avatar alone names no action.
  EXPECT_EQ(editAction(loaded, moved), std::nullopt);
  // One occurrence lasts less than 24 hours and 30 seconds.
  EXPECT_TRUE(occurrenceLengthAllowed(0, 86429));
  EXPECT_FALSE(occurrenceLengthAllowed(0, 86430));
  EXPECT_FALSE(occurrenceLengthAllowed(0, 25 * 3600));
  EXPECT_FALSE(occurrenceLengthAllowed(10, 5));
}

TEST(MeetingLinks, OpenTheCallScreenAsCalleeOrAsTheCreator) {
  const auto link = meetingLink("https://web.velmora.test", "ann", 1718000000000, 0.123456789);
  // The link holds the host, /calls/call, the creator as from, an empty to, and a room made of
  // call_, the milliseconds, the creator and a part from the last argument.
  EXPECT_TRUE(link.starts_with("https://web.velmora.test/calls/call?from=ann&to=&crn=call_1718000000000_ann_"));
  EXPECT_TRUE(locationLocked(link));
  const std::string room = link.substr(link.find("crn=") + 4);
  // A participant other than the creator joins as callee, with from and the room.
  EXPECT_EQ(meetingRoute(link, "bob", {"ann", "bob"}), "/calls/call?from=ann&crn=" + room);
  // The creator opens the call with the room and the other participants, in their given order.
  EXPECT_EQ(meetingRoute(link, "ann", {"ann", "bob", "carla"}), "/calls/call?crn=" + room + "&users=bob,carla");
  // A place name, or a link to another host with encoded quote and bracket in its room, gives no
  // route.
  EXPECT_EQ(meetingRoute("Room 2", "bob", {}), std::nullopt);
  EXPECT_EQ(meetingRoute("https://evil.test/calls/call?from=a&crn=x%22%3E", "bob", {}), std::nullopt);
  // The last argument changes the link, so two links made in the same millisecond differ.
  EXPECT_NE(meetingLink("h", "ann", 1, 0.1), meetingLink("h", "ann", 1, 0.2));
}

TEST(LocalInputs, ReadAndWriteDateTimeFields) {
  // Writes minutes without seconds; reading accepts seconds as well.
  EXPECT_EQ(formatLocalInput(wall(2024, 3, 5, 7, 9)), "2024-03-05T07:09");
  EXPECT_EQ(parseLocalInput("2024-03-05T07:09"), wall(2024, 3, 5, 7, 9));
  EXPECT_EQ(parseLocalInput("2024-03-05T07:09:30"), wall(2024, 3, 5, 7, 9, 30));
  // Refused: empty text, an impossible date, hour 24, a space instead of T, and words.
  for (const char* bad : {"", "2024-02-30T07:09", "2024-03-05T24:00", "2024-03-05 07:09", "yesterday"}) {
    EXPECT_EQ(parseLocalInput(bad), std::nullopt) << bad;
  }
}

// --- The calendar ------------------------------------------------------------------------------------------

TEST_F(EventRules, TheTimezoneTextIsTheWholeHoursOfTheZoneInUse) {
  struct Row {
    const char* device;
    const char* custom;
    std::int64_t now;
    const char* timezone;
    const char* zone;
  };
  // Kolkata's +05:30 and St John's -03:30 keep only their whole hours; a custom offset replaces
  // the zone with its own text, while the bare "UTC" custom value leaves Berlin in use.
  const Row rows[] = {
      {"Asia/Kolkata", "", utc(2024, 3, 20, 12, 0), "+05", "Asia/Kolkata"},
      {"Europe/Berlin", "", utc(2024, 1, 20, 12, 0), "+01", "Europe/Berlin"},
      {"Europe/Berlin", "", utc(2024, 7, 20, 12, 0), "+02", "Europe/Berlin"},
      {"America/St_Johns", "", utc(2024, 1, 20, 12, 0), "-03", "America/St_Johns"},
      {"Europe/Berlin", "UTC -05:00", utc(2024, 7, 20, 12, 0), "-05", "-05:00"},
      {"Europe/Berlin", "UTC +05:30", utc(2024, 7, 20, 12, 0), "+05", "+05:30"},
      {"Europe/Berlin", "UTC", utc(2024, 7, 20, 12, 0), "+02", "Europe/Berlin"},
  };
  for (const auto& row : rows) {
    dates_.setDeviceZone(row.device);
    dates_.setCustomOffset(row.custom);
    // The pinned clock decides the Berlin rows: +01 in January, +02 in July.
    now_ = row.now;
    EXPECT_EQ(timezoneText(dates_), row.timezone) << row.device << " " << row.custom;
    EXPECT_EQ(zoneText(dates_), row.zone) << row.device << " " << row.custom;
  }
}

TEST(WeekStart, FromTheLanguageTagsRegionOrLanguage) {
  // A region decides where the tag has one (en-US 7, en-GB 1), also after an underscore or a
  // script subtag; a bare language uses its own default, and an empty tag gives 7.
  const std::pair<const char*, int> rows[] = {{"sv-SE", 1}, {"en-US", 7}, {"fr", 1},    {"en-GB", 1}, {"", 7},
                                              {"ja_JP", 7}, {"pt-BR", 1}, {"es-MX", 1}, {"en-IE", 1}, {"zh-Hant-TW", 7}};
  for (const auto& [tag, start] : rows) EXPECT_EQ(weekStartFromLanguageTag(tag), start) << tag;
  // 7 starts the week on Sunday (s, then m), and 1 ends it on Sunday.
  EXPECT_EQ(weekdayInitialKeys(7).front(), "events.events.s");
  EXPECT_EQ(weekdayInitialKeys(7).at(1), "events.events.m");
  EXPECT_EQ(weekdayInitialKeys(1).back(), "events.events.s");
}

TEST(CalendarWeeks, SevenDaysAtATimeAndNoPartialWeek) {
  json::object answer;
  // Forty days from Sunday 3 March 2024; only day 15, 18 March, has a value other than false, the
  // count 2.
  for (int i = 0; i < 40; ++i) {
    answer[formatDay(chr::year_month_day{chr::sys_days{ymd(2024, 3, 3)} + chr::days{i}})] =
        i == 15 ? json::value(2) : json::value(false);
  }
  const auto weeks = weeksFrom(answer);
  // 40 days make five whole weeks (35 days, to Saturday 6 April); the last five days are dropped.
  ASSERT_EQ(weeks.size(), 5u);
  // Week ids count from 1, so index 2 is week-3, 17 to 23 March.
  EXPECT_EQ(weeks[2].id, "week-3");
  EXPECT_EQ(weeks[0].days.front().date, "2024-03-03");
  EXPECT_EQ(weeks[4].days.back().date, "2024-04-06");
  // days[1] is 18 March, the day with events; days[0], 17 March, holds false.
  EXPECT_TRUE(weeks[2].days[1].hasEvents());
  EXPECT_FALSE(weeks[2].days[0].hasEvents());
  // Weeks survive a round trip through their JSON form.
  EXPECT_EQ(weeksFromJson(weeksToJson(weeks)).size(), 5u);
  // Only week-3 when the other weeks are hidden; marks for the selected day, today and other months.
  const auto view = calendarView(weeks, 7, "2024-03-18", "2024-03-20", true);
  ASSERT_EQ(view.at("weeks").as_array().size(), 1u);
  const auto& days = view.at("weeks").at(0).at("days").as_array();
  EXPECT_EQ(days.at(1).at("selected"), true);
  EXPECT_EQ(days.at(1).at("events"), true);
  EXPECT_EQ(days.at(1).at("label"), "18");
  // Today, 20 March, is the fourth day of the week starting Sunday 17 March.
  EXPECT_EQ(days.at(3).at("today"), true);
  const auto all = calendarView(weeks, 7, "2024-03-18", "2024-03-20", false);
  EXPECT_EQ(all.at("weeks").as_array().size(), 5u);
  // 6 April, outside March, is marked outside.
  EXPECT_EQ(all.at("weeks").at(4).at("days").at(6).at("outside"), true);
  EXPECT_EQ(all.at("weekdays").at(0), "events.events.s");
}

TEST_F(EventRules, UrgentStatusFollowsThePinnedClock) {
  const std::int64_t start = utc(2024, 3, 20, 14, 0);
  const std::int64_t end = start + 3600;
  struct Row {
    std::int64_t now;
    UrgentStatus::Kind kind;
    std::int64_t minutes;
  };
  // Minutes before the start are rounded down, and 59 seconds before still counts as upcoming with
  // 0 minutes.
  const Row rows[] = {{start - 5430, UrgentStatus::Kind::kIn, 90},  // 90.5 minutes before
                      {start - 59, UrgentStatus::Kind::kIn, 0},
                      {start, UrgentStatus::Kind::kStarted, 0},
                      {end - 1, UrgentStatus::Kind::kStarted, 0},
                      {end, UrgentStatus::Kind::kFinished, 0}};
  // The event counts as started from its start to one second before its end, and finished from the
  // end on.
  for (const auto& row : rows) {
    const auto status = urgentStatus(start, end, row.now);
    EXPECT_EQ(status.kind, row.kind) << row.now;
    EXPECT_EQ(status.minutes, row.minutes) << row.now;
  }
}

TEST(Durations, MinutesHoursOrWholeDays) {
  // Under an hour the label is minutes with a leading space, leftover seconds dropped; 25 hours
  // already shows as whole days.
  EXPECT_EQ(durationLabel(0, 59 * 60), "( 59min)");
  EXPECT_EQ(durationLabel(0, 59 * 60 + 59), "( 59min)");
  EXPECT_EQ(durationLabel(0, 3 * 3600), "(3h)");
  EXPECT_EQ(durationLabel(0, 25 * 3600), "(1d)");
  EXPECT_EQ(durationLabel(0, 10 * 86400), "(10d)");
}

TEST_F(EventRules, OccurrencesAreAddressedByTheirDayInTheUsersZone) {
  dates_.setCustomOffset("UTC +03:00");
  // 22:30 UTC at +03:00 is 01:30 on 21 March; with the offset cleared, Berlin's +01 gives 23:30 on
  // 20 March.
  EXPECT_EQ(occurrenceDate(utc(2024, 3, 20, 22, 30), dates_), "2024-03-21");
  dates_.setCustomOffset("");
  EXPECT_EQ(occurrenceDate(utc(2024, 3, 20, 22, 30), dates_), "2024-03-20");
  // The title follows the catalogue's current language, so switching to ru changes the day order
  // and the month name.
  EXPECT_EQ(dayTitle(ymd(2024, 4, 1), dates_), "April 1, 2024");
  catalogue_.setCurrentLanguage("ru");
  EXPECT_EQ(dayTitle(ymd(2024, 4, 1), dates_), "1 апреля, 2024");
}

TEST_F(EventRules, TheEventPageShowsJoinOrLeaveNeverBoth) {
  auto record = EventRecord::fromJson(json::parse(R"({
    "event_id": "12", "event_name": "Open day", "event_start_datetime": 1710936000,
    "event_end_datetime": 1710939600, "is_public": true, "is_joinable": true, "participants": ["ann"],
    "creator": "ann", "creation_datetime": "2024-03-01T10:00:00Z", "event_frequency": null})"));
  // bob is neither creator nor participant, so he may join this public, joinable event but not
  // leave it.
  const auto outsider = eventView(record, "bob", dates_);
  EXPECT_EQ(outsider.at("can_join"), true);
  EXPECT_EQ(outsider.at("can_leave"), false);
  EXPECT_EQ(outsider.at("frequency"), "event.event.once");
  EXPECT_EQ(outsider.at("type"), "event.event.public");
  // ann created the event and is its participant, so she may leave and edit but not join.
  const auto creator = eventView(record, "ann", dates_);
  EXPECT_EQ(creator.at("can_join"), false);
  EXPECT_EQ(creator.at("can_leave"), true);
  EXPECT_EQ(creator.at("can_edit"), true);
  // A record with only an id cannot be read and throws RecordError.
  EXPECT_THROW(EventRecord::fromJson(json::parse(R"({"event_id": "x1"})")), RecordError);
  EXPECT_EQ(record.current_start, 1710936000);  // without an occurrence, the first one
}

}  // namespace
}  // namespace velmora::events
