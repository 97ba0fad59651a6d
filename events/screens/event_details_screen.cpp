/*
 * Shows one event's details and runs its menu actions. `open` reads the stored username, publishes
 * the cached occurrence when it is the one asked for, clears the event's notifications and fetches
 * a fresh copy. It then starts a single 10-second poll, bound to the screen's signal, that repeats
 * that fetch. `eventView` turns a record into the published object, deriving the viewer's
 * permissions from the username. `showMenu` builds a sheet whose buttons come back as verbs, and
 * `runVerb` acts on the last record shown; bookmarking and joining refresh it afterwards.
 */
#include "events/screens/event_details_screen.h"

#include <boost/json.hpp>
#include <chrono>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "events/calendar.h"
#include "events/event_actions.h"
#include "events/event_cache.h"
#include "events/event_form.h"
#include "events/events_api.h"
#include "events/recurrence.h"
#include "i18n/dates.h"

namespace velmora::events {

namespace json = boost::json;
using core::Task;

namespace {

constexpr auto kPollPeriod = std::chrono::seconds(10);
constexpr const char* kGroup = "event.event.";

std::string key(const char* name) { return std::string(kGroup) + name; }

std::string when(const i18n::DateFormatter& dates, std::int64_t seconds) {
  return dates.formatLongDate(seconds) + ", " + dates.formatTime(seconds);
}

// Called only from catch handlers. Server failures and `RecordError`s are logged and swallowed;
// anything else is rethrown.
void keepGoing(core::Context& ctx, const char* what) {
  try {
    throw;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception()) && !dynamic_cast<const RecordError*>(&e)) throw;
    ctx.log(json::object{{"error", e.what()}}, what);
  }
}

}  // namespace

json::object eventView(const EventRecord& e, std::string_view viewer, const i18n::DateFormatter& dates) {
  // An empty viewer is never the creator. For example, with viewer "ana" and creator "ana",
  // `is_creator` and `can_edit` are true; `can_join` needs a public, joinable event that "ana" has
  // not already joined.
  const bool creator = !viewer.empty() && e.creator == viewer;
  const bool participant = e.hasParticipant(viewer);
  std::string created;
  // `created` stays empty when the creation time is missing or cannot be parsed.
  if (!e.creation_datetime.empty()) {
    try {
      created = dates.formatLongDate(dates.toUnixSeconds(e.creation_datetime));
    } catch (const std::invalid_argument&) {
      created.clear();
    }
  }
  json::object location{{"text", e.event_location}};
  // A "route" is added only when `meetingRoute` finds one for this viewer and these participants.
  if (auto route = meetingRoute(e.event_location, viewer, e.participants)) location["route"] = *route;
  // "avatar" is the raw value here; `show` replaces it with the context's picture.
  return json::object{{"id", e.event_id.text()},
                      {"name", e.event_name},
                      {"description", e.event_description},
                      {"avatar", e.event_avatar},
                      {"location", std::move(location)},
                      {"created", created},
                      {"creator", e.creator},
                      {"participants_count", e.participants_count},
                      {"type", key(e.is_public ? "public" : "private")},
                      {"from", when(dates, e.current_start)},
                      {"to", when(dates, e.current_end)},
                      {"frequency", frequencyLabelKey(e.event_frequency, kGroup)},
                      {"urgency", key(e.is_urgent ? "urgent" : "regular")},
                      {"whole_day", key(e.is_whole_day ? "yes" : "no")},
                      {"joinable", key(e.is_joinable ? "yes" : "no")},
                      {"is_creator", creator},
                      {"can_edit", creator},
                      {"can_join", e.is_public && e.is_joinable && !participant},
                      {"can_leave", participant},
                      {"is_bookmarked", e.is_bookmarked}};
}

EventDetailsScreen::EventDetailsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                       core::ClientContext& cc, const i18n::DateFormatter& dates,
                                       const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kEventDetailsRoute), cc_(cc), dates_(dates) {
  id_ = EventId::from(args.params.if_contains("event_id"));
  if (const auto* day = args.query.if_contains("day"); day && day->is_string() && parseDay(day->as_string())) {
    day_ = std::string(day->as_string());
  }
}

EventDetailsScreen::~EventDetailsScreen() = default;

void EventDetailsScreen::start() {
  setState("loaded", false);
  setState("event", nullptr);
  setState("share", nullptr);
  if (!id_) {
    cc_.app.navigate("/events", true);
    return;
  }
  run(open(), "loading the event failed");
}

Task<void> EventDetailsScreen::open() {
  const auto alive = signal().watch();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (alive.aborted()) co_return;
  // A missing or non-string username becomes empty, so the viewer is neither creator nor
  // participant.
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  auto cached = co_await cachedEvent(cc_.context, *id_);
  if (alive.aborted()) co_return;
  // The cache holds the occurrence last opened: shown only when it is the one asked for.
  if (cached && (!day_ || occurrenceDate(cached->current_start, dates_) == *day_)) show(std::move(*cached));
  try {
    co_await clearEventNotifications(cc_.context, *id_, signal());
  } catch (...) {
    keepGoing(cc_.context, "clearing the event's notifications failed");
  }
  if (alive.aborted()) co_return;
  co_await refresh();
  // `polling_` lets only one poll start, even if `open` runs again.
  if (alive.aborted() || polling_) co_return;
  polling_ = true;
  // The poll holds only a weak pointer; once the screen is gone, `lock` fails and the tick does
  // nothing.
  std::weak_ptr<ViewModel> weak = weak_from_this();
  core::every(
      executor(), kPollPeriod,
      [weak] {
        if (auto screen = std::static_pointer_cast<EventDetailsScreen>(weak.lock())) {
          screen->run(screen->refresh(), "refreshing the event failed");
        }
      },
      signal());
}

Task<void> EventDetailsScreen::refresh() {
  const auto alive = signal().watch();
  try {
    auto fetched = co_await fetchEvent(cc_.context, *id_, day_, zoneQuery(dates_), signal());
    // When nothing is fetched, the event already shown stays as it is.
    if (alive.aborted() || !fetched) co_return;
    show(std::move(*fetched));
  } catch (...) {
    keepGoing(cc_.context, "loading the event failed");
  }
}

void EventDetailsScreen::show(EventRecord event) {
  auto shown = eventView(event, username_, dates_);
  shown["avatar"] = cc_.context.picture(event.event_avatar);
  setState("event", std::move(shown));
  setState("loaded", true);
  // `event_` is set after publishing and is the record every verb works on.
  event_ = std::move(event);
}

void EventDetailsScreen::showMenu() {
  if (!event_) return;
  const auto& e = *event_;
  const bool creator = e.creator == username_;
  auto entry = [](const char* name, const char* verb) { return json::object{{"text", key(name)}, {"action", verb}}; };
  json::array buttons{entry("share", "share")};
  // Both labels send "bookmark", which toggles whatever the state is.
  buttons.push_back(e.is_bookmarked ? entry("remove_from_bookmarks", "bookmark") : entry("add_to_bookmarks", "bookmark"));
  // Leaving first asks for confirmation; the alert's confirm button sends "leave".
  if (e.hasParticipant(username_)) buttons.push_back(entry("leave", "leave_ask"));
  if (creator) {
    buttons.push_back(entry("edit_event", "edit"));
    json::object remove = entry("delete", "delete");
    remove["role"] = "destructive";
    buttons.push_back(std::move(remove));
  }
  buttons.push_back(json::object{{"text", key("cancel")}, {"role", "cancel"}});
  cc_.app.sheet(json::object{
      {"header", key("actions_for_the_event")}, {"screen", kEventDetailsRoute}, {"buttons", std::move(buttons)}});
}

Task<void> EventDetailsScreen::runVerb(std::string verb) {
  if (!event_) co_return;
  // A copy, so a poll that replaces `event_` during an await does not change the record in use.
  const EventRecord event = *event_;
  const auto alive = signal().watch();
  const std::string id = event.event_id.text();
  // The day is passed on so the edit and delete screens open the same occurrence.
  const std::string day_query = day_ ? "?day=" + *day_ : std::string();
  try {
    if (verb == "edit") {
      cc_.app.navigate("/events/event/" + id + "/edit" + day_query, false);
    } else if (verb == "manage") {
      cc_.app.navigate("/events/event/" + id + "/participants", false);
    } else if (verb == "creator") {
      cc_.app.navigate(event.creator == username_ ? "/account" : "/user/" + event.creator, false);
    } else if (verb == "location") {
      if (auto route = meetingRoute(event.event_location, username_, event.participants)) cc_.app.navigate(*route, false);
    } else if (verb == "share") {
      // Without a description, the share text is a translation key, and `text_is_key` tells the
      // view so.
      const bool described = !event.event_description.empty();
      setState("share", json::object{{"url", cc_.context.settings.share_host + "/event/" + id},
                                     {"title", event.event_name},
                                     {"text", described ? event.event_description : key("join_this_event_in_velmora_app")},
                                     {"text_is_key", !described},
                                     {"header", "components.share_data.share_it_with_your_friends"}});
    } else if (verb == "share_close" || verb == "share_copied") {
      setState("share", nullptr);
      if (verb == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
    } else if (verb == "bookmark") {
      // No state back means nothing changed, so there is no refresh.
      const auto state = co_await toggleBookmark(cc_.context, event, signal());
      if (alive.aborted() || !state) co_return;
      co_await refresh();
    } else if (verb == "join") {
      const auto joined = co_await joinAndCache(cc_.context, event, username_, signal());
      if (alive.aborted() || !joined) co_return;
      co_await refresh();
    } else if (verb == "leave_ask") {
      cc_.app.alert(json::object{
          {"message", key("are_you_sure_you_want_to_leave_this_event")},
          {"screen", kEventDetailsRoute},
          {"buttons", json::array{json::object{{"text", key("cancel")}, {"role", "cancel"}},
                                  json::object{{"text", key("confirm")}, {"action", "leave"}}}}});
    } else if (verb == "leave") {
      const auto left = co_await leaveAndCache(cc_.context, event, username_, signal());
      if (alive.aborted() || !left) co_return;
      // After leaving, "/events" replaces this screen.
      cc_.app.navigate("/events", true);
    } else if (verb == "delete") {
      // A one-off event goes straight to the delete screen; a recurring one asks first, and its
      // buttons come back as "delete_specific" or "delete_all".
      if (!event.isRecurring()) {
        cc_.app.navigate("/events/event/" + id + "/delete" + day_query, false);
      } else {
        cc_.app.sheet(json::object{
            {"header", "deleteevent.deleteevent.delete_recurring_event"},
            {"screen", kEventDetailsRoute},
            {"buttons", json::array{json::object{{"text", "deleteevent.deleteevent.specific_event"},
                                                 {"action", "delete_specific"}},
                                    json::object{{"text", "deleteevent.deleteevent.all_events"}, {"action", "delete_all"}},
                                    json::object{{"text", key("cancel")}, {"role", "cancel"}}}}});
      }
    } else if (verb == "delete_all") {
      cc_.app.navigate("/events/event/" + id + "/delete" + day_query, false);
    } else if (verb == "delete_specific") {
      const auto date = occurrenceDate(event.current_start, dates_);
      // A single occurrence is deleted here without the delete screen; on success "/events"
      // replaces this screen.
      const auto done = co_await deleteOneOccurrence(cc_.context, event, date, zoneQuery(dates_), false, signal());
      if (alive.aborted() || !done) co_return;
      cc_.app.navigate("/events", true);
    } else {
      throw core::BridgeError("unknown event action " + verb);
    }
  } catch (const core::BridgeError&) {
    // Bridge errors, such as an unknown verb, reach the view unchanged; other failures go to
    // `keepGoing`.
    throw;
  } catch (...) {
    keepGoing(cc_.context, "an event action failed");
  }
}

Task<json::value> EventDetailsScreen::act(std::string action, json::value args) {
  if (action == "menu") {
    showMenu();
    co_return nullptr;
  }
  if (action == "back") {
    cc_.app.back();
    co_return nullptr;
  }
  if (action == "refresh") {
    co_await refresh();
    co_return nullptr;
  }
  (void)args;
  // Any other action, including those sent by the menu, sheet and alert buttons, is treated as a
  // verb.
  co_await runVerb(std::move(action));
  co_return nullptr;
}

}  // namespace velmora::events
