#pragma once

// "Events": the month calendar of personal or public events (or just the shown week), the day list of the
// selected day and the urgent personal events of that day. The server lays out the occurrences and answers
// with marks per day and the occurrences of one day, always in the user's zone and week start. The calendar
// state lives for the whole run; the screen refreshes every 10 seconds while the selected day is today.
//
// View actions: "tab" {name}, "day" {date}, "weeks", "picker" {date}, "picker_reset", "refresh", "open"
// {key}, "location" {key}, "menu" {key}, "screen_menu", "create_personal", "create_public", "search"; sheet
// and alert buttons come back as "<verb>:<key>".

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "events/calendar.h"
#include "events/records.h"
#include "events/screens/event_rows.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::events {

inline constexpr const char* kEventsRoute = "Events";

// subEventStore: the calendar state of one run.
struct CalendarState {
  std::string segment = "personal";  // "personal" or "public"
  std::string selected_day_private;  // "" until first shown: today
  std::string selected_day_public;
  std::string datepicker_date;
  std::vector<CalendarWeek> calendar_private;
  std::vector<CalendarWeek> calendar_public;
  bool weeks_hidden = false;
};

struct EventsScreenDeps {
  const i18n::DateFormatter& dates;
  std::shared_ptr<CalendarState> calendar;
};

// The week start in use: from the system language when the setting says so, else the account's; stored as
// "stored_events_week_start".
core::Task<int> determineWeekStart(core::ClientContext& cc);

// The published calendar: the weekday initials and the weeks, each day with its marks (selected, with
// events, today, outside the selected day's month).
boost::json::object calendarView(const std::vector<CalendarWeek>& weeks, int week_start, std::string_view selected,
                                 std::string_view today, bool weeks_hidden);

class EventsScreen : public core::ViewModel {
 public:
  EventsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
               EventsScreenDeps deps);
  ~EventsScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  bool isPublic() const { return deps_.calendar->segment == "public"; }
  std::string& selectedDay(bool is_public);
  std::vector<CalendarWeek>& weeks(bool is_public);
  std::string todayText() const;

  core::Task<void> open();
  core::Task<void> poll();
  core::Task<void> reloadAll();
  core::Task<void> selectDay(std::string date);
  // The plain calendar (around today, cached) or the one around a date (not cached).
  core::Task<void> fetchCalendar(bool is_public, std::optional<std::string> around);
  // The day list from the cache when asked and present, else fetched and cached.
  core::Task<void> loadDay(bool is_public, std::string date, bool cache_first);
  core::Task<void> loadUrgent(std::string date, bool cache_first);

  void publishCalendar();
  void publishDay();
  void publishUrgent();
  std::optional<EventRecord> find(const std::string& key) const;
  core::Task<void> dropped(std::string key);
  core::Task<void> changed(EventRecord event);
  void showScreenMenu();

  core::ClientContext& cc_;
  EventsScreenDeps deps_;
  std::string username_;
  int week_start_ = 1;
  // The occurrences shown per tab and day list, in order.
  std::vector<EventRecord> day_private_, day_public_, urgent_;
  std::string day_private_date_, day_public_date_, urgent_date_;
  bool calendar_loaded_ = false;
  bool polling_ = false;
  EventListMenu menu_;
};

}  // namespace velmora::events
