/*
 * Drives the moments screen. start publishes an empty state and runs load, which reads the stored
 * username and tab order, then shows the cached moments or fetches them. load then starts a
 * ten-second refresh timer and the new-moments channel, once per screen. Every new list goes
 * through setMoments, which resets playback and republishes the rows. fetch, toggleLike and the
 * delete verb write the list back to the store. act maps the bridge actions to playback changes,
 * likes, action sheets, navigation and refreshes, and passes unknown actions to ViewModel::act.
 */
#include "blogs/moments/moments_screen.h"

#include <boost/json.hpp>

#include "blogs/blog_cache.h"
#include "blogs/blog_keys.h"
#include "blogs/posts_api.h"
#include "blogs/rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "core/rest/request.h"
#include "realtime/channel.h"
#include "realtime/openers.h"
#include "reports/report_dialog.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

namespace {

constexpr const char* kGroup = "moments.moments.";
constexpr auto kRefreshPeriod = std::chrono::seconds(10);

std::string key(std::string_view name) { return std::string(kGroup) + std::string(name); }

// A missing, non-number, negative or 1e9-and-above index becomes the largest size_t, which then
// fails act's bounds check. A fractional index truncates, for example 2.7 gives 2.
std::size_t indexArg(const json::object& a) {
  const auto* v = a.if_contains("index");
  if (v == nullptr || !v->is_number()) return static_cast<std::size_t>(-1);
  const double d = v->to_number<double>();
  return d >= 0 && d < 1e9 ? static_cast<std::size_t>(d) : static_cast<std::size_t>(-1);
}

}  // namespace

MomentsScreen::MomentsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                             core::ClientContext& cc, BlogScreenDeps deps)
    : ViewModel(std::move(ex), publisher, kMomentsRoute),
      cc_(cc),
      deps_(std::move(deps)),
      builder_(cc.context, deps_.dates, "") {}

MomentsScreen::~MomentsScreen() = default;

void MomentsScreen::start() {
  setState("title", json::string(key("moments")));
  setState("loaded", false);
  setState("banner", nullptr);
  setState("tabs", json::array{});
  publishPlayback();
  listReset("moments", json::array{});
  run(load(false), "loading the moments failed");
}

void MomentsScreen::countersChanged() {
  if (!ended()) publishTabs();
}

void MomentsScreen::publishTabs() {
  const json::object counters = deps_.counters ? deps_.counters() : json::object{};
  json::object moments{{"name", "moments"}, {"label", key("moments")}, {"count", integerMember(counters, "blogs_moments")}};
  json::object feed{{"name", "feed"}, {"label", "blogs.blogs.feed"}, {"count", integerMember(counters, "blogs_feed")}};
  // The stored setting decides whether the moments tab or the feed tab comes first.
  setState("tabs", moments_first_ ? json::array{std::move(moments), std::move(feed)}
                                  : json::array{std::move(feed), std::move(moments)});
}

void MomentsScreen::publishPlayback() {
  setState("sound", playback_.sound());
  setState("current", playback_.current());
}

// Returns a pointer into moments_, which any change to the list invalidates. Callers copy the
// record before awaiting.
const PostRecord* MomentsScreen::find(const std::string& wanted) const {
  for (const auto& m : moments_) {
    if (m.post_id.value == wanted) return &m;
  }
  return nullptr;
}

void MomentsScreen::publishRows() {
  json::array rows;
  for (std::size_t i = 0; i < moments_.size(); ++i) {
    const auto& m = moments_[i];
    const auto& content = m.content();
    // The empty object lets the textMember reads work when the content is not an object.
    const json::object empty;
    const auto& c = content.is_object() ? content.as_object() : empty;
    const bool encrypted = m.isEncrypted();
    // Encrypted moments get no video and no text.
    const std::string video = encrypted ? std::string() : momentVideo(content);
    rows.push_back(json::object{{"key", m.post_id.value},
                                {"order", i},
                                {"video", video.empty() ? video : cc_.context.mediaAddress(video)},
                                // Moments are mp4 clips; a WebM one (the demo's) is named as what it is.
                                {"video_type", video.ends_with(".webm") ? "video/webm" : "video/mp4"},
                                {"poster", builder_.picture(textMember(c, "poster"))},
                                {"text", encrypted ? json::array{} : plainTextNodes(textMember(c, "text"))},
                                {"encrypted", encrypted},
                                {"blog_name", m.blog_name},
                                {"blog_avatar", builder_.avatarOrDefault(m.blog_avatar)},
                                {"blog_link", blogLink(m.blog)},
                                {"author", m.author},
                                {"author_link", builder_.userLink(m.author)},
                                {"date", builder_.dateOf(m.creation_datetime)},
                                {"muted", playback_.muted(i)},
                                {"liked", likedByMe(m.json.contains("reactions") ? m.json.at("reactions") : json::value())},
                                {"likes", m.reactions_num},
                                {"own", !username_.empty() && m.author == username_}});
  }
  listReset("moments", std::move(rows));
}

// reset runs before publishing so the mute flags match the new list's size.
void MomentsScreen::setMoments(std::vector<PostRecord> moments) {
  moments_ = std::move(moments);
  playback_.reset(moments_.size());
  publishPlayback();
  publishRows();
}

Task<void> MomentsScreen::cache() { co_await cc_.context.store.write(kStoredMoments, toJsonArray(moments_)); }

Task<void> MomentsScreen::fetch() {
  // The watch is taken before the request so an abort during it or during key opening stops the
  // update.
  const auto alive = signal().watch();
  std::optional<json::value> answer;
  try {
    answer = co_await core::send(cc_.context, signal(), core::Method::kGet, "/blogs/v1/feed/moments/");
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the moments failed");
    // After a logged server failure the shown list and the cache stay as they were.
    co_return;
  }
  if (alive.aborted() || !answer) co_return;
  auto records = postRecordsFrom(*answer, &cc_.context.log);
  auto opened = co_await openWithOwnKeys(cc_.context, std::move(records));
  if (alive.aborted()) co_return;
  setMoments(std::move(opened));
  // The store is written only after the new list is shown.
  co_await cache();
}

Task<void> MomentsScreen::load(bool from_server) {
  const auto alive = signal().watch();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (alive.aborted()) co_return;
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  builder_.setOwnUsername(username_);
  const json::value first = co_await cc_.context.store.read("stored_settings_replaceMomentsWithBlogs");
  if (alive.aborted()) co_return;
  // Only a stored boolean true puts moments first; a missing or non-boolean value does not.
  moments_first_ = first.is_bool() && first.as_bool();
  publishTabs();
  bool shown = false;
  if (!from_server) {
    auto cached = co_await cachedPosts(cc_.context, kStoredMoments);
    if (alive.aborted()) co_return;
    if (cached) {
      setMoments(std::move(*cached));
      shown = true;
    }
  }
  // A cached list skips the first fetch; later refreshes come from the timer.
  if (!shown) co_await fetch();
  if (alive.aborted()) co_return;
  setState("loaded", true);
  // polling_ keeps a later load from starting a second timer or channel.
  if (!polling_) {
    polling_ = true;
    std::weak_ptr<ViewModel> weak = weak_from_this();
    core::every(
        executor(), kRefreshPeriod,
        [weak] {
          auto screen = std::static_pointer_cast<MomentsScreen>(weak.lock());
          // Ticks are skipped while the sound is on or once the screen has ended. Otherwise each
          // tick runs a fetch through run.
          if (screen && !screen->ended() && screen->playback_.timerRefreshes())
            screen->run(screen->fetch(), "refreshing the moments failed");
        },
        signal());
    co_await openChannel();
  }
}

Task<void> MomentsScreen::openChannel() {
  std::weak_ptr<ViewModel> weak = weak_from_this();
  auto handler = realtime::syncHandler([weak](const realtime::ChannelEvent& event) {
    if (event.type != realtime::ChannelEventType::kMessage) return;
    auto self = std::static_pointer_cast<MomentsScreen>(weak.lock());
    if (!self || self->ended()) return;
    if (const auto count = newMomentsCount(event.text)) {
      // Counts add up across frames until the "banner" action resets them. For example, frames of
      // 2 and 3 show 5.
      self->banner_count_ += *count;
      self->setState("banner", json::object{{"count", self->banner_count_}});
    }
  });
  try {
    auto channel = co_await realtime::mainSocket(cc_.context, "new-moments", std::move(handler), signal());
    // If the screen aborted while connecting, the new channel is not kept.
    if (signal().aborted()) co_return;
    channel_ = std::move(channel);
  } catch (const std::exception& e) {
    // Cancellations propagate. Other errors are logged, and the screen works without the banner.
    if (core::detail::isCancellation(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "opening the new moments channel failed");
  }
}

Task<void> MomentsScreen::toggleLike(std::string wanted) {
  const auto* found = find(wanted);
  // busy_ allows one like change at a time; a second tap meanwhile is ignored.
  if (found == nullptr || busy_) co_return;
  const PostRecord moment = *found;
  // The direction follows the current reactions: liked means remove, otherwise add reaction "10".
  const bool like = !likedByMe(moment.json.contains("reactions") ? moment.json.at("reactions") : json::value());
  const auto alive = signal().watch();
  busy_ = true;
  std::optional<ReactionsAnswer> answer;
  try {
    if (like) {
      answer = co_await addPostReaction(cc_.context, moment.blog, moment.post_id, kMomentLikeReaction, signal());
    } else {
      answer = co_await removePostReaction(cc_.context, moment.blog, moment.post_id, signal());
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    // busy_ is cleared after a server failure but not after an abort, since the screen is gone.
    busy_ = false;
    cc_.context.log(json::object{{"error", e.what()}}, "changing the like of a moment failed");
    co_return;
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  if (!answer) co_return;
  for (auto& m : moments_) {
    // applyLike runs on every record with that key, using the answer's reactions.
    if (m.post_id.value == wanted) applyLike(m, answer->reactions, like);
  }
  publishRows();
  co_await cache();
}

Task<void> MomentsScreen::runVerb(std::string verb, std::string wanted) {
  const auto* found = find(wanted);
  if (found == nullptr) co_return;
  const PostRecord moment = *found;
  if (verb == "jump") {
    cc_.app.navigate(postLink(moment.blog, moment.post_id), false);
  } else if (verb == "report") {
    reports::reportContent(cc_, moment.json, reports::ReportKind::kPost);
  } else if (verb == "delete" && moment.author == username_) {
    const auto alive = signal().watch();
    std::optional<bool> done;
    try {
      done = co_await deletePost(cc_.context, moment.blog, moment.post_id, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "deleting a moment failed");
      co_return;
    }
    if (alive.aborted() || !done) co_return;
    std::erase_if(moments_, [&](const PostRecord& m) { return m.post_id.value == wanted; });
    // reset clamps the current index when the deleted moment was last.
    playback_.reset(moments_.size());
    publishPlayback();
    publishRows();
    co_await cache();
  }
}

Task<json::value> MomentsScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "slide") {
    const auto index = indexArg(a);
    // An out-of-range index is reported back over the bridge as an error.
    if (index >= moments_.size()) throw core::BridgeError("no such moment");
    playback_.slideTo(index);
    publishPlayback();
    publishRows();
  } else if (action == "mute") {
    const auto index = indexArg(a);
    if (index >= moments_.size()) throw core::BridgeError("no such moment");
    playback_.toggleMute(index);
    publishPlayback();
    publishRows();
  } else if (action == "like") {
    co_await toggleLike(textMember(a, "key"));
  } else if (action == "menu") {
    if (const auto* m = find(textMember(a, "key"))) {
      // Button actions take the form "moment:<verb>:<key>", which the "moment:" branch below
      // parses.
      json::array buttons{sheetButton(key("jump_to_the_post"), "moment:jump:" + m->post_id.value),
                          sheetButton(key("report_content"), "moment:report:" + m->post_id.value)};
      if (!username_.empty() && m->author == username_) {
        auto remove = sheetButton(key("delete"), "moment:delete:" + m->post_id.value);
        remove["role"] = "destructive";
        buttons.push_back(std::move(remove));
      }
      buttons.push_back(cancelButton(key("cancel")));
      cc_.app.sheet(json::object{{"header", key("actions_for_the_moment")},
                                 {"screen", kMomentsRoute},
                                 {"buttons", std::move(buttons)}});
    }
  } else if (action == "screen_menu") {
    cc_.app.sheet(json::object{{"header", key("actions_in_moments")},
                               {"screen", kMomentsRoute},
                               {"buttons", json::array{sheetButton(key("search"), "go:search"),
                                                       sheetButton(key("update_moments_list"), "refresh"),
                                                       sheetButton(key("explore_public_blogs"), "go:explore"),
                                                       sheetButton(key("manage_my_blogs"), "go:my_blogs"),
                                                       sheetButton(key("manage_my_following_list"), "go:following"),
                                                       cancelButton(key("cancel"))}}});
  } else if (action == "refresh") {
    co_await fetch();
  } else if (action == "banner") {
    // The banner count resets before the fetch, so frames arriving during it start a new count.
    banner_count_ = 0;
    setState("banner", nullptr);
    co_await fetch();
  } else if (action == "tab") {
    const auto tab = textMember(a, "name");
    // Only "feed" navigates; "moments" is the current tab and does nothing.
    if (tab == "feed") cc_.app.navigate("/blogs", true);
    else if (tab != "moments") throw core::BridgeError("unknown tab");
  } else if (action == "open_link") {
    const auto path = textMember(a, "path");
    // Only one leading slash passes; "//host" paths and relative paths are rejected.
    if (!path.starts_with("/") || path.starts_with("//")) throw core::BridgeError("not a path of this client");
    cc_.app.navigate(path, false);
  } else if (action.starts_with("moment:")) {
    // The search starts after "moment:". For example, "moment:jump:77" gives verb "jump" and key
    // "77", and any later colons stay in the key.
    const auto colon = action.find(':', 7);
    if (colon != std::string::npos) co_await runVerb(action.substr(7, colon - 7), action.substr(colon + 1));
  } else if (action.starts_with("go:")) {
    const auto where = action.substr(3);
    const char* path = where == "search"      ? "/blogs/search"
                       : where == "explore"   ? "/blogs/explore"
                       : where == "my_blogs"  ? "/blogs/my-blogs"
                       : where == "following" ? "/blogs/following-list"
                                              : nullptr;
    if (path == nullptr) throw core::BridgeError("unknown place");
    cc_.app.navigate(path, false);
  } else {
    // Actions not handled here go to the base view model, and its result is returned.
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  // Handled actions answer null.
  co_return nullptr;
}

}  // namespace velmora::blogs
