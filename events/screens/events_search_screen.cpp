/*
 * Runs the event search screen. A search term and a personal or public tab drive a delayed server
 * search, and the results are split into future and past lists, optionally limited to events the
 * user created. Each term or tab change clears the results and increments generation_, and an
 * answer from an older generation is dropped. The EventListMenu hooks remove or replace results
 * after deletions and edits, then republish.
 */
#include "events/screens/events_search_screen.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "events/calendar.h"
#include "events/events_api.h"
#include "events/recurrence.h"
#include "i18n/dates.h"

namespace velmora::events {

namespace json = boost::json;
using core::Task;

namespace {

constexpr const char* kGroup = "eventsearch.eventsearch.";
// Kept separately from the Events screen's tab, so each screen remembers its own choice.
constexpr const char* kTabKey = "EventsSearch_selected_tab";
// The pause after the last change before a search is sent.
constexpr auto kSearchDelay = std::chrono::milliseconds(500);

std::string key(const char* name) { return std::string(kGroup) + name; }

std::string textMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

EventsSearchScreen::EventsSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                       core::ClientContext& cc, const i18n::DateFormatter& dates,
                                       const core::ScreenArgs& args)
    : ViewModel(ex, publisher, kEventsSearchRoute),
      cc_(cc),
      dates_(dates),
      debounce_(ex, kSearchDelay),
      menu_(cc, dates, kEventsSearchRoute, kGroup,
            EventListMenu::Hooks{
                .find = [this](const std::string& k) { return find(k); },
                .dropped =
                    [this](std::string k) -> Task<void> {
                  // Removes every result with the key and republishes. There is no cache to
                  // update.
                  std::erase_if(results_, [&](const EventRecord& e) { return occurrenceKey(e) == k; });
                  publish();
                  co_return;
                },
                .changed =
                    [this](EventRecord e) -> Task<void> {
                  for (auto& shown : results_) {
                    if (occurrenceKey(shown) == occurrenceKey(e)) shown = e;
                  }
                  publish();
                  co_return;
                },
            }) {
  // Initially the route's kind, afterwards the tab last chosen.
  const auto* type = args.params.if_contains("event_type");
  // Any value other than "public" gives the personal tab.
  if (type && type->is_string()) tab_ = type->as_string() == "public" ? "public" : "personal";
}

EventsSearchScreen::~EventsSearchScreen() = default;

void EventsSearchScreen::start() {
  // A stored tab overrides the one taken from the route.
  if (auto tab = cc_.context.store.plain().get(kTabKey); tab && tab->is_string()) {
    tab_ = tab->as_string() == "public" ? "public" : "personal";
  }
  setState("title", json::string(key("search")));
  setState("tabs", json::array{json::object{{"name", "personal"}, {"label", key("personal")}},
                               json::object{{"name", "public"}, {"label", key("public")}}});
  setState("tab", json::string(tab_));
  setState("term", "");
  setState("filter", "all");
  setState("searching", false);
  publish();
  run(load(), "loading the search failed");
  menu_.setDialogs(blogs::DialogHost{
      .cc = cc_,
      .signal = signal(),
      .set_state = [this](std::string_view k, json::value value) { setState(k, std::move(value)); },
      .run = [this](Task<void> task, std::string what) { run(std::move(task), std::move(what)); },
  });
}

// The username feeds the "created by me" filter and the joined flag. Until it arrives username_ is
// empty.
Task<void> EventsSearchScreen::load() {
  const auto alive = signal().watch();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (alive.aborted()) co_return;
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  menu_.setUsername(username_);
}

// Failures other than server failures or RecordError propagate. If the generation has moved on
// since the search began, the answer is dropped and "searching" is left for the newer search to
// clear. For example, after typing "a" (generation 1) and then "ab" (generation 2), a late answer
// for "a" does nothing.
Task<void> EventsSearchScreen::search(std::string term, bool is_public, int generation) {
  const auto alive = signal().watch();
  std::optional<std::vector<EventRecord>> found;
  try {
    found = co_await searchEvents(cc_.context, is_public, term, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception()) && !dynamic_cast<const RecordError*>(&e)) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "searching for events failed");
  }
  if (alive.aborted() || generation != generation_) co_return;
  setState("searching", false);
  // A failed search keeps the results, which were already cleared when the term changed.
  if (!found) co_return;
  results_ = std::move(*found);
  publish();
}

// Ended events go to past and the rest to future. Each order counts within its own list, and
// "every" and "unit" appear only for recurrences that have an interval.
void EventsSearchScreen::publish() {
  json::array future, past;
  for (const auto& e : results_) {
    // With the filter on, only events whose creator is this user are published.
    if (mine_only_ && e.creator != username_) continue;
    const auto recurrence = searchRecurrence(e.event_frequency);
    json::object label{{"key", recurrence.key}};
    if (recurrence.every) {
      label["every"] = *recurrence.every;
      label["unit"] = recurrence.unit_key;
    }
    auto& list = e.is_ended ? past : future;
    list.push_back(json::object{{"key", occurrenceKey(e)},
                                {"event_id", e.event_id.text()},
                                {"name", e.event_name},
                                {"description", e.event_description},
                                {"avatar", cc_.context.picture(e.event_avatar)},
                                {"recurrence", std::move(label)},
                                {"when", dates_.formatLongDate(e.current_start) + ", " + dates_.formatTime(e.current_start)},
                                {"is_public", e.is_public},
                                {"joined", e.hasParticipant(username_)},
                                {"order", list.size()}});
  }
  listReset("future", std::move(future));
  listReset("past", std::move(past));
}

std::optional<EventRecord> EventsSearchScreen::find(const std::string& k) const {
  // Searches all results, including ones the filter hides.
  for (const auto& e : results_) {
    if (occurrenceKey(e) == k) return e;
  }
  return std::nullopt;
}

Task<json::value> EventsSearchScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "back") {
    cc_.app.back();
    co_return nullptr;
  }
  if (action == "tab" || action == "term") {
    if (action == "tab") {
      tab_ = textMember(a, "name") == "public" ? "public" : "personal";
      cc_.context.store.plain().set(kTabKey, json::string(tab_));
      setState("tab", json::string(tab_));
    } else {
      term_ = textMember(a, "text");
      setState("term", json::string(term_));
    }
    // Every change clears what was found; the search follows when typing pauses.
    ++generation_;
    results_.clear();
    publish();
    // A term made only of spaces, tabs or line breaks counts as blank. It cancels any pending
    // search and clears "searching".
    const bool blank = term_.find_first_not_of(" \t\r\n") == std::string::npos;
    setState("searching", !blank);
    if (blank) {
      debounce_.cancel();
      co_return nullptr;
    }
    std::weak_ptr<ViewModel> weak = weak_from_this();
    // The term, tab and generation are copied at this moment. The weak pointer means a fired timer
    // does nothing once the screen has gone.
    debounce_.call([weak, term = term_, is_public = tab_ == "public", generation = generation_] {
      if (auto screen = std::static_pointer_cast<EventsSearchScreen>(weak.lock())) {
        screen->run(screen->search(term, is_public, generation), "searching for events failed");
      }
    });
    co_return nullptr;
  }
  if (action == "filter_menu") {
    cc_.app.sheet(json::object{{"header", key("select_the_events_type_to_be_shown")},
                               {"screen", kEventsSearchRoute},
                               {"buttons", json::array{json::object{{"text", key("created_by_me")}, {"action", "filter:mine"}},
                                                       json::object{{"text", key("show_all")}, {"action", "filter:all"}},
                                                       json::object{{"text", key("cancel")}, {"role", "cancel"}}}}});
    co_return nullptr;
  }
  // Changing the filter only republishes the held results and sends no new search.
  if (action == "filter:mine" || action == "filter:all") {
    mine_only_ = action == "filter:mine";
    setState("filter", mine_only_ ? "mine" : "all");
    publish();
    co_return nullptr;
  }
  if (action == "open") {
    if (const auto e = find(textMember(a, "key"))) cc_.app.navigate(menu_.detailsPath(*e), false);
    co_return nullptr;
  }
  if (action == "menu") {
    menu_.show(textMember(a, "key"));
    co_return nullptr;
  }
  // Unnamed actions go to the menu's dialogs first, then to the menu as "<verb>:<key>", and
  // finally to the base class.
  const bool dialog = co_await menu_.dialogAct(action, a);
  if (dialog) co_return nullptr;
  const auto colon = action.find(':');
  if (colon != std::string::npos) {
    const bool known = co_await menu_.run(action.substr(0, colon), action.substr(colon + 1), signal());
    if (known) co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::events
