/*
 * Turns the calendar answer into fixed seven-day weeks, saves them as a JSON array for the cache
 * and reads that array back, dropping anything malformed. It also picks the week start from a
 * language tag. Through i18n::DateFormatter it builds the timezone and zone query texts, the
 * user's calendar day of an instant or of now, and the day list's title. Weekday initial keys come
 * from a Monday-first table, so a week start of 1 means Monday and 7 Sunday, matching what
 * weekStartFromLanguageTag returns.
 */
#include "events/calendar.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <cstdio>

#include "i18n/dates.h"

namespace velmora::events {

namespace json = boost::json;
namespace chr = std::chrono;

namespace {

// Compared only against the first two-letter part of the upper-cased tag.
constexpr std::string_view kMondayFirstRegions[] = {
    "AD", "AL", "AM", "AT", "BA", "BE", "BG", "BY", "CH", "CY", "CZ", "DE", "DK", "EE", "ES", "FI", "FO",
    "FR", "GB", "GE", "GI", "GR", "HR", "HU", "IE", "IS", "IT", "LI", "LT", "LU", "LV", "MC", "MD", "MK",
    "MT", "NL", "NO", "PL", "PT", "RO", "RS", "SE", "SI", "SK", "SM", "TR", "UA", "VA"};
// Matched as prefixes of the whole upper-cased tag, so they also apply when the region is absent
// or not listed.
constexpr std::string_view kMondayFirstLanguages[] = {"DE", "FR", "RU", "IT", "ES", "PT", "NL",
                                                      "SV", "FI", "PL", "CS", "SK", "HU", "EL"};

// Monday first: M T W T F S S.
constexpr const char* kInitials[] = {"m", "t", "w", "t", "f", "s", "s"};

// Whole hours of an offset in minutes, with the sign kept: 330 gives "+05" and -90 gives "-01".
// The % 100 keeps the number to two digits within the buffer.
std::string signedHours(int minutes) {
  char buffer[8];
  const int magnitude = minutes < 0 ? -minutes : minutes;
  std::snprintf(buffer, sizeof buffer, "%c%02d", minutes < 0 ? '-' : '+', magnitude / 60 % 100);
  return buffer;
}

}  // namespace

// Follows the truthiness of whatever the answer put there: null, false, zero, or an empty string,
// array or object all mean no events.
bool CalendarDay::hasEvents() const {
  if (event.is_null()) return false;
  if (event.is_bool()) return event.as_bool();
  if (event.is_int64()) return event.as_int64() != 0;
  if (event.is_uint64()) return event.as_uint64() != 0;
  if (event.is_double()) return event.as_double() != 0;
  if (event.is_string()) return !event.as_string().empty();
  if (event.is_array()) return !event.as_array().empty();
  return !event.as_object().empty();
}

// Days are taken in the object's stored order, and ids count full weeks from 1. A last partial
// week is never pushed, because nothing runs after the loop.
std::vector<CalendarWeek> weeksFrom(const json::object& answer) {
  std::vector<CalendarWeek> weeks;
  CalendarWeek week;
  for (const auto& [date, value] : answer) {
    week.days.push_back(CalendarDay{std::string(date), value});
    if (week.days.size() == 7) {
      week.id = "week-" + std::to_string(weeks.size() + 1);
      weeks.push_back(std::move(week));
      // Reset after the move so the next week starts with no days.
      week = CalendarWeek{};
    }
  }
  return weeks;
}

json::array weeksToJson(const std::vector<CalendarWeek>& weeks) {
  json::array out;
  for (const auto& week : weeks) {
    json::array days;
    for (const auto& day : week.days) days.push_back(json::object{{"date", day.date}, {"event", day.event}});
    out.push_back(json::object{{"id", week.id}, {"days", std::move(days)}});
  }
  return out;
}

std::vector<CalendarWeek> weeksFromJson(const json::value& cached) {
  std::vector<CalendarWeek> weeks;
  if (!cached.is_array()) return weeks;
  for (const auto& item : cached.as_array()) {
    if (!item.is_object()) continue;
    const auto* id = item.as_object().if_contains("id");
    const auto* days = item.as_object().if_contains("days");
    // A week without a string id, or without exactly seven days, is skipped whole.
    if (!id || !id->is_string() || !days || !days->is_array() || days->as_array().size() != 7) continue;
    CalendarWeek week{std::string(id->as_string()), {}};
    for (const auto& d : days->as_array()) {
      const auto* date = d.is_object() ? d.as_object().if_contains("date") : nullptr;
      // A day with no string date ends the week early; the week then holds fewer than seven days
      // and is dropped below.
      if (!date || !date->is_string()) break;
      const auto* event = d.as_object().if_contains("event");
      // A missing event becomes null, which hasEvents reads as no events.
      week.days.push_back(CalendarDay{std::string(date->as_string()), event ? *event : json::value(nullptr)});
    }
    if (week.days.size() == 7) weeks.push_back(std::move(week));
  }
  return weeks;
}

// Example: "fr_CA" becomes "FR-CA". "CA" is the first two-letter part and is not listed, so the
// loop stops, but the prefix "FR" still gives 1. "en-US" finds "US" unlisted and matches no
// language prefix, so it gives 7.
int weekStartFromLanguageTag(std::string_view tag) {
  std::string upper(tag.empty() ? std::string_view("en-US") : tag);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::replace(upper.begin(), upper.end(), '_', '-');
  // The region is the first two-letter part after the language.
  std::size_t at = upper.find('-');
  while (at != std::string::npos) {
    const std::size_t next = upper.find('-', at + 1);
    const std::string part = upper.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (part.size() == 2 && std::isalpha(static_cast<unsigned char>(part[0])) &&
        std::isalpha(static_cast<unsigned char>(part[1]))) {
      if (std::find(std::begin(kMondayFirstRegions), std::end(kMondayFirstRegions), part) !=
          std::end(kMondayFirstRegions)) {
        return 1;
      }
      // Only the first two-letter part counts as the region; later parts are never checked.
      break;
    }
    at = next;
  }
  for (const auto language : kMondayFirstLanguages) {
    if (upper.starts_with(language)) return 1;
  }
  return 7;
}

std::string timezoneText(const i18n::DateFormatter& dates) {
  // The custom zone wins; otherwise the device's offset at the current instant is used.
  if (auto custom = dates.customOffsetMinutes()) return signedHours(*custom);
  return signedHours(dates.deviceOffsetMinutes(dates.now()));
}

std::string zoneText(const i18n::DateFormatter& dates) {
  if (auto custom = dates.customOffsetMinutes()) {
    char buffer[8];
    const int magnitude = *custom < 0 ? -*custom : *custom;
    // -330 minutes gives "-05:30".
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", *custom < 0 ? '-' : '+', magnitude / 60 % 100,
                  magnitude % 60);
    return buffer;
  }
  return dates.deviceZoneId();
}

std::vector<std::string> weekdayInitialKeys(int week_start) {
  // Out-of-range starts are clamped: 0 acts as Monday and 9 as Sunday. With 7, first is 6 and the
  // keys run s, m, t, w, t, f, s.
  const int first = std::clamp(week_start, 1, 7) - 1;  // 0 = Monday
  std::vector<std::string> keys;
  for (int i = 0; i < 7; ++i) keys.push_back(std::string("events.events.") + kInitials[(first + i) % 7]);
  return keys;
}

UrgentStatus urgentStatus(std::int64_t start, std::int64_t end, std::int64_t now) {
  // Minutes are rounded down, so 119 seconds before the start give 1. At exactly the end, the
  // occurrence counts as finished.
  if (now < start) return {UrgentStatus::Kind::kIn, (start - now) / 60};
  if (now < end) return {UrgentStatus::Kind::kStarted, 0};
  return {UrgentStatus::Kind::kFinished, 0};
}

std::string durationLabel(std::int64_t start, std::int64_t end) {
  // The span is taken without sign: 5400 seconds give "(1h)" and 3599 give "( 59min)".
  const std::int64_t span = end >= start ? end - start : start - end;
  if (span < 3600) return "( " + std::to_string(span / 60) + "min)";
  if (span < 86400) return "(" + std::to_string(span / 3600) + "h)";
  return "(" + std::to_string(span / 86400) + "d)";
}

chr::year_month_day dayOfInstant(std::int64_t unix_seconds, const i18n::DateFormatter& dates) {
  return chr::year_month_day{chr::floor<chr::days>(dates.fromUnixSeconds(unix_seconds))};
}

chr::year_month_day today(const i18n::DateFormatter& dates) {
  return chr::year_month_day{chr::floor<chr::days>(dates.shiftToCustomZone())};
}

std::string occurrenceDate(std::int64_t unix_seconds, const i18n::DateFormatter& dates) {
  return formatDay(dayOfInstant(unix_seconds, dates));
}

std::string dayTitle(chr::year_month_day day, const i18n::DateFormatter& dates) {
  // Midnight of the date as a local wall clock, so formatWall sees the day itself with no zone
  // shift.
  const i18n::WallClock wall{chr::local_days{chr::sys_days{day}.time_since_epoch()}};
  return dates.formatWall(wall, dates.language() == "ru" ? "d MMMM, yyyy" : "MMMM d, yyyy");
}

}  // namespace velmora::events
