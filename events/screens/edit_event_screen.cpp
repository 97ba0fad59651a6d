/*
 * Lets the creator change a loaded event and sends the changes. `open` loads the record the same
 * way the delete screen does, then `take` sets both `baseline_` (the values as loaded or last
 * sent) and `shown_` (the values being edited) from it. `publish` derives the published fields and
 * the per-field "changed" flags from those two. `apply` sends either the current occurrence's
 * times or the whole event, posting a chat action first when `editAction` finds one. On success
 * the baseline moves to what was sent; times that would be refused are reset to the baseline
 * instead. `busy_` and `avatar_busy_` keep `apply` from running while a send or an upload is in
 * progress.
 */
#include "events/screens/edit_event_screen.h"

#include <boost/json.hpp>
#include <chrono>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "events/calendar.h"
#include "events/event_actions.h"
#include "events/event_cache.h"
#include "events/events_api.h"
#include "events/screens/picture_upload.h"
#include "i18n/dates.h"

namespace velmora::events {

namespace json = boost::json;
namespace chr = std::chrono;
using core::Task;

namespace {

constexpr const char* kGroup = "editevent.editevent.";

std::string key(const char* name) { return std::string(kGroup) + name; }

// Missing or non-string members read as an empty string.
std::string textMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Must be called inside a catch handler. Server failures and `RecordError`s are logged and
// swallowed; every other exception is rethrown.
void keepGoing(core::Context& ctx, const char* what) {
  try {
    throw;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception()) && !dynamic_cast<const RecordError*>(&e)) throw;
    ctx.log(json::object{{"error", e.what()}}, what);
  }
}

}  // namespace

EditEventScreen::EditEventScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                 core::ClientContext& cc, const i18n::DateFormatter& dates, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kEditEventRoute), cc_(cc), dates_(dates) {
  id_ = EventId::from(args.params.if_contains("event_id"));
  // A "day" that does not parse is ignored, so the whole event is edited.
  if (const auto* day = args.query.if_contains("day"); day && day->is_string() && parseDay(day->as_string())) {
    day_ = std::string(day->as_string());
  }
}

EditEventScreen::~EditEventScreen() = default;

void EditEventScreen::start() {
  setState("title", json::string(key("edit_event")));
  setState("loaded", false);
  setState("busy", false);
  setState("avatar_busy", false);
  if (!id_) {
    cc_.app.navigate("/events", true);
    return;
  }
  run(open(), "loading the event failed");
}

EditValues EditEventScreen::baselineOf(const EventRecord& e) const {
  // A single occurrence is edited with its own times; everything else is the event's.
  const bool occurrence = day_ && e.isRecurring();
  return EditValues{e.event_name, e.event_description, e.event_location, e.event_avatar,
                    occurrence ? e.current_start : e.event_start_datetime,
                    occurrence ? e.current_end : e.event_end_datetime};
}

void EditEventScreen::take(const EventRecord& event) {
  event_ = event;
  baseline_ = baselineOf(event);
  // With both equal, every "changed" flag is published as false.
  shown_ = baseline_;
  setState("loaded", true);
  publish();
}

Task<void> EditEventScreen::open() {
  const auto alive = signal().watch();
  std::optional<EventRecord> event;
  try {
    auto cached = co_await cachedEvent(cc_.context, *id_);
    if (alive.aborted()) co_return;
    if (cached && (!day_ || occurrenceDate(cached->current_start, dates_) == *day_)) event = std::move(cached);
    if (!event) event = co_await fetchEvent(cc_.context, *id_, day_, zoneQuery(dates_), signal());
  } catch (...) {
    keepGoing(cc_.context, "loading the event failed");
  }
  if (alive.aborted() || !event) co_return;
  // Notifications are cleared only after the event is shown; a logged failure there does not undo
  // the load.
  take(*event);
  try {
    co_await clearEventNotifications(cc_.context, *id_, signal());
  } catch (...) {
    keepGoing(cc_.context, "clearing the event's notifications failed");
  }
}

void EditEventScreen::publish() {
  auto input = [&](std::int64_t seconds) { return formatLocalInput(dates_.fromUnixSeconds(seconds)); };
  json::object fields{
      {"name", shown_.name},
      {"description", shown_.description},
      {"location", shown_.location},
      {"avatar", formPicture(cc_.context, shown_.avatar)},
      {"start", input(shown_.start)},
      {"end", input(shown_.end)},
  };
  json::object changes{{"name", changed(baseline_, shown_, EditField::kName)},
                       {"description", changed(baseline_, shown_, EditField::kDescription)},
                       {"location", changed(baseline_, shown_, EditField::kLocation)},
                       {"avatar", changed(baseline_, shown_, EditField::kAvatar)},
                       {"start", changed(baseline_, shown_, EditField::kStart)},
                       {"end", changed(baseline_, shown_, EditField::kEnd)}};
  setState("fields", std::move(fields));
  setState("changed", std::move(changes));
  // Decided from the baseline, so what is typed into the location cannot change whether it is
  // locked.
  setState("location_locked", locationLocked(baseline_.location));
  setState("recurring", event_ && event_->isRecurring());
  setState("busy", busy_);
  setState("limits", json::object{{"name", kMaxName}, {"description", kMaxDescription}, {"location", kMaxLocation}});
}

Task<bool> EditEventScreen::apply(bool specific) {
  // Returns false without sending when nothing is loaded, a send is running or a picture is
  // uploading.
  if (!event_ || busy_ || avatar_busy_) co_return false;
  const auto alive = signal().watch();
  const EventRecord event = *event_;
  // Snapshots taken before any await, so edits made during the requests do not change what is
  // sent.
  const EditValues shown = shown_;
  // Times that cannot be sent are not: the loaded ones come back.
  const bool refused = specific ? !occurrenceLengthAllowed(shown.start, shown.end) : shown.end < shown.start;
  if (refused) {
    shown_.start = baseline_.start;
    shown_.end = baseline_.end;
    publish();
    co_return false;
  }
  busy_ = true;
  publish();
  bool done = false;
  try {
    // `editAction` compares the baseline with the edited values; a failing post throws and skips
    // the update.
    if (auto action = editAction(baseline_, shown)) {
      co_await postEventAction(cc_.context, event, *action, signal());
      if (alive.aborted()) co_return false;
    }
    if (specific) {
      // The occurrence is identified by its loaded start, not by the edited one.
      const auto date = occurrenceDate(event.current_start, dates_);
      auto times = co_await updateOccurrence(cc_.context, event.event_id, date, shown.start, shown.end,
                                             zoneQuery(dates_), signal());
      if (alive.aborted()) co_return false;
      // With no times returned, `done` stays false and the edited times stay shown.
      if (times) {
        EventRecord updated = event;
        updated.setCurrent(times->first, times->second);
        co_await cacheEvent(cc_.context, updated);
        if (alive.aborted()) co_return false;
        event_ = updated;
        baseline_.start = times->first;
        baseline_.end = times->second;
        shown_.start = times->first;
        shown_.end = times->second;
        done = true;
      }
    } else {
      // Opened on one occurrence, "All Events" moves the whole series by as much as that occurrence moved.
      EditValues sent = shown;
      // Worked example: the series starts Monday 09:00 and the screen opened on Wednesday 09:00
      // (`baseline_.start`). Moving it to 10:00 adds 3600 seconds, so the series start sent is
      // Monday 10:00. When the baseline is the series' own start, the difference is added back to
      // that same start.
      sent.start = event.event_start_datetime + (shown.start - baseline_.start);
      sent.end = event.event_end_datetime + (shown.end - baseline_.end);
      auto updated = co_await updateEvent(cc_.context, event.event_id, updateBody(sent), signal());
      if (alive.aborted()) co_return false;
      if (updated) {
        co_await cacheEvent(cc_.context, *updated);
        if (alive.aborted()) co_return false;
        event_ = *updated;
        // What was sent is the new baseline (an occurrence's own times stay as they were shown).
        baseline_ = shown;
        shown_ = shown;
        done = true;
      }
    }
  } catch (...) {
    keepGoing(cc_.context, "updating the event failed");
  }
  // After an abort nothing is published; the result is returned as it stands.
  if (alive.aborted()) co_return done;
  busy_ = false;
  publish();
  co_return done;
}

Task<json::value> EditEventScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Arguments that are not an object are read as an empty object.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "back") {
    cc_.app.back();
    co_return nullptr;
  }
  // Until the event is loaded, every action other than "back" returns false.
  if (!event_) co_return false;
  if (action == "set") {
    if (busy_) co_return false;
    const std::string field = textMember(a, "field");
    const std::string value = textMember(a, "value");
    if (field == "name") {
      shown_.name = clipped(value, kMaxName);
    } else if (field == "description") {
      shown_.description = clipped(value, kMaxDescription);
    } else if (field == "location") {
      // A meeting link stays as it is.
      if (locationLocked(baseline_.location)) co_return false;
      shown_.location = clipped(value, kMaxLocation);
    } else if (field == "start" || field == "end") {
      // Text that does not parse as a local date and time leaves the value unchanged and returns
      // false.
      const auto wall = parseLocalInput(value);
      if (!wall) co_return false;
      // The local wall time is converted to an instant by `dates_` and stored as Unix seconds.
      const auto seconds = chr::duration_cast<chr::seconds>(dates_.toInstant(*wall).time_since_epoch()).count();
      (field == "start" ? shown_.start : shown_.end) = seconds;
    } else {
      // An unknown field reaches the view as a bridge error.
      throw core::BridgeError("unknown field");
    }
    publish();
    co_return true;
  }
  if (action == "avatar") {
    // While the upload runs, `apply` refuses to send.
    avatar_busy_ = true;
    setState("avatar_busy", true);
    const auto alive = signal().watch();
    auto link = co_await uploadPicture(cc_.context, a, signal());
    if (alive.aborted()) co_return nullptr;
    avatar_busy_ = false;
    setState("avatar_busy", false);
    // An empty link keeps the current picture.
    if (!link.empty()) shown_.avatar = std::move(link);
    publish();
    co_return nullptr;
  }
  if (action == "apply") {
    // A one-off event is sent as a whole right away; a recurring one asks first, and its sheet
    // buttons come back as "apply_specific" or "apply_all".
    if (!event_->isRecurring()) co_return co_await apply(false);
    cc_.app.sheet(json::object{
        {"header", key("update_recurring_event")},
        {"screen", kEditEventRoute},
        {"buttons", json::array{json::object{{"text", key("specific_event")}, {"action", "apply_specific"}},
                                json::object{{"text", key("all_events")}, {"action", "apply_all"}},
                                json::object{{"text", "event.event.cancel"}, {"role", "cancel"}}}}});
    co_return nullptr;
  }
  if (action == "apply_all" || action == "apply_specific") co_return co_await apply(action == "apply_specific");
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::events
