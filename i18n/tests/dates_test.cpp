/*
 * Tests DateFormatter against the shipped catalogue. The fixture fixes the clock at kNow, the
 * device zone at Europe/Berlin, the system locale at en_US and the custom offset at "UTC +03:00".
 * The constants are instants near kNow, chosen so that the +3 h shift moves some of them across
 * midnight. The language table shows which helpers follow the current catalogue language and which
 * keep a fixed English or system-locale form. Free helpers (formatDurationLabel and the iso_time
 * functions) are tested without the fixture.
 */
#include "i18n/dates.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "i18n/iso_time.h"
#include "i18n/tests/source_catalogue.h"

namespace velmora::i18n {
namespace {

// Unix seconds of the instants the tables use (all UTC).
constexpr std::int64_t kNow = 1797336000;                // 2026-12-15 12:00
constexpr std::int64_t kLateLastNight = 1797287400;      // 2026-12-14 22:30
constexpr std::int64_t kLateTwoNightsAgo = 1797201000;   // 2026-12-13 22:30
constexpr std::int64_t kEveningTwoDaysAgo = 1797193800;  // 2026-12-13 20:30
constexpr std::int64_t kAfternoon12th = 1797087600;      // 2026-12-12 15:00
constexpr std::int64_t kMarch5th = 1772704800;           // 2026-03-05 10:00
constexpr std::int64_t kAugust2025 = 1754042400;         // 2025-08-01 10:00
constexpr std::int64_t kJuly1st = 1782900000;            // 2026-07-01 10:00 (summer time in Berlin)

// A fresh catalogue and formatter for each test. catalogue_ is declared before dates_ so that it
// exists when dates_ is built from it, and changing its current language changes the formatter's
// output.
class i18nDates : public ::testing::Test {
 protected:
  i18nDates() : catalogue_(test_support::loadSourceCatalogue()), dates_(catalogue_) {
    // A fixed clock makes "today" and "yesterday" the same on every run.
    dates_.setNow([] { return instantFromUnixSeconds(kNow); });
    dates_.setDeviceZone("Europe/Berlin");
    dates_.setSystemLocale("en_US");
    dates_.setCustomOffset("UTC +03:00");
  }

  MessageCatalogue catalogue_;
  DateFormatter dates_;
};

TEST_F(i18nDates, ShiftsIntoTheCustomOffsetOrTheDeviceZone) {
  using namespace std::chrono;
  // Builds the expected local wall-clock value from a date plus hours and minutes.
  const auto wall = [](int y, unsigned m, unsigned d, int h, int min) {
    return WallClock{local_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min}};
  };
  // 22:30 UTC with "UTC +03:00" reads 01:30 on the next day.
  EXPECT_EQ(dates_.fromUnixSeconds(kLateLastNight), wall(2026, 12, 15, 1, 30));
  // The shifted "now" is 12:00 UTC + 3 h = 15:00.
  EXPECT_EQ(dates_.shiftToCustomZone(), wall(2026, 12, 15, 15, 0));

  // None of these holds a sign, two hour digits, ":" and two minute digits: empty, no digits, no
  // sign, a one-digit hour, no colon.
  for (const char* offset : {"", "UTC", "UTC 03:00", "UTC +3:00", "+0300"}) {
    dates_.setCustomOffset(offset);  // no signed hh:mm: device local time (Berlin, UTC+1 in December)
    // Berlin is UTC+1 in December, so 22:30 UTC reads 23:30 on the 14th.
    EXPECT_EQ(dates_.fromUnixSeconds(kLateLastNight), wall(2026, 12, 14, 23, 30)) << offset;
  }
  // The offset is -05:30 = -330 minutes, so 22:30 UTC reads 17:00.
  dates_.setCustomOffset("GMT-05:30 (custom)");
  EXPECT_EQ(dates_.fromUnixSeconds(kLateLastNight), wall(2026, 12, 14, 17, 0));

  // With false the stored offset text is dropped; with true the given text becomes the offset.
  dates_.reloadCustomOffset(false, "UTC +03:00");
  EXPECT_EQ(dates_.customOffset(), "");
  dates_.reloadCustomOffset(true, "UTC +03:00");
  EXPECT_EQ(dates_.customOffset(), "UTC +03:00");
}

// Expected outputs of each helper for one language. The trailing blank in short_time is part of
// the expected text.
struct LanguageRow {
  const char* language;
  // formatListDate: shifted today, shifted yesterday, two days ago, this year, an earlier year
  const char* list_today;
  const char* list_yesterday;
  const char* list_older;
  const char* list_this_year;
  const char* list_earlier_year;
  const char* full_date_time;
  const char* message_yesterday;
  const char* day_today;
  const char* short_time;
  const char* time;
  const char* long_date;
};

TEST_F(i18nDates, HelpersWriteEachLanguage) {
  const LanguageRow rows[] = {
      {"en", "1:30 AM", "Yesterday", "Dec 13", "Mar 5", "Aug 1, 2025", "15.12.2026 at 01:30:00",
       "Yesterday, 01:30 AM", "Today", "06:00pm ", "6:00 PM", "December 15, 2026"},
      {"ru", "01:30", "Вчера", "дек. 13", "мар. 5", "авг. 1, 2025", "15.12.2026 в 01:30:00",
       "Вчера, 01:30 AM", "Сегодня", "06:00 PM ", "18:00", "декабря 15, 2026"},
      {"es", "1:30", "Ayer", "dic 13", "mar 5", "ago 1, 2025", "15.12.2026 a las 01:30:00", "Ayer, 01:30 AM",
       "Hoy", "06:00 p. m. ", "18:00", "diciembre 15, 2026"},
      {"fr", "01:30", "Hier", "déc. 13", "mars 5", "août 1, 2025", "15.12.2026 à 01:30:00", "Hier, 01:30 AM",
       "Aujourd'hui", "06:00 PM ", "18:00", "décembre 15, 2026"},
      {"pt", "01:30", "Ontem", "dez. 13", "mar. 5", "ago. 1, 2025", "15.12.2026 às 01:30:00",
       "Ontem, 01:30 AM", "Hoje", "06:00 p.m. ", "18:00", "dezembro 15, 2026"},
      {"de", "01:30", "Gestern", "Dez. 13", "März 5", "Aug. 1, 2025", "15.12.2026 um 01:30:00",
       "Gestern, 01:30 AM", "Heute", "06:00 PM ", "18:00", "Dezember 15, 2026"},
      // Any other language writes English.
      {"auto", "1:30 AM", "Yesterday", "Dec 13", "Mar 5", "Aug 1, 2025", "15.12.2026 at 01:30:00",
       "Yesterday, 01:30 AM", "Today", "06:00pm ", "6:00 PM", "December 15, 2026"},
  };
  for (const LanguageRow& row : rows) {
    SCOPED_TRACE(row.language);
    catalogue_.setCurrentLanguage(row.language);
    // 22:30 UTC shifted to 01:30 on the 15th is today, so only the time is shown.
    EXPECT_EQ(dates_.formatListDate(kLateLastNight), row.list_today);
    // 22:30 UTC two nights ago is yesterday once shifted, though its UTC date is two days back...
    EXPECT_EQ(dates_.formatListDate(kLateTwoNightsAgo), row.list_yesterday);
    // ...while 20:30 UTC the same day stays on the 13th.
    EXPECT_EQ(dates_.formatListDate(kEveningTwoDaysAgo), row.list_older);
    // A date in the current year shows month and day; one in an earlier year also shows the year.
    EXPECT_EQ(dates_.formatListDate(kMarch5th), row.list_this_year);
    EXPECT_EQ(dates_.formatListDate(kAugust2025), row.list_earlier_year);
    EXPECT_EQ(dates_.formatFullDateTime(kLateLastNight), row.full_date_time);
    // "Today" in message timestamps stays English, while "Yesterday" follows the language.
    EXPECT_EQ(dates_.formatMessageTimestamp(kLateLastNight), "Today, 01:30 AM");  // never translated
    EXPECT_EQ(dates_.formatMessageTimestamp(kLateTwoNightsAgo), row.message_yesterday);
    // 15:00 UTC + 3 h = 18:00, which reads 06:00 PM. A day older than yesterday uses the numeric
    // date.
    EXPECT_EQ(dates_.formatMessageTimestamp(kAfternoon12th), "12.12.2026, 06:00 PM");
    EXPECT_EQ(dates_.formatDayLabel(instantFromUnixSeconds(kLateLastNight)), row.day_today);
    EXPECT_EQ(dates_.formatDayLabel(instantFromUnixSeconds(kLateTwoNightsAgo)), row.list_yesterday);
    // Older day labels use the en_US system form, whatever the interface language.
    EXPECT_EQ(dates_.formatDayLabel(instantFromUnixSeconds(kAfternoon12th)), "12/12/2026");  // system form
    EXPECT_EQ(dates_.formatShortTime(kAfternoon12th), row.short_time);
    EXPECT_EQ(dates_.formatTime(kAfternoon12th), row.time);
    EXPECT_EQ(dates_.formatLongDate(kLateLastNight), row.long_date);
  }
}

// formatIsoShifted writes the custom-shifted wall clock (01:30), while formatIsoUtcWallClock
// writes the UTC wall clock (22:30). Both take the device zone's offset as their suffix, for
// example +02:00 in July under Berlin summer time.
TEST_F(i18nDates, IsoFormsCarryTheDeviceOffset) {
  EXPECT_EQ(dates_.formatIsoShifted(kLateLastNight), "2026-12-15T01:30:00+01:00");
  EXPECT_EQ(dates_.formatIsoUtcWallClock(kLateLastNight), "2026-12-14T22:30:00+01:00");
  EXPECT_EQ(dates_.formatIsoUtcWallClock(kJuly1st), "2026-07-01T10:00:00+02:00");
  dates_.setDeviceZone("UTC");
  // A zero offset is written "Z".
  EXPECT_EQ(dates_.formatIsoShifted(kLateLastNight), "2026-12-15T01:30:00Z");
  dates_.setDeviceZone("America/New_York");
  EXPECT_EQ(dates_.formatIsoUtcWallClock(kLateLastNight), "2026-12-14T22:30:00-05:00");
}

TEST_F(i18nDates, ToUnixSecondsRoundsToTheNearestSecond) {
  constexpr std::int64_t kTen = 1797328800;  // 2026-12-15 10:00 UTC
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  // The table traces parsing and rounding. Sub-millisecond digits are cut, so .4999999 is 499 ms
  // and stays down. 01.5 is 1500 ms and rounds to 2 s. "-0430" without a colon is accepted: 05:30
  // + 4:30 = 10:00. Local 11:00 in Berlin is 10:00 UTC. -500 ms before the epoch rounds up to 0.
  const Case cases[] = {
      {"2026-12-15T10:00:00Z", kTen},
      {"2026-12-15T10:00:00.500Z", kTen + 1},  // 500 ms rounds up
      {"2026-12-15T10:00:00.499Z", kTen},
      {"2026-12-15T10:00:00.4999999Z", kTen},  // digits below a millisecond do not count
      {"2026-12-15T10:00:01.5+00:00", kTen + 2},
      {"2026-12-15T13:00:00+03:00", kTen},
      {"2026-12-15T05:30:00-0430", kTen},
      {"2026-12-15 11:00:00", kTen},  // no offset: device local time (Berlin, UTC+1)
      {"2026-12-15T11:00", kTen},
      {"2026-12-15", kTen - 10 * 3600},  // a date alone is midnight UTC
      {"1969-12-31T23:59:59.500Z", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dates_.toUnixSeconds(c.text), c.expected) << c.text;
  // Rejected inputs: empty text, day-first order, month 13, 30 February, hour 25, an unknown zone
  // letter, and an offset with a one-digit hour.
  for (const char* bad : {"", "15.12.2026", "2026-13-01", "2026-02-30", "2026-12-15T25:00",
                          "2026-12-15T10:00:00Q", "2026-12-15T10:00:00+3"}) {
    EXPECT_THROW(dates_.toUnixSeconds(bad), std::invalid_argument) << bad;
  }
}

TEST_F(i18nDates, AgeAndPlainDateTime) {
  dates_.setCustomOffset("");
  // The parts read as days, months and years: 400 days is 13 months and 1 year, and one second
  // short of a day is all zeros.
  EXPECT_EQ(dates_.formatAgeParts(kNow - 400 * 86400), "400/13/1");
  EXPECT_EQ(dates_.formatAgeParts(kNow - 86400 + 1), "0/0/0");
  EXPECT_EQ(dates_.formatAgeParts(kNow - 31 * 86400), "31/1/0");  // 14 Nov to 15 Dec
  // The plain form ignores the custom offset.
  dates_.setCustomOffset("UTC +03:00");
  // The plain form uses device time: 22:30 UTC in Berlin is 23:30.
  EXPECT_EQ(dates_.formatPlainDateTime(kLateLastNight), "14.12.2026 23:30:00");
  EXPECT_EQ(dates_.formatPlainDateTime(std::string_view("1797287400")), "14.12.2026 23:30:00");
  // A fractional second in the text is cut, not rounded: .9 still gives 23:30:00.
  EXPECT_EQ(dates_.formatPlainDateTime(std::string_view("1797287400.9")), "14.12.2026 23:30:00");
  EXPECT_THROW(dates_.formatPlainDateTime(std::string_view("soon")), std::invalid_argument);
}

TEST(i18nDurationLabel, PicksTheLargestWholeUnit) {
  constexpr std::int64_t kMinute = 60;
  constexpr std::int64_t kHour = 3600;
  constexpr std::int64_t kDay = 86400;
  struct Case {
    std::int64_t span;
    const char* expected;
  };
  // The label takes the largest whole unit and cuts the rest: 3599 s is 59 min, 29 days is 4
  // weeks, 364 days is 12 months. Minute labels carry a leading blank.
  const Case cases[] = {
      {0, "( 0min)"},      {45 * kMinute, "( 45min)"}, {kHour - 1, "( 59min)"}, {3 * kHour, "(3h)"},
      {kDay - 1, "(23h)"}, {2 * kDay, "(2d)"},         {10 * kDay, "(1w)"},     {29 * kDay, "(4w)"},
      {40 * kDay, "(1m)"}, {364 * kDay, "(12m)"},      {400 * kDay, "(1y)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDurationLabel(1'000'000, 1'000'000 + c.span), c.expected) << c.span;
    // Swapping the two instants must give the same label, so only the size of the gap counts.
    EXPECT_EQ(formatDurationLabel(1'000'000 + c.span, 1'000'000), c.expected) << "reversed " << c.span;
  }
}

TEST(i18nIsoTime, OffsetTextsAndSuffixes) {
  EXPECT_EQ(parseSignedOffsetMinutes("UTC +03:00"), 180);
  EXPECT_EQ(parseSignedOffsetMinutes("UTC -12:00"), -720);
  // "+1:00" has a one-digit hour and is skipped, so the first complete form "-02:30" gives -150.
  EXPECT_EQ(parseSignedOffsetMinutes("x+1:00 then -02:30"), -150);  // the first complete one counts
  EXPECT_FALSE(parseSignedOffsetMinutes("UTC 03:00"));
  EXPECT_EQ(formatOffsetSuffix(0), "Z");
  EXPECT_EQ(formatOffsetSuffix(330), "+05:30");
  EXPECT_EQ(formatOffsetSuffix(-210), "-03:30");
  // Halves round towards the later second: -1500 ms gives -1, while -1501 ms is past the half and
  // gives -2.
  EXPECT_EQ(roundMillisecondsToSeconds(-1500), -1);
  EXPECT_EQ(roundMillisecondsToSeconds(-1501), -2);
}

}  // namespace
}  // namespace velmora::i18n
