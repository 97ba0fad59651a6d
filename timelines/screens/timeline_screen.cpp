/*
 * Drives one timeline screen in three places (home, a custom tag list, or one or more named
 * timelines), turning feed items into published rows, keeping them fresh and answering the view's
 * actions. start publishes a value for every state key and runs open, which reads cached tags and
 * items from the store, then the server's tags and feed, starts a ten-second poll for home and
 * tag, and opens a realtime channel whose new-item counts feed a banner. items_ is the source of
 * every row: setItems rebuilds the whole list, while replaceItem, publishItem and removeItem patch
 * single rows after bookmarks, reactions, joins or deletes. act first offers each action to the
 * forward, reactions, tags and autosubscribe dialogs and the audio handling, then dispatches the
 * rest by name; sheet buttons come back as actions such as "item:<verb>:<id>".
 */
#include "timelines/screens/timeline_screen.h"

#include <boost/json.hpp>
#include <ctime>

#include "blogs/bookmarks_api.h"
#include "blogs/post_actions.h"
#include "blogs/records.h"
#include "blogs/rules.h"
#include "core/audio/global_audio_player.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "events/events_api.h"
#include "messaging/messages_api.h"
#include "realtime/channel.h"
#include "realtime/openers.h"
#include "reports/report_dialog.h"
#include "timelines/tags_api.h"

namespace velmora::timelines {

namespace json = boost::json;
using blogs::idMember;
using blogs::textMember;
using core::Task;

namespace {

// Store keys for the cached state. kTimelineTags is also the list the tag subscriptions screen
// shows first. kHomeItems and kTagItems hold the last feed of the home and tag places; the
// category place neither reads nor writes a cached feed.
constexpr const char* kTimelineTags = "stored_timeline_tags";
constexpr const char* kSocketTags = "stored_timeline_socket_tags_list";
constexpr const char* kFilterSelected = "stored_timeline_filter_tags_selected";
constexpr const char* kHomeItems = "stored_timeline_all";
constexpr const char* kCustomList = "stored_timeline_current_custom_tag_list";
constexpr const char* kTagItems = "stored_timeline_tags_feed";
// Period of the poll that open starts for the home and tag places; each tick calls poll, which
// skips while a fetch is still running.
constexpr auto kRefreshPeriod = std::chrono::seconds(10);

// Picks the translation-key prefix for the place; it becomes group_, which the dialogs receive.
// The trailing return only runs for a Place value outside the three cases.
std::string_view groupOf(Place place) {
  switch (place) {
    case Place::kHome: return "timeline.timeline.";
    case Place::kTag: return "tagtimeline.tagtimeline.";
    case Place::kCategory: return "timelinecategory.timelinecategory.";
  }
  return "timeline.timeline.";
}

// Reads an integer argument from the view, falling back when it is missing, not a number or beyond
// ±1e9, so the cast to int cannot overflow. Fractions are truncated toward zero, e.g. 3.7 gives 3
// and -2.5 gives -2.
int intArg(const json::object& a, std::string_view name, int fallback) {
  const auto* v = a.if_contains(name);
  if (v == nullptr || !v->is_number()) return fallback;
  const double d = v->to_number<double>();
  return d >= -1e9 && d <= 1e9 ? static_cast<int>(d) : fallback;
}

// Keeps only the string entries of a JSON array: a non-array yields an empty list and non-string
// entries are skipped, so a damaged stored list reads as shorter rather than failing.
std::vector<std::string> textList(const json::value& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& entry : value.as_array()) {
    if (entry.is_string()) out.emplace_back(entry.as_string());
  }
  return out;
}

// Inverse of textList: the names as a JSON array of strings, used for the stored lists and the
// channel's tag list.
json::array jsonList(const std::vector<std::string>& names) {
  json::array list;
  for (const auto& name : names) list.push_back(json::string(name));
  return list;
}

// Event times arrive as seconds since 1970 or as ISO texts; rows show them formatted.
std::string isoOf(const json::value* value) {
  // A missing member gives an empty text, which rowOf keeps as an empty start or end instead of
  // formatting a date.
  if (value == nullptr) return {};
  if (value->is_string()) return std::string(value->as_string());
  if (!value->is_number()) return {};
  // Numeric times are truncated to whole seconds and formatted in UTC with a trailing Z, the same
  // shape as the texts that pass through above.
  const auto seconds = static_cast<std::time_t>(value->to_number<double>());
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// True only for a boolean true; a missing member, null, or a non-boolean such as the number 1 all
// read as false.
bool flag(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v != nullptr && v->is_bool() && v->as_bool();
}

}  // namespace

// The route name follows the place. The dialogs are built here rather than in start because act
// hands every action to them first; the autosubscribe dialog exists only on home, and its callback
// reloads tags and items through refreshAll.
TimelineScreen::TimelineScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, const i18n::DateFormatter& dates,
                               const core::ScreenArgs& args, Place place, core::GlobalAudioPlayer* audio)
    : ViewModel(std::move(ex), publisher,
                place == Place::kHome  ? kTimelineRoute
                : place == Place::kTag ? kTagTimelineRoute
                                       : kTimelineCategoryRoute),
      cc_(cc),
      place_(place),
      group_(groupOf(place)),
      builder_(cc.context, dates, ""),
      audio_(audio),
      path_(args.path) {
  // Only the category place reads ids, from the categories_id route parameter through categoryIds;
  // an absent or non-string parameter leaves the list empty, so the title stays empty and
  // loadNamed matches no records.
  if (place == Place::kCategory) {
    const auto* ids = args.params.if_contains("categories_id");
    if (ids != nullptr && ids->is_string()) category_ids_ = categoryIds(ids->as_string());
  }
  forward_ = std::make_unique<blogs::ForwardDialog>(dialogHost());
  reactions_ = std::make_unique<blogs::ReactionsDialog>(
      dialogHost(), [this](const blogs::ReactionsChange& change) { onReactions(change); });
  tags_ = std::make_unique<blogs::TagsDialog>(dialogHost(), group_, nullptr);
  if (place == Place::kHome) {
    autosubscribe_ = std::make_unique<AutoSubscribeDialog>(dialogHost(), group_, [this] { return refreshAll(); });
  }
}

// audio_listener_ is zero when no player was given or the abort handler in start already
// unlistened, so unlisten runs at most once between the two.
TimelineScreen::~TimelineScreen() {
  // A screen that ended let go of the player then (the player may be gone by now).
  if (audio_ != nullptr && audio_listener_ != 0 && !ended()) audio_->unlisten(audio_listener_);
}

// Bundles what the dialogs need: the client context, this screen's abort signal, and callbacks
// into setState and run, so dialog state lands in this screen's state keys and dialog tasks stop
// with the screen. The lambdas capture this, so a host must not be used after the screen is
// destroyed.
blogs::DialogHost TimelineScreen::dialogHost() {
  return blogs::DialogHost{
      .cc = cc_,
      .signal = signal(),
      .set_state = [this](std::string_view k, json::value value) { setState(k, std::move(value)); },
      .run = [this](Task<void> task, std::string what) { run(std::move(task), std::move(what)); },
  };
}

void TimelineScreen::start() {
  // Every state key the view reads gets a value before any load, so the view never sees a missing
  // key. title_is_key tells the view whether title is a translation key or a literal name; it is
  // false only for a single named timeline, whose name loadNamed sets later.
  setState("place", place_ == Place::kHome ? "home" : place_ == Place::kTag ? "tag" : "category");
  setState("group", json::string(group_));
  setState("title", json::string(place_ == Place::kHome         ? key("timeline")
                                  : place_ == Place::kTag        ? key("custom_tag_timeline")
                                  : category_ids_.size() > 1     ? key("combined_timeline")
                                                                 : std::string()));
  setState("title_is_key", place_ != Place::kCategory || category_ids_.size() > 1);
  setState("banner", nullptr);
  setState("autoplay", nullptr);
  setState("muted_global", true);
  setState("scroll", nullptr);
  setState("filter", nullptr);
  setState("chooser", nullptr);
  setState("subscribe_offer", false);
  setState("named_dialog", nullptr);
  setState("loaded", false);
  for (const char* dialog : {"forward", "reactions", "tags", "share", "autosubscribe"}) setState(dialog, nullptr);
  listReset("items", json::array{});
  setState("audio", nullptr);
  // The listener holds only a weak pointer, so a player callback after the screen is destroyed
  // does nothing, and the aborted check skips a screen that has ended.
  if (audio_ != nullptr) {
    // The bar may take the clip or let it go at any time: the rows follow.
    std::weak_ptr<ViewModel> weak = weak_from_this();
    audio_listener_ = audio_->listen([weak] {
      auto self = std::static_pointer_cast<TimelineScreen>(weak.lock());
      if (self && !self->signal().aborted()) self->publishAudio();
    });
    // The screen ends while the run (and its player) still exists; it may be destroyed much later.
    audio_ending_ = signal().onAbort([this] {
      if (audio_listener_ != 0) audio_->unlisten(audio_listener_);
      audio_listener_ = 0;
    });
  }
  // open continues asynchronously; start returns as soon as the initial state is published.
  run(open(), "opening the timeline");
}

// --- Loading -------------------------------------------------------------------------------------------------

Task<void> TimelineScreen::open() {
  // Every await below is followed by an aborted check, since the screen may end while the store or
  // server answers, and no state may be written after that.
  const auto watch = signal().watch();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (watch.aborted()) co_return;
  // A missing or non-string username becomes empty; it goes to the row builder, to rowOf for
  // author links and to joinOrLeave for the participant list.
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  builder_.setOwnUsername(username_);

  // Named timelines skip the cache: the tags come from loadNamed, the feed is fetched directly and
  // the channel listens to the merged tags of the chosen timelines. No periodic poll is started
  // for this place.
  if (place_ == Place::kCategory) {
    co_await loadNamed();
    if (watch.aborted()) co_return;
    co_await fetchItems();
    if (watch.aborted()) co_return;
    std::vector<std::string> names;
    for (const auto& tag : shown_tags_) names.push_back(textMember(tag.as_object(), "name"));
    co_await openChannel(std::move(names));
    co_return;
  }

  // Cached state first: my tags and the items the screen showed last.
  const json::value cached_tags = co_await cc_.context.store.read(kTimelineTags);
  if (watch.aborted()) co_return;
  // A cached value that is not an array leaves my_tags_ as it was, empty on a first open.
  if (cached_tags.is_array()) my_tags_ = cached_tags.as_array();
  if (place_ == Place::kTag) {
    const json::value custom = co_await cc_.context.store.read(kCustomList);
    if (watch.aborted()) co_return;
    // The tag place also restores the custom list of tags it showed last; textList drops anything
    // that is not a string.
    custom_ = textList(custom);
  }
  // Named first, not inside the await: see CONVENTIONS on awaits and conditional expressions.
  std::string items_key = place_ == Place::kHome ? kHomeItems : kTagItems;
  const json::value cached_items = co_await cc_.context.store.read(std::move(items_key));
  if (watch.aborted()) co_return;
  // The cached feed is shown before the network answers; fetchItems later replaces it only if the
  // server's answer differs.
  if (cached_items.is_array()) setItems(cached_items.as_array());
  publishChooser();

  // Fresh tags are loaded before the feed because the home feed is requested by the names of my
  // tags.
  co_await loadTags(false);
  if (watch.aborted()) co_return;
  co_await fetchItems();
  if (watch.aborted()) co_return;
  std::weak_ptr<ViewModel> weak = weak_from_this();
  // The poll captures a weak pointer and stops with signal(), so it neither keeps the screen alive
  // nor runs after it ends.
  core::every(
      executor(), kRefreshPeriod,
      [weak] {
        if (auto self = std::static_pointer_cast<TimelineScreen>(weak.lock())) self->poll();
      },
      signal());
  // Subscribes to new-item notifications for the followed tag names as just loaded.
  co_await openChannel(tagNamesOf(my_tags_));
  if (watch.aborted()) co_return;
  // Only home has the autosubscribe dialog; openIfNew receives a copy of the tag list and decides
  // itself whether to show.
  if (autosubscribe_) {
    json::array tags = my_tags_;  // named first (see CONVENTIONS)
    co_await autosubscribe_->openIfNew(std::move(tags));
  }
}

Task<void> TimelineScreen::loadTags(bool from_cache) {
  (void)from_cache;
  // Fetches my tags and refreshes everything derived from them: the filter entries (home: all
  // tags; tag place: marked against the custom list), the stored tag list, the stored socket tag
  // names and, on home, the stored filter selection. Server failures are logged and leave the
  // previous state; other exceptions propagate to the caller.
  const auto watch = signal().watch();
  std::optional<json::array> tags;
  try {
    tags = co_await myTags(cc_.context, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading my tags failed");
    co_return;
  }
  // A null answer is treated as no change.
  if (watch.aborted() || !tags) co_return;
  my_tags_ = std::move(*tags);
  const auto names = tagNamesOf(my_tags_);
  if (place_ == Place::kHome) filter_ = filterEntries(my_tags_);
  if (place_ == Place::kTag) filter_ = filterEntries(my_tags_, custom_);
  // Entries are stored with the isSelected field, the same shape filterDoneAction writes under
  // kFilterSelected.
  json::array selected;
  for (const auto& entry : filter_) {
    selected.push_back(json::object{{"text", entry.text}, {"isSelected", entry.selected}});
  }
  json::value records = my_tags_;
  co_await cc_.context.store.write(kTimelineTags, std::move(records));
  json::value socket_tags = jsonList(names);
  co_await cc_.context.store.write(kSocketTags, std::move(socket_tags));
  if (place_ == Place::kHome) {
    json::value entries = std::move(selected);
    co_await cc_.context.store.write(kFilterSelected, std::move(entries));
  }
  // The check comes after the store writes so that an aborted screen does not publish the chooser.
  if (watch.aborted()) co_return;
  publishChooser();
}

Task<void> TimelineScreen::loadNamed() {
  // With one id, fetches that record and uses its name as the title; with several, fetches all
  // records and keeps those whose id appears in category_ids_, in the order of the ids, then
  // merges their tags for the chips, the filter and the channel. Server failures are logged and
  // leave the tags as they were.
  const auto watch = signal().watch();
  try {
    if (category_ids_.size() == 1) {
      auto named = co_await namedTimeline(cc_.context, category_ids_.front(), signal());
      if (watch.aborted() || !named) co_return;
      setState("title", json::string(textMember(*named, "name")));
      shown_tags_ = mergeNamedTags({*named});
    } else {
      auto all = co_await namedTimelines(cc_.context, signal());
      if (watch.aborted() || !all) co_return;
      std::vector<json::object> chosen;
      for (const auto& id : category_ids_) {
        for (const auto& record : *all) {
          if (record.is_object() && idMember(record.as_object(), "id") == id) chosen.push_back(record.as_object());
        }
      }
      shown_tags_ = mergeNamedTags(chosen);
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading a named timeline failed");
    co_return;
  }
  // The filter of a named timeline offers its own tags.
  filter_.clear();
  for (const auto& tag : shown_tags_) {
    const auto& record = tag.as_object();
    FilterEntry entry{textMember(record, "name"), true, std::nullopt};
    if (const auto* id = record.if_contains("tag_id"); id != nullptr && id->is_int64()) entry.tag_id = id->as_int64();
    filter_.push_back(std::move(entry));
  }
  publishChooser();
}

Task<void> TimelineScreen::fetchItems() {
  const auto watch = signal().watch();
  // fetching_ keeps poll, banner, refresh and filter actions from overlapping: a call while a
  // fetch runs returns at once without fetching.
  if (fetching_) co_return;
  fetching_ = true;
  std::optional<json::value> answer;
  try {
    if (place_ == Place::kCategory) {
      answer = co_await namedFeed(cc_.context, category_ids_, signal());
    } else {
      // Named first, not inside the await: see CONVENTIONS.
      std::vector<std::string> tags = place_ == Place::kHome ? tagNamesOf(my_tags_) : custom_;
      answer = co_await tagFeed(cc_.context, std::move(tags), signal());
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    fetching_ = false;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the timeline failed");
    // loaded turns true on failure too, so it marks that an attempt finished, not that it
    // succeeded.
    setState("loaded", true);
    co_return;
  }
  if (watch.aborted()) co_return;
  fetching_ = false;
  if (!answer) co_return;
  auto items = numberItems(*answer);
  setState("loaded", true);
  // Most refreshes find the feed as it was: the rows stay (and the video that plays goes on playing), and
  // neither the list nor the cache is written again.
  if (items == items_) co_return;
  setItems(items);
  // Category feeds are not cached, matching open, which reads no cached feed for that place.
  if (place_ != Place::kCategory) {
    std::string items_key = place_ == Place::kHome ? kHomeItems : kTagItems;
    json::value stored = std::move(items);
    co_await cc_.context.store.write(std::move(items_key), std::move(stored));
  }
}

Task<void> TimelineScreen::refreshAll() {
  // Reloads the tag source for the place and then the feed; used by the refresh action and by the
  // autosubscribe dialog's callback.
  const auto watch = signal().watch();
  if (place_ == Place::kCategory) {
    co_await loadNamed();
  } else {
    co_await loadTags(false);
  }
  if (watch.aborted()) co_return;
  co_await fetchItems();
}

void TimelineScreen::poll() {
  // Checked again here because the timer fires independently of running fetches; skipping keeps at
  // most one fetch in flight.
  if (ended() || fetching_) return;
  run(fetchItems(), "refreshing the timeline");
}

Task<void> TimelineScreen::openChannel(std::vector<std::string> tags) {
  std::weak_ptr<ViewModel> weak = weak_from_this();
  // The handler runs for each channel event: it ignores non-message and control frames, drops
  // malformed JSON, and adds the frame's new_item count to the banner only when positive.
  auto handler = realtime::syncHandler([weak](const realtime::ChannelEvent& event) {
    if (event.type != realtime::ChannelEventType::kMessage || realtime::isControlText(event.text)) return;
    auto self = std::static_pointer_cast<TimelineScreen>(weak.lock());
    if (!self || self->ended()) return;
    boost::system::error_code ec;
    const auto frame = json::parse(event.text, ec);
    if (ec || !frame.is_object()) return;
    const auto count = blogs::integerMember(frame.as_object(), "new_item");
    if (count > 0) self->showBanner(count);
  });
  try {
    auto channel = co_await realtime::timelineSocket(cc_.context, "new-timeline-items", jsonList(tags),
                                                     std::move(handler), signal());
    // If the screen ended while connecting, the channel is not stored.
    if (signal().aborted()) co_return;
    channel_ = std::move(channel);
  } catch (const std::exception& e) {
    // Cancellation propagates; any other failure is only logged, so the timeline still works
    // without live banners.
    if (core::detail::isCancellation(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "opening the timeline channel failed");
  }
}

// --- Rows ----------------------------------------------------------------------------------------------------

json::object TimelineScreen::rowOf(const json::object& item) const {
  // Builds the view row for one item: a head saying who did what where, with type-specific source
  // name, avatar and links, then at most one of post, comment, message or event filled and the
  // others null. Events take their author from creator; an empty author gets an empty author link.
  const auto type = itemType(item);
  const auto id = idMember(item, "id");
  json::object head{{"link", itemLink(item)},
                    {"source_link", sourceLink(item)},
                    {"author", ""},
                    {"author_link", ""},
                    {"post_link", nullptr}};
  const auto author = textMember(item, type == ItemType::kEvent ? "creator" : "author");
  head["author"] = author;
  head["author_link"] = author.empty() ? std::string() : userLink(author, username_);
  json::object row{{"key", id}, {"type", textMember(item, "type")}, {"bookmarked", flag(item, "is_bookmarked")}};
  json::value reactions = nullptr;
  json::value post = nullptr, comment = nullptr, message = nullptr, event = nullptr;
  switch (type) {
    case ItemType::kPost: {
      head["word"] = "post";
      head["joiner"] = "in";
      head["source_name"] = textMember(item, "blog_name");
      head["source_avatar"] = builder_.avatarOrDefault(textMember(item, "blog_avatar"));
      auto record = blogs::PostRecord::fromJson(item);
      post = builder_.postRow(record, true);
      reactions = blogs::reactionsSummary(item.contains("reactions") ? item.at("reactions") : json::value(nullptr),
                                          blogs::integerMember(item, "reactions_num"), true);
      break;
    }
    case ItemType::kComment: {
      head["word"] = "comment";
      head["joiner"] = "on";
      head["post_link"] = "/blogs/blog/" + idMember(item, "blog_id") + "/post/" + idMember(item, "post");
      head["source_name"] = textMember(item, "blog_name");
      head["source_avatar"] = builder_.avatarOrDefault(textMember(item, "blog_avatar"));
      comment = builder_.commentRow(blogs::CommentRecord::fromJson(item));
      reactions = blogs::reactionsSummary(item.contains("reactions") ? item.at("reactions") : json::value(nullptr),
                                          blogs::integerMember(item, "reactions_num"), true);
      break;
    }
    case ItemType::kMessage: {
      head["word"] = "message";
      head["joiner"] = "in";
      head["source_name"] = textMember(item, "chat_name");
      head["source_avatar"] = builder_.avatarOrDefault(textMember(item, "chat_avatar"));
      const auto* content = item.if_contains("content");
      const std::string text =
          content != nullptr && content->is_object() ? textMember(content->as_object(), "text") : std::string();
      message = json::object{{"text", blogs::plainTextNodes(text)},
                             {"media", builder_.mediaOf(content != nullptr ? *content : json::value(nullptr))},
                             {"date", builder_.dateOf(textMember(item, "creation_datetime"))}};
      reactions = blogs::reactionsSummary(item.contains("reactions") ? item.at("reactions") : json::value(nullptr),
                                          blogs::integerMember(item, "reactions_num"), true);
      break;
    }
    case ItemType::kEvent: {
      const auto* frequency = item.if_contains("event_frequency");
      // A present, non-null event_frequency marks a recurring event; a missing or null one a
      // one-time event.
      head["word"] = frequency != nullptr && !frequency->is_null() ? "recurring_event" : "one_time_event";
      head["joiner"] = "";
      head["source_name"] = textMember(item, "event_name");
      head["source_avatar"] = builder_.avatarOrDefault(textMember(item, "event_avatar"));
      // The participant count is the length of the participants array, or 0 when it is missing or
      // not an array.
      const auto* participants = item.if_contains("participants");
      const auto start = isoOf(item.if_contains("event_start_datetime"));
      const auto end = isoOf(item.if_contains("event_end_datetime"));
      event = json::object{
          {"name", textMember(item, "event_name")},
          {"description", blogs::plainTextNodes(textMember(item, "event_description"))},
          {"location", textMember(item, "event_location")},
          {"start", start.empty() ? std::string() : builder_.dateOf(start)},
          {"end", end.empty() ? std::string() : builder_.dateOf(end)},
          {"participants",
           participants != nullptr && participants->is_array() ? participants->as_array().size() : 0}};
      break;
    }
    // Unknown types still produce a row, with an empty word and every body null.
    case ItemType::kUnknown: head["word"] = ""; break;
  }
  const auto tags = itemTags(item);
  json::array shown, all;
  // tags keeps only the first kShownTags names while all_tags keeps every one, giving the view a
  // short and a full list.
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i < kShownTags) shown.push_back(json::string(tags[i]));
    all.push_back(json::string(tags[i]));
  }
  row["head"] = std::move(head);
  row["tags"] = std::move(shown);
  row["all_tags"] = std::move(all);
  row["reactions"] = std::move(reactions);
  row["post"] = std::move(post);
  row["comment"] = std::move(comment);
  row["message"] = std::move(message);
  row["event"] = std::move(event);
  return row;
}

void TimelineScreen::setItems(json::array items) {
  // Replaces items_ and rebuilds every row with order set to its index, then clears autoplay,
  // since the autoplayed id may now name a different item.
  items_ = std::move(items);
  json::array rows;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Every entry must be a JSON object; as_object throws otherwise.
    auto row = rowOf(items_[i].as_object());
    row["order"] = i;
    rows.push_back(std::move(row));
  }
  // Every item's id is its position, so a new answer replaces the rows whole.
  listReset("items", std::move(rows));
  if (autoplay_) {
    autoplay_.reset();
    setState("autoplay", nullptr);
  }
}

void TimelineScreen::publishItem(const json::object& item) {
  // Upserts the row of each stored item with that id, keeping its position as order; an id not in
  // items_ publishes nothing.
  const auto id = idMember(item, "id");
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (idMember(items_[i].as_object(), "id") != id) continue;
    auto row = rowOf(item);
    row["order"] = i;
    listUpsert("items", json::array{std::move(row)});
  }
}

const json::object* TimelineScreen::findItem(std::string_view id) const {
  for (const auto& item : items_) {
    if (idMember(item.as_object(), "id") == id) return &item.as_object();
  }
  return nullptr;
}

void TimelineScreen::replaceItem(json::object item) {
  // Updates every stored copy with that id before republishing, so findItem and later rebuilds see
  // the change.
  const auto id = idMember(item, "id");
  for (auto& entry : items_) {
    if (idMember(entry.as_object(), "id") == id) entry = item;
  }
  publishItem(item);
}

void TimelineScreen::removeItem(std::string_view id) {
  // The remaining rows keep their order fields, so order values can skip a number until the next
  // setItems.
  json::array kept;
  for (auto& entry : items_) {
    if (idMember(entry.as_object(), "id") != id) kept.push_back(std::move(entry));
  }
  items_ = std::move(kept);
  listRemove("items", json::array{json::string(id)});
}

void TimelineScreen::onVisible(int first, int last, int final_index) {
  // Ignores reports before items load or with an inverted range, clamps the final index to the
  // last item (e.g. 5 items and final 9 give 4), and picks the autoplay row from the visible set.
  // autoplay is written only when the chosen id changes; audio visibility is updated on every
  // valid report.
  if (items_.empty() || first < 0 || last < first) return;
  final_index = std::min<int>(final_index, static_cast<int>(items_.size()) - 1);
  // The home and tag timelines follow the feed's visible-item rule, small lists included.
  const auto visible = blogs::visibleSet(first, last, final_index, true);
  const auto index = blogs::autoplayIndex(visible);
  std::optional<std::string> id;
  // An index beyond items_ leaves no autoplay row.
  if (index && *index < static_cast<int>(items_.size())) id = idMember(items_[*index].as_object(), "id");
  if (id != autoplay_) {
    autoplay_ = id;
    setState("autoplay", id ? json::value(json::string(*id)) : json::value(nullptr));
  }
  onAudioVisible(first, last);
}

void TimelineScreen::showBanner(std::int64_t count) {
  // Counts accumulate across channel frames until the banner action resets them, e.g. frames of 2
  // and 3 show 5.
  banner_count_ += count;
  setState("banner", json::object{{"count", banner_count_}});
}

// seq grows on each call, so repeated scroll-to-top requests differ in state.
void TimelineScreen::scrollToTop() { setState("scroll", json::object{{"seq", ++scroll_seq_}, {"to", "top"}}); }

void TimelineScreen::publishFilter() {
  // Null while closed; otherwise the entries that pass filterKeeps for the search text, with the
  // search echoed back.
  if (!filter_open_) {
    setState("filter", nullptr);
    return;
  }
  json::array entries;
  for (const auto& entry : filter_) {
    if (!filterKeeps(entry, filter_search_)) continue;
    entries.push_back(json::object{{"text", entry.text}, {"selected", entry.selected}});
  }
  setState("filter", json::object{{"entries", std::move(entries)}, {"search", filter_search_}});
}

void TimelineScreen::publishChooser() {
  // Followed tags come first in their order, then custom tags not followed, always selected; e.g.
  // following a and b with custom [b, c] gives a off, b on, c on. Home sets no chooser and keeps
  // the null from start.
  if (place_ == Place::kTag) {
    // The tag chooser: my tags, chosen when in the custom list, and a custom tag I do not follow.
    json::array entries;
    for (const auto& name : tagNamesOf(my_tags_)) {
      entries.push_back(json::object{
          {"text", name}, {"selected", std::find(custom_.begin(), custom_.end(), name) != custom_.end()}});
    }
    const auto mine = tagNamesOf(my_tags_);
    for (const auto& name : custom_) {
      if (std::find(mine.begin(), mine.end(), name) == mine.end())
        entries.push_back(json::object{{"text", name}, {"selected", true}});
    }
    setState("chooser", std::move(entries));
    setState("subscribe_offer", offersSubscribe(custom_, my_tags_));
  } else if (place_ == Place::kCategory) {
    // The category place shows the merged tag names as plain chips.
    json::array chips;
    for (const auto& tag : shown_tags_) chips.push_back(tag.as_object().at("name"));
    setState("chooser", std::move(chips));
  }
}

void TimelineScreen::publishNamedDialog() {
  // The dialog lists my followed tags that are in the custom list; creating needs a non-blank name
  // and at least one id from tagIdsFor, the same check createNamed repeats.
  if (!named_name_) {
    setState("named_dialog", nullptr);
    return;
  }
  const auto ids = tagIdsFor(custom_, my_tags_);
  json::array tags;
  for (const auto& name : tagNamesOf(my_tags_)) {
    if (std::find(custom_.begin(), custom_.end(), name) != custom_.end()) tags.push_back(json::string(name));
  }
  setState("named_dialog", json::object{{"name", *named_name_},
                                        {"tags", std::move(tags)},
                                        {"busy", named_busy_},
                                        {"can_create", !blogs::trimmed(*named_name_).empty() && !ids.empty()}});
}

// --- Menus and actions -------------------------------------------------------------------------------------

void TimelineScreen::showItemMenu(const json::object& item) {
  // Entries without a verb become cancel buttons; the others send "item:<verb>:<id>" back through
  // act, which splits the verb off at the second colon, so the id may itself contain colons.
  json::array buttons;
  const auto id = idMember(item, "id");
  for (const auto& entry : itemMenu(item, place_, username_)) {
    if (entry.verb.empty()) {
      buttons.push_back(blogs::cancelButton(key(entry.text)));
      continue;
    }
    auto button = blogs::sheetButton(key(entry.text), "item:" + entry.verb + ":" + id);
    if (entry.destructive) button["role"] = "destructive";
    buttons.push_back(std::move(button));
  }
  cc_.app.sheet(json::object{{"header", key(menuHeader(itemType(item)))},
                             {"screen", name()},
                             {"buttons", std::move(buttons)}});
}

void TimelineScreen::showScreenMenu() {
  // The tag place gets its own header plus the save-as-named and, when offered, subscribe entries.
  // Home and category share a header-less menu whose subscription and named entries use fixed keys
  // from other groups.
  json::array buttons;
  if (place_ == Place::kTag) {
    buttons.push_back(blogs::sheetButton(key("manage_tag_subscriptions"), "screen:subscriptions"));
    buttons.push_back(blogs::sheetButton(key("select_the_tags_to_be_shown"), "filter_open"));
    buttons.push_back(blogs::sheetButton(key("save_current_timeline_as_named"), "named_open"));
    if (offersSubscribe(custom_, my_tags_))
      buttons.push_back(blogs::sheetButton(key("subscribe_to_this_tag"), "subscribe_tag"));
    buttons.push_back(blogs::cancelButton(key("cancel")));
    cc_.app.sheet(json::object{
        {"header", key("actions_in_tags_timeline")}, {"screen", name()}, {"buttons", std::move(buttons)}});
    return;
  }
  buttons.push_back(blogs::sheetButton(key("select_the_tags_to_be_shown"), "filter_open"));
  buttons.push_back(
      blogs::sheetButton("tagtimeline.tagtimeline.manage_tag_subscriptions", "screen:subscriptions"));
  buttons.push_back(blogs::sheetButton("timelinecategory.timelinecategory.manage_named_timelines", "screen:named"));
  buttons.push_back(blogs::cancelButton(key("cancel")));
  cc_.app.sheet(json::object{{"screen", name()}, {"buttons", std::move(buttons)}});
}

Task<void> TimelineScreen::runVerb(std::string verb, std::string id) {
  // Unknown verbs and ids no longer in items_ do nothing.
  const auto* found = findItem(id);
  if (found == nullptr) co_return;
  const json::object item = *found;  // the list may change while the server answers
  const auto type = itemType(item);
  const std::string link = itemLink(item);
  if (verb == "jump" || verb == "details") {
    cc_.app.navigate(link, false);
  } else if (verb == "chat") {
    cc_.app.navigate("/chats/chat/" + idMember(item, "event_chat"), false);
  } else if (verb == "share") {
    // Post shares build their link from the blog and post ids and the post text; other types use
    // shareOf, which may offer nothing, in which case no share state is set.
    if (type == ItemType::kPost) {
      const auto* content = item.if_contains("content");
      setState("share", blogs::shareState(blogs::postShareLink(cc_.context.settings.share_host,
                                                                blogs::BlogId{idMember(item, "blog")},
                                                                blogs::PostId{idMember(item, "post_id")}),
                                           textMember(item, "blog_name"),
                                           content != nullptr && content->is_object()
                                               ? textMember(content->as_object(), "text")
                                               : std::string()));
    } else if (auto share = shareOf(item, cc_.context.settings.share_host)) {
      auto state = blogs::shareState(share->url, share->title, share->text_is_key ? key(share->text) : share->text,
                                     share->text_is_key);
      // Message shares show a translated title, so the title is passed as a key.
      if (type == ItemType::kMessage) {
        state["title"] = key(share->title);
        state["title_is_key"] = true;
      }
      setState("share", std::move(state));
    }
  } else if (verb == "reactions") {
    if (type == ItemType::kPost) {
      reactions_->open(blogs::ItemRef::ofPost(blogs::PostRecord::fromJson(item)),
                       item.contains("reactions") ? item.at("reactions") : json::value(nullptr),
                       blogs::integerMember(item, "reactions_num"), true);
    } else if (type == ItemType::kComment) {
      reactions_->open(blogs::ItemRef::ofComment(blogs::CommentRecord::fromJson(item)),
                       item.contains("reactions") ? item.at("reactions") : json::value(nullptr),
                       blogs::integerMember(item, "reactions_num"), true);
    } else {
      // Message reactions live on the chat screen.
      cc_.app.navigate(link, false);
    }
  } else if (verb == "forward") {
    // Any type other than post, comment or message is forwarded as an event, unknown types
    // included.
    const char* kind = type == ItemType::kPost      ? "post"
                       : type == ItemType::kComment ? "comment"
                       : type == ItemType::kMessage ? "chat"
                                                    : "event";
    // The copy loses id and type before it is wrapped for forwarding.
    json::object record = item;
    record.erase("id");
    record.erase("type");
    forward_->open(blogs::forwardedItem(kind, std::move(record)));
  } else if (verb == "report") {
    reports::reportContent(cc_, item);
  } else if (verb == "tags") {
    if (auto target = tagTarget(item)) tags_->open(std::move(*target), false);
  } else if (verb == "bookmark" || verb == "unbookmark") {
    co_await toggleBookmark(item);
  } else if (verb == "delete") {
    // Posts are deleted on their own screen; messages ask first and return as delete_confirmed;
    // other types have no delete here.
    if (type == ItemType::kPost) {
      cc_.app.navigate(link + "/delete", false);
    } else if (type == ItemType::kMessage) {
      cc_.app.alert(json::object{
          {"message", key("are_you_sure_you_want_to_delete_this_message")},
          {"screen", name()},
          {"buttons", json::array{blogs::cancelButton(key("cancel")),
                                  blogs::sheetButton(key("confirm"), "item:delete_confirmed:" + id)}}});
    }
  } else if (verb == "delete_confirmed") {
    co_await deleteMessage(item);
  } else if (verb == "quote" || verb == "reply" || verb == "edit") {
    // Comments go to their post with the verb as query, anything else to the chat; reply carries
    // the author, quote and edit the message id. E.g. a reply to a comment by user x in blog 4,
    // post 9 navigates to /blogs/blog/4/post/9?reply=x.
    const bool comment = type == ItemType::kComment;
    std::string base = comment ? "/blogs/blog/" + idMember(item, "blog_id") + "/post/" + idMember(item, "post")
                               : "/chats/chat/" + idMember(item, "chat");
    const std::string value = verb == "reply" ? textMember(item, "author") : idMember(item, "message_id");
    cc_.app.navigate(base + "?" + verb + "=" + value, false);
  } else if (verb == "join") {
    co_await joinOrLeave(item, true);
  } else if (verb == "leave") {
    cc_.app.alert(json::object{
        {"message", key("are_you_sure_you_want_to_leave_this_event")},
        {"screen", name()},
        {"buttons", json::array{blogs::cancelButton(key("cancel")),
                                blogs::sheetButton(key("confirm"), "item:leave_confirmed:" + id)}}});
  } else if (verb == "leave_confirmed") {
    co_await joinOrLeave(item, false);
  }
}

Task<void> TimelineScreen::toggleBookmark(json::object item) {
  // Flips is_bookmarked through the server; the target kind follows the item type and unknown
  // items are ignored. On success it patches the currently stored copy rather than the one passed
  // in, so changes made while waiting are kept.
  const auto watch = signal().watch();
  const bool add = !flag(item, "is_bookmarked");
  blogs::BookmarkTarget target;
  switch (itemType(item)) {
    case ItemType::kPost: target = blogs::BookmarkTarget::post(idMember(item, "blog"), idMember(item, "post_id")); break;
    case ItemType::kComment:
      target = blogs::BookmarkTarget::comment(idMember(item, "post"), idMember(item, "comment_id"));
      break;
    case ItemType::kMessage:
      target = blogs::BookmarkTarget::message(idMember(item, "chat"), idMember(item, "message_id"));
      break;
    case ItemType::kEvent: target = blogs::BookmarkTarget::event(idMember(item, "event_id")); break;
    case ItemType::kUnknown: co_return;
  }
  std::optional<bool> done;
  try {
    done = co_await blogs::setBookmark(cc_.context, target, add, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "changing a bookmark failed");
    co_return;
  }
  if (watch.aborted() || !done) co_return;
  const auto* current = findItem(idMember(item, "id"));
  json::object updated = current != nullptr ? *current : item;
  updated["is_bookmarked"] = add;
  replaceItem(std::move(updated));
}

Task<void> TimelineScreen::joinOrLeave(json::object item, bool join) {
  const auto watch = signal().watch();
  // An item without a usable event_id does nothing.
  const auto event_id = events::EventId::from(item.if_contains("event_id"));
  if (!event_id) co_return;
  std::optional<bool> done;
  try {
    if (join) {
      done = co_await events::joinEvent(cc_.context, *event_id, signal());
    } else {
      done = co_await events::leaveEvent(cc_.context, *event_id, signal());
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, join ? "joining an event failed" : "leaving an event failed");
    co_return;
  }
  if (watch.aborted() || !done) co_return;
  const auto* current = findItem(idMember(item, "id"));
  json::object updated = current != nullptr ? *current : item;
  // The user's name is first removed and then appended when joining, so repeated joins leave one
  // entry; e.g. [a, me] becomes [a] on leave and [a, me] on join.
  json::array participants;
  if (const auto* list = updated.if_contains("participants"); list != nullptr && list->is_array()) {
    for (const auto& entry : list->as_array()) {
      if (!(entry.is_string() && entry.as_string() == username_)) participants.push_back(entry);
    }
  }
  // Every timeline keeps the item true to the server: the user is in it after joining, out after leaving.
  if (join) participants.push_back(json::string(username_));
  updated["participants"] = std::move(participants);
  replaceItem(std::move(updated));
}

Task<void> TimelineScreen::deleteMessage(json::object item) {
  // Removes the row only when the server confirms; failures are logged and leave the row.
  const auto watch = signal().watch();
  std::optional<bool> done;
  try {
    done = co_await messaging::deleteMessage(cc_.context, idMember(item, "chat"), idMember(item, "message_id"),
                                             signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "deleting a message failed");
    co_return;
  }
  if (watch.aborted() || !done) co_return;
  removeItem(idMember(item, "id"));
}

void TimelineScreen::onReactions(const blogs::ReactionsChange& change) {
  // Matches post changes by post_id and comment changes by comment_id, and updates only the first
  // matching item.
  for (const auto& entry : items_) {
    const auto& item = entry.as_object();
    const auto type = itemType(item);
    const bool same = change.item.isPost()
                          ? type == ItemType::kPost && idMember(item, "post_id") == change.item.post.value
                          : type == ItemType::kComment && idMember(item, "comment_id") == change.item.comment.value;
    if (!same) continue;
    json::object updated = item;
    updated["reactions"] = change.reactions;
    updated["reactions_num"] = change.reactions_num;
    replaceItem(std::move(updated));
    return;
  }
}

Task<void> TimelineScreen::storeCustom() {
  // Persists the custom list under kCustomList for the next open of the tag place.
  json::value custom = jsonList(custom_);
  co_await cc_.context.store.write(kCustomList, std::move(custom));
}

Task<void> TimelineScreen::filterDoneAction() {
  // Closes the filter first. If all tags are selected, the tag place stores the selection and
  // navigates to /timeline with the flag set, while home stops there. Otherwise the selected names
  // become the custom list: the tag place refreshes its chooser and feed, other places open
  // /timeline/custom.
  const auto watch = signal().watch();
  const auto outcome = filterDone(filter_);
  filter_open_ = false;
  filter_search_.clear();
  publishFilter();
  if (outcome.all_selected) {
    if (place_ == Place::kTag) {
      json::array selected;
      for (const auto& entry : filter_) {
        selected.push_back(json::object{{"text", entry.text}, {"isSelected", entry.selected}});
      }
      json::value entries = std::move(selected);
      co_await cc_.context.store.write(kFilterSelected, std::move(entries));
      if (watch.aborted()) co_return;
      cc_.app.navigate("/timeline", true);
    }
    co_return;
  }
  custom_ = outcome.names;
  co_await storeCustom();
  if (watch.aborted()) co_return;
  if (place_ == Place::kTag) {
    publishChooser();
    co_await fetchItems();
  } else {
    cc_.app.navigate("/timeline/custom", false);
  }
}

Task<void> TimelineScreen::subscribeToTag() {
  // Follows the first custom tag when offersSubscribe allows it, reloads tags so the offer and
  // chooser update, then shows a toast built from translated parts.
  const auto watch = signal().watch();
  if (!offersSubscribe(custom_, my_tags_)) co_return;
  const std::string tag = custom_.front();
  std::optional<bool> done;
  try {
    done = co_await followTag(cc_.context, tag, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "subscribing to a tag failed");
    co_return;
  }
  if (watch.aborted() || !done) co_return;
  co_await loadTags(false);
  if (watch.aborted()) co_return;
  // "Tag #" + the tag + " added successfully": the view joins the translated parts.
  cc_.app.publish("ui.toast", json::object{{"message", key("added_successfully")},
                                           {"parts", json::array{json::object{{"key", key("tag")}},
                                                                 json::object{{"text", tag + " "}},
                                                                 json::object{{"key", key("added_successfully")}}}},
                                           {"duration", 5000}});
}

Task<void> TimelineScreen::createNamed() {
  // Returns early for a closed dialog, a second submit while busy, a blank name or no ids. busy is
  // published while the request runs; the dialog closes only when the server confirms, and
  // otherwise stays open with busy cleared.
  const auto watch = signal().watch();
  if (!named_name_ || named_busy_) co_return;
  const auto name = blogs::trimmed(*named_name_);
  const auto ids = tagIdsFor(custom_, my_tags_);
  if (name.empty() || ids.empty()) co_return;
  named_busy_ = true;
  publishNamedDialog();
  std::optional<bool> done;
  try {
    done = co_await createNamedTimeline(cc_.context, name, ids, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    named_busy_ = false;
    publishNamedDialog();
    cc_.context.log(json::object{{"error", e.what()}}, "creating a named timeline failed");
    co_return;
  }
  if (watch.aborted()) co_return;
  named_busy_ = false;
  if (done) named_name_.reset();
  publishNamedDialog();
}

Task<json::value> TimelineScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Arguments that are not an object read as empty.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  // id is taken with textMember first and with idMember only when that is empty.
  const std::string id = textMember(a, "id").empty() ? idMember(a, "id") : textMember(a, "id");
  // Each dialog gets the first look, in this order, and one that handles the action ends it; only
  // unclaimed actions reach the dispatch below.
  const bool forwarded = co_await forward_->act(action, a);
  if (forwarded) co_return nullptr;
  const bool reacted = co_await reactions_->act(action, a);
  if (reacted) co_return nullptr;
  const bool tagged = co_await tags_->act(action, a);
  if (tagged) co_return nullptr;
  if (autosubscribe_) {
    const bool handled = co_await autosubscribe_->act(action, a);
    if (handled) co_return nullptr;
  }
  if (audioAct(action, a)) co_return nullptr;
  if (action == "visible") {
    // Missing bounds default to -1, which onVisible rejects; final defaults to the last index.
    onVisible(intArg(a, "first", -1), intArg(a, "last", -1), intArg(a, "final", static_cast<int>(items_.size()) - 1));
  } else if (action == "video_mute") {
    const auto* muted = a.if_contains("muted");
    // An explicit boolean sets the mute; anything else toggles it.
    muted_global_ = muted && muted->is_bool() ? muted->as_bool() : !muted_global_;
    setState("muted_global", muted_global_);
  } else if (action == "banner") {
    // Tapping the banner clears its count, scrolls to the top and fetches at once instead of
    // waiting for the poll.
    banner_count_ = 0;
    setState("banner", nullptr);
    scrollToTop();
    co_await fetchItems();
  } else if (action == "refresh") {
    co_await refreshAll();
  } else if (action == "open_link") {
    // Links the rows carry are paths of this client only.
    const auto path = textMember(a, "path");
    // e.g. /blogs/x passes, while //x or a text without a leading slash fails with a BridgeError.
    if (!path.starts_with("/") || path.starts_with("//")) throw core::BridgeError("not a path of this client");
    cc_.app.navigate(path, false);
  } else if (action == "share_close" || action == "share_copied") {
    setState("share", nullptr);
    if (action == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
  } else if (action == "item_menu") {
    if (const auto* item = findItem(id)) showItemMenu(*item);
  } else if (action == "item_bookmark") {
    if (const auto* item = findItem(id)) co_await toggleBookmark(*item);
  } else if (action == "item_reactions") {
    co_await runVerb("reactions", id);
  } else if (action == "item_tag") {
    const auto tag = textMember(a, "tag");
    // Needs a tag and an item that is still listed.
    if (tag.empty() || findItem(id) == nullptr) co_return nullptr;
    cc_.app.sheet(json::object{
        {"header", key("actions_with_information_item_tag")},
        {"screen", name()},
        {"buttons", json::array{blogs::sheetButton(key("jump_to_the_tag_timeline"), "tag_jump:" + tag),
                                blogs::sheetButton(key("report_a_misleading_tag"), "tag_report:" + id + ":" + tag),
                                blogs::cancelButton(key("cancel"))}}});
  } else if (action.starts_with("tag_jump:")) {
    // 9 is the length of "tag_jump:"; the rest is the tag, which becomes the whole custom list.
    custom_ = {action.substr(9)};
    co_await storeCustom();
    if (place_ == Place::kTag) {
      publishChooser();
      co_await fetchItems();
    } else {
      cc_.app.navigate("/timeline/custom", false);
    }
  } else if (action.starts_with("tag_report:")) {
    // 11 is the length of "tag_report:"; the rest is "<id>:<tag>", split at its first colon, so
    // the tag may contain colons but the id may not.
    const auto rest = action.substr(11);
    const auto colon = rest.find(':');
    if (colon == std::string::npos) co_return nullptr;
    if (const auto* item = findItem(rest.substr(0, colon))) reports::reportTag(cc_, *item, rest.substr(colon + 1));
  } else if (action.starts_with("item:")) {
    // The verb runs from index 5 to the next colon; e.g. item:delete_confirmed:42 gives the verb
    // delete_confirmed and the id 42.
    const auto colon = action.find(':', 5);
    if (colon != std::string::npos) co_await runVerb(action.substr(5, colon - 5), action.substr(colon + 1));
  } else if (action == "menu") {
    showScreenMenu();
  } else if (action == "screen:subscriptions") {
    cc_.app.navigate("/timeline/tag-subscriptions", false);
  } else if (action == "screen:named") {
    cc_.app.navigate("/timeline/named", false);
  } else if (action == "filter_open") {
    filter_open_ = true;
    filter_search_.clear();
    publishFilter();
  } else if (action == "filter_close") {
    filter_open_ = false;
    publishFilter();
  } else if (action == "filter_search") {
    filter_search_ = textMember(a, "text");
    publishFilter();
  } else if (action == "filter_toggle") {
    const auto text = textMember(a, "text");
    for (auto& entry : filter_) {
      if (entry.text == text) entry.selected = !entry.selected;
    }
    publishFilter();
  } else if (action == "filter_all" || action == "filter_none") {
    for (auto& entry : filter_) entry.selected = action == "filter_all";
    publishFilter();
  } else if (action == "filter_done") {
    co_await filterDoneAction();
  } else if (action == "chooser_toggle" && place_ == Place::kTag) {
    // Only the tag place handles chooser_toggle; elsewhere the action falls through to the base
    // act. An empty text is never added, and each toggle stores the list and refetches.
    const auto text = textMember(a, "text");
    const auto found = std::find(custom_.begin(), custom_.end(), text);
    if (found != custom_.end()) {
      custom_.erase(found);
    } else if (!text.empty()) {
      custom_.push_back(text);
    }
    publishChooser();
    co_await storeCustom();
    co_await fetchItems();
  } else if (action == "subscribe_tag") {
    co_await subscribeToTag();
  } else if (action == "named_open" && place_ == Place::kTag) {
    // Only the tag place opens the save-as-named dialog; an empty name marks it open.
    named_name_ = "";
    publishNamedDialog();
  } else if (action == "named_name") {
    // The name is ignored while the dialog is closed, though the dialog state is still
    // republished.
    if (named_name_) named_name_ = textMember(a, "text");
    publishNamedDialog();
  } else if (action == "named_close") {
    named_name_.reset();
    publishNamedDialog();
  } else if (action == "named_create") {
    co_await createNamed();
  } else {
    // Unhandled actions go to the base class, whose answer is returned.
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  co_return nullptr;
}

}  // namespace velmora::timelines
