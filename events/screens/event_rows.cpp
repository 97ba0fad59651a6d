/*
 * Builds the rows the events lists publish and runs the row menu they share. dayRow turns one
 * occurrence into a row keyed by occurrenceKey, with its times, duration, recurrence label and,
 * when given a current time, an urgency status. EventListMenu keeps no events of its own: show and
 * run look the event up through the owner's find hook. After a confirmed leave or
 * single-occurrence deletion it calls dropped, and after a join or bookmark it calls changed, so
 * the owner updates its row and cache. Sheets and alerts name the owning screen and send verbs
 * back as "verb:key".
 */
#include "events/screens/event_rows.h"

#include <boost/json.hpp>

#include "blogs/dialogs/forward_dialog.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "events/calendar.h"
#include "events/event_actions.h"
#include "events/event_form.h"
#include "events/recurrence.h"
#include "i18n/dates.h"
#include "reports/report_dialog.h"

namespace velmora::events {

namespace json = boost::json;

namespace {

// Removes trailing spaces only, so a formatted time ending in a space loses it while leading
// spaces stay.
std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// With id text "42" and current_start 1700000000 the key is "42@1700000000", so each occurrence of
// a repeating event gets its own row key.
std::string occurrenceKey(const EventRecord& event) {
  return event.event_id.text() + "@" + std::to_string(event.current_start);
}

json::object dayRow(const EventRecord& event, const i18n::DateFormatter& dates, std::string_view viewer,
                    std::optional<std::int64_t> urgent_now) {
  json::object location{{"text", event.event_location}};
  // "route" is added only when meetingRoute finds one for this location, viewer and participant
  // list.
  if (auto route = meetingRoute(event.event_location, viewer, event.participants)) location["route"] = *route;
  json::object row{{"key", occurrenceKey(event)},
                   {"event_id", event.event_id.text()},
                   {"name", event.event_name},
                   {"description", event.event_description},
                   {"avatar", event.event_avatar},
                   {"location", std::move(location)},
                   {"recurrence", frequencyLabelKey(event.event_frequency, "events.events.")},
                   {"start", trimmed(dates.formatShortTime(event.current_start))},
                   {"end", trimmed(dates.formatShortTime(event.current_end))},
                   {"duration", durationLabel(event.current_start, event.current_end)},
                   {"is_public", event.is_public},
                   {"is_urgent", event.is_urgent},
                   {"whole_day", event.is_whole_day}};
  // Status appears only on urgent lists that pass a current time; "minutes" accompanies only the
  // kIn status.
  if (urgent_now) {
    const auto status = urgentStatus(event.current_start, event.current_end, *urgent_now);
    switch (status.kind) {
      case UrgentStatus::Kind::kIn:
        row["status"] = json::object{{"key", "events.events.in"}, {"minutes", status.minutes}};
        break;
      case UrgentStatus::Kind::kStarted:
        row["status"] = json::object{{"key", "events.events.started"}};
        break;
      case UrgentStatus::Kind::kFinished:
        row["status"] = json::object{{"key", "events.events.finished"}};
        break;
    }
  }
  return row;
}

EventListMenu::EventListMenu(core::ClientContext& cc, const i18n::DateFormatter& dates, std::string screen,
                             std::string group, Hooks hooks)
    : cc_(cc), dates_(dates), screen_(std::move(screen)), group_(std::move(group)), hooks_(std::move(hooks)) {}

EventListMenu::~EventListMenu() = default;

// Until this is called forward_ is null, so the "forward" verb does nothing and dialogAct reports
// every action as not its own.
void EventListMenu::setDialogs(blogs::DialogHost host) { forward_ = std::make_unique<blogs::ForwardDialog>(std::move(host)); }

core::Task<bool> EventListMenu::dialogAct(std::string action, const json::object& args) {
  if (!forward_ || !action.starts_with("forward_")) co_return false;
  co_return co_await forward_->act(std::move(action), args);
}

// Text is the group-prefixed translation key and the action is "verb:key"; verb "edit" with key
// "42@1700000000" gives "edit:42@1700000000".
json::object EventListMenu::button(const char* name, const std::string& verb, const std::string& key) const {
  return json::object{{"text", group_ + name}, {"action", verb + ":" + key}};
}

// A recurring event whose occurrence falls on a day other than today gets "?day=" plus that day;
// one-off events and today's occurrences get the bare path.
std::string EventListMenu::detailsPath(const EventRecord& event) const {
  std::string path = "/events/event/" + event.event_id.text();
  const auto day = dayOfInstant(event.current_start, dates_);
  if (event.isRecurring() && day != today(dates_)) path += "?day=" + formatDay(day);
  return path;
}

void EventListMenu::show(const std::string& key) {
  const auto found = hooks_.find(key);
  // A key whose event is gone shows no menu at all.
  if (!found) return;
  const EventRecord& e = *found;
  // Requires a known username so an empty creator never makes an unknown viewer the creator.
  const bool creator = !username_.empty() && e.creator == username_;
  const bool participant = e.hasParticipant(username_);
  json::array buttons{button("event_details", "details", key)};
  const auto bookmark = [&] {
    buttons.push_back(e.is_bookmarked ? button("remove_from_bookmarks", "bookmark", key)
                                      : button("add_to_bookmarks", "bookmark", key));
  };
  const auto creatorEntries = [&] {
    if (!creator) return;
    buttons.push_back(button("edit_event", "edit", key));
    json::object remove = button("delete_event", "delete", key);
    remove["role"] = "destructive";
    buttons.push_back(std::move(remove));
  };
  const char* header = "actions_for_the_event";
  if (!e.is_public) {
    if (participant) buttons.push_back(button("leave", "leave", key));
    buttons.push_back(button("forward", "forward", key));
    bookmark();
    creatorEntries();
    if (e.event_chat) buttons.push_back(button("jump_to_related_chat", "chat", key));
  } else {
    header = "actions_for_the_public_event";
    // Join is offered only in the search results, to non-participants, when the event is joinable
    // or the viewer created it.
    if (!participant && group_ == "eventsearch.eventsearch." && (e.is_joinable || creator))
      buttons.push_back(button("join_event", "join", key));
    buttons.push_back(button("forward", "forward", key));
    buttons.push_back(button("manage_tags", "tags", key));
    if (participant) buttons.push_back(button("leave", "leave", key));
    buttons.push_back(button("report_event", "report", key));
    bookmark();
    creatorEntries();
  }
  buttons.push_back(json::object{{"text", group_ + "cancel"}, {"role", "cancel"}});
  cc_.app.sheet(json::object{{"header", group_ + header}, {"screen", screen_}, {"buttons", std::move(buttons)}});
}

core::Task<bool> EventListMenu::run(std::string verb, std::string key, const core::AbortSignal& signal) {
  const auto found = hooks_.find(key);
  // With the event gone, the menu's own verbs still count as handled (true) but do nothing, so the
  // owner does not treat them as unknown.
  if (!found) co_return verb == "details" || verb == "leave" || verb == "leave_confirmed" || verb == "forward" ||
                        verb == "tags" || verb == "report" || verb == "bookmark" || verb == "edit" ||
                        verb == "delete" || verb == "delete_specific" || verb == "delete_all" || verb == "chat" ||
                        verb == "join";
  // Copied before any await, so later changes to the owner's row cannot alter the event being
  // acted on.
  const EventRecord event = *found;
  const auto alive = signal.watch();
  const std::string id = event.event_id.text();
  try {
    if (verb == "details") {
      cc_.app.navigate(detailsPath(event), false);
    } else if (verb == "chat") {
      if (event.event_chat) cc_.app.navigate("/chats/chat/" + *event.event_chat, false);
    } else if (verb == "edit") {
      const auto path = detailsPath(event);
      const auto query = path.find('?');
      // Keeps the details page's day query, so "/events/event/42?day=…" becomes
      // "/events/event/42/edit?day=…".
      cc_.app.navigate("/events/event/" + id + "/edit" + (query == std::string::npos ? "" : path.substr(query)), false);
    } else if (verb == "leave") {
      // Leaving first asks for confirmation; its confirm button returns as
      // "leave_confirmed:<key>".
      cc_.app.alert(json::object{
          {"message", group_ + "are_you_sure_you_want_to_leave_this_event"},
          {"screen", screen_},
          {"buttons", json::array{json::object{{"text", group_ + "cancel"}, {"role", "cancel"}},
                                  json::object{{"text", group_ + "confirm"}, {"action", "leave_confirmed:" + key}}}}});
    } else if (verb == "leave_confirmed") {
      const auto left = co_await leaveAndCache(cc_.context, event, username_, signal);
      if (alive.aborted() || !left) co_return true;
      co_await hooks_.dropped(key);
    } else if (verb == "join") {
      const auto joined = co_await joinAndCache(cc_.context, event, username_, signal);
      if (alive.aborted() || !joined) co_return true;
      // The row is updated locally, with the viewer appended and the count raised by one, instead
      // of being refetched.
      EventRecord updated = event;
      updated.participants.push_back(username_);
      updated.participants_count += 1;
      co_await hooks_.changed(std::move(updated));
    } else if (verb == "bookmark") {
      const auto state = co_await toggleBookmark(cc_.context, event, signal);
      if (alive.aborted() || !state) co_return true;
      EventRecord updated = event;
      updated.is_bookmarked = *state;
      // The raw JSON is updated too, so a later forward or report of event.json carries the new
      // bookmark state.
      updated.json["is_bookmarked"] = *state;
      co_await hooks_.changed(std::move(updated));
    } else if (verb == "delete") {
      // One-off events go straight to the delete page; recurring ones first ask whether to delete
      // this occurrence or all of them.
      if (!event.isRecurring()) {
        cc_.app.navigate("/events/event/" + id + "/delete", false);
      } else {
        cc_.app.sheet(json::object{{"header", group_ + "delete_recurring_event"},
                                   {"screen", screen_},
                                   {"buttons", json::array{button("specific_event", "delete_specific", key),
                                                           button("all_events", "delete_all", key),
                                                           json::object{{"text", group_ + "cancel"}, {"role", "cancel"}}}}});
      }
    } else if (verb == "delete_all") {
      cc_.app.navigate("/events/event/" + id + "/delete", false);
    } else if (verb == "delete_specific") {
      // Deletes only the occurrence on current_start's date, then drops that row.
      const auto date = occurrenceDate(event.current_start, dates_);
      const auto done = co_await deleteOneOccurrence(cc_.context, event, date, zoneQuery(dates_), true, signal);
      if (alive.aborted() || !done) co_return true;
      co_await hooks_.dropped(key);
    } else if (verb == "report") {
      reports::reportContent(cc_, event.json, reports::ReportKind::kEvent);
    } else if (verb == "forward") {
      if (forward_) forward_->open(blogs::forwardedItem("event", event.json));
    } else if (verb == "tags") {
      // Tags of events are kept by the timelines' tag screens; the choice is recorded for the diagnostics.
      cc_.context.log(json::object{{"event_id", id}, {"action", verb}}, "event tags requested");
    } else {
      // False tells the owner this verb is not the menu's.
      co_return false;
    }
  } catch (const std::exception& e) {
    // A failed request leaves the list as it was; anything else is a fault to report.
    if (!core::isServerFailure(std::current_exception()) && !dynamic_cast<const RecordError*>(&e)) throw;
    cc_.context.log(json::object{{"error", e.what()}, {"event_id", id}, {"action", verb}}, "an event action failed");
  }
  // True for every handled verb, including a failed request that was logged.
  co_return true;
}

}  // namespace velmora::events
