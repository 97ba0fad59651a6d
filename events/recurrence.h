#pragma once

// The recurrence form of the event editor ("Event type") and the labels a recurrence is shown with. The
// form turns into the `event_frequency` object the server stores; the server lays out the occurrences.

#include <boost/json/value.hpp>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::events {

enum class Preset { kNone, kDaily, kWeekly, kMonthly, kYearly, kWeekday, kWeekend, kCustom };
enum class CustomUnit { kDays, kWeeks, kMonths, kYears };

// "none", "daily", ... and back; nothing for an unknown name.
std::string_view presetName(Preset preset);
std::optional<Preset> presetFrom(std::string_view name);
std::string_view unitName(CustomUnit unit);
std::optional<CustomUnit> unitFrom(std::string_view name);

// The largest "Repeat every": 364 days, 51 weeks, 11 months or 10 years.
int maxRepeatEvery(CustomUnit unit);

// The last day an event may end its repeats on.
inline constexpr std::chrono::year_month_day kLastEndDate{std::chrono::year{3000}, std::chrono::month{12},
                                                         std::chrono::day{31}};

struct RecurrenceForm {
  Preset preset = Preset::kNone;
  int repeat_every = 1;
  CustomUnit unit = CustomUnit::kDays;
  std::set<int> repeat_on;   // 0 = Monday ... 6 = Sunday
  int number_of_repeats = 0;  // 0: no limit
  // "Ends": the chosen date, or none. The field shows today's date while none is chosen, so choosing today
  // chooses none.
  std::optional<std::chrono::year_month_day> ends;

  // Sets "Repeat every", kept within 1 and the unit's largest value.
  void setRepeatEvery(int n);
  // A new unit keeps "Repeat every" within its own limit.
  void setUnit(CustomUnit next);
  // "Ends" is kept between the start's day and the last end date; today's date means none.
  void setEnds(std::chrono::year_month_day date, std::chrono::year_month_day start_day,
               std::chrono::year_month_day today);
  // A start moved past the end date takes the end date along.
  void followStart(std::chrono::year_month_day start_day);
  // "Number of repeats" is locked while an end date is set.
  bool repeatsLocked() const { return ends.has_value(); }
  void setNumberOfRepeats(int n);
};

// The `event_frequency` to send: null for "None". `start_day` gives the day of the month and of the year of
// custom monthly and yearly repeats.
boost::json::value frequencyJson(const RecurrenceForm& form, std::chrono::year_month_day start_day);

// The "Repeat on" check boxes in the order shown: Sunday first.
const std::vector<int>& repeatOnOrder();

// The frequency's catalogue text under `group` ("event.event."): "once", "daily", "weekly", "monthly",
// "yearly", "weekday_m_to_f", "weekend_sat_to_sun" or "custom", by `event_type`.
std::string frequencyLabelKey(const boost::json::value& frequency, std::string_view group);

// How search results name a recurrence: "Every" n "day:"/"week:"/"month:" when `repeat_every` is set, else
// "Daily:", "Weekly:", "Monthly:" (and the other kinds' own words); "Once" for a one-time event.
struct SearchRecurrence {
  std::string key;                  // the whole label, or "Every"
  std::optional<std::int64_t> every;  // with "Every": the number and the unit's key
  std::string unit_key;
};
SearchRecurrence searchRecurrence(const boost::json::value& frequency);

// "yyyy-MM-dd" and back.
std::string formatDay(std::chrono::year_month_day day);
std::optional<std::chrono::year_month_day> parseDay(std::string_view text);

}  // namespace velmora::events
