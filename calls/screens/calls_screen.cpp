/*
 * Drives the call-history screen. load fetches the history, groups it by local day, publishes the
 * rows through a ListDiff and caches the grouped JSON in the store, then arms one repeating
 * 5-second reload tied to the screen's abort signal. A row's "open" raises a sheet whose entries
 * come back as "<verb>:<call_id>", and runAction turns them into navigation, details or removal.
 * Removal and clearing change groups_ only after the server confirms, then republish and rewrite
 * or erase the cache. Most awaited steps are followed by a check of the alive watch before the
 * screen is touched again.
 */
#include "calls/screens/calls_screen.h"

#include <boost/json.hpp>
#include <chrono>

#include "calls/call_address.h"
#include "calls/calls_api.h"
#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "i18n/dates.h"

namespace velmora::calls {

namespace json = boost::json;
using core::Task;

namespace {

// Period of the repeating reload that the first load arms.
constexpr auto kReloadPeriod = std::chrono::milliseconds(5000);

// Gives an empty string when the member is absent or not a string, so callers treat empty as "not
// given".
std::string textMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The text is the catalogue key as given; choosing the button sends the action back to this
// screen's act.
json::object button(const char* key, std::string action) {
  return json::object{{"text", key}, {"action", std::move(action)}};
}

// Carries a cancel role and no action.
json::object cancelButton(const char* key) { return json::object{{"text", key}, {"role", "cancel"}}; }

}  // namespace

// The screen args are unused, so the history opens the same way whatever the arguments.
CallsScreen::CallsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                         CallsScreenDeps deps, const core::ScreenArgs&)
    : ViewModel(std::move(ex), publisher, kCallsRoute), cc_(cc), deps_(deps) {}

CallsScreen::~CallsScreen() = default;

// The first state shows kPlaceholderRows placeholders and no details until a successful load sets
// placeholders to 0 and loaded to true.
void CallsScreen::start() {
  setState("title", "calls.calls.calls");
  setState("placeholders", kPlaceholderRows);
  setState("loaded", false);
  setState("details", nullptr);
  setState("hint", "calls.calls.select_a_call_to_view_details");
  run(load(), "loading the call history failed");
}

// The picture lookup captures the context by reference, so a RowContext must not outlive cc_.
RowContext CallsScreen::rowContext() const {
  return RowContext{username_, cc_.context.settings.resources_host, deps_.dates,
                    [&context = cc_.context](std::string_view address) { return context.picture(address); }};
}

Task<void> CallsScreen::load() {
  const auto alive = signal().watch();
  if (loading_) co_return;  // a slow answer must not pile up reloads behind it
  loading_ = true;
  // Done clears loading_ on every exit from load, including each co_return and a rethrown
  // exception, but skips the write once the signal is aborted.
  struct Done {
    CallsScreen* screen;
    core::AbortSignal::Watch alive;
    ~Done() {
      if (!alive.aborted()) screen->loading_ = false;
    }
  } done{this, alive};
  // The account name is read only while username_ is still empty and is kept after that.
  if (username_.empty()) {
    const auto name = co_await cc_.context.store.read("stored_account_username");
    if (alive.aborted()) co_return;
    if (name.is_string()) username_ = std::string(name.as_string());
  }
  std::optional<std::vector<CallRecord>> records;
  try {
    records = co_await callHistory(cc_.context, signal());
  } catch (const std::exception& e) {
    // Only server failures are logged and swallowed; any other exception leaves load.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the call history failed");
  }
  if (alive.aborted()) co_return;
  // With no records (a logged server failure), the rows, placeholders and cache stay as they were,
  // but polling below is still armed.
  if (records) {
    const auto& dates = deps_.dates;
    groups_ = groupByDay(std::move(*records), [&dates](std::int64_t s) { return localDateKey(dates, s); });
    json::value cached = groupsToJson(groups_);
    publishRows();
    setState("placeholders", 0);
    setState("loaded", true);
    co_await cc_.context.store.write(kStoredCallsHistory, std::move(cached));
    if (alive.aborted()) co_return;
  }
  // polling_ lets only the first load arm the timer; later loads, including those the timer
  // starts, skip this block.
  if (!polling_) {
    polling_ = true;
    // The timer keeps only a weak pointer, so a tick after the screen is gone or ended does
    // nothing, and a tick while a load is running returns at the loading_ guard.
    std::weak_ptr<ViewModel> weak = weak_from_this();
    core::every(
        executor(), kReloadPeriod,
        [weak] {
          if (auto screen = std::static_pointer_cast<CallsScreen>(weak.lock()); screen && !screen->ended()) {
            screen->run(screen->load(), "reloading the call history failed");
          }
        },
        signal());
  }
}

// On a reset (always the first call) the whole list is replaced; otherwise only removed keys and
// new or changed rows are sent.
void CallsScreen::publishRows() {
  auto ops = rows_.next(historyRows(groups_, rowContext()));
  if (ops.reset) {
    listReset("rows", std::move(ops.upserts));
    return;
  }
  if (!ops.removals.empty()) listRemove("rows", std::move(ops.removals));
  if (!ops.upserts.empty()) listUpsert("rows", std::move(ops.upserts));
}

// Linear search over every day group; the pointer is valid only until groups_ changes.
const CallRecord* CallsScreen::find(const std::string& call_id) const {
  for (const auto& group : groups_) {
    for (const auto& record : group.records) {
      if (record.call_id == call_id) return &record;
    }
  }
  return nullptr;
}

void CallsScreen::showMenu(const CallRecord& record) {
  const std::string& id = record.call_id;
  json::array buttons;
  // An active call offers rejoin; any other type offers call back.
  if (callTypeOf(record) == CallType::kActive) {
    buttons.push_back(button("calls.calls.rejoin", "rejoin:" + id));
  } else {
    buttons.push_back(button("calls.calls.call_back", "call_back:" + id));
  }
  buttons.push_back(button("calls.calls.details", "details:" + id));
  auto remove = button("calls.calls.remove_from_call_history", "remove:" + id);
  remove["role"] = "destructive";
  buttons.push_back(std::move(remove));
  buttons.push_back(cancelButton("calls.calls.cancel"));
  cc_.app.sheet(json::object{
      {"header", "calls.calls.actions_for_the_call_record"}, {"screen", kCallsRoute}, {"buttons", std::move(buttons)}});
}

void CallsScreen::showScreenMenu() {
  cc_.app.sheet(json::object{{"header", "calls.calls.actions_in_call_history"},
                             {"screen", kCallsRoute},
                             {"buttons", json::array{button("calls.calls.search", "search"),
                                                     button("calls.calls.go_to_contacts", "contacts"),
                                                     button("calls.calls.clear_call_history", "clear"),
                                                     cancelButton("calls.calls.cancel")}}});
}

Task<void> CallsScreen::runAction(std::string verb, std::string call_id) {
  const CallRecord* found = find(call_id);
  // An id that has left the history does nothing, so a stale menu entry is ignored.
  if (!found) co_return;
  const CallRecord record = *found;  // the history may reload while the server answers
  if (verb == "rejoin") {
    std::vector<std::string> users;
    for (const auto& p : record.participants) {
      // Empty usernames and the deleted-account marker are kept out of the rejoin path.
      if (!p.username.empty() && p.username != kDeletedAccount) users.push_back(p.username);
    }
    cc_.app.navigate(rejoinCallPath(record.call_record_name, users), false);
  } else if (verb == "call_back") {
    // Call back opens a new room with the call's other participants; when there is no one but the
    // user, nothing happens.
    const auto to = othersOf(record.participants, username_);
    if (!to.empty()) cc_.app.navigate(outgoingCallPath(to, freshRoomName(username_)), false);
  } else if (verb == "details") {
    co_await showDetails(call_id);
  } else if (verb == "remove") {
    co_await remove(call_id);
  } else {
    throw core::BridgeError("unknown call action");
  }
}

// Details are fetched again from the server instead of being taken from the listed record; a
// failure leaves the details state unchanged.
Task<void> CallsScreen::showDetails(std::string call_id) {
  const auto alive = signal().watch();
  std::optional<CallRecord> record;
  try {
    record = co_await oneCall(cc_.context, call_id, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading a call record failed");
  }
  if (alive.aborted() || !record) co_return;
  setState("details", callDetails(*record, rowContext(), false));
}

// The record leaves groups_ only after the server confirms. Then every group drops it and empty
// days go too, e.g. removing a day's only call also removes that day's group.
Task<void> CallsScreen::remove(std::string call_id) {
  const auto alive = signal().watch();
  std::optional<bool> done;
  try {
    done = co_await deleteCall(cc_.context, call_id, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "removing a call record failed");
  }
  if (alive.aborted() || !done) co_return;
  for (auto& group : groups_) {
    std::erase_if(group.records, [&](const CallRecord& r) { return r.call_id == call_id; });
  }
  std::erase_if(groups_, [](const DayGroup& g) { return g.records.empty(); });
  publishRows();
  json::value cached = groupsToJson(groups_);
  co_await cc_.context.store.write(kStoredCallsHistory, std::move(cached));
}

// After the server clears the history, the cache is erased and the list is emptied before load
// runs, so a failed reload shows an empty list, not the old rows.
Task<void> CallsScreen::clear() {
  const auto alive = signal().watch();
  std::optional<bool> done;
  try {
    done = co_await clearHistory(cc_.context, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "clearing the call history failed");
  }
  if (alive.aborted() || !done) co_return;
  co_await cc_.context.store.erase(kStoredCallsHistory);
  if (alive.aborted()) co_return;
  groups_.clear();
  publishRows();
  co_await load();
}

Task<json::value> CallsScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Arguments that are not an object read as an empty object, so each member lookup yields an
  // empty string.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "open") {
    // An unknown call_id shows no menu.
    if (const auto* record = find(textMember(a, "call_id"))) showMenu(*record);
  } else if (action == "refresh") {
    co_await load();
  } else if (action == "screen_menu") {
    showScreenMenu();
  } else if (action == "search") {
    cc_.app.navigate("/calls/search", false);
  } else if (action == "contacts") {
    cc_.app.navigate("/account/contacts", false);
  } else if (action == "clear") {
    cc_.app.alert(json::object{{"message", "calls.calls.are_you_sure_you_want_to_clear_call_history"},
                               {"screen", kCallsRoute},
                               {"buttons", json::array{cancelButton("calls.calls.cancel"),
                                                       button("calls.calls.confirm", "clear_confirmed")}}});
  } else if (action == "clear_confirmed") {
    co_await clear();
  } else if (action == "details_close") {
    setState("details", nullptr);
  } else if (action == "open_profile") {
    const std::string name = textMember(a, "username");
    // The user's own name opens the account page; any other name opens that user's profile, after
    // the details are closed.
    if (!name.empty() && name != std::string(kDeletedAccount)) {
      setState("details", nullptr);
      cc_.app.navigate(name == username_ ? std::string("/account") : "/user/" + name, false);
    }
  } else if (const auto colon = action.find(':'); colon != std::string::npos) {
    co_await runAction(action.substr(0, colon), action.substr(colon + 1));
  } else {
    // Unrecognised actions go to the base ViewModel, and its result is returned.
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  co_return nullptr;
}

}  // namespace velmora::calls
