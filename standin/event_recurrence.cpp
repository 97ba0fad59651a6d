/*
 * Turns recurrence rules into concrete occurrences. It parses the recurrence JSON into a Frequency
 * and converts between UTC seconds and wall-clock seconds, using either a fixed offset or an ICU
 * zone. Candidates yields a rule's days in order from the first start's day. walk places each day
 * at the first start's time of day, converts it to UTC and stops on the count, the end date, the
 * range end or a cap. occurrencesBetween, occurrenceStartingBetween and hasFutureOccurrence build
 * on walk and apply the series' overrides, while Zone::named keeps a process-wide cache of ICU
 * zones behind a mutex.
 */
#include "standin/event_recurrence.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

namespace velmora::standin::events {

namespace chr = std::chrono;
namespace json = boost::json;

namespace {

constexpr std::int64_t kDay = 86400;
// Candidates looked at for one answer at most: a daily rule over 500 years.
constexpr std::size_t kMaxCandidates = 200000;
// The latest day an occurrence may start on.
constexpr chr::year_month_day kLastDay{chr::year{3000}, chr::month{12}, chr::day{31}};

// Rounds toward negative infinity where C++ division truncates toward zero: for -1 / 86400 the
// quotient is 0 and the remainder -1, the signs differ, so the result is -1 and one second before
// the epoch lands on 1969-12-31.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The day holding a wall-clock second count, counted in days since 1970-01-01.
chr::sys_days wallDay(std::int64_t wall_seconds) {
  return chr::sys_days{chr::days{static_cast<int>(floorDiv(wall_seconds, kDay))}};
}

// The inverse of wallDay: the day's midnight in seconds.
std::int64_t secondsOf(chr::sys_days day) { return static_cast<std::int64_t>(day.time_since_epoch().count()) * kDay; }

// 0 = Monday ... 6 = Sunday.
int weekdayIndex(chr::sys_days day) { return static_cast<int>(chr::weekday{day}.iso_encoding()) - 1; }

chr::day lastDayOf(chr::year year, chr::month month) {
  return chr::year_month_day_last{year, chr::month_day_last{month}}.day();
}

// A day of a month, moved to the month's last day when the month is shorter (the 31st of April is the
// 30th, the 29th of February the 28th in common years).
chr::sys_days clampedDay(chr::year year, chr::month month, int day) {
  // For example, the 31st of a month in April 2024 gives the 30th, and the 29th of February 2023
  // gives the 28th.
  const chr::day last = lastDayOf(year, month);
  const chr::day wanted{static_cast<unsigned>(day)};
  return chr::sys_days{year / month / (wanted > last ? last : wanted)};
}

// Parses a signed "hh:mm" or "hh" offset; nothing for anything else.
std::optional<int> offsetMinutes(std::string_view text, bool minutes_required) {
  // "+05:30" gives 330 and "-08" gives -480 when minutes are optional; hours above 14 or minutes
  // above 59 are refused.
  if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  if (!digit(1) || !digit(2)) return std::nullopt;
  int hours = (text[1] - '0') * 10 + (text[2] - '0');
  int minutes = 0;
  if (text.size() == 3) {
    if (minutes_required) return std::nullopt;
  } else if (text.size() == 6 && text[3] == ':' && digit(4) && digit(5)) {
    minutes = (text[4] - '0') * 10 + (text[5] - '0');
  } else {
    return std::nullopt;
  }
  if (hours > 14 || minutes > 59) return std::nullopt;
  const int total = hours * 60 + minutes;
  return text[0] == '-' ? -total : total;
}

// The day candidates of a rule, in order, starting on the first start's day.
class Candidates {
 public:
  // Unset parts of the rule come from the first day: the day of month, the (day, month) pair of a
  // yearly rule, and the weekday list. week_anchor_ is the Monday of the first day's week, from
  // which weekly slots are counted.
  Candidates(const Frequency& f, chr::sys_days first) : f_(f), first_(first) {
    const chr::year_month_day ymd{first};
    year_ = ymd.year();
    month_ = ymd.month();
    month_day_ = f.month_day.value_or(static_cast<int>(static_cast<unsigned>(ymd.day())));
    if (f.year_day) {
      year_day_ = *f.year_day;
    } else {
      year_day_ = {static_cast<int>(static_cast<unsigned>(ymd.day())),
                   static_cast<int>(static_cast<unsigned>(ymd.month()))};
    }
    weekdays_ = f.weekdays.empty() ? std::vector<int>{weekdayIndex(first)} : f.weekdays;
    week_anchor_ = first - chr::days{weekdayIndex(first)};
  }

  // Each call advances the rule by one candidate and loops past any that fall before first_. Such
  // candidates are weekday slots earlier in the first week, a monthly day before the first day in
  // the first month, or a yearly date earlier in the first year.
  chr::sys_days next() {
    for (;;) {
      chr::sys_days day;
      switch (f_.unit) {
        case Unit::kDay:
          day = first_ + chr::days{static_cast<int>(step_ * f_.every)};
          ++step_;
          break;
        case Unit::kWeek:
          // With every = 2 and weekdays {0, 4}, step 0 gives the anchor Monday and its Friday, and
          // step 1 gives the Monday and Friday fourteen days later; this relies on weekdays_ being
          // ascending.
          day = week_anchor_ + chr::days{static_cast<int>(7 * step_ * f_.every + weekdays_[slot_])};
          if (++slot_ == weekdays_.size()) {
            slot_ = 0;
            ++step_;
          }
          break;
        case Unit::kMonth: {
          // Months are always counted from the first month and then clamped, so a rule on the 31st
          // from 31 January gives 28 or 29 February, then 31 March, not a drifting day.
          const chr::year_month ym = chr::year_month{year_, month_} + chr::months{static_cast<int>(step_ * f_.every)};
          day = clampedDay(ym.year(), ym.month(), month_day_);
          ++step_;
          break;
        }
        case Unit::kYear: {
          const chr::year year = year_ + chr::years{static_cast<int>(step_ * f_.every)};
          // year_day_ holds (day, month); a 29 February rule falls on the 28th in common years.
          day = clampedDay(year, chr::month{static_cast<unsigned>(year_day_.second)}, year_day_.first);
          ++step_;
          break;
        }
      }
      if (day >= first_) return day;
    }
  }

 private:
  // A reference: the Frequency must outlive the Candidates, as series.frequency does in walk.
  const Frequency& f_;
  chr::sys_days first_;
  chr::year year_{1970};
  chr::month month_{1};
  int month_day_ = 1;
  std::pair<int, int> year_day_{1, 1};
  std::vector<int> weekdays_;
  chr::sys_days week_anchor_;
  std::int64_t step_ = 0;
  std::size_t slot_ = 0;
};

// Tests overlap with the half-open range [from, to). An occurrence of zero or negative length
// counts only when its start lies inside the range; otherwise it must end after `from`.
bool overlaps(std::int64_t start, std::int64_t end, std::int64_t from, std::int64_t to) {
  if (start >= to) return false;
  if (end > start) return end > from;
  return start >= from;
}

// Walks a recurring series' occurrences (as the rule places them) and calls `fn(occurrence)` for
// each one whose wall start lies in [wall_from, wall_to]; stops early when `fn` returns false.
template <typename F>
void walk(const Series& series, std::int64_t wall_from, std::int64_t wall_to, F fn) {
  const Zone& zone = series.zone;
  const Frequency& f = *series.frequency;
  const std::int64_t wall_start = zone.toWall(series.start);
  // The length is taken in wall time and added to each wall start, so every occurrence keeps the
  // first one's wall duration across offset changes; a negative length becomes 0.
  const std::int64_t length = std::max<std::int64_t>(0, zone.toWall(series.end) - wall_start);
  const chr::sys_days first = wallDay(wall_start);
  // Seconds past wall midnight at which every occurrence starts.
  const std::int64_t time_of_day = wall_start - secondsOf(first);
  chr::sys_days until{kLastDay};
  // end_date is inclusive: an occurrence on that day is kept.
  if (f.until) until = std::min(until, chr::sys_days{*f.until});
  Candidates candidates(f, first);
  // n counts every candidate from the series' start, including those skipped before wall_from.
  // number_of_repeats therefore limits the whole series, not the range, and at most kMaxCandidates
  // candidates are ever looked at.
  for (std::size_t n = 0; n < kMaxCandidates; ++n) {
    if (f.count && static_cast<std::int64_t>(n) >= *f.count) return;
    const chr::sys_days day = candidates.next();
    if (day > until) return;
    const std::int64_t wall = secondsOf(day) + time_of_day;
    // Candidates come in ascending order, so nothing later can fall inside the range.
    if (wall > wall_to) return;
    if (wall < wall_from) continue;
    const std::int64_t start = zone.toUtc(wall);
    // original_start equals start for rule-placed occurrences; overrides are keyed by it.
    const Occurrence occurrence{start, zone.toUtc(wall + length), start};
    if (!fn(occurrence)) return;
  }
}

}  // namespace

Zone Zone::fixed(int offset_minutes) {
  Zone zone;
  zone.offset_minutes_ = offset_minutes;
  return zone;
}

// Every looked-up name is cached, including unknown ones as null entries, so a bad name is not
// parsed again; empty names or names over 64 characters are refused without caching. Copies of a
// Zone share the same ICU zone.
std::optional<Zone> Zone::named(std::string_view iana_id) {
  // Zones are read once per name: the stand-in answers many requests in the same few zones.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const icu::TimeZone>, std::less<>> known;
  std::lock_guard lock(mutex);
  auto found = known.find(iana_id);
  if (found == known.end()) {
    if (iana_id.empty() || iana_id.size() > 64) return std::nullopt;
    std::shared_ptr<const icu::TimeZone> tz(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(iana_id.data(), static_cast<int32_t>(iana_id.size())))));
    // ICU returns its unknown zone rather than null for an unrecognised id. Zones that are not
    // BasicTimeZone are refused because toUtc casts to that type.
    if (!tz || *tz == icu::TimeZone::getUnknown() || !dynamic_cast<const icu::BasicTimeZone*>(tz.get())) {
      tz.reset();
    }
    found = known.emplace(std::string(iana_id), std::move(tz)).first;
  }
  if (!found->second) return std::nullopt;
  Zone zone;
  zone.tz_ = found->second;
  zone.name_ = found->first;
  return zone;
}

// The `zone` parameter is tried first as a "+hh:mm" offset and then as an IANA name. The
// `timezone` parameter comes next and may also be "+hh". For example, zone "+03" fails as an
// offset, and as a name unless ICU knows it, before `timezone` is read; with neither usable the
// fallback is returned.
Zone Zone::fromQuery(const std::optional<std::string>& zone, const std::optional<std::string>& timezone,
                     const Zone& fallback) {
  if (zone) {
    if (auto minutes = offsetMinutes(*zone, true)) return fixed(*minutes);
    if (auto named_zone = named(*zone)) return *named_zone;
  }
  if (timezone) {
    if (auto minutes = offsetMinutes(*timezone, false)) return fixed(*minutes);
  }
  return fallback;
}

// Named zones give their IANA name; fixed ones give a signed offset, so -330 minutes becomes
// "-05:30".
std::string Zone::text() const {
  if (tz_) return name_;
  char buffer[16];
  const int minutes = offset_minutes_ < 0 ? -offset_minutes_ : offset_minutes_;
  std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset_minutes_ < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return buffer;
}

// Whatever fromQuery cannot read gives a default-constructed Zone.
Zone Zone::fromText(std::string_view text) { return fromQuery(std::string(text), std::nullopt, Zone()); }

// Takes the first 6-character window that reads as a signed hh:mm offset, so "(UTC+02:00) Athens"
// gives +120 minutes; with none, a default-constructed Zone.
Zone Zone::fromAccountText(std::string_view text) {
  for (std::size_t i = 0; i + 6 <= text.size(); ++i) {
    if (auto minutes = offsetMinutes(text.substr(i, 6), true)) return fixed(*minutes);
  }
  return Zone();
}

// getOffset with local = false reads the instant as UTC and returns the raw and daylight offsets
// in milliseconds. On failure the seconds come back unchanged.
std::int64_t Zone::toWall(std::int64_t utc_seconds) const {
  if (!tz_) return utc_seconds + offset_minutes_ * 60;
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  tz_->getOffset(static_cast<UDate>(utc_seconds) * 1000.0, false, raw, dst, status);
  if (U_FAILURE(status)) return utc_seconds;
  return utc_seconds + (raw + dst) / 1000;
}

// UCAL_TZ_LOCAL_FORMER resolves wall times that are skipped or repeated at a transition with the
// offset in force before it. On failure the seconds come back unchanged.
std::int64_t Zone::toUtc(std::int64_t wall_seconds) const {
  if (!tz_) return wall_seconds - offset_minutes_ * 60;
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  static_cast<const icu::BasicTimeZone&>(*tz_).getOffsetFromLocal(
      static_cast<UDate>(wall_seconds) * 1000.0, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst, status);
  if (U_FAILURE(status)) return wall_seconds;
  return wall_seconds - (raw + dst) / 1000;
}

// The largest repeat_every accepted for each unit; 1 for a value outside the enum.
int maxEvery(Unit unit) {
  switch (unit) {
    case Unit::kDay:
      return 364;
    case Unit::kWeek:
      return 51;
    case Unit::kMonth:
      return 11;
    case Unit::kYear:
      return 10;
  }
  return 1;
}

// Only exactly "yyyy-MM-dd" with digits is read; ok() then rejects dates such as 2023-02-29 or
// month 13.
std::optional<chr::year_month_day> parseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t begins[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (std::size_t i = begins[p]; i < begins[p] + lengths[p]; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (text[i] - '0');
    }
  }
  const chr::year_month_day date{chr::year{parts[0]}, chr::month{static_cast<unsigned>(parts[1])},
                                 chr::day{static_cast<unsigned>(parts[2])}};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string formatDate(chr::year_month_day date) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

// A null value means no recurrence: nothing is returned and `error` is left untouched. `error` is
// set only on failure.
std::optional<Frequency> parseFrequency(const json::value& value, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<Frequency> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return fail("Expected an object or null.");
  const json::object& o = value.as_object();
  // Absent or null gives nothing. A non-integer, or an unsigned value of 2^40 or more, gives the
  // int64 minimum, which every range check below refuses.
  auto integer = [&](std::string_view name) -> std::optional<std::int64_t> {
    const auto* v = o.if_contains(name);
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_int64()) return v->as_int64();
    if (v->is_uint64() && v->as_uint64() < (1ULL << 40)) return static_cast<std::int64_t>(v->as_uint64());
    return std::numeric_limits<std::int64_t>::min();
  };
  auto list = [&](std::string_view name) -> const json::array* {
    const auto* v = o.if_contains(name);
    return v && v->is_array() ? &v->as_array() : nullptr;
  };
  Frequency f;
  const auto* type = o.if_contains("event_type");
  if (!type || !type->is_string()) return fail("event_type is required.");
  f.event_type = std::string(type->as_string());
  const auto* days = list("day_of_week_repeat");
  const auto* month_days = list("day_of_month_repeat");
  const auto* year_days = list("day_of_year_repeat");
  // weekday and weekend preset their weekdays; weekly and the other units take theirs from the
  // first start unless a list overrides them.
  if (f.event_type == "daily") {
    f.unit = Unit::kDay;
  } else if (f.event_type == "weekly" || f.event_type == "weekday" || f.event_type == "weekend") {
    f.unit = Unit::kWeek;
    if (f.event_type == "weekday") f.weekdays = {0, 1, 2, 3, 4};
    if (f.event_type == "weekend") f.weekdays = {5, 6};
  } else if (f.event_type == "monthly") {
    f.unit = Unit::kMonth;
  } else if (f.event_type == "yearly") {
    f.unit = Unit::kYear;
  } else if (f.event_type == "custom") {
    // A custom rule's unit is chosen by which list is present as an array, even an empty one:
    // weekdays first, then month days, then year days, else daily.
    f.unit = days ? Unit::kWeek : month_days ? Unit::kMonth : year_days ? Unit::kYear : Unit::kDay;
  } else {
    return fail("\"" + f.event_type + "\" is not a valid choice.");
  }
  // When repeat_every is absent, Frequency's default is kept.
  if (const auto every = integer("repeat_every")) {
    if (*every < 1 || *every > maxEvery(f.unit)) {
      return fail("repeat_every must be between 1 and " + std::to_string(maxEvery(f.unit)) + ".");
    }
    f.every = static_cast<int>(*every);
  }
  // A list is read only when it matches the unit. Weekdays are sorted and deduplicated, which
  // Candidates needs for its slots to advance within a week, and an empty list keeps the defaults.
  if (days && f.unit == Unit::kWeek) {
    std::vector<int> chosen;
    for (const auto& d : *days) {
      if (!d.is_int64() || d.as_int64() < 0 || d.as_int64() > 6) return fail("Day numbers are 0 to 6.");
      chosen.push_back(static_cast<int>(d.as_int64()));
    }
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    if (!chosen.empty()) f.weekdays = std::move(chosen);
  }
  // Only the first element of the list is used.
  if (month_days && f.unit == Unit::kMonth && !month_days->empty()) {
    const auto& d = month_days->front();
    if (!d.is_int64() || d.as_int64() < 1 || d.as_int64() > 31) return fail("A day of the month is 1 to 31.");
    f.month_day = static_cast<int>(d.as_int64());
  }
  if (year_days && f.unit == Unit::kYear && !year_days->empty()) {
    const auto& d = year_days->front();
    int day = 0, month = 0;
    char tail = 0;
    // A return of exactly 2 means nothing follows the month. The day is checked against leap year
    // 2000, so "29.2" is accepted and clamped later.
    if (!d.is_string() || std::sscanf(std::string(d.as_string()).c_str(), "%d.%d%c", &day, &month, &tail) != 2 ||
        month < 1 || month > 12 || day < 1 ||
        chr::day{static_cast<unsigned>(day)} > lastDayOf(chr::year{2000}, chr::month{static_cast<unsigned>(month)})) {
      return fail("A day of the year is written \"<day>.<month>\".");
    }
    f.year_day = std::pair{day, month};
  }
  if (const auto count = integer("number_of_repeats")) {
    if (*count < 0 || *count > 100000) return fail("number_of_repeats must be between 0 and 100000.");
    // 0 is accepted and means no limit.
    if (*count > 0) f.count = *count;
  }
  if (const auto* until = o.if_contains("end_date"); until && !until->is_null()) {
    const auto date = until->is_string() ? parseDate(until->as_string()) : std::nullopt;
    if (!date || *date > kLastDay) return fail("end_date must be a date \"yyyy-MM-dd\" up to 3000-12-31.");
    f.until = *date;
  }
  return f;
}

std::vector<Occurrence> occurrencesBetween(const Series& series, std::int64_t from, std::int64_t to,
                                           std::size_t limit) {
  std::vector<Occurrence> out;
  // An empty or inverted range, or a zero limit, gives nothing.
  if (to <= from || limit == 0) return out;
  if (!series.frequency) {
    if (overlaps(series.start, series.end, from, to)) out.push_back({series.start, series.end, series.start});
    return out;
  }
  // Wall readings of the range, widened by a day on each side for offsets and by the occurrences' length.
  const std::int64_t length = std::max<std::int64_t>(0, series.end - series.start);
  // The lower bound is pulled back by the series' length, so occurrences that started before
  // `from` but still overlap it are walked. A day of margin on each side covers offset differences
  // between the range and the occurrences.
  const std::int64_t wall_from = series.zone.toWall(from) - kDay - length - kDay;
  const std::int64_t wall_to = series.zone.toWall(to) + kDay;
  walk(series, wall_from, wall_to, [&](const Occurrence& occurrence) {
    // Changed occurrences are placed by the pass below, wherever they were moved.
    if (series.overrides.contains(occurrence.original_start)) return true;
    if (overlaps(occurrence.start, occurrence.end, from, to)) out.push_back(occurrence);
    return out.size() < limit;
  });
  // Moved occurrences are placed at their new times, whether or not their original start lies in
  // the range.
  for (const auto& [original, change] : series.overrides) {
    if (change.deleted || !overlaps(change.start, change.end, from, to)) continue;
    out.push_back({change.start, change.end, original});
  }
  // Ordered by start, with ties broken by original start, before the list is cut to `limit`.
  std::sort(out.begin(), out.end(), [](const Occurrence& a, const Occurrence& b) {
    return a.start != b.start ? a.start < b.start : a.original_start < b.original_start;
  });
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Returns the first rule-placed occurrence starting in [from, to) that is not deleted. An
// overridden but not deleted occurrence is returned at its rule-placed times.
std::optional<Occurrence> occurrenceStartingBetween(const Series& series, std::int64_t from, std::int64_t to) {
  if (!series.frequency) {
    if (series.start < from || series.start >= to) return std::nullopt;
    return Occurrence{series.start, series.end, series.start};
  }
  std::optional<Occurrence> found;
  walk(series, series.zone.toWall(from) - kDay, series.zone.toWall(to) + kDay, [&](const Occurrence& occurrence) {
    if (occurrence.start < from || occurrence.start >= to) return true;
    const auto changed = series.overrides.find(occurrence.original_start);
    if (changed != series.overrides.end() && changed->second.deleted) return true;
    found = occurrence;
    return false;
  });
  return found;
}

bool hasFutureOccurrence(const Series& series, std::int64_t now) {
  // A one-off counts while it has not ended or has not started.
  if (!series.frequency) return series.end > now || series.start > now;
  // A rule with neither a count nor an end date never runs out.
  if (!series.frequency->count && !series.frequency->until) return true;
  // Far enough for any rule: the last day an occurrence may start on.
  const std::int64_t end_of_time = secondsOf(chr::sys_days{kLastDay}) + 2 * kDay;
  return !occurrencesBetween(series, now, end_of_time, 1).empty();
}

// UTC bounds of a wall-clock date in the zone, from its midnight to the next, so a day with an
// offset change spans 23 or 25 hours.
std::pair<std::int64_t, std::int64_t> dayBounds(chr::year_month_day date, const Zone& zone) {
  const std::int64_t wall = secondsOf(chr::sys_days{date});
  return {zone.toUtc(wall), zone.toUtc(wall + kDay)};
}

// The wall-clock date in the zone that a UTC instant falls on.
chr::year_month_day dayOf(std::int64_t utc_seconds, const Zone& zone) {
  return chr::year_month_day{wallDay(zone.toWall(utc_seconds))};
}

}  // namespace velmora::standin::events
