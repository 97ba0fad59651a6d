/*
 * Runs the Events screen: a calendar for each of the personal and public tabs, the day list of
 * each tab's selected day, and the urgent list, which appears only on the personal tab. start
 * publishes whatever the shared CalendarState already holds and then launches open. open reads the
 * username and week start, shows the cached calendars, fetches calendars, day lists and urgent
 * events, and finally starts a 10-second poll. After every await, each task checks the screen's
 * abort signal and stops if the screen has gone. Server failures and RecordError are logged
 * through keepGoing, so one failed part does not stop the rest. The EventListMenu calls find,
 * dropped and changed so that edits and deletions update all three lists.
 */
#include "events/screens/events_screen.h"

#include <boost/json.hpp>
#include <chrono>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "events/event_cache.h"
#include "events/event_form.h"
#include "events/events_api.h"
#include "i18n/dates.h"

namespace velmora::events {

namespace json = boost::json;
using core::Task;

namespace {

// Timer period for poll. A tick only reloads data when the shown tab's selected day is today.
constexpr auto kPollPeriod = std::chrono::seconds(10);
// Prefix for translation keys, so key("events") gives "events.events.events".
constexpr const char* kGroup = "events.events.";
// Personal, then public. A named array: see CONVENTIONS on braced temporaries in coroutines.
constexpr bool kTabs[] = {false, true};
// Key in the plain store for the last chosen tab. start reads it and the "tab" action writes it.
constexpr const char* kTabKey = "subEvents_selected_tab";

std::string key(const char* name) { return std::string(kGroup) + name; }

// Gives "" when the member is missing or is not a string, so a missing argument reads as empty
// text.
std::string textMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Only a JSON boolean true counts. A missing value, null or the number 1 all read as false.
bool isTrue(const json::value& v) { return v.is_bool() && v.as_bool(); }

// Logs a server failure and goes on; anything else is a fault and goes up.
void keepGoing(core::Context& ctx, const char* what) {
  // Must only be called inside a catch handler, because the bare throw rethrows the exception
  // being handled. An exception that is not a std::exception never reaches the catch below and
  // propagates.
  try {
    throw;
  } catch (const std::exception& e) {
    // RecordError is logged just like a server failure. Any other std::exception is rethrown
    // unchanged.
    if (!core::isServerFailure(std::current_exception()) && !dynamic_cast<const RecordError*>(&e)) throw;
    ctx.log(json::object{{"error", e.what()}}, what);
  }
}

}  // namespace

// Starts from 1. An account value is used only if it is an integer from 1 to 7, so a stored 9 or a
// string leaves 1. The result is written to the store on every call, whichever branch produced it.
Task<int> determineWeekStart(core::ClientContext& cc) {
  auto& store = cc.context.store;
  int week_start = 1;
  if (isTrue(co_await store.read("stored_settings_useFirstDayOfTheWeekBasedOnCurrentLocation"))) {
    week_start = weekStartFromLanguageTag(cc.platform.systemLanguageTag());
  } else {
    const json::value stored = co_await store.read("stored_account_week_start");
    if (stored.is_int64() && stored.as_int64() >= 1 && stored.as_int64() <= 7) {
      week_start = static_cast<int>(stored.as_int64());
    }
  }
  co_await store.write(kStoredWeekStart, week_start);
  co_return week_start;
}

// Builds the weekday initials for week_start and one entry per week. Each day gets flags for
// selected, has events, today, and outside the selected month.
json::object calendarView(const std::vector<CalendarWeek>& weeks, int week_start, std::string_view selected,
                          std::string_view today, bool weeks_hidden) {
  json::array initials;
  for (const auto& k : weekdayInitialKeys(week_start)) initials.emplace_back(json::string(k));
  // The month is the first seven characters of the selected day. A selected text shorter than that
  // gives an empty month, which marks every day with a non-empty date as outside.
  const std::string_view month = selected.size() >= 7 ? selected.substr(0, 7) : std::string_view();
  json::array shown;
  for (const auto& week : weeks) {
    const bool current = week.id == kCurrentWeek;
    // Hiding weeks keeps only the week whose id is kCurrentWeek.
    if (weeks_hidden && !current) continue;
    json::array days;
    for (const auto& day : week.days) {
      // The label is the last two characters with a leading zero dropped, so a date ending "-05"
      // shows "5". A date shorter than two characters is used whole.
      const std::string_view number = std::string_view(day.date).substr(day.date.size() >= 2 ? day.date.size() - 2 : 0);
      days.push_back(json::object{{"date", day.date},
                                  {"label", number.starts_with('0') ? number.substr(1) : number},
                                  {"selected", day.date == selected},
                                  {"events", day.hasEvents()},
                                  {"today", day.date == today},
                                  {"outside", day.date.substr(0, 7) != month}});
    }
    shown.push_back(json::object{{"id", week.id}, {"current", current}, {"days", std::move(days)}});
  }
  return json::object{{"weekdays", std::move(initials)}, {"weeks", std::move(shown)}};
}

// menu_ is declared after deps_, so deps_ is already initialised when menu_ receives deps_.dates.
// Reordering those members would hand menu_ an unset reference. The hooks capture this, so they
// depend on the screen staying alive.
EventsScreen::EventsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                           EventsScreenDeps deps)
    : ViewModel(std::move(ex), publisher, kEventsRoute),
      cc_(cc),
      deps_(std::move(deps)),
      menu_(cc, deps_.dates, kEventsRoute, kGroup,
            EventListMenu::Hooks{
                .find = [this](const std::string& k) { return find(k); },
                .dropped = [this](std::string k) { return dropped(std::move(k)); },
                .changed = [this](EventRecord e) { return changed(std::move(e)); },
            }) {}

EventsScreen::~EventsScreen() = default;

// Fills an empty day with today the first time it is asked for and returns a reference into the
// shared state. Assigning through it changes the day for every later Events screen in this run.
std::string& EventsScreen::selectedDay(bool is_public) {
  auto& day = is_public ? deps_.calendar->selected_day_public : deps_.calendar->selected_day_private;
  if (day.empty()) day = todayText();
  return day;
}

// A reference into the shared state, so fetched weeks outlive this screen and seed the next one.
std::vector<CalendarWeek>& EventsScreen::weeks(bool is_public) {
  return is_public ? deps_.calendar->calendar_public : deps_.calendar->calendar_private;
}

std::string EventsScreen::todayText() const { return formatDay(today(deps_.dates)); }

void EventsScreen::start() {
  // Any stored string other than "personal" selects the public tab.
  if (auto tab = cc_.context.store.plain().get(kTabKey); tab && tab->is_string()) {
    deps_.calendar->segment = tab->as_string() == "personal" ? "personal" : "public";
  }
  setState("title", json::string(key("events")));
  setState("tab", json::string(deps_.calendar->segment));
  setState("loaded", json::object{{"calendar", false}, {"day", false}});
  setState("weeks_hidden", deps_.calendar->weeks_hidden);
  setState("urgent_shown", false);
  // Publishes before any loading, so weeks kept in the shared state from an earlier screen appear
  // at once.
  publishCalendar();
  run(open(), "loading the events failed");
  // The menu's dialogs set state and run tasks through this screen, so they share its abort
  // signal.
  menu_.setDialogs(blogs::DialogHost{
      .cc = cc_,
      .signal = signal(),
      .set_state = [this](std::string_view k, json::value value) { setState(k, std::move(value)); },
      .run = [this](Task<void> task, std::string what) { run(std::move(task), std::move(what)); },
  });
}

Task<void> EventsScreen::open() {
  // Every await below is followed by an abort check, because the screen may close while the task
  // waits.
  const auto alive = signal().watch();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (alive.aborted()) co_return;
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  menu_.setUsername(username_);
  week_start_ = co_await determineWeekStart(cc_);
  if (alive.aborted()) co_return;
  // What the cache holds is shown at once.
  for (const bool is_public : kTabs) {
    const json::value cached = co_await cc_.context.store.read(is_public ? kStoredCalendarPublic : kStoredCalendarPrivate);
    if (alive.aborted()) co_return;
    // Fills a tab only when it is empty. Weeks already held from this run win over the stored
    // copy.
    if (weeks(is_public).empty()) weeks(is_public) = weeksFromJson(cached);
  }
  publishCalendar();
  for (const bool is_public : kTabs) {
    std::optional<std::string> around;
    // around is set only when the selected day is not today, which makes fetchCalendar skip
    // caching.
    if (selectedDay(is_public) != todayText()) around = selectedDay(is_public);
    try {
      co_await fetchCalendar(is_public, around);
    } catch (...) {
      keepGoing(cc_.context, "loading a calendar failed");
    }
    if (alive.aborted()) co_return;
  }
  calendar_loaded_ = true;
  for (const bool is_public : kTabs) {
    try {
      // cache_first is true here, so a cached day list is shown without a request.
      co_await loadDay(is_public, selectedDay(is_public), true);
    } catch (...) {
      keepGoing(cc_.context, "loading a day list failed");
    }
    if (alive.aborted()) co_return;
  }
  try {
    // The urgent list follows the personal tab's selected day, because only that tab shows it.
    co_await loadUrgent(selectedDay(false), true);
  } catch (...) {
    keepGoing(cc_.context, "loading the urgent events failed");
  }
  if (alive.aborted()) co_return;
  setState("loaded", json::object{{"calendar", true}, {"day", true}});
  // The flag stops a second timer from starting if open runs again.
  if (!polling_) {
    polling_ = true;
    // The timer holds only a weak pointer, so it does not keep the screen alive; a tick after the
    // screen is destroyed does nothing. Passing signal() ties the timer to the screen's abort
    // signal.
    std::weak_ptr<ViewModel> weak = weak_from_this();
    core::every(
        executor(), kPollPeriod,
        [weak] {
          if (auto screen = std::static_pointer_cast<EventsScreen>(weak.lock())) {
            screen->run(screen->poll(), "refreshing the events failed");
          }
        },
        signal());
  }
}

// publishUrgent runs on every tick, even when no reload follows, because each urgent row is built
// from the current time.
Task<void> EventsScreen::poll() {
  // The urgent statuses follow the clock whatever day is shown.
  publishUrgent();
  if (selectedDay(isPublic()) != todayText()) co_return;
  co_await reloadAll();
}

// Unlike open, this reads no cached day or urgent list and always fetches, then rewrites the
// caches.
Task<void> EventsScreen::reloadAll() {
  const auto alive = signal().watch();
  // The week start is read again so a changed setting shows on the next refresh.
  week_start_ = co_await determineWeekStart(cc_);
  if (alive.aborted()) co_return;
  for (const bool is_public : kTabs) {
    std::optional<std::string> around;
    if (selectedDay(is_public) != todayText()) around = selectedDay(is_public);
    try {
      co_await fetchCalendar(is_public, around);
    } catch (...) {
      keepGoing(cc_.context, "refreshing a calendar failed");
    }
    if (alive.aborted()) co_return;
    try {
      co_await loadDay(is_public, selectedDay(is_public), false);
    } catch (...) {
      keepGoing(cc_.context, "refreshing a day list failed");
    }
    if (alive.aborted()) co_return;
  }
  try {
    co_await loadUrgent(selectedDay(false), false);
  } catch (...) {
    keepGoing(cc_.context, "refreshing the urgent events failed");
  }
}

// plain means the calendar around today. Only that answer is written to the store, because open
// shows the stored copy as the calendar around today.
Task<void> EventsScreen::fetchCalendar(bool is_public, std::optional<std::string> around) {
  const auto alive = signal().watch();
  const bool plain = !around;
  auto answer = co_await calendar(cc_.context, is_public, std::move(around), week_start_, zoneQuery(deps_.dates),
                                  signal());
  // An empty answer leaves the held weeks as they were.
  if (alive.aborted() || !answer) co_return;
  weeks(is_public) = weeksFrom(*answer);
  if (plain) {
    co_await cc_.context.store.write(is_public ? kStoredCalendarPublic : kStoredCalendarPrivate,
                                     weeksToJson(weeks(is_public)));
    if (alive.aborted()) co_return;
  }
  // The other tab's weeks are stored but only published once that tab is shown.
  if (is_public == isPublic()) publishCalendar();
}

// With cache_first, a cached list for dayKey(date, tab) is used and no request is made. Otherwise
// the list is fetched and the cache rewritten.
Task<void> EventsScreen::loadDay(bool is_public, std::string date, bool cache_first) {
  const auto alive = signal().watch();
  std::optional<std::vector<EventRecord>> events;
  if (cache_first) {
    events = co_await cachedEvents(cc_.context, dayKey(date, is_public));
    if (alive.aborted()) co_return;
  }
  if (!events) {
    events = co_await dayEvents(cc_.context, is_public, date, zoneQuery(deps_.dates), signal());
    if (alive.aborted() || !events) co_return;
    co_await cacheEvents(cc_.context, dayKey(date, is_public), *events);
    if (alive.aborted()) co_return;
  }
  // A day chosen meanwhile wins over an older answer.
  if (date != selectedDay(is_public)) co_return;
  (is_public ? day_public_ : day_private_) = std::move(*events);
  (is_public ? day_public_date_ : day_private_date_) = date;
  // Stores the list and its date for the tab, but publishes only if that tab is shown.
  if (is_public == isPublic()) publishDay();
}

// kStoredUrgent holds one list, and it is read or written only when date is today, so it never
// holds another day's events.
Task<void> EventsScreen::loadUrgent(std::string date, bool cache_first) {
  const auto alive = signal().watch();
  std::optional<std::vector<EventRecord>> events;
  if (cache_first && date == todayText()) {
    events = co_await cachedEvents(cc_.context, kStoredUrgent);
    if (alive.aborted()) co_return;
  }
  if (!events) {
    events = co_await urgentEvents(cc_.context, date, zoneQuery(deps_.dates), signal());
    if (alive.aborted() || !events) co_return;
    if (date == todayText()) {
      co_await cacheEvents(cc_.context, kStoredUrgent, *events);
      if (alive.aborted()) co_return;
    }
  }
  // Compared with the personal tab's day, because that is the only day the urgent list follows.
  if (date != selectedDay(false)) co_return;
  urgent_ = std::move(*events);
  urgent_date_ = date;
  publishUrgent();
}

// Rejects an unparsable date by throwing before any state changes. It then sets the shown tab's
// day and the picker and publishes at once, so the selection appears before any network answer.
Task<void> EventsScreen::selectDay(std::string date) {
  const auto alive = signal().watch();
  if (!parseDay(date)) throw core::BridgeError("not a date");
  const bool is_public = isPublic();
  selectedDay(is_public) = date;
  deps_.calendar->datepicker_date = date;
  publishCalendar();
  try {
    // around is always given here, so this calendar is not written to the store even when the date
    // is today.
    co_await fetchCalendar(is_public, date);
  } catch (...) {
    keepGoing(cc_.context, "loading a calendar failed");
  }
  if (alive.aborted()) co_return;
  try {
    co_await loadDay(is_public, date, true);
    if (alive.aborted()) co_return;
    // A cached day is shown first and then brought up to date.
    co_await loadDay(is_public, date, false);
  } catch (...) {
    keepGoing(cc_.context, "loading a day list failed");
  }
  // The public tab has no urgent list.
  if (alive.aborted() || is_public) co_return;
  try {
    co_await loadUrgent(date, false);
  } catch (...) {
    keepGoing(cc_.context, "loading the urgent events failed");
  }
}

// Publishes everything that depends on the shown tab's selected day and on today, as read at the
// moment of the call.
void EventsScreen::publishCalendar() {
  const bool is_public = isPublic();
  const std::string selected = selectedDay(is_public);
  const std::string now = todayText();
  setState("tab", json::string(deps_.calendar->segment));
  setState("tabs", json::array{json::object{{"name", "personal"}, {"label", key("personal")}},
                               json::object{{"name", "public"}, {"label", key("public")}}});
  setState("calendar", calendarView(weeks(is_public), week_start_, selected, now, deps_.calendar->weeks_hidden));
  setState("weeks_hidden", deps_.calendar->weeks_hidden);
  setState("weeks_toggle", json::string(key(deps_.calendar->weeks_hidden ? "show_all_weeks" : "hide_weeks")));
  setState("selected_day", json::string(selected));
  // The picker falls back to the selected day when no picker date has been set.
  setState("datepicker", json::string(deps_.calendar->datepicker_date.empty() ? selected
                                                                               : deps_.calendar->datepicker_date));
  const auto day = parseDay(selected);
  const auto today_day = today(deps_.dates);
  // A selected day that does not parse gives an empty title.
  setState("day_title", day ? json::value(json::string(dayTitle(*day, deps_.dates))) : json::value(""));
  setState("today_title", json::string(dayTitle(today_day, deps_.dates)));
  setState("is_today", selected == now);
}

// Each row's order is its position in the list. publishUrgent follows because whether the urgent
// list is visible depends on the tab.
void EventsScreen::publishDay() {
  const bool is_public = isPublic();
  const auto& events = is_public ? day_public_ : day_private_;
  json::array rows;
  for (const auto& event : events) {
    auto row = dayRow(event, deps_.dates, username_);
    row["avatar"] = cc_.context.picture(event.event_avatar);
    row["order"] = rows.size();
    rows.push_back(std::move(row));
  }
  listReset("day", std::move(rows));
  publishUrgent();
}

void EventsScreen::publishUrgent() {
  // Visible only on the personal tab, only when not empty, and only when loaded for the personal
  // tab's current day. In every other case an empty list is published.
  const bool shown = !isPublic() && !urgent_.empty() && urgent_date_ == selectedDay(false);
  setState("urgent_shown", shown);
  json::array rows;
  if (shown) {
    // The current time in whole seconds since the epoch, given to dayRow for each urgent row.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(deps_.dates.now().time_since_epoch()).count();
    for (const auto& event : urgent_) {
      auto row = dayRow(event, deps_.dates, username_, now);
      row["avatar"] = cc_.context.picture(event.event_avatar);
      row["order"] = rows.size();
      rows.push_back(std::move(row));
    }
  }
  listReset("urgent", std::move(rows));
}

// Searches the personal list, then the public list, then the urgent list, and returns a copy of
// the first match.
std::optional<EventRecord> EventsScreen::find(const std::string& k) const {
  for (const auto* list : {&day_private_, &day_public_, &urgent_}) {
    for (const auto& event : *list) {
      if (occurrenceKey(event) == k) return event;
    }
  }
  return std::nullopt;
}

Task<void> EventsScreen::dropped(std::string k) {
  const auto alive = signal().watch();
  const auto gone = [&](const EventRecord& e) { return occurrenceKey(e) == k; };
  for (const bool is_public : kTabs) {
    auto& list = is_public ? day_public_ : day_private_;
    // A list is re-cached only if something was removed from it, under the date that list was
    // loaded for.
    if (std::erase_if(list, gone) == 0) continue;
    const std::string date = is_public ? day_public_date_ : day_private_date_;
    co_await cacheEvents(cc_.context, dayKey(date, is_public), list);
    if (alive.aborted()) co_return;
  }
  // The urgent cache is not rewritten here.
  std::erase_if(urgent_, gone);
  publishDay();
  // The marks of the tab's calendar may have changed with it.
  try {
    const bool is_public = isPublic();
    std::optional<std::string> around;
    if (selectedDay(is_public) != todayText()) around = selectedDay(is_public);
    co_await fetchCalendar(is_public, around);
  } catch (...) {
    keepGoing(cc_.context, "loading a calendar failed");
  }
}

// Replaces every held copy with the same occurrence key in all three lists. No cache is written.
Task<void> EventsScreen::changed(EventRecord event) {
  const auto k = occurrenceKey(event);
  for (auto* list : {&day_private_, &day_public_, &urgent_}) {
    for (auto& shown : *list) {
      if (occurrenceKey(shown) == k) shown = event;
    }
  }
  publishDay();
  co_return;
}

// Each button's action comes back to act.
void EventsScreen::showScreenMenu() {
  auto entry = [](const char* name, const char* action) {
    return json::object{{"text", key(name)}, {"action", action}};
  };
  cc_.app.sheet(json::object{{"header", key("actions_in_events_list")},
                             {"screen", kEventsRoute},
                             {"buttons", json::array{entry("create_a_new_personal_event", "create_personal"),
                                                     entry("create_a_new_public_event", "create_public"),
                                                     entry("search_for_an_event", "search"),
                                                     json::object{{"text", key("cancel")}, {"role", "cancel"}}}}});
}

// Arguments that are not an object read as empty. Named actions are tried first, then the menu's
// dialogs, then "<verb>:<key>" for the menu, and finally the base class.
Task<json::value> EventsScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "tab") {
    const std::string name = textMember(a, "name");
    // Any other value than "personal" is the public tab.
    deps_.calendar->segment = name == "personal" ? "personal" : "public";
    cc_.context.store.plain().set(kTabKey, json::string(deps_.calendar->segment));
    // The picker jumps to the new tab's selected day.
    deps_.calendar->datepicker_date = selectedDay(isPublic());
    publishCalendar();
    publishDay();
    const bool is_public = isPublic();
    // Loads in the background, and only when the held list belongs to a different day than the one
    // selected. act returns without waiting.
    if ((is_public ? day_public_date_ : day_private_date_) != selectedDay(is_public)) {
      run(loadDay(is_public, selectedDay(is_public), true), "loading a day list failed");
    }
    co_return nullptr;
  }
  if (action == "day" || action == "picker") {
    // Awaited, so the "not a date" error reaches the caller.
    co_await selectDay(textMember(a, "date"));
    co_return nullptr;
  }
  if (action == "picker_reset") {
    co_await selectDay(todayText());
    co_return nullptr;
  }
  if (action == "weeks") {
    deps_.calendar->weeks_hidden = !deps_.calendar->weeks_hidden;
    publishCalendar();
    co_return nullptr;
  }
  if (action == "refresh") {
    co_await reloadAll();
    co_return nullptr;
  }
  if (action == "open" || action == "location") {
    const auto event = find(textMember(a, "key"));
    // An unknown key is ignored.
    if (!event) co_return nullptr;
    if (action == "open") {
      cc_.app.navigate(menu_.detailsPath(*event), false);
    } else if (auto route = meetingRoute(event->event_location, username_, event->participants)) {
      cc_.app.navigate(*route, false);
    }
    co_return nullptr;
  }
  if (action == "menu") {
    menu_.show(textMember(a, "key"));
    co_return nullptr;
  }
  if (action == "screen_menu") {
    showScreenMenu();
    co_return nullptr;
  }
  if (action == "create_personal" || action == "create_public") {
    cc_.app.navigate(action == "create_personal" ? "/events/event/create/personal" : "/events/event/create/public",
                     false);
    co_return nullptr;
  }
  if (action == "search") {
    cc_.app.navigate("/events/search/" + deps_.calendar->segment, false);
    co_return nullptr;
  }
  const bool dialog = co_await menu_.dialogAct(action, a);
  if (dialog) co_return nullptr;
  // The text before the first colon is the verb and the rest is the key. The base class gets the
  // action only if the menu does not know the verb.
  const auto colon = action.find(':');
  if (colon != std::string::npos) {
    const bool known = co_await menu_.run(action.substr(0, colon), action.substr(colon + 1), signal());
    if (known) co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::events
