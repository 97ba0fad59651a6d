/*
 * Drives the call-history search. Each text change empties the results and schedules a search 1500
 * ms later that reads the field as it is when the timer fires, and an answer is kept only if the
 * field still holds the term it was sent for. publishResults applies the optional call-type filter
 * and turns the filtered rows into list operations through ListDiff. Result menus send
 * "<verb>:<call_id>" back to act, and runAction works on a copy of the listed record, changing
 * state only after the server answers and while the screen is alive.
 */
#include "calls/screens/calls_search_screen.h"

#include <boost/json.hpp>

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

// Gives an empty string when the member is absent or not a string.
std::string textMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The key is used as the button text; choosing the button sends the action back to act.
json::object button(std::string key, std::string action) {
  return json::object{{"text", std::move(key)}, {"action", std::move(action)}};
}

}  // namespace

// The screen args are unused.
CallsSearchScreen::CallsSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                     core::ClientContext& cc, CallsSearchScreenDeps deps, const core::ScreenArgs&)
    : ViewModel(std::move(ex), publisher, kCallsSearchRoute), cc_(cc), deps_(deps) {}

CallsSearchScreen::~CallsSearchScreen() = default;

void CallsSearchScreen::start() {
  setState("placeholder", "callssearch.callssearch.search");
  setState("text", "");
  setState("filter", "all");
  setState("searching", false);
  setState("searched", false);
  setState("details", nullptr);
  // With no results yet, this first publish is a reset with an empty list.
  publishResults();
  // The coroutine keeps the screen alive through the read, and ended() then decides whether the
  // name is stored.
  auto self = shared_from_this();
  run(
      [](std::shared_ptr<ViewModel> keep, CallsSearchScreen* screen) -> Task<void> {
        const auto name = co_await screen->cc_.context.store.read("stored_account_username");
        if (!keep->ended() && name.is_string()) screen->username_ = std::string(name.as_string());
      }(self, this),
      "reading the account name failed");
}

RowContext CallsSearchScreen::rowContext() const {
  return RowContext{username_, cc_.context.settings.resources_host, deps_.dates,
                    [&context = cc_.context](std::string_view address) { return context.picture(address); }};
}

// Every change drops the results and clears searched, so the list empties at once, before any
// answer arrives.
void CallsSearchScreen::setText(std::string text) {
  text_ = std::move(text);
  results_.clear();
  setState("text", json::string(text_));
  setState("searched", false);
  publishResults();
}

Task<void> CallsSearchScreen::search() {
  const auto alive = signal().watch();
  // The term is copied here so the check below can tell whether the field changed while the
  // request was out, e.g. "an" goes out, "ann" is typed before the answer, and the "an" answer is
  // dropped.
  const std::string term = text_;
  if (term.empty()) co_return;
  setState("searching", true);
  std::optional<std::vector<CallRecord>> found;
  try {
    found = co_await searchHistory(cc_.context, term, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "searching the call history failed");
  }
  if (alive.aborted()) co_return;
  // Reached on a logged failure too, so the busy state always ends for a live screen.
  setState("searching", false);
  // An answer for a text the field no longer holds is not what the person is looking for.
  if (!found || term != text_) co_return;
  results_ = std::move(*found);
  setState("searched", true);
  publishResults();
}

// Filtering is done here rather than in the request, so changing the filter republishes without a
// new search; with no filter every result is shown.
void CallsSearchScreen::publishResults() {
  json::array rows;
  for (const auto& record : results_) {
    if (filter_ && callTypeOf(record) != *filter_) continue;
    rows.push_back(callRow(record, rowContext(), true));
  }
  auto ops = rows_.next(std::move(rows));
  if (ops.reset) {
    listReset("results", std::move(ops.upserts));
    return;
  }
  if (!ops.removals.empty()) listRemove("results", std::move(ops.removals));
  if (!ops.upserts.empty()) listUpsert("results", std::move(ops.upserts));
}

// Searches all results, including those the filter hides.
const CallRecord* CallsSearchScreen::find(const std::string& call_id) const {
  for (const auto& record : results_) {
    if (record.call_id == call_id) return &record;
  }
  return nullptr;
}

Task<void> CallsSearchScreen::runAction(std::string verb, std::string call_id) {
  const auto alive = signal().watch();
  const CallRecord* found = find(call_id);
  if (!found) co_return;
  const CallRecord record = *found;
  // Only call_back, details and remove are handled; rejoin and any other verb throw.
  if (verb == "call_back") {
    // Everyone of the call but the user.
    const auto to = othersOf(record.participants, username_);
    if (!to.empty()) cc_.app.navigate(outgoingCallPath(to, freshRoomName(username_)), false);
  } else if (verb == "details") {
    std::optional<CallRecord> fresh;
    try {
      fresh = co_await oneCall(cc_.context, call_id, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "loading a call record failed");
    }
    if (alive.aborted() || !fresh) co_return;
    setState("details", callDetails(*fresh, rowContext(), true));
  } else if (verb == "remove") {
    std::optional<bool> done;
    try {
      done = co_await deleteCall(cc_.context, call_id, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "removing a call record failed");
    }
    if (alive.aborted() || !done) co_return;
    // Out of the results whatever the filter shows.
    std::erase_if(results_, [&](const CallRecord& r) { return r.call_id == call_id; });
    publishResults();
  } else {
    throw core::BridgeError("unknown call action");
  }
}

Task<json::value> CallsSearchScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "back") {
    // With nothing to go back to, the history route is opened instead.
    if (cc_.app.canGoBack()) {
      cc_.app.back();
    } else {
      cc_.app.navigate("/calls", true);
    }
  } else if (action == "text") {
    setText(textMember(a, "text"));
    // One search per change, with what the field holds when it goes out.
    std::weak_ptr<ViewModel> weak = weak_from_this();
    // Each change arms its own timer, so fast typing can send several searches, each with the
    // field's text when its timer fires; the term check in search drops the stale answers.
    core::after(
        executor(), kCallsSearchDelay,
        [weak] {
          if (auto screen = std::static_pointer_cast<CallsSearchScreen>(weak.lock()); screen && !screen->ended()) {
            screen->run(screen->search(), "searching the call history failed");
          }
        },
        signal());
  } else if (action == "clear" || action == "refresh") {
    // No timer is armed here, so clearing sends no search.
    setText("");
  } else if (action == "filter_menu") {
    json::array buttons;
    // The active type is not offered as a filter.
    for (const char* type : {"missed", "outgoing", "incoming", "dropped"}) {
      buttons.push_back(button("callssearch.callssearch." + std::string(type), "filter:" + std::string(type)));
    }
    buttons.push_back(button("callssearch.callssearch.show_all", "filter:all"));
    buttons.push_back(json::object{{"text", "callssearch.callssearch.cancel"}, {"role", "cancel"}});
    cc_.app.sheet(json::object{{"header", "callssearch.callssearch.select_the_calls_type_to_be_shown"},
                               {"screen", kCallsSearchRoute},
                               {"buttons", std::move(buttons)}});
  } else if (action.starts_with("filter:")) {
    // 7 is the length of "filter:".
    const auto name = action.substr(7);
    if (name == "all") {
      filter_.reset();
    } else if (const auto type = callTypeFromName(name); type && *type != CallType::kActive) {
      filter_ = type;
    } else {
      throw core::BridgeError("unknown call type");
    }
    setState("filter", json::string(name));
    publishResults();
  } else if (action == "open") {
    const auto call_id = textMember(a, "call_id");
    // A menu appears only for an id still among the results.
    if (find(call_id)) {
      auto remove = button("callssearch.callssearch.remove_from_call_history", "remove:" + call_id);
      remove["role"] = "destructive";
      cc_.app.sheet(json::object{
          {"screen", kCallsSearchRoute},
          {"buttons", json::array{button("callssearch.callssearch.details", "details:" + call_id),
                                  button("callssearch.callssearch.call_back", "call_back:" + call_id),
                                  std::move(remove),
                                  json::object{{"text", "callssearch.callssearch.cancel"}, {"role", "cancel"}}}}});
    }
  } else if (action == "details_close") {
    setState("details", nullptr);
  } else if (action == "open_profile") {
    const std::string name = textMember(a, "username");
    if (!name.empty() && name != std::string(kDeletedAccount)) {
      setState("details", nullptr);
      cc_.app.navigate(name == username_ ? std::string("/account") : "/user/" + name, false);
    }
  } else if (const auto colon = action.find(':'); colon != std::string::npos) {
    co_await runAction(action.substr(0, colon), action.substr(colon + 1));
  } else {
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  co_return nullptr;
}

}  // namespace velmora::calls
