#pragma once

// The calendar's rules: weeks from a calendar answer, the first day of the week, the time-zone text every
// calendar query carries, the weekday initials, the urgent status and the durations of the day lists.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/recurrence.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::events {

// The week that holds the shown day and is always shown.
inline constexpr const char* kCurrentWeek = "week-3";

struct CalendarDay {
  std::string date;    // "yyyy-MM-dd"
  boost::json::value event;  // the answer's value: empty or false for a day without events
  bool hasEvents() const;
};

struct CalendarWeek {
  std::string id;  // "week-1", "week-2", ...
  std::vector<CalendarDay> days;
};

// The answer's days taken seven at a time, in order; a last group of fewer than seven days is left out.
std::vector<CalendarWeek> weeksFrom(const boost::json::object& answer);
boost::json::array weeksToJson(const std::vector<CalendarWeek>& weeks);
// The cached form back; weeks that cannot be read are left out.
std::vector<CalendarWeek> weeksFromJson(const boost::json::value& cached);

// 1 (Monday) when the language tag's region is one of the Monday-first countries or the tag starts with one
// of the Monday-first languages, else 7 (Sunday). An empty tag counts as "en-US".
int weekStartFromLanguageTag(std::string_view tag);

// The `timezone` query text: a sign and two digits of whole hours ("+05" for +05:30). The custom offset's
// hours when the custom zone is in use, else the device's offset now.
std::string timezoneText(const i18n::DateFormatter& dates);
// The exact zone behind it, sent as `zone` so that repeats are laid out right across daylight-saving changes
// and in half-hour zones: the custom offset "+05:30" in use, else the device's IANA zone.
std::string zoneText(const i18n::DateFormatter& dates);

// The weekday initials' catalogue keys ("events.events.m", ...) from the week start on.
std::vector<std::string> weekdayInitialKeys(int week_start);

// An urgent occurrence's status at `now` (Unix seconds): "In <minutes> minutes" (whole minutes, rounded
// down) before it starts, "Started" until it ends, "Finished" afterwards.
struct UrgentStatus {
  enum class Kind { kIn, kStarted, kFinished } kind = Kind::kIn;
  std::int64_t minutes = 0;
};
UrgentStatus urgentStatus(std::int64_t start, std::int64_t end, std::int64_t now);

// "( <minutes>min)" under one hour, "(<hours>h)" under 24 hours, else "(<days>d)"; whole numbers rounded down.
std::string durationLabel(std::int64_t start, std::int64_t end);

// The user's calendar day of an instant and of now; "yyyy-MM-dd" of the former.
std::chrono::year_month_day dayOfInstant(std::int64_t unix_seconds, const i18n::DateFormatter& dates);
std::chrono::year_month_day today(const i18n::DateFormatter& dates);
std::string occurrenceDate(std::int64_t unix_seconds, const i18n::DateFormatter& dates);

// The day list's title: "MMMM d, yyyy" ("d MMMM, yyyy" in Russian) in the interface language.
std::string dayTitle(std::chrono::year_month_day day, const i18n::DateFormatter& dates);

}  // namespace velmora::events
