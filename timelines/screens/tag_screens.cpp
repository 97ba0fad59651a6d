/*
 * Implements the view models for the tag-subscription list and its search, the named-timeline list
 * and its search, the create/edit form for a named timeline and the delete confirmation. Each
 * screen publishes its state through setState/listReset, handles UI actions in act, and hands any
 * unknown action to ViewModel::act. Server requests go through quietly, so a server failure leaves
 * the current state in place. Every await is followed by a check of the screen's abort signal, and
 * nothing is touched after an abort. Lists are shown from the store cache first and then replaced
 * by the server's answer, and search terms are debounced before a request is made.
 */
#include "timelines/screens/tag_screens.h"

#include <algorithm>
#include <boost/json.hpp>

#include "blogs/dialogs/dialog_host.h"
#include "blogs/records.h"
#include "blogs/rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "timelines/tags_api.h"

namespace velmora::timelines {

namespace json = boost::json;
using blogs::cancelButton;
using blogs::idMember;
using blogs::sheetButton;
using blogs::textMember;
using core::Task;

namespace {

// Store key for the cached array of my tags. TagSubscriptionsScreen::open and
// NamedTimelineFormScreen::load read it, and it is rewritten after each successful myTags answer.
constexpr const char* kTimelineTags = "stored_timeline_tags";
// Store key that showTimeline writes with a one-element array holding the tag name before
// navigating to the custom timeline.
constexpr const char* kCustomList = "stored_timeline_current_custom_tag_list";
// Store key for the cached named-timelines list. The list screen reads it in open and rewrites it
// after each successful load.
constexpr const char* kNamedAll = "stored_timeline_categories_all";
// Interval of the repeating refresh that NamedTimelinesScreen::load starts once in list mode.
constexpr auto kRefreshPeriod = std::chrono::seconds(10);
// Pause after the last keystroke before either search screen runs its query.
constexpr auto kSearchDelay = std::chrono::milliseconds(500);

// Runs one request of the tags API; a server failure is logged and answered with nothing, so the screen keeps
// what it shows.
template <typename T>
Task<std::optional<T>> quietly(core::Context& ctx, const core::AbortSignal& signal, Task<std::optional<T>> request,
                               const char* what) {
  // The watch is taken before the await, so an abort that happens during the request suppresses
  // the log line.
  const auto alive = signal.watch();
  try {
    co_return co_await std::move(request);
  } catch (const std::exception& e) {
    // Only server failures are absorbed. Any other exception propagates to the caller unchanged.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (!alive.aborted()) ctx.log(json::object{{"error", e.what()}}, what);
  }
  // Reached only after an absorbed server failure. Callers read nullopt as "keep what is shown".
  co_return std::nullopt;
}

// Builds list rows in input order, with the numeric id as a string key and the index as order.
// With a non-null chosen, each row also gets a chosen flag matched by id. For example, tags [id 5,
// id 7] with chosen [id 7] give {key "5", order 0, chosen false} and {key "7", order 1, chosen
// true}. With null, rows have no chosen member at all.
json::array tagRows(const std::vector<TagRef>& tags, const std::vector<TagRef>* chosen) {
  json::array rows;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const auto& tag = tags[i];
    json::object row{{"key", std::to_string(tag.id)}, {"order", i}, {"name", tag.name}};
    if (chosen) {
      row["chosen"] =
          std::any_of(chosen->begin(), chosen->end(), [&](const TagRef& c) { return c.id == tag.id; });
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Accepts only 1 to 18 ASCII digits. "42" passes, while "", "4a" or a 19-digit string throw
// BridgeError, so constructing the edit form or the delete screen fails for such arguments.
std::string namedId(const core::ScreenArgs& args) {
  const auto id = idMember(args.params, "timeline_id");
  if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos)
    throw core::BridgeError("no named timeline");
  return id;
}

// A payload that is not an object (null, a string, an array) becomes an empty object, so member
// readers find nothing.
json::object args(const json::value& value) { return value.is_object() ? value.as_object() : json::object{}; }

}  // namespace

// ---- TagSubscriptions, TagSubscriptionsSearch ----

TagSubscriptionsScreen::TagSubscriptionsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                               core::ClientContext& cc, bool search)
    : ViewModel(ex, publisher, search ? kTagSubscriptionsSearchRoute : kTagSubscriptionsRoute),
      cc_(cc),
      search_(search),
      group_(search ? "tagsubscriptionssearch.tagsubscriptionssearch." : "tagsubscriptions.tagsubscriptions."),
      debounce_(std::make_unique<core::Debouncer>(ex, kSearchDelay)) {}

// Publishes the initial state before the asynchronous open. "enter" set to null means the
// subscribe dialog is closed.
void TagSubscriptionsScreen::start() {
  setState("title", json::string(search_ ? group_ + "search_in_tag_subscriptions" : group_ + "tag_subscriptions"));
  setState("search", search_);
  setState("term", "");
  setState("loaded", false);
  setState("enter", nullptr);
  listReset("tags", json::array{});
  run(open(), "opening the tag subscriptions failed");
}

// Search mode loads nothing up front, because results come only from typed terms. List mode shows
// the cached tags at once, then load replaces them with the server's.
Task<void> TagSubscriptionsScreen::open() {
  const auto alive = signal().watch();
  if (search_) {
    setState("loaded", true);
    co_return;
  }
  const json::value cached = co_await cc_.context.store.read(kTimelineTags);
  if (alive.aborted()) co_return;
  if (cached.is_array()) {
    tags_ = tagRefsOf(cached.as_array());
    publishRows();
  }
  co_await load();
}

// Replaces the whole "tags" list. Rows carry no chosen flag here.
void TagSubscriptionsScreen::publishRows() {
  listReset("tags", tagRows(tags_, nullptr));
}

// enter_ holds the typed text while the subscribe dialog is open and is empty while it is closed.
// echo is "#" plus the tagFromInput result, or empty for empty input. can_submit needs no running
// request and a non-empty tagFromInput result.
void TagSubscriptionsScreen::publishEnter() {
  if (!enter_) {
    setState("enter", nullptr);
    return;
  }
  setState("enter", json::object{{"input", *enter_},
                                 {"echo", enter_->empty() ? std::string() : "#" + tagFromInput(*enter_)},
                                 {"busy", busy_},
                                 {"can_submit", !busy_ && !tagFromInput(*enter_).empty()}});
}

// In search mode, an empty term clears the rows without any request. The term is copied before the
// await, so a newer term typed meanwhile makes this answer be dropped.
Task<void> TagSubscriptionsScreen::load() {
  const auto alive = signal().watch();
  std::optional<json::array> answer;
  if (search_) {
    if (term_.empty()) {
      tags_.clear();
      publishRows();
      co_return;
    }
    const std::string term = term_;
    answer = co_await quietly(cc_.context, signal(), searchMyTags(cc_.context, term, signal()),
                              "searching my tags failed");
    // A later keystroke owns the results.
    if (alive.aborted() || term != term_) co_return;
  } else {
    // List mode stores a successful answer before showing it. On a failure the cached rows stay on
    // screen.
    answer = co_await quietly(cc_.context, signal(), myTags(cc_.context, signal()), "loading my tags failed");
    if (alive.aborted()) co_return;
    if (answer) {
      // Copied because the answer is parsed again after the store write.
      json::value stored = *answer;
      co_await cc_.context.store.write(kTimelineTags, std::move(stored));
      if (alive.aborted()) co_return;
    }
  }
  // A missing answer leaves tags_ as it was.
  if (answer) {
    tags_ = tagRefsOf(*answer);
    publishRows();
  }
  // Set even after a failed request, so the screen leaves its loading state either way.
  setState("loaded", true);
}

// The tag is matched by name. After a successful unfollow, search mode drops the matching rows
// locally, while list mode reloads the list from the server.
Task<void> TagSubscriptionsScreen::unsubscribe(std::string tag) {
  const auto alive = signal().watch();
  if (tag.empty()) co_return;
  auto done = co_await quietly(cc_.context, signal(), unfollowTag(cc_.context, tag, signal()),
                               "unsubscribing from a tag failed");
  if (alive.aborted() || !done) co_return;
  if (search_) {
    std::erase_if(tags_, [&](const TagRef& t) { return t.name == tag; });
    publishRows();
    co_return;
  }
  co_await load();
}

// The enter_ and busy_ guards stop a second submit while one runs. busy_ is published so the
// dialog can show the request in progress.
Task<void> TagSubscriptionsScreen::subscribe() {
  if (!enter_ || busy_) co_return;
  const std::string tag = tagFromInput(*enter_);
  if (tag.empty()) co_return;  // nothing is sent for an empty input
  const auto alive = signal().watch();
  busy_ = true;
  publishEnter();
  auto done =
      co_await quietly(cc_.context, signal(), followTag(cc_.context, tag, signal()), "subscribing to a tag failed");
  if (alive.aborted()) co_return;
  busy_ = false;
  if (!done) {
    publishEnter();  // the dialog stays with what was typed
    co_return;
  }
  // On success the dialog closes before the list is reloaded.
  enter_.reset();
  publishEnter();
  co_await load();
}

// Navigation waits until the one-tag list has been written to the store.
Task<void> TagSubscriptionsScreen::showTimeline(std::string tag) {
  const auto alive = signal().watch();
  json::value custom = json::array{json::string(tag)};
  co_await cc_.context.store.write(kCustomList, std::move(custom));
  if (alive.aborted()) co_return;
  cc_.app.navigate("/timeline/custom", false);
}

// Sheet buttons carry the tag inside the action string. For example, "tag:unsubscribe:music"
// yields substr(16) = "music", because the prefix is 16 characters long, and "tag:timeline:" is 13
// characters long.
Task<json::value> TagSubscriptionsScreen::act(std::string action, json::value raw) {
  const json::object a = args(raw);
  if (action == "tag_menu") {
    const auto tag = textMember(a, "tag");
    if (tag.empty()) co_return nullptr;
    auto unsubscribe = sheetButton(group_ + "unsubscribe", "tag:unsubscribe:" + tag);
    unsubscribe["role"] = "destructive";
    cc_.app.sheet(json::object{{"header", "tagsubscriptions.tagsubscriptions.actions_for_a_tag_you_are_subscribed_to"},
                               {"screen", name()},
                               {"buttons", json::array{std::move(unsubscribe),
                                                       sheetButton(group_ + "show_tag_timeline", "tag:timeline:" + tag),
                                                       cancelButton(group_ + "cancel")}}});
  } else if (action == "unsubscribe") {
    co_await unsubscribe(textMember(a, "tag"));
  } else if (action.starts_with("tag:unsubscribe:")) {
    co_await unsubscribe(action.substr(16));
  } else if (action.starts_with("tag:timeline:")) {
    const auto tag = action.substr(13);
    if (!tag.empty()) co_await showTimeline(tag);
  } else if (action == "screen_menu") {
    // The screen menu always uses the list screen's translation group, in both modes.
    const std::string g = "tagsubscriptions.tagsubscriptions.";
    cc_.app.sheet(json::object{{"header", g + "actions_for_the_list_of_tags_you_are_subscribed_to"},
                               {"screen", name()},
                               {"buttons", json::array{sheetButton(g + "search_for_a_tag", "go:search"),
                                                       sheetButton(g + "subscribe_for_a_new_tag", "enter_open"),
                                                       cancelButton(g + "cancel")}}});
  } else if (action == "go:search") {
    cc_.app.navigate("/timeline/tag-subscriptions/search", false);
  } else if (action == "enter_open") {
    // An empty string, rather than no value, opens the dialog with empty input and clears any
    // stale busy flag.
    enter_ = "";
    busy_ = false;
    publishEnter();
  } else if (action == "enter_input") {
    // Text is ignored while the dialog is closed, but the state is still republished.
    if (enter_) enter_ = textMember(a, "text");
    publishEnter();
  } else if (action == "enter_close") {
    enter_.reset();
    publishEnter();
  } else if (action == "enter_submit") {
    co_await subscribe();
  } else if (action == "term" && search_) {
    term_ = textMember(a, "text");
    setState("term", json::string(term_));
    // Each keystroke clears the results; the search runs once typing pauses.
    tags_.clear();
    publishRows();
    // The debounced callback holds only a weak pointer, so a pending search neither keeps a
    // destroyed screen alive nor runs on one that has ended.
    std::weak_ptr<ViewModel> weak = weak_from_this();
    debounce_->call([weak] {
      auto screen = std::static_pointer_cast<TagSubscriptionsScreen>(weak.lock());
      if (screen && !screen->ended()) screen->run(screen->load(), "searching my tags failed");
    });
  } else {
    co_return co_await ViewModel::act(std::move(action), std::move(raw));
  }
  co_return nullptr;
}

// ---- NamedTimelines, SearchNamedTimeline ----

NamedTimelinesScreen::NamedTimelinesScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                           core::ClientContext& cc, bool search)
    : ViewModel(ex, publisher, search ? kSearchNamedTimelineRoute : kNamedTimelinesRoute),
      cc_(cc),
      search_(search),
      group_(search ? "namedtimelinesearch.namedtimelinesearch." : "namedtimeline.namedtimeline."),
      debounce_(std::make_unique<core::Debouncer>(ex, kSearchDelay)) {}

// "loaded" starts true for the search screen, which has nothing to fetch up front. Only the list
// screen runs open.
void NamedTimelinesScreen::start() {
  setState("title", json::string(search_ ? group_ + "search_in_named_timelines" : group_ + "named_timeline"));
  setState("search", search_);
  setState("term", "");
  setState("selected", json::array{});
  setState("loaded", search_);
  setState("share", nullptr);
  listReset("timelines", json::array{});
  if (!search_) run(open(), "loading the named timelines failed");
}

// Cached records are shown first, then load fetches from the server.
Task<void> NamedTimelinesScreen::open() {
  const auto alive = signal().watch();
  const json::value cached = co_await cc_.context.store.read(kNamedAll);
  if (alive.aborted()) co_return;
  if (cached.is_array()) setRecords(namedRecordsFrom(cached));
  co_await load();
}

// Replaces the records and prunes any selected id that is no longer present. For example, a
// selection [3, 9] against records that now hold only 3 becomes [3].
void NamedTimelinesScreen::setRecords(std::vector<NamedRecord> records) {
  records_ = std::move(records);
  // A selection keeps only the named timelines that are still there.
  std::erase_if(selected_, [&](const std::string& id) {
    return std::none_of(records_.begin(), records_.end(), [&](const NamedRecord& r) { return r.id == id; });
  });
  publishRows();
}

// Publishes the rows and also the "selected" ids, kept in the order they were picked.
void NamedTimelinesScreen::publishRows() {
  json::array rows;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const auto& r = records_[i];
    json::array tags;
    for (const auto& tag : r.tags) tags.push_back(json::string(tag.name));
    const bool selected = std::find(selected_.begin(), selected_.end(), r.id) != selected_.end();
    rows.push_back(json::object{
        {"key", r.id}, {"order", i}, {"name", r.name}, {"tags", std::move(tags)}, {"selected", selected}});
  }
  listReset("timelines", std::move(rows));
  json::array selected;
  for (const auto& id : selected_) selected.push_back(json::string(id));
  setState("selected", std::move(selected));
}

// Search mode repeats the tag-search pattern: an empty term clears the rows, and an answer for an
// outdated term is dropped. List mode shows the answer before storing it.
Task<void> NamedTimelinesScreen::load() {
  const auto alive = signal().watch();
  if (search_) {
    const std::string term = term_;
    if (term.empty()) {
      setRecords({});
      co_return;
    }
    auto found = co_await quietly(cc_.context, signal(), searchNamedTimelines(cc_.context, term, signal()),
                                  "searching the named timelines failed");
    if (alive.aborted() || term != term_) co_return;
    // The array is wrapped in a json::value for namedRecordsFrom.
    if (found) setRecords(namedRecordsFrom(json::value(std::move(*found))));
    co_return;
  }
  auto answer = co_await quietly(cc_.context, signal(), namedTimelines(cc_.context, signal()),
                                 "loading the named timelines failed");
  if (alive.aborted()) co_return;
  if (answer) {
    // Copied so the same answer feeds both the records and the store.
    json::value stored = *answer;
    setRecords(namedRecordsFrom(stored));
    co_await cc_.context.store.write(kNamedAll, std::move(stored));
    if (alive.aborted()) co_return;
  }
  setState("loaded", true);
  // load is also what the timer calls, so polling_ makes sure only one repeating refresh is ever
  // started. Search mode returns earlier and never polls, and an abort before this point skips
  // polling.
  if (!polling_) {
    polling_ = true;
    std::weak_ptr<ViewModel> weak = weak_from_this();
    core::every(
        executor(), kRefreshPeriod,
        [weak] {
          auto screen = std::static_pointer_cast<NamedTimelinesScreen>(weak.lock());
          if (screen && !screen->ended()) screen->run(screen->load(), "refreshing the named timelines failed");
        },
        signal());
  }
}

// Ids not in records_ are ignored, so a verb for a row that has since disappeared does nothing.
// "share" fills the share state, which stays until share_close or share_copied.
void NamedTimelinesScreen::runVerb(const std::string& verb, const std::string& id) {
  const auto found =
      std::find_if(records_.begin(), records_.end(), [&](const NamedRecord& r) { return r.id == id; });
  if (found == records_.end()) return;
  if (verb == "open") {
    cc_.app.navigate(namedTimelinePath({id}), false);
  } else if (verb == "edit") {
    cc_.app.navigate("/timeline/named/" + id + "/edit", false);
  } else if (verb == "delete") {
    cc_.app.navigate("/timeline/named/" + id + "/delete", false);
  } else if (verb == "share") {
    setState("share", json::object{{"url", namedShareLink(cc_.context.settings.share_host, id)},
                                   {"title", found->name},
                                   {"text", "namedtimeline.namedtimeline.checkout_this_named_tag_category_in_velmora_app"},
                                   {"text_is_key", true},
                                   {"header", "components.share_data.share_it_with_your_friends"}});
  }
}

// The id is read once for every action. Actions that do not use it simply ignore it.
Task<json::value> NamedTimelinesScreen::act(std::string action, json::value raw) {
  const json::object a = args(raw);
  const std::string id = idMember(a, "id");
  if (action == "open") {
    if (!id.empty()) runVerb("open", id);
  } else if (action == "select") {
    // Toggles the id in the selection. An id is added only if a current record has it.
    const auto at = std::find(selected_.begin(), selected_.end(), id);
    if (at != selected_.end()) {
      selected_.erase(at);
    } else if (std::any_of(records_.begin(), records_.end(), [&](const NamedRecord& r) { return r.id == id; })) {
      selected_.push_back(id);
    }
    publishRows();
  } else if (action == "open_selected") {
    // The path is built from every selected id, in selection order.
    if (!selected_.empty()) cc_.app.navigate(namedTimelinePath(selected_), false);
  } else if (action == "menu") {
    // Search mode offers no open button. Its delete button sits at index 1, while in the list
    // screen's menu it sits at index 2.
    if (id.empty()) co_return nullptr;
    json::array buttons;
    if (search_) {
      buttons = json::array{sheetButton(group_ + "edit_category", "named:edit:" + id),
                            sheetButton(group_ + "delete_category", "named:delete:" + id),
                            sheetButton(group_ + "share_category", "named:share:" + id), cancelButton(group_ + "cancel")};
      buttons[1].as_object()["role"] = "destructive";
    } else {
      buttons = json::array{sheetButton(group_ + "open_named_timeline", "named:open:" + id),
                            sheetButton(group_ + "edit_named_timeline", "named:edit:" + id),
                            sheetButton(group_ + "delete_named_timeline", "named:delete:" + id),
                            sheetButton(group_ + "share_named_timeline", "named:share:" + id),
                            cancelButton(group_ + "cancel")};
      buttons[2].as_object()["role"] = "destructive";
    }
    cc_.app.sheet(json::object{
        {"header", group_ + (search_ ? "actions_for_the_feed_category" : "actions_for_tags_category")},
        {"screen", name()},
        {"buttons", std::move(buttons)}});
  } else if (action.starts_with("named:")) {
    // Splits "named:<verb>:<id>". For example, in "named:edit:42" the next colon is at index 10,
    // so the verb is substr(6, 4) = "edit" and the id is "42". An action with no second colon is
    // ignored.
    const auto colon = action.find(':', 6);
    if (colon != std::string::npos) runVerb(action.substr(6, colon - 6), action.substr(colon + 1));
  } else if (action == "screen_menu") {
    // The screen menu uses the list group's keys in both modes.
    const std::string g = "namedtimeline.namedtimeline.";
    auto remove = sheetButton(g + "delete_all_named_timelines", "delete_all");
    remove["role"] = "destructive";
    cc_.app.sheet(json::object{{"header", g + "actions_for_the_named_tags_categories"},
                               {"screen", name()},
                               {"buttons", json::array{sheetButton(g + "create_new_named_category", "go:create"),
                                                       sheetButton(g + "search_named_timeline", "go:search"),
                                                       std::move(remove), cancelButton(g + "cancel")}}});
  } else if (action == "go:create") {
    cc_.app.navigate("/timeline/named/create", false);
  } else if (action == "go:search") {
    cc_.app.navigate("/timeline/named/search", false);
  } else if (action == "delete_all") {
    // After a successful delete-all, load refreshes the list, or reruns the current search in
    // search mode.
    const auto alive = signal().watch();
    auto done = co_await quietly(cc_.context, signal(), deleteAllNamedTimelines(cc_.context, signal()),
                                 "deleting the named timelines failed");
    if (alive.aborted()) co_return nullptr;
    if (done) co_await load();
  } else if (action == "term" && search_) {
    // Unlike the tag search, rows stay visible until the debounced load runs. An empty term then
    // clears them.
    term_ = textMember(a, "text");
    setState("term", json::string(term_));
    std::weak_ptr<ViewModel> weak = weak_from_this();
    debounce_->call([weak] {
      auto screen = std::static_pointer_cast<NamedTimelinesScreen>(weak.lock());
      if (screen && !screen->ended()) screen->run(screen->load(), "searching the named timelines failed");
    });
  } else if (action == "share_close" || action == "share_copied") {
    // share_copied also shows a toast after closing the share state.
    setState("share", nullptr);
    if (action == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
  } else {
    co_return co_await ViewModel::act(std::move(action), std::move(raw));
  }
  co_return nullptr;
}

// ---- CreateNamedTimeline, EditNamedTimeline ----

NamedTimelineFormScreen::NamedTimelineFormScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                                 core::ClientContext& cc, const core::ScreenArgs& args, bool editing)
    : ViewModel(std::move(ex), publisher, editing ? kEditNamedTimelineRoute : kCreateNamedTimelineRoute),
      cc_(cc),
      editing_(editing),
      id_(editing ? namedId(args) : std::string()),
      group_(editing ? "editnamedtimeline.editnamedtimeline." : "createnamedtimeline.createnamedtimeline.") {}

// Builds the form from the typed name and the ids of the chosen tags, in chosen order.
NamedForm NamedTimelineFormScreen::form() const {
  NamedForm f{name_, {}};
  for (const auto& t : chosen_) f.tags.push_back(t.id);
  return f;
}

// When editing, submit is allowed by comparing the loaded baseline with the current form; when
// creating, only the current form is checked. The picker exists only while picker_term_ holds a
// value, and its rows are my tags matching the term, each marked if chosen.
void NamedTimelineFormScreen::publish() {
  const bool can = editing_ ? canUpdateNamed(loaded_, form()) : canCreateNamed(form());
  json::value picker = nullptr;
  if (picker_term_) {
    picker = json::object{{"term", *picker_term_}, {"tags", tagRows(tagsMatching(my_tags_, *picker_term_), &chosen_)}};
  }
  setState("form", json::object{{"name", name_},
                                {"tags", tagRows(chosen_, nullptr)},
                                {"can_submit", can && !busy_},
                                {"busy", busy_},
                                {"picker", std::move(picker)}});
}

// The create form is complete at once, so "loaded" is true from the start. The edit form waits for
// its record.
void NamedTimelineFormScreen::start() {
  setState("title", json::string(group_ + (editing_ ? "edit_named_timeline" : "create_named_timeline")));
  setState("editing", editing_);
  setState("group", json::string(group_));
  setState("loaded", !editing_);
  publish();
  run(load(), "loading the named timeline form failed");
}

// Runs in order: cached tags, then the record when editing, then the server's tags. It publishes
// after each step, so the form fills in progressively.
Task<void> NamedTimelineFormScreen::load() {
  const auto alive = signal().watch();
  // My tags to pick from: the stored ones first, then the server's.
  const json::value cached = co_await cc_.context.store.read(kTimelineTags);
  if (alive.aborted()) co_return;
  if (cached.is_array()) my_tags_ = tagRefsOf(cached.as_array());
  publish();
  if (editing_) {
    auto record = co_await quietly(cc_.context, signal(), namedTimeline(cc_.context, id_, signal()),
                                   "loading the named timeline failed");
    if (alive.aborted()) co_return;
    if (record) {
      // An unparsable record leaves the form empty and "loaded" false.
      if (auto parsed = namedRecordOf(*record)) {
        name_ = parsed->name;
        chosen_ = parsed->tags;
        // Snapshot of the loaded form, the baseline canUpdateNamed compares against.
        loaded_ = form();
        setState("loaded", true);
      }
    }
    publish();
  }
  auto tags = co_await quietly(cc_.context, signal(), myTags(cc_.context, signal()), "loading my tags failed");
  if (alive.aborted()) co_return;
  if (tags) {
    my_tags_ = tagRefsOf(*tags);
    // Moved, since my_tags_ has already been parsed from it.
    json::value stored = std::move(*tags);
    co_await cc_.context.store.write(kTimelineTags, std::move(stored));
    if (alive.aborted()) co_return;
  }
  publish();
}

// The permission is rechecked here because submit can arrive while it is false. f is taken before
// the await, so the request and the new baseline both match the form as it was at submit time.
Task<void> NamedTimelineFormScreen::submit() {
  const bool can = editing_ ? canUpdateNamed(loaded_, form()) : canCreateNamed(form());
  if (!can || busy_) co_return;
  const auto alive = signal().watch();
  busy_ = true;
  publish();
  const auto f = form();
  std::optional<bool> done;
  if (editing_) {
    done = co_await quietly(cc_.context, signal(),
                            updateNamedTimeline(cc_.context, id_, namedNameToSend(f.name), f.tags, signal()),
                            "updating the named timeline failed");
  } else {
    done = co_await quietly(cc_.context, signal(),
                            createNamedTimeline(cc_.context, namedNameToSend(f.name), f.tags, signal()),
                            "creating the named timeline failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  if (!done) {
    publish();  // the form stays as typed
    co_return;
  }
  // After a successful update, the submitted form becomes the new baseline, then the screen goes
  // back.
  if (editing_) loaded_ = f;
  publish();
  cc_.app.back();
}

// Every handled action except submit falls through to the single publish at the end. submit
// publishes on its own.
Task<json::value> NamedTimelineFormScreen::act(std::string action, json::value raw) {
  const json::object a = args(raw);
  const std::string id = idMember(a, "id");
  if (action == "name") {
    name_ = textMember(a, "text");
  } else if (action == "picker_open") {
    // An empty term opens the picker, and "picker_close" resets it to no value.
    picker_term_ = "";
  } else if (action == "picker_close") {
    picker_term_.reset();
  } else if (action == "picker_term") {
    // A term arriving while the picker is closed is ignored.
    if (picker_term_) picker_term_ = textMember(a, "text");
  } else if (action == "picker_toggle") {
    // Toggles by the string form of the tag id. A tag can be added only if it appears in my_tags_.
    const auto at = std::find_if(chosen_.begin(), chosen_.end(), [&](const TagRef& t) { return std::to_string(t.id) == id; });
    if (at != chosen_.end()) {
      chosen_.erase(at);
    } else {
      const auto found =
          std::find_if(my_tags_.begin(), my_tags_.end(), [&](const TagRef& t) { return std::to_string(t.id) == id; });
      if (found != my_tags_.end()) chosen_.push_back(*found);
    }
  } else if (action == "submit") {
    co_await submit();
    co_return nullptr;
  } else {
    co_return co_await ViewModel::act(std::move(action), std::move(raw));
  }
  publish();
  co_return nullptr;
}

// ---- DeleteNamedTimeline ----

DeleteNamedTimelineScreen::DeleteNamedTimelineScreen(boost::asio::any_io_executor ex,
                                                     core::ScreenPublisher& publisher, core::ClientContext& cc,
                                                     const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kDeleteNamedTimelineRoute), cc_(cc), id_(namedId(args)) {}

// "named" stays null until the record has been loaded and parsed.
void DeleteNamedTimelineScreen::start() {
  setState("named", nullptr);
  setState("busy", false);
  run(load(), "loading the named timeline failed");
}

// A failed request or an unparsable record leaves "named" null.
Task<void> DeleteNamedTimelineScreen::load() {
  const auto alive = signal().watch();
  auto record = co_await quietly(cc_.context, signal(), namedTimeline(cc_.context, id_, signal()),
                                 "loading the named timeline failed");
  if (alive.aborted() || !record) co_return;
  const auto parsed = namedRecordOf(*record);
  if (!parsed) co_return;
  json::array tags;
  for (const auto& tag : parsed->tags) tags.push_back(json::string(tag.name));
  setState("named", json::object{{"name", parsed->name}, {"tags", std::move(tags)}});
}

// busy_ blocks a second delete while one runs. Navigation to the named list happens only after the
// server confirms.
Task<void> DeleteNamedTimelineScreen::remove() {
  if (busy_) co_return;
  const auto alive = signal().watch();
  busy_ = true;
  setState("busy", true);
  auto done = co_await quietly(cc_.context, signal(), deleteNamedTimeline(cc_.context, id_, signal()),
                               "deleting the named timeline failed");
  if (alive.aborted()) co_return;
  busy_ = false;
  setState("busy", false);
  if (done) cc_.app.navigate("/timeline/named", true);
}

// "yes" deletes, "no" goes back without a request, and anything else goes to ViewModel::act.
Task<json::value> DeleteNamedTimelineScreen::act(std::string action, json::value raw) {
  if (action == "yes") {
    co_await remove();
  } else if (action == "no") {
    cc_.app.back();
  } else {
    co_return co_await ViewModel::act(std::move(action), std::move(raw));
  }
  co_return nullptr;
}

}  // namespace velmora::timelines
