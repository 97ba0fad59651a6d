/*
 * Shows what deleting one event removes and carries out the deletion on "yes". `start` publishes
 * an empty, unloaded state and runs `open`, which takes the cached record when it matches the
 * requested day and otherwise fetches it; the summary is published and only then kept in `event_`.
 * `remove` works only on that loaded record: it posts the chat action, deletes the event, drops
 * its cached copy and replaces the screen with "/events". `busy_` keeps a second "yes" from
 * starting another deletion while one is running.
 */
#include "events/screens/delete_event_screen.h"

#include <boost/json.hpp>

#include "core/rest/reachability.h"
#include "events/calendar.h"
#include "events/event_actions.h"
#include "events/event_cache.h"
#include "events/events_api.h"
#include "i18n/dates.h"

namespace velmora::events {

namespace json = boost::json;
using core::Task;

namespace {

constexpr const char* kGroup = "deleteevent.deleteevent.";

std::string key(const char* name) { return std::string(kGroup) + name; }

// Must be called from inside a catch handler, since it rethrows the exception being handled.
// Server failures and `RecordError`s are logged and swallowed; any other exception, including ones
// not derived from `std::exception`, propagates to the caller.
void keepGoing(core::Context& ctx, const char* what) {
  try {
    throw;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception()) && !dynamic_cast<const RecordError*>(&e)) throw;
    ctx.log(json::object{{"error", e.what()}}, what);
  }
}

}  // namespace

DeleteEventScreen::DeleteEventScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                     core::ClientContext& cc, const i18n::DateFormatter& dates,
                                     const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kDeleteEventRoute), cc_(cc), dates_(dates) {
  // Without a usable id, `start` sends the user to "/events" and loads nothing.
  id_ = EventId::from(args.params.if_contains("event_id"));
  // A "day" that does not parse is dropped, so the screen behaves as if no occurrence was asked
  // for.
  if (const auto* day = args.query.if_contains("day"); day && day->is_string() && parseDay(day->as_string())) {
    day_ = std::string(day->as_string());
  }
}

DeleteEventScreen::~DeleteEventScreen() = default;

void DeleteEventScreen::start() {
  setState("title", json::string(key("delete_event")));
  setState("loaded", false);
  setState("busy", false);
  setState("event", nullptr);
  if (!id_) {
    cc_.app.navigate("/events", true);
    return;
  }
  run(open(), "loading the event failed");
}

Task<void> DeleteEventScreen::open() {
  const auto alive = signal().watch();
  std::optional<EventRecord> event;
  try {
    auto cached = co_await cachedEvent(cc_.context, *id_);
    if (alive.aborted()) co_return;
    // The cache holds one occurrence per event. It is used only when no day was asked for or its
    // occurrence falls on that day; for any other day the record is fetched.
    if (cached && (!day_ || occurrenceDate(cached->current_start, dates_) == *day_)) event = std::move(cached);
    if (!event) event = co_await fetchEvent(cc_.context, *id_, day_, zoneQuery(dates_), signal());
  } catch (...) {
    // A logged failure leaves `event` empty, so the screen stays unloaded.
    keepGoing(cc_.context, "loading the event failed");
  }
  if (alive.aborted() || !event) co_return;
  std::string exists;
  // `exists` stays empty when the creation time is missing or cannot be parsed.
  if (!event->creation_datetime.empty()) {
    try {
      exists = dates_.formatAgeParts(dates_.toUnixSeconds(event->creation_datetime));
    } catch (const std::invalid_argument&) {
      exists.clear();
    }
  }
  auto when = [&](std::int64_t s) { return dates_.formatLongDate(s) + ", " + dates_.formatTime(s); };
  setState("event", json::object{{"name", event->event_name},
                                 {"avatar", cc_.context.picture(event->event_avatar)},
                                 {"from", when(event->current_start)},
                                 {"to", when(event->current_end)},
                                 {"participants_count", event->participants_count},
                                 {"location", event->event_location},
                                 {"exists_for", exists}});
  setState("loaded", true);
  event_ = std::move(event);
}

Task<void> DeleteEventScreen::remove() {
  // "Yes" before loading or during a running deletion does nothing.
  if (!event_ || busy_) co_return;
  const auto alive = signal().watch();
  // A copy, so the requests work on the record as it was when "yes" came.
  const EventRecord event = *event_;
  busy_ = true;
  setState("busy", true);
  std::optional<bool> done;
  try {
    // The chat action is posted first; if posting throws, the delete request is never sent.
    co_await postEventAction(cc_.context, event, "event_delete", signal());
    if (alive.aborted()) co_return;
    done = co_await deleteEvent(cc_.context, event.event_id, signal());
  } catch (...) {
    keepGoing(cc_.context, "deleting the event failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  setState("busy", false);
  // Without a result the question stays up with `busy` cleared, so "yes" can be tried again.
  if (!done) co_return;
  // The cached record is erased so other screens do not show the deleted event.
  co_await cc_.context.store.erase(eventKey(event.event_id));
  if (alive.aborted()) co_return;
  cc_.app.navigate("/events", true);
  cc_.app.forgetHistory();
}

Task<json::value> DeleteEventScreen::act(std::string action, json::value args) {
  if (action == "no") {
    cc_.app.back();
    co_return nullptr;
  }
  if (action == "yes") {
    co_await remove();
    co_return nullptr;
  }
  // "no" and "yes" are handled here; every other action goes to the base view-model.
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::events
