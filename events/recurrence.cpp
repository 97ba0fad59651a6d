/*
 * Maps the recurrence presets and custom units to and from their wire names, keeps a
 * RecurrenceForm's fields within their limits, and turns the form into the `event_frequency` JSON
 * object. The setters clamp values as they arrive, and frequencyJson clamps repeat_every again, so
 * a form whose fields were assigned directly still sends an in-range value. Going the other way,
 * frequencyLabelKey and searchRecurrence read a stored `event_frequency` and pick a catalogue key
 * from its `event_type` and from which day lists are non-empty. formatDay and parseDay convert
 * between year_month_day and the zero-padded yyyy-MM-dd text.
 */
#include "events/recurrence.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <cstdio>

namespace velmora::events {

namespace json = boost::json;
namespace chr = std::chrono;

namespace {

// Each name here is both what presetName returns and what presetFrom accepts, so the two functions
// invert each other for these eight entries. Both look it up with a linear scan.
constexpr std::array<std::pair<Preset, std::string_view>, 8> kPresets{{{Preset::kNone, "none"},
                                                                      {Preset::kDaily, "daily"},
                                                                      {Preset::kWeekly, "weekly"},
                                                                      {Preset::kMonthly, "monthly"},
                                                                      {Preset::kYearly, "yearly"},
                                                                      {Preset::kWeekday, "weekday"},
                                                                      {Preset::kWeekend, "weekend"},
                                                                      {Preset::kCustom, "custom"}}};
// The same two-way table for the custom units, used by unitName and unitFrom.
constexpr std::array<std::pair<CustomUnit, std::string_view>, 4> kUnits{
    {{CustomUnit::kDays, "days"}, {CustomUnit::kWeeks, "weeks"}, {CustomUnit::kMonths, "months"},
     {CustomUnit::kYears, "years"}}};

// Custom repeats are sent under a plain `event_type` rather than "custom": every 2 weeks goes out
// as "weekly" with repeat_every 2. The trailing return covers only values outside the enumerators.
std::string_view unitType(CustomUnit unit) {
  switch (unit) {
    case CustomUnit::kDays:
      return "daily";
    case CustomUnit::kWeeks:
      return "weekly";
    case CustomUnit::kMonths:
      return "monthly";
    case CustomUnit::kYears:
      return "yearly";
  }
  return "daily";
}

json::array numbers(std::initializer_list<int> list) {
  json::array out;
  for (int n : list) out.emplace_back(n);
  return out;
}

// Returns an empty string both when the member is missing and when it is not a string, so an
// unreadable `event_type` falls through to the "custom" fallbacks below.
std::string textOf(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// True only for a non-empty array; null, a missing member and [] all count as no list.
bool hasList(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_array() && !v->as_array().empty();
}

}  // namespace

std::string_view presetName(Preset preset) {
  for (const auto& [p, name] : kPresets) {
    if (p == preset) return name;
  }
  return "none";
}

std::optional<Preset> presetFrom(std::string_view name) {
  for (const auto& [p, n] : kPresets) {
    if (n == name) return p;
  }
  return std::nullopt;
}

std::string_view unitName(CustomUnit unit) {
  for (const auto& [u, name] : kUnits) {
    if (u == unit) return name;
  }
  return "days";
}

std::optional<CustomUnit> unitFrom(std::string_view name) {
  for (const auto& [u, n] : kUnits) {
    if (n == name) return u;
  }
  return std::nullopt;
}

int maxRepeatEvery(CustomUnit unit) {
  switch (unit) {
    case CustomUnit::kDays:
      return 364;
    case CustomUnit::kWeeks:
      return 51;
    case CustomUnit::kMonths:
      return 11;
    case CustomUnit::kYears:
      return 10;
  }
  return 1;
}

// The upper bound comes from the current unit, e.g. 400 with days gives 364 and 0 gives 1.
void RecurrenceForm::setRepeatEvery(int n) { repeat_every = std::clamp(n, 1, maxRepeatEvery(unit)); }

// Re-clamps after the unit changes: 30 days switched to months becomes 11, and switching back to
// days leaves 11, not 30.
void RecurrenceForm::setUnit(CustomUnit next) {
  unit = next;
  setRepeatEvery(repeat_every);
}

// An invalid date leaves the form unchanged. Today's date is checked before clamping, so it clears
// the end date even when today is before the start. Any other date is compared as sys_days and
// pulled into [start_day, kLastEndDate]: a day before the start becomes the start's day. Clearing
// the end date also unlocks "Number of repeats".
void RecurrenceForm::setEnds(chr::year_month_day date, chr::year_month_day start_day, chr::year_month_day today) {
  if (!date.ok()) return;
  if (date == today) {
    ends.reset();
    return;
  }
  const chr::sys_days first{start_day};
  const chr::sys_days last{kLastEndDate};
  ends = chr::year_month_day{std::clamp(chr::sys_days{date}, first, last)};
}

void RecurrenceForm::followStart(chr::year_month_day start_day) {
  // Only moves the end date forward; an end date still on or after the new start is kept.
  if (ends && chr::sys_days{*ends} < chr::sys_days{start_day}) ends = start_day;
}

// Negative values become 0, which means no limit.
void RecurrenceForm::setNumberOfRepeats(int n) {
  if (repeatsLocked()) return;
  number_of_repeats = std::clamp(n, 0, 100000);
}

// All seven keys are always present, null where unused, so the object has the same shape for every
// preset; "None" returns JSON null instead of an object.
json::value frequencyJson(const RecurrenceForm& form, chr::year_month_day start_day) {
  if (form.preset == Preset::kNone) return nullptr;
  json::object f{{"event_type", nullptr},
                 {"repeat_every", nullptr},
                 {"day_of_week_repeat", nullptr},
                 {"day_of_month_repeat", nullptr},
                 {"day_of_year_repeat", nullptr},
                 {"number_of_repeats", nullptr},
                 {"end_date", nullptr}};
  switch (form.preset) {
    case Preset::kNone:
      break;
    case Preset::kDaily:
    case Preset::kWeekly:
    case Preset::kMonthly:
    case Preset::kYearly:
      f["event_type"] = presetName(form.preset);
      break;
    case Preset::kWeekday:
      f["event_type"] = "weekly";
      // Monday to Friday under the 0 = Monday numbering of repeat_on.
      f["day_of_week_repeat"] = numbers({0, 1, 2, 3, 4});
      break;
    case Preset::kWeekend:
      f["event_type"] = "weekly";
      f["day_of_week_repeat"] = numbers({5, 6});
      break;
    case Preset::kCustom: {
      f["event_type"] = unitType(form.unit);
      // Clamped again because repeat_every may have been assigned without setRepeatEvery.
      f["repeat_every"] = std::clamp(form.repeat_every, 1, maxRepeatEvery(form.unit));
      // Sent only for weeks with a non-empty set; numbers outside 0..6 are dropped, and the set
      // yields them ascending and unique.
      if (form.unit == CustomUnit::kWeeks && !form.repeat_on.empty()) {
        json::array days;
        for (int d : form.repeat_on) {
          if (d >= 0 && d <= 6) days.emplace_back(d);
        }
        f["day_of_week_repeat"] = std::move(days);
      }
      if (form.unit == CustomUnit::kMonths) {
        // The start's day of the month, e.g. a start on the 31st gives [31].
        f["day_of_month_repeat"] = numbers({static_cast<int>(static_cast<unsigned>(start_day.day()))});
      }
      if (form.unit == CustomUnit::kYears) {
        // A single unpadded "day.month" string: 5 March gives "5.3".
        f["day_of_year_repeat"] = json::array{json::string(std::to_string(static_cast<unsigned>(start_day.day())) +
                                                           "." +
                                                           std::to_string(static_cast<unsigned>(start_day.month())))};
      }
      break;
    }
  }
  // An end date takes precedence over a repeat count; a count of 0 leaves the member null.
  if (!form.ends && form.number_of_repeats > 0) f["number_of_repeats"] = form.number_of_repeats;
  if (form.ends) f["end_date"] = formatDay(*form.ends);
  return f;
}

// Sunday (6) first, then Monday to Saturday, using the 0 = Monday numbering.
const std::vector<int>& repeatOnOrder() {
  static const std::vector<int> order{6, 0, 1, 2, 3, 4, 5};
  return order;
}

// A non-object, such as the null sent for "None", reads as "once". Unknown or missing types fall
// back to "custom".
std::string frequencyLabelKey(const json::value& frequency, std::string_view group) {
  std::string key(group);
  if (!frequency.is_object()) return key + "once";
  const std::string type = textOf(frequency.as_object(), "event_type");
  if (type == "daily" || type == "weekly" || type == "monthly" || type == "yearly" || type == "custom") {
    return key + type;
  }
  if (type == "weekday") return key + "weekday_m_to_f";
  if (type == "weekend") return key + "weekend_sat_to_sun";
  return key + "custom";
}

SearchRecurrence searchRecurrence(const json::value& frequency) {
  constexpr std::string_view kGroup = "eventsearch.eventsearch.";
  const std::string group(kGroup);
  if (!frequency.is_object()) return {group + "once", std::nullopt, {}};
  const auto& f = frequency.as_object();
  const std::string type = textOf(f, "event_type");
  std::optional<std::int64_t> every;
  // Only a positive integer stored as int64 counts; doubles, strings and zero leave `every` unset.
  if (const auto* v = f.if_contains("repeat_every"); v && v->is_int64() && v->as_int64() > 0) every = v->as_int64();
  std::string unit;
  // Chooses the unit from the type or, for "custom", from which day list is non-empty. Yearly
  // repeats get no unit, so they never take the "Every" form:
  // {"event_type":"weekly","repeat_every":2} gives "every", 2 and the week key, while "yearly"
  // with repeat_every 3 gives the "yearly" label.
  if (type == "daily" || (type == "custom" && !hasList(f, "day_of_week_repeat") && !hasList(f, "day_of_month_repeat") &&
                          !hasList(f, "day_of_year_repeat"))) {
    unit = "day";
  } else if (type == "weekly" || (type == "custom" && hasList(f, "day_of_week_repeat"))) {
    unit = "week";
  } else if (type == "monthly" || (type == "custom" && hasList(f, "day_of_month_repeat"))) {
    unit = "month";
  }
  if (every && !unit.empty()) return {group + "every", every, group + unit};
  if (type == "daily" || type == "weekly" || type == "monthly" || type == "yearly" || type == "custom") {
    return {group + type, std::nullopt, {}};
  }
  if (type == "weekday") return {group + "weekday_m_to_f", std::nullopt, {}};
  if (type == "weekend") return {group + "weekend_sat_to_sun", std::nullopt, {}};
  return {group + "custom", std::nullopt, {}};
}

std::string formatDay(chr::year_month_day day) {
  char buffer[16];
  // Zero-padded, e.g. year 987, month 3, day 5 gives "0987-03-05".
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return buffer;
}

std::optional<chr::year_month_day> parseDay(std::string_view text) {
  // Accepts exactly ten characters with dashes at positions 4 and 7; signs, spaces and other
  // lengths are refused.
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
  const chr::year_month_day day{chr::year{parts[0]}, chr::month{static_cast<unsigned>(parts[1])},
                                chr::day{static_cast<unsigned>(parts[2])}};
  // Rejects well-formed text that is not a real day, such as month 13 or February 29 in a non-leap
  // year.
  if (!day.ok()) return std::nullopt;
  return day;
}

}  // namespace velmora::events
