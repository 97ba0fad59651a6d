// The stand-in's occurrence expansion: every recurrence form at its limits, ends by count and by date, and
// wall-clock times kept across daylight-saving changes and in fixed offsets.
#include "standin/event_recurrence.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdio>

namespace velmora::standin::events {
namespace {

namespace json = boost::json;
namespace chr = std::chrono;

constexpr std::int64_t kDay = 86400;

// "2024-03-04 09:30" read on the zone's clock.
std::int64_t wall(const std::string& text) {
  // All fields start at 0, so a text without seconds leaves s at 0. That is why only 5 of the 6
  // fields are required.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  EXPECT_GE(n, 5) << text;
  const chr::sys_days day{chr::year{y} / chr::month{static_cast<unsigned>(mo)} / chr::day{static_cast<unsigned>(d)}};
  // The result is the wall-clock reading counted as if it were UTC seconds, with no zone applied.
  // at() turns it into a real instant through the zone.
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * kDay + h * 3600 + mi * 60 + s;
}

std::int64_t at(const Zone& zone, const std::string& text) { return zone.toUtc(wall(text)); }

std::string shown(const Zone& zone, std::int64_t utc, bool seconds = false) {
  const std::int64_t w = zone.toWall(utc);
  // Floor division keeps instants before 1970 on the right day. For example, w = -1 gives t =
  // 86399 on day -1, which is shown as 1969-12-31 23:59.
  const chr::sys_days day{chr::days{(w - (((w % kDay) + kDay) % kDay)) / kDay}};
  const chr::year_month_day ymd{day};
  const std::int64_t t = ((w % kDay) + kDay) % kDay;
  char buffer[32];
  if (seconds) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(t / 3600),
                  static_cast<int>(t / 60 % 60), static_cast<int>(t % 60));
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(t / 3600),
                  static_cast<int>(t / 60 % 60));
  }
  return buffer;
}

Zone berlin() { return *Zone::named("Europe/Berlin"); }

Frequency frequency(const std::string& json_text) {
  std::string error;
  // On a refused rule the EXPECT records the parser's error, and a default Frequency is returned
  // so the test can go on running.
  auto f = parseFrequency(json::parse(json_text), &error);
  EXPECT_TRUE(f) << json_text << ": " << error;
  return f.value_or(Frequency{});
}

struct Case {
  const char* name;
  // Passed to Zone::fromText, so both forms are accepted.
  std::string zone;  // IANA name or "+05:30"
  // start, end, from and to are all read on the zone's clock through at().
  const char* start;
  const char* end;
  const char* frequency;
  const char* from;
  const char* to;
  std::vector<std::string> starts;  // on the zone's clock
};

// Each Case is one parameterised run. The lambda after the value list names each run by
// Case::name.
class Expansion : public ::testing::TestWithParam<Case> {};

TEST_P(Expansion, PlacesEveryOccurrence) {
  const Case& c = GetParam();
  const Zone zone = Zone::fromText(c.zone);
  // The fields are start, end, rule, no overrides, and the zone used for wall-clock arithmetic.
  Series series{at(zone, c.start), at(zone, c.end), frequency(c.frequency), {}, zone};
  std::vector<std::string> got;
  // Every occurrence found in [from, to] is converted back to the zone's clock for comparison with
  // the expected strings.
  for (const auto& o : occurrencesBetween(series, at(zone, c.from), at(zone, c.to))) got.push_back(shown(zone, o.start));
  EXPECT_EQ(got, c.starts);
}

// Several cases sit at the largest accepted repeat_every; FrequencyRules checks that the next
// value up is refused. DailyEvery364 shows the step in days: 2024-01-01 + 364 days = 2024-12-30,
// since 2024 has 366 days. WeekdayFromASaturday and Every11MonthsOnThe15th show that a start not
// on a listed day is not itself an occurrence. MonthlyOnThe31st clamps to each month's last day
// but returns to the 31st in March. ZeroRepeatsIsUnlimited steps 100 days: 4 March + 100 = 12
// June. EndsOnADate includes its end date. The Berlin cases keep 10:00 on the wall clock across
// the change.
INSTANTIATE_TEST_SUITE_P(
    Rules, Expansion,
    ::testing::Values(
        Case{"Daily", "+00:00", "2024-03-04 09:30", "2024-03-04 10:00", R"({"event_type":"daily"})",
             "2024-03-04 00:00", "2024-03-07 00:00", {"2024-03-04 09:30", "2024-03-05 09:30", "2024-03-06 09:30"}},
        Case{"DailyEvery364", "+00:00", "2024-01-01 08:00", "2024-01-01 09:00",
             R"({"event_type":"daily","repeat_every":364})", "2024-01-01 00:00", "2026-01-01 00:00",
             {"2024-01-01 08:00", "2024-12-30 08:00", "2025-12-29 08:00"}},
        Case{"WeeklyOnTheStartsWeekday", "+00:00", "2024-03-04 09:30", "2024-03-04 10:00",
             R"({"event_type":"weekly"})", "2024-03-01 00:00", "2024-03-20 00:00",
             {"2024-03-04 09:30", "2024-03-11 09:30", "2024-03-18 09:30"}},
        Case{"WeekdayFromASaturday", "+00:00", "2024-03-09 07:00", "2024-03-09 08:00",
             R"({"event_type":"weekly","day_of_week_repeat":[0,1,2,3,4]})", "2024-03-09 00:00", "2024-03-18 00:00",
             {"2024-03-11 07:00", "2024-03-12 07:00", "2024-03-13 07:00", "2024-03-14 07:00", "2024-03-15 07:00"}},
        Case{"WeekendFromAWednesday", "+00:00", "2024-03-06 11:00", "2024-03-06 12:00",
             R"({"event_type":"weekly","day_of_week_repeat":[5,6]})", "2024-03-01 00:00", "2024-03-18 00:00",
             {"2024-03-09 11:00", "2024-03-10 11:00", "2024-03-16 11:00", "2024-03-17 11:00"}},
        Case{"ReportedWeekdayType", "+00:00", "2024-03-08 07:00", "2024-03-08 08:00", R"({"event_type":"weekday"})",
             "2024-03-08 00:00", "2024-03-12 00:00", {"2024-03-08 07:00", "2024-03-11 07:00"}},
        Case{"EveryTwoWeeksOnMondayAndFriday", "+00:00", "2024-03-01 18:00", "2024-03-01 19:00",
             R"({"event_type":"weekly","repeat_every":2,"day_of_week_repeat":[0,4]})", "2024-03-01 00:00",
             "2024-03-26 00:00", {"2024-03-01 18:00", "2024-03-11 18:00", "2024-03-15 18:00", "2024-03-25 18:00"}},
        Case{"Every51Weeks", "+00:00", "2024-01-01 10:00", "2024-01-01 11:00",
             R"({"event_type":"weekly","repeat_every":51,"day_of_week_repeat":[0,4]})", "2024-01-01 00:00",
             "2025-01-01 00:00", {"2024-01-01 10:00", "2024-01-05 10:00", "2024-12-23 10:00", "2024-12-27 10:00"}},
        Case{"MonthlyOnThe31stKeepsToMonthEnds", "+00:00", "2024-01-31 12:00", "2024-01-31 13:00",
             R"({"event_type":"monthly"})", "2024-01-01 00:00", "2024-05-01 00:00",
             {"2024-01-31 12:00", "2024-02-29 12:00", "2024-03-31 12:00", "2024-04-30 12:00"}},
        Case{"Every11MonthsOnThe15th", "+00:00", "2024-01-10 12:00", "2024-01-10 13:00",
             R"({"event_type":"monthly","repeat_every":11,"day_of_month_repeat":[15]})", "2024-01-01 00:00",
             "2026-01-01 00:00", {"2024-01-15 12:00", "2024-12-15 12:00", "2025-11-15 12:00"}},
        Case{"YearlyOnLeapDay", "+00:00", "2024-02-29 09:00", "2024-02-29 10:00", R"({"event_type":"yearly"})",
             "2024-01-01 00:00", "2029-01-01 00:00",
             {"2024-02-29 09:00", "2025-02-28 09:00", "2026-02-28 09:00", "2027-02-28 09:00", "2028-02-29 09:00"}},
        Case{"Every10YearsOnAGivenDay", "+00:00", "2024-04-20 09:00", "2024-04-20 10:00",
             R"({"event_type":"yearly","repeat_every":10,"day_of_year_repeat":["1.5"]})", "2024-01-01 00:00",
             "2045-01-01 00:00", {"2024-05-01 09:00", "2034-05-01 09:00", "2044-05-01 09:00"}},
        Case{"EndsAfterACount", "+00:00", "2024-03-04 09:30", "2024-03-04 09:45",
             R"({"event_type":"weekly","day_of_week_repeat":[0,3],"number_of_repeats":5})", "2024-03-01 00:00",
             "2024-05-01 00:00",
             {"2024-03-04 09:30", "2024-03-07 09:30", "2024-03-11 09:30", "2024-03-14 09:30", "2024-03-18 09:30"}},
        Case{"ZeroRepeatsIsUnlimited", "+00:00", "2024-03-04 09:30", "2024-03-04 09:45",
             R"({"event_type":"daily","repeat_every":100,"number_of_repeats":0})", "2024-03-01 00:00",
             "2025-03-01 00:00", {"2024-03-04 09:30", "2024-06-12 09:30", "2024-09-20 09:30", "2024-12-29 09:30"}},
        Case{"EndsOnADate", "+00:00", "2024-03-04 09:30", "2024-03-04 09:45",
             R"({"event_type":"daily","end_date":"2024-03-06"})", "2024-03-01 00:00", "2024-04-01 00:00",
             {"2024-03-04 09:30", "2024-03-05 09:30", "2024-03-06 09:30"}},
        Case{"WeeklyAcrossTheSpringChange", "Europe/Berlin", "2024-03-17 10:00", "2024-03-17 11:00",
             R"({"event_type":"weekly"})", "2024-03-17 00:00", "2024-04-01 00:00",
             {"2024-03-17 10:00", "2024-03-24 10:00", "2024-03-31 10:00"}},
        Case{"ANonExistingTimeMovesForward", "Europe/Berlin", "2024-03-30 02:30", "2024-03-30 03:00",
             R"({"event_type":"daily"})", "2024-03-30 00:00", "2024-04-02 00:00",
             {"2024-03-30 02:30", "2024-03-31 03:30", "2024-04-01 02:30"}},
        Case{"AnAmbiguousTimeIsTheFirst", "Europe/Berlin", "2024-10-26 02:30", "2024-10-26 03:00",
             R"({"event_type":"daily"})", "2024-10-26 00:00", "2024-10-29 00:00",
             {"2024-10-26 02:30", "2024-10-27 02:30", "2024-10-28 02:30"}},
        Case{"MonthlyAcrossTheAmericanChange", "America/New_York", "2024-02-10 09:00", "2024-02-10 10:00",
             R"({"event_type":"monthly"})", "2024-02-01 00:00", "2024-04-01 00:00",
             {"2024-02-10 09:00", "2024-03-10 09:00"}},
        Case{"CustomOffsetWithMinutes", "+05:30", "2024-03-30 23:00", "2024-03-30 23:30",
             R"({"event_type":"daily"})", "2024-03-30 00:00", "2024-04-02 00:00",
             {"2024-03-30 23:00", "2024-03-31 23:00", "2024-04-01 23:00"}}),
    [](const auto& info) { return std::string(info.param.name); });

// 10:00 in Berlin is 09:00 UTC under winter time (+1) and 08:00 UTC from 31 March under summer
// time (+2). The one-hour length is unchanged.
TEST(ExpansionInstants, SummerOccurrencesMoveAnHourInUtc) {
  const Zone zone = berlin();
  Series series{at(zone, "2024-03-24 10:00"), at(zone, "2024-03-24 11:00"), frequency(R"({"event_type":"weekly"})"),
                {}, zone};
  const auto found = occurrencesBetween(series, at(zone, "2024-03-20 00:00"), at(zone, "2024-04-05 00:00"));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(shown(Zone(), found[0].start), "2024-03-24 09:00");
  EXPECT_EQ(shown(Zone(), found[1].start), "2024-03-31 08:00");
  // The duration comes through the spring change unchanged at 3600 s.
  EXPECT_EQ(found[1].end - found[1].start, 3600);
  // The autumn night's 02:30 happens twice; the first (still summer time) is taken.
  EXPECT_EQ(shown(Zone(), at(zone, "2024-10-27 02:30")), "2024-10-27 00:30");
  // The spring night's 02:30 does not exist; it is read as 03:30 summer time.
  EXPECT_EQ(shown(Zone(), at(zone, "2024-03-31 02:30")), "2024-03-31 01:30");
}

// The series runs 00:01 to 23:59:59. On 31 March Berlin has only 23 hours, so the occurrence keeps
// both wall-clock bounds. That gives 23*3600 - 61 = 82739 s, not the series' 86339 s, which would
// have ended at 00:59:59 the next day.
TEST(ExpansionInstants, AWholeDayKeepsItsBoundsOnTheShortDay) {
  const Zone zone = berlin();
  Series series{at(zone, "2024-03-24 00:01"), at(zone, "2024-03-24 23:59:59"),
                frequency(R"({"event_type":"weekly"})"), {}, zone};
  const auto found = occurrencesBetween(series, at(zone, "2024-03-30 00:00"), at(zone, "2024-04-01 00:00"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(shown(zone, found[0].start, true), "2024-03-31 00:01:00");
  EXPECT_EQ(shown(zone, found[0].end, true), "2024-03-31 23:59:59");
  EXPECT_EQ(found[0].end - found[0].start, 23 * 3600 - 61);
}

TEST(ExpansionInstants, AFixedOffsetNeverShifts) {
  // With no zone name, the timezone query "+02" is read as a fixed offset and normalised to
  // "+02:00".
  const Zone zone = Zone::fromQuery(std::nullopt, std::string("+02"), Zone());
  EXPECT_EQ(zone.text(), "+02:00");
  Series series{at(zone, "2024-03-24 10:00"), at(zone, "2024-03-24 11:00"), frequency(R"({"event_type":"weekly"})"),
                {}, zone};
  const auto found = occurrencesBetween(series, at(zone, "2024-03-20 00:00"), at(zone, "2024-04-05 00:00"));
  ASSERT_EQ(found.size(), 2u);
  // With no daylight-saving rule, consecutive weekly starts are exactly 604800 s apart.
  EXPECT_EQ(found[1].start - found[0].start, 7 * kDay);
}

// A count of 4 from the 4th covers the 4th to the 7th. The 5th is deleted and the 6th is moved to
// the 9th at 15:00. Results come out in order of their actual start.
TEST(ExpansionOverrides, DeletedAndMovedOccurrencesAndTheCount) {
  const Zone zone;
  Series series{at(zone, "2024-03-04 09:00"), at(zone, "2024-03-04 10:00"),
                frequency(R"({"event_type":"daily","number_of_repeats":4})"), {}, zone};
  // overrides is keyed by the original start instant of the occurrence it changes.
  series.overrides[at(zone, "2024-03-05 09:00")] = Override{.deleted = true};
  series.overrides[at(zone, "2024-03-06 09:00")] =
      Override{.start = at(zone, "2024-03-09 15:00"), .end = at(zone, "2024-03-09 16:00")};
  std::vector<std::string> got;
  for (const auto& o : occurrencesBetween(series, at(zone, "2024-03-01 00:00"), at(zone, "2024-04-01 00:00")))
    got.push_back(shown(zone, o.start));
  // The deleted one still counts: four in all, the fourth on the 7th.
  EXPECT_EQ(got, (std::vector<std::string>{"2024-03-04 09:00", "2024-03-07 09:00", "2024-03-09 15:00"}));
  // A day that held a deleted occurrence has none; the moved one is still addressed by its own day.
  EXPECT_FALSE(occurrenceStartingBetween(series, at(zone, "2024-03-05 00:00"), at(zone, "2024-03-06 00:00")));
  // The search finds the moved occurrence in the window of its original day, even though it now
  // starts on the 9th, and keeps that original start in original_start.
  const auto moved = occurrenceStartingBetween(series, at(zone, "2024-03-06 00:00"), at(zone, "2024-03-07 00:00"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->original_start, at(zone, "2024-03-06 09:00"));
  // From the 8th the moved occurrence on the 9th is still ahead. From the 10th nothing remains,
  // because the count of four is used up.
  EXPECT_TRUE(hasFutureOccurrence(series, at(zone, "2024-03-08 00:00")));
  EXPECT_FALSE(hasFutureOccurrence(series, at(zone, "2024-03-10 00:00")));
}

// Each occurrence lasts 25 hours. The 11 March occurrence overlaps the window of the 12th and is
// returned, so results include occurrences that overlap the window, not only those starting inside
// it.
TEST(ExpansionOverrides, AnOccurrenceLongerThanADayIsFoundFromTheNextDay) {
  const Zone zone;
  Series series{at(zone, "2024-03-04 20:00"), at(zone, "2024-03-05 21:00"), frequency(R"({"event_type":"weekly"})"),
                {}, zone};
  const auto found = occurrencesBetween(series, at(zone, "2024-03-12 00:00"), at(zone, "2024-03-13 00:00"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(shown(zone, found[0].start), "2024-03-11 20:00");
}

TEST(FrequencyRules, RefusesValuesOutsideTheirLimits) {
  // Refused: repeat_every one above each unit's limit, and 0; an unknown event_type; weekday 7;
  // month day 32; the day "30.2"; an end_date of 3001; an unreadable date; a negative count; and a
  // bare string in place of an object. Each refusal must fill the error text.
  for (const char* text : {R"({"event_type":"daily","repeat_every":365})", R"({"event_type":"weekly","repeat_every":52})",
                           R"({"event_type":"monthly","repeat_every":12})", R"({"event_type":"yearly","repeat_every":11})",
                           R"({"event_type":"daily","repeat_every":0})", R"({"event_type":"hourly"})",
                           R"({"event_type":"weekly","day_of_week_repeat":[7]})",
                           R"({"event_type":"monthly","day_of_month_repeat":[32]})",
                           R"({"event_type":"yearly","day_of_year_repeat":["30.2"]})",
                           R"({"event_type":"daily","end_date":"3001-01-01"})", R"({"event_type":"daily","end_date":"soon"})",
                           R"({"event_type":"daily","number_of_repeats":-1})", R"("daily")"}) {
    std::string error;
    EXPECT_FALSE(parseFrequency(json::parse(text), &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  std::string error;
  // A null rule gives no frequency but leaves the error empty, so a missing rule is not treated as
  // bad input.
  EXPECT_FALSE(parseFrequency(nullptr, &error));
  EXPECT_TRUE(error.empty());
  // "custom" is accepted and read as a monthly rule with every = 3.
  const auto custom = frequency(R"({"event_type":"custom","repeat_every":3,"day_of_month_repeat":[2]})");
  EXPECT_EQ(custom.unit, Unit::kMonth);
  EXPECT_EQ(custom.every, 3);
}

TEST(Zones, ReadFromTheQueryAndTheAccount) {
  // fromQuery takes the zone name first, then the timezone offset, then the fallback. A known name
  // wins over the offset. "+05:30" is taken as the zone itself. The unknown "Mars/Base" falls back
  // to "-03". The unparseable "3" falls back to the given Zone::fixed(60), shown as "+01:00".
  EXPECT_EQ(Zone::fromQuery(std::string("Europe/Berlin"), std::string("+01"), Zone()).text(), "Europe/Berlin");
  EXPECT_EQ(Zone::fromQuery(std::string("+05:30"), std::string("+05"), Zone()).text(), "+05:30");
  EXPECT_EQ(Zone::fromQuery(std::string("Mars/Base"), std::string("-03"), Zone()).text(), "-03:00");
  EXPECT_EQ(Zone::fromQuery(std::nullopt, std::string("3"), Zone::fixed(60)).text(), "+01:00");
  // Account text of the form "UTC ±hh:mm" becomes a fixed offset, and a bare "UTC" becomes
  // "+00:00".
  EXPECT_EQ(Zone::fromAccountText("UTC -05:00").text(), "-05:00");
  EXPECT_EQ(Zone::fromAccountText("UTC").text(), "+00:00");
  // dayBounds covers the local day, which in Berlin on 31 March is 23 hours long.
  const auto [from, to] = dayBounds(chr::year{2024} / chr::month{3} / chr::day{31}, berlin());
  EXPECT_EQ(to - from, 23 * 3600);
}

}  // namespace
}  // namespace velmora::standin::events
