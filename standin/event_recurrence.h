#pragma once

// How the stand-in turns an event and its recurrence into occurrences. Every event keeps the time zone its
// creator made it in, and its occurrences are laid out on that zone's wall clock: a weekly 10:00 stays at
// 10:00 across a daylight-saving change, and a whole day stays 00:01 to 23:59:59. Everybody then sees the
// same instants, each in their own zone. A zone is a named zone with its rules or a fixed offset.

#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace velmora::standin::events {

// A time zone to lay occurrences out in.
class Zone {
 public:
  Zone() = default;  // UTC
  static Zone fixed(int offset_minutes);
  // An IANA zone ("Europe/Berlin"); nothing for an unknown name.
  static std::optional<Zone> named(std::string_view iana_id);
  // From a request's query: `zone` (an IANA name, or a signed offset "+05:30") when it is usable, else
  // `timezone` (a sign and two digits of hours, "+02"), else `fallback`.
  static Zone fromQuery(const std::optional<std::string>& zone, const std::optional<std::string>& timezone,
                        const Zone& fallback);
  // An account's zone text ("UTC +03:00"); UTC when it holds no signed offset.
  static Zone fromAccountText(std::string_view text);

  // What fromText reads back: the IANA name or the signed offset "+05:30".
  std::string text() const;
  // A stored text of text(); UTC for anything else.
  static Zone fromText(std::string_view text);

  // Unix seconds <-> wall-clock seconds (seconds since 1970-01-01 00:00 on this zone's clock).
  std::int64_t toWall(std::int64_t utc_seconds) const;
  // A wall time that does not exist (skipped by a change to summer time) moves forward by the gap; one that
  // exists twice is the first.
  std::int64_t toUtc(std::int64_t wall_seconds) const;

 private:
  int offset_minutes_ = 0;
  std::string name_;
  std::shared_ptr<const icu::TimeZone> tz_;
};

enum class Unit { kDay, kWeek, kMonth, kYear };

// `event_frequency` as stored, read into what the expansion needs.
struct Frequency {
  std::string event_type;  // as sent: "daily", "weekly", ..., "weekday", "weekend", "custom"
  Unit unit = Unit::kDay;
  int every = 1;
  std::vector<int> weekdays;  // 0 = Monday ... 6 = Sunday; empty: the start's weekday
  std::optional<int> month_day;
  std::optional<std::pair<int, int>> year_day;  // day, month
  std::optional<std::int64_t> count;            // number of occurrences; nothing: unlimited
  std::optional<std::chrono::year_month_day> until;
};

// The largest "repeat every" per unit.
int maxEvery(Unit unit);

// Reads and checks a recurrence object; `error` names the first problem. Null reads as a one-time event
// (nothing, no error).
std::optional<Frequency> parseFrequency(const boost::json::value& value, std::string* error);

// "yyyy-MM-dd"; nothing for anything else.
std::optional<std::chrono::year_month_day> parseDate(std::string_view text);
std::string formatDate(std::chrono::year_month_day date);

struct Override {
  bool deleted = false;
  std::int64_t start = 0, end = 0;
};

struct Series {
  std::int64_t start = 0, end = 0;  // the first occurrence, Unix seconds
  std::optional<Frequency> frequency;
  std::map<std::int64_t, Override> overrides;  // by the occurrence's own (unchanged) start
  Zone zone;                                   // where the rule is read: the creator's
};

struct Occurrence {
  std::int64_t start = 0, end = 0;
  std::int64_t original_start = 0;  // where the rule put it (the key of its override)
};

// The occurrences that overlap [from, to) (Unix seconds), in order of their start, at most `limit`. An
// occurrence with no length counts when it starts inside the range.
std::vector<Occurrence> occurrencesBetween(const Series& series, std::int64_t from, std::int64_t to,
                                           std::size_t limit = 10000);

// The first occurrence the rule starts in [from, to) (where the rule put it, even when it was changed
// since; a deleted one does not count), or nothing.
std::optional<Occurrence> occurrenceStartingBetween(const Series& series, std::int64_t from, std::int64_t to);

// Whether any occurrence ends after `now`.
bool hasFutureOccurrence(const Series& series, std::int64_t now);

// [start, end) of a day of a zone's calendar, in Unix seconds.
std::pair<std::int64_t, std::int64_t> dayBounds(std::chrono::year_month_day date, const Zone& zone);
// The zone's calendar day of an instant.
std::chrono::year_month_day dayOf(std::int64_t utc_seconds, const Zone& zone);

}  // namespace velmora::standin::events
