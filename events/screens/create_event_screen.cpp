/*
 * Drives the event-creation screen: it holds an event form with its RecurrenceForm, publishes both
 * as screen state after each change, and posts the form to the server on "create". start seeds the
 * form and state synchronously, then load reads the account's username and saved contacts from the
 * store and, for a schedule_call screen, fills the form from the chat's handed-over data before
 * publishing again. act dispatches the view's actions; each accepted form change is followed by
 * publishForm, and changes to the participants also call publishContacts. While create has busy_
 * set, the form-changing actions are refused. Destroying a schedule_call screen clears the chat's
 * scheduled-call data unless the run's lifetime has already aborted.
 */
#include "events/screens/create_event_screen.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <chrono>
#include <random>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "events/calendar.h"
#include "events/event_cache.h"
#include "events/events_api.h"
#include "events/screens/picture_upload.h"
#include "i18n/dates.h"
#include "messaging/schedule_call.h"

namespace velmora::events {

namespace json = boost::json;
namespace chr = std::chrono;
using core::Task;

namespace {

// Prefix of every catalogue key this screen publishes through key().
constexpr const char* kGroup = "createevent.createevent.";
// Store key of the saved contact list that load reads.
constexpr const char* kStoredVelmoraContacts = "stored_contacts_velmora";
// Upper bound for the "limit" field; the lower bound depends on the current participants.
constexpr int kMaxParticipantsLimit = 1000;

std::string key(const char* name) { return std::string(kGroup) + name; }

// Empty when the member is missing or not a string.
std::string textMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Accepts int64, double or a digit-only string shorter than 8 characters, and nothing else.
// Numbers are clamped to ±1,000,000 before the cast, so the int cannot overflow. Doubles truncate
// toward zero (3.9 gives 3). Strings with a sign, such as "-5", are refused, and the length cap
// keeps stoi within int range.
std::optional<int> intMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (!v) return std::nullopt;
  if (v->is_int64()) return static_cast<int>(std::clamp<std::int64_t>(v->as_int64(), -1000000, 1000000));
  if (v->is_double()) return static_cast<int>(std::clamp(v->as_double(), -1e6, 1e6));
  if (v->is_string()) {
    const std::string text(v->as_string());
    if (!text.empty() && text.size() < 8 && std::all_of(text.begin(), text.end(), ::isdigit)) return std::stoi(text);
  }
  return std::nullopt;
}

// True only for a JSON true; a missing or non-bool member counts as off.
bool boolMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_bool() && v->as_bool();
}

// Lowercases byte by byte. The unsigned char cast keeps bytes above 127 valid arguments for
// tolower.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The calendar day that contains the given wall-clock time.
chr::year_month_day dayOf(WallClock wall) { return chr::year_month_day{chr::floor<chr::days>(wall)}; }

// Goes through the formatter's toInstant, then counts whole seconds since the epoch; used for the
// start and end sent to the server.
std::int64_t unixSeconds(const i18n::DateFormatter& dates, WallClock wall) {
  return chr::duration_cast<chr::seconds>(dates.toInstant(wall).time_since_epoch()).count();
}

// The catalogue suffix differs from the wire name for weekday and weekend, so presetName cannot be
// reused here.
const char* presetLabel(Preset preset) {
  switch (preset) {
    case Preset::kNone:
      return "none";
    case Preset::kDaily:
      return "daily";
    case Preset::kWeekly:
      return "weekly";
    case Preset::kMonthly:
      return "monthly";
    case Preset::kYearly:
      return "yearly";
    case Preset::kWeekday:
      return "weekday_m_to_f";
    case Preset::kWeekend:
      return "weekend_sat_to_sun";
    case Preset::kCustom:
      return "custom";
  }
  return "none";
}

const char* unitLabel(CustomUnit unit) {
  switch (unit) {
    case CustomUnit::kDays:
      return "day_s";
    case CustomUnit::kWeeks:
      return "week_s";
    case CustomUnit::kMonths:
      return "month_s";
    case CustomUnit::kYears:
      return "year_s";
  }
  return "day_s";
}

// Indexed by the repeat_on day number, so the order must stay Monday (0) to Sunday (6).
constexpr const char* kDayNames[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

}  // namespace

// Builds the recurrence section of the screen state. The presets and units are listed in a fixed
// order, and the day boxes are listed in repeatOnOrder with their checked state. "ends" shows
// today while no end date is set, which matches setEnds treating today as none. ends_min and
// ends_max are the same bounds setEnds clamps to. monthly_day is the start's day of the month, the
// day frequencyJson sends for custom monthly repeats.
json::object recurrenceView(const RecurrenceForm& form, chr::year_month_day start_day, chr::year_month_day today) {
  json::array presets;
  for (auto p : {Preset::kNone, Preset::kDaily, Preset::kWeekly, Preset::kMonthly, Preset::kYearly, Preset::kWeekday,
                 Preset::kWeekend, Preset::kCustom}) {
    presets.push_back(json::object{{"name", presetName(p)}, {"label", key(presetLabel(p))}});
  }
  json::array units;
  for (auto u : {CustomUnit::kDays, CustomUnit::kWeeks, CustomUnit::kMonths, CustomUnit::kYears}) {
    units.push_back(json::object{{"name", unitName(u)}, {"label", key(unitLabel(u))}});
  }
  json::array days;
  for (int d : repeatOnOrder()) {
    days.push_back(json::object{{"day", d}, {"label", key(kDayNames[d])}, {"checked", form.repeat_on.contains(d)}});
  }
  const bool repeats = form.preset != Preset::kNone;
  return json::object{{"preset", presetName(form.preset)},
                      {"presets", std::move(presets)},
                      {"custom", form.preset == Preset::kCustom},
                      {"unit", unitName(form.unit)},
                      {"units", std::move(units)},
                      {"repeat_every", form.repeat_every},
                      {"max_every", maxRepeatEvery(form.unit)},
                      {"repeat_on", std::move(days)},
                      {"monthly_day", static_cast<unsigned>(start_day.day())},
                      {"repeats", repeats},
                      {"number_of_repeats", form.number_of_repeats},
                      {"repeats_locked", form.repeatsLocked()},
                      {"ends", formatDay(form.ends.value_or(today))},
                      {"ends_min", formatDay(start_day)},
                      {"ends_max", formatDay(kLastEndDate)}};
}

// Only "public" and "schedule_call" are kept; a missing, non-string or other event_type param
// makes a personal event.
CreateEventScreen::CreateEventScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                     core::ClientContext& cc, const i18n::DateFormatter& dates,
                                     std::shared_ptr<core::AbortSignal> lifetime, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kCreateEventRoute), cc_(cc), dates_(dates), lifetime_(std::move(lifetime)) {
  const auto* type = args.params.if_contains("event_type");
  const std::string_view name = type && type->is_string() ? std::string_view(type->as_string()) : "personal";
  event_type_ = name == "public" || name == "schedule_call" ? std::string(name) : "personal";
}

CreateEventScreen::~CreateEventScreen() {
  // Only a schedule_call screen clears data, and only when a lifetime exists and has not aborted.
  // The task is bound to that lifetime, and its failure is only logged.
  if (event_type_ != "schedule_call" || !lifetime_ || lifetime_->aborted()) return;
  // The chat's data served this form only. The work outlives the screen: it is bound to the run.
  core::spawn(cc_.context.executor, messaging::clearScheduleCallData(cc_.context), *lifetime_,
              [&log = cc_.context.log](std::exception_ptr) { log(json::object{}, "clearing a scheduled call failed"); });
}

// The current time shifted into the formatter's custom zone.
WallClock CreateEventScreen::now() const { return dates_.shiftToCustomZone(); }

// The state gets defaults before load starts, so the view can render while the store is read.
void CreateEventScreen::start() {
  setState("title", json::string(key("create_event")));
  setState("kind", json::string(event_type_));
  setState("busy", false);
  setState("avatar_busy", false);
  setState("picker_open", false);
  setState("filter", "");
  setState("contacts_loaded", false);
  setState("has_contacts", false);
  form_ = newEventForm(event_type_, now());
  publishForm();
  run(load(), "loading the event form failed");
}

Task<void> CreateEventScreen::load() {
  // After each await, the watch tells whether the screen is gone; if so, load stops without
  // touching state.
  const auto alive = signal().watch();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (alive.aborted()) co_return;
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  const json::value stored = co_await cc_.context.store.read(kStoredVelmoraContacts);
  if (alive.aborted()) co_return;
  // Cleared before refilling, so a repeated load does not duplicate contacts. Entries without a
  // username are skipped, duplicate usernames keep the first one, and store order is kept.
  contacts_.clear();
  if (stored.is_array()) {
    for (const auto& entry : stored.as_array()) {
      if (!entry.is_object()) continue;
      std::string name = textMember(entry.as_object(), "username");
      if (name.empty() ||
          std::any_of(contacts_.begin(), contacts_.end(), [&](const Contact& c) { return c.username == name; }))
        continue;
      contacts_.push_back(Contact{std::move(name), textMember(entry.as_object(), "name")});
    }
  }
  // Marked as loaded even when the store held no array, so the view can stop waiting.
  contacts_loaded_ = true;
  setState("contacts_loaded", true);
  setState("has_contacts", !contacts_.empty());
  if (event_type_ == "schedule_call") {
    const auto call = co_await messaging::getScheduleCallDataLocal(cc_.context);
    if (alive.aborted()) co_return;
    if (call) {
      std::vector<std::string> names;
      for (const auto& p : call->chat_participants) names.push_back(p.username);
      // Fills the form with the chat's id and its participants' usernames, passing the user's own
      // name along.
      scheduleCall(form_, call->chat_id, std::move(names), username_);
    } else {
      // Nothing was handed over (the chat's data is gone): an ordinary personal event.
      cc_.context.log(json::object{}, "no scheduled call to prepare");
    }
  }
  publishForm();
  publishContacts();
}

// A form made from a chat keeps its chat, fixed participants and limit; the participants go back
// to just the fixed ones and the event stays private. The contact filter and picker are also
// reset.
void CreateEventScreen::resetForm() {
  auto fresh = newEventForm(event_type_, now());
  if (form_.event_chat) {
    fresh.event_chat = form_.event_chat;
    fresh.fixed_participants = form_.fixed_participants;
    fresh.participants = form_.fixed_participants;
    fresh.participants_limit = form_.participants_limit;
    fresh.is_public = false;
  }
  form_ = std::move(fresh);
  filter_.clear();
  picker_open_ = false;
  setState("picker_open", false);
  setState("filter", "");
}

// Republishes the whole form and recurrence state; it must run after every change, or the view
// shows stale values.
void CreateEventScreen::publishForm() {
  const auto today_day = today(dates_);
  const auto start_day = dayOf(form_.start);
  json::array participants;
  for (const auto& name : form_.participants) {
    // Participants from the chat are marked fixed; act refuses to remove them.
    const bool fixed = std::find(form_.fixed_participants.begin(), form_.fixed_participants.end(), name) !=
                       form_.fixed_participants.end();
    participants.push_back(json::object{{"username", name}, {"fixed", fixed}});
  }
  const bool schedule = form_.isScheduleCall();
  setState("form", json::object{{"name", form_.name},
                                {"description", form_.description},
                                {"location", form_.location},
                                {"location_locked", form_.online},
                                {"avatar", formPicture(cc_.context, form_.avatar)},
                                {"start", formatLocalInput(form_.start)},
                                {"end", formatLocalInput(form_.end)},
                                {"start_min", formatLocalInput(chr::floor<chr::minutes>(now()))},
                                {"start_max", formatLocalInput(latestStart())},
                                {"end_min", formatLocalInput(form_.start)},
                                {"is_public", form_.is_public},
                                {"is_urgent", form_.is_urgent},
                                {"is_joinable", form_.is_joinable},
                                {"is_whole_day", form_.is_whole_day},
                                {"online", form_.online},
                                {"show_urgent", !form_.is_public},
                                {"show_joinable", form_.is_public},
                                {"public_locked", schedule},
                                {"participants_limit", form_.participants_limit},
                                {"limit_locked", schedule},
                                {"participants", std::move(participants)},
                                {"max_name", kMaxName},
                                {"max_description", kMaxDescription},
                                {"max_location", kMaxLocation}});
  setState("recurrence", recurrenceView(form_.recurrence, start_day, today_day));
  // can_create stays false while a creation is in progress.
  setState("can_create", !busy_ && canCreate(form_));
}

void CreateEventScreen::publishContacts() {
  // Matches the lowercased filter as a substring of each contact's display name, not the username;
  // an empty filter lists everyone.
  const std::string wanted = lowered(filter_);
  json::array rows;
  for (const auto& c : contacts_) {
    if (!wanted.empty() && lowered(c.name).find(wanted) == std::string::npos) continue;
    const bool added = std::find(form_.participants.begin(), form_.participants.end(), c.username) !=
                       form_.participants.end();
    rows.push_back(json::object{{"key", c.username},
                                {"username", c.username},
                                {"name", c.name},
                                {"added", added},
                                {"self", c.username == username_},
                                {"order", rows.size()}});
  }
  listReset("contacts", std::move(rows));
}

Task<json::value> CreateEventScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Non-object args are read as an empty object, so every member counts as missing. Set, toggle
  // and list actions return true when applied and false when refused; unknown names throw
  // BridgeError.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "back") {
    cc_.app.back();
    co_return nullptr;
  }
  if (action == "find_contacts") {
    cc_.app.navigate("/account/contacts", false);
    co_return nullptr;
  }
  if (action == "picker_open" || action == "picker_close") {
    picker_open_ = action == "picker_open";
    setState("picker_open", picker_open_);
    co_return nullptr;
  }
  if (action == "filter") {
    filter_ = textMember(a, "text");
    setState("filter", json::string(filter_));
    publishContacts();
    co_return nullptr;
  }
  if (action == "create") {
    const auto created = co_await create();
    // The new event's id as a string, or null when nothing was created.
    co_return created ? json::value(json::string(created->event_id.text())) : json::value(nullptr);
  }
  // The form does not change under a creation in progress: what is sent is what was shown.
  if (busy_) co_return false;
  const auto today_day = today(dates_);
  if (action == "set") {
    const std::string field = textMember(a, "field");
    const auto* value = a.if_contains("value");
    const std::string text = value && value->is_string() ? std::string(value->as_string()) : std::string();
    if (field == "name") {
      form_.name = clipped(text, kMaxName);
    } else if (field == "description") {
      form_.description = clipped(text, kMaxDescription);
    } else if (field == "location") {
      // Typed text is ignored while online.
      if (!form_.online) form_.location = clipped(text, kMaxLocation);
    } else if (field == "start" || field == "end") {
      const auto wall = parseLocalInput(text);
      // Unparsable input is refused, and the form stays as it was.
      if (!wall) co_return false;
      if (field == "start") {
        setStart(form_, *wall, now());
      } else {
        setEnd(form_, *wall);
      }
    } else if (field == "limit") {
      const auto n = intMember(a, "value");
      if (!n || form_.isScheduleCall()) co_return false;
      // The user counts toward the limit, so it must exceed the participant count: with 3
      // participants a value of 2 becomes 4, and 5000 becomes 1000.
      const int smallest = static_cast<int>(form_.participants.size()) + 1;
      form_.participants_limit = std::clamp(*n, smallest, kMaxParticipantsLimit);
    } else if (field == "repeat_every") {
      const auto n = intMember(a, "value");
      if (!n) co_return false;
      form_.recurrence.setRepeatEvery(*n);
    } else if (field == "number_of_repeats") {
      const auto n = intMember(a, "value");
      if (!n) co_return false;
      form_.recurrence.setNumberOfRepeats(*n);
    } else if (field == "ends") {
      const auto day = parseDay(text);
      if (!day) co_return false;
      // The end date is bounded below by the start's day.
      form_.recurrence.setEnds(*day, dayOf(form_.start), today_day);
    } else {
      // The form is not republished when the field is unknown.
      throw core::BridgeError("unknown field");
    }
    publishForm();
    co_return true;
  }
  if (action == "toggle") {
    const std::string name = textMember(a, "name");
    const bool on = boolMember(a, "value");
    if (name == "public") {
      setPublic(form_, on);
    } else if (name == "urgent") {
      if (form_.is_public) co_return false;
      form_.is_urgent = on;
    } else if (name == "joinable") {
      if (!form_.is_public) co_return false;
      form_.is_joinable = on;
    } else if (name == "whole_day") {
      setWholeDay(form_, on);
    } else if (name == "online") {
      form_.online = on;
      if (on) {
        // A new room every time it is switched on.
        std::random_device device;
        std::uniform_real_distribution<double> fraction(0.0, 1.0);
        const auto ms = chr::duration_cast<chr::milliseconds>(dates_.now().time_since_epoch()).count();
        // Any location entered earlier is replaced; switching off leaves it empty.
        form_.location = meetingLink(cc_.context.settings.web_host, username_, ms, fraction(device));
      } else {
        form_.location.clear();
      }
    } else {
      throw core::BridgeError("unknown switch");
    }
    publishForm();
    co_return true;
  }
  if (action == "preset" || action == "unit") {
    if (action == "preset") {
      const auto preset = presetFrom(textMember(a, "name"));
      if (!preset) throw core::BridgeError("unknown recurrence");
      // Only the preset changes; the custom fields are kept for a later switch back to custom.
      form_.recurrence.preset = *preset;
    } else {
      const auto unit = unitFrom(textMember(a, "name"));
      if (!unit) throw core::BridgeError("unknown unit");
      form_.recurrence.setUnit(*unit);
    }
    publishForm();
    co_return true;
  }
  if (action == "repeat_on") {
    const auto day = intMember(a, "day");
    // Days outside 0..6 throw; inserting a checked day or erasing an unchecked one changes
    // nothing.
    if (!day || *day < 0 || *day > 6) throw core::BridgeError("unknown day");
    if (boolMember(a, "value")) {
      form_.recurrence.repeat_on.insert(*day);
    } else {
      form_.recurrence.repeat_on.erase(*day);
    }
    publishForm();
    co_return true;
  }
  if (action == "add" || action == "remove") {
    const std::string username = textMember(a, "username");
    auto& list = form_.participants;
    const auto found = std::find(list.begin(), list.end(), username);
    if (action == "add") {
      const bool known =
          std::any_of(contacts_.begin(), contacts_.end(), [&](const Contact& c) { return c.username == username; });
      // Saved contacts only, each once, never the user, and within the limit (the user counts).
      if (!known || found != list.end() || username == username_ ||
          static_cast<int>(list.size()) + 1 >= form_.participants_limit) {
        co_return false;
      }
      list.push_back(username);
    } else {
      const bool fixed = std::find(form_.fixed_participants.begin(), form_.fixed_participants.end(), username) !=
                         form_.fixed_participants.end();
      // Unknown usernames and participants fixed by the chat cannot be removed.
      if (found == list.end() || fixed) co_return false;
      list.erase(found);
    }
    publishForm();
    publishContacts();
    co_return true;
  }
  if (action == "avatar") {
    // avatar_busy_ makes create refuse while the upload runs.
    avatar_busy_ = true;
    setState("avatar_busy", true);
    const auto alive = signal().watch();
    auto link = co_await uploadPicture(cc_.context, a, signal());
    if (alive.aborted()) co_return nullptr;
    avatar_busy_ = false;
    setState("avatar_busy", false);
    // An empty link keeps the previous picture.
    if (!link.empty()) form_.avatar = std::move(link);
    publishForm();
    co_return nullptr;
  }
  if (action == "avatar_remove") {
    form_.avatar.clear();
    publishForm();
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

Task<std::optional<EventRecord>> CreateEventScreen::create() {
  // Refuses while a creation or an upload is running or while the form is incomplete, returning
  // nothing.
  if (busy_ || avatar_busy_ || !canCreate(form_)) co_return std::nullopt;
  const auto alive = signal().watch();
  const std::int64_t start = unixSeconds(dates_, form_.start);
  const std::int64_t end = unixSeconds(dates_, form_.end);
  if (end < start) {
    // An end before the start is never sent: both go back to their defaults.
    const auto defaults = newEventForm(event_type_, now());
    form_.start = defaults.start;
    form_.end = defaults.end;
    // Reapplies the whole-day rule, so the default times match the switch.
    if (form_.is_whole_day) setWholeDay(form_, true);
    publishForm();
    co_return std::nullopt;
  }
  // busy_ is published before the request, so the view and act stop form changes during it.
  busy_ = true;
  setState("busy", true);
  publishForm();
  // The default picture's address is built from the resources host.
  const auto body = createBody(form_, start, end, cc_.context.settings.resources_host + kDefaultEventAvatar);
  std::optional<EventRecord> created;
  try {
    created = co_await createEvent(cc_.context, body, zoneQuery(dates_), signal());
  } catch (const std::exception& e) {
    // Only server failures and record errors are logged and swallowed; other exceptions propagate
    // to the caller.
    if (!core::isServerFailure(std::current_exception()) && !dynamic_cast<const RecordError*>(&e)) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "creating an event failed");
  }
  // When the screen is gone, the result is returned without touching state.
  if (alive.aborted()) co_return created;
  busy_ = false;
  setState("busy", false);
  if (!created) {
    // The form keeps what the user entered; the button is offered again.
    publishForm();
    co_return std::nullopt;
  }
  // The new event is cached before the form resets and the screen navigates away.
  co_await cacheEvent(cc_.context, *created);
  if (alive.aborted()) co_return created;
  resetForm();
  publishForm();
  publishContacts();
  // A schedule_call screen returns to the previous screen; other screens replace themselves with
  // the events list.
  if (event_type_ == "schedule_call") {
    cc_.app.back();
  } else {
    cc_.app.navigate("/events", true);
  }
  co_return created;
}

}  // namespace velmora::events
