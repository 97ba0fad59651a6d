/*
 * Base for screens that show a list of posts. setPosts() compares the new list with fingerprints
 * of the rows last published and sends the view's "posts" list a reset, removals and upserts.
 * Per-post actions go through PostActions, whose hooks look posts up here; any change they make is
 * written back into posts_ and its row republished. Visibility reports from the view feed a view
 * tracker, which is polled every second to count views on the server, and also choose the autoplay
 * post. A realtime channel raises a new-posts banner, and tapping it reloads from the server.
 */
#include "blogs/screens/post_list_screen.h"

#include <boost/json.hpp>

#include "blogs/posts_api.h"
#include "blogs/rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "realtime/channel.h"
#include "realtime/openers.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

namespace {

// Values that are not numbers, or lie beyond ±1e9, fall back, so the int cast cannot overflow;
// fractions are cut toward zero, e.g. 3.7 gives 3.
int intArg(const json::object& a, std::string_view name, int fallback) {
  const auto* v = a.if_contains(name);
  if (v == nullptr || !v->is_number()) return fallback;
  const double d = v->to_number<double>();
  return d >= -1e9 && d <= 1e9 ? static_cast<int>(d) : fallback;
}

}  // namespace

PostListScreen::PostListScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, BlogScreenDeps deps, std::string name,
                               PostPlace place, std::string group)
    : ViewModel(std::move(ex), publisher, std::move(name)),
      cc_(cc),
      deps_(std::move(deps)),
      builder_(cc.context, deps_.dates, ""),
      place_(place) {
  // changed replaces every copy of the post in posts_, republishes its row only if the row
  // differs, and then calls postChanged.
  PostActions::Hooks hooks{
      .find = [this](const std::string& id) { return findPost(id); },
      .changed =
          [this](const PostRecord& updated) {
            for (auto& post : posts_) {
              if (post.post_id == updated.post_id) post = updated;
            }
            publishPost(updated);
            postChanged(updated);
          },
      .blog = [this] { return shownBlog(); },
  };
  actions_ = std::make_unique<PostActions>(dialogHost(), std::move(hooks), place, std::move(group), "");
}

void PostListScreen::start() {
  // Not in the constructor: a state set before the screen is owned would never be published.
  setState("autoplay", nullptr);
  setState("muted_global", true);
  setState("banner", nullptr);
  setState("scroll", nullptr);
  // Each dialog state starts as null, so the view sees every dialog closed.
  for (const char* dialog : {"forward", "reactions", "tags", "share"}) setState(dialog, nullptr);
}

PostListScreen::~PostListScreen() = default;

DialogHost PostListScreen::dialogHost() {
  return DialogHost{
      .cc = cc_,
      .signal = signal(),
      .set_state = [this](std::string_view key, json::value value) { setState(key, std::move(value)); },
      .run = [this](Task<void> task, std::string what) { run(std::move(task), std::move(what)); },
  };
}

Task<void> PostListScreen::loadUsername() {
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (signal().aborted()) co_return;
  // An unset or non-string stored username becomes an empty string, and both the row builder and
  // the actions get it.
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  builder_.setOwnUsername(username_);
  actions_->setOwnUsername(username_);
}

// A linear search by id; the pointer points into posts_ and holds only until posts_ is replaced.
const PostRecord* PostListScreen::findPost(const std::string& post_id) const {
  for (const auto& post : posts_) {
    if (post.post_id.value == post_id) return &post;
  }
  return nullptr;
}

namespace {

// A row's fingerprint: what the screen keeps of a published row to tell whether it changed (a whole copy of
// every row would double the memory of a long feed, whose rows the view model already keeps).
std::size_t fingerprint(const json::object& row) { return std::hash<std::string>{}(json::serialize(row)); }

}  // namespace

// The first call sends every row as one reset. Example: if A, B were shown and the new list is B,
// C, then A goes out in listRemove and C in listUpsert, and B is upserted too, because its order
// moved from 1 to 0 and changed its fingerprint.
void PostListScreen::setPosts(std::vector<PostRecord> posts) {
  posts_ = std::move(posts);
  std::map<std::string, Shown> next;
  json::array changed;
  for (std::size_t i = 0; i < posts_.size(); ++i) {
    const auto& id = posts_[i].post_id.value;
    if (next.contains(id)) continue;  // a list names each post once
    auto row = builder_.postRow(posts_[i]);
    // order is part of the fingerprinted row, so a move alone counts as a change.
    row["order"] = i;
    const Shown shown{fingerprint(row), i};
    const auto before = shown_.find(id);
    if (!published_ || before == shown_.end() || before->second.fingerprint != shown.fingerprint)
      changed.push_back(std::move(row));
    next.emplace(id, shown);
  }
  if (!published_) {
    listReset("posts", std::move(changed));
    published_ = true;
  } else {
    json::array gone;
    for (const auto& [id, row] : shown_) {
      if (!next.contains(id)) gone.push_back(json::string(id));
    }
    // Removals are sent before upserts.
    if (!gone.empty()) listRemove("posts", std::move(gone));
    if (!changed.empty()) listUpsert("posts", std::move(changed));
  }
  shown_ = std::move(next);
}

void PostListScreen::publishPost(const PostRecord& post) {
  const auto found = shown_.find(post.post_id.value);
  // Posts that are not shown are ignored; the order from the last setPosts is kept, so the row
  // stays in its place.
  if (found == shown_.end()) return;
  auto row = builder_.postRow(post);
  row["order"] = found->second.order;
  const auto print = fingerprint(row);
  if (print == found->second.fingerprint) return;
  found->second.fingerprint = print;
  listUpsert("posts", json::array{std::move(row)});
}

void PostListScreen::startViewCounting(bool small_lists) {
  // small_lists_ is updated on every call, but the tracker and the timer are created only once.
  small_lists_ = small_lists;
  if (counting_) return;
  counting_ = true;
  tracker_ = std::make_unique<ViewTracker>(deps_.now);
  std::weak_ptr<ViewModel> weak = weak_from_this();
  // Polled every second: the tracker's own clock decides when a 10-second tick is due.
  core::every(
      executor(), std::chrono::seconds(1),
      [weak] {
        if (auto self = std::static_pointer_cast<PostListScreen>(weak.lock())) self->countViews();
      },
      signal());
}

void PostListScreen::countViews() {
  if (!tracker_) return;
  // Each id the tracker reports as due gets its own background task; server failures are logged
  // inside it and other errors reach run().
  for (auto& id : tracker_->poll()) {
    PostId post{id};
    run(
        [](core::Context& ctx, PostId post, const core::AbortSignal& signal) -> Task<void> {
          try {
            co_await countPostView(ctx, post, signal);
          } catch (const std::exception& e) {
            if (!core::isServerFailure(std::current_exception())) throw;
            ctx.log(json::object{{"error", e.what()}}, "counting a view failed");
          }
        }(cc_.context, post, signal()),
        "counting a view failed");
  }
}

void PostListScreen::onVisible(int first, int last, int final_index) {
  // Reports are ignored when there are no posts, when first is negative, or when last is before
  // first.
  if (posts_.empty() || first < 0 || last < first) return;
  // final_index is clamped to the last post, e.g. final 50 with 20 posts becomes 19.
  final_index = std::min<int>(final_index, static_cast<int>(posts_.size()) - 1);
  const auto visible = visibleSet(first, last, final_index, small_lists_);
  std::vector<std::string> ids;
  for (int i : visible) {
    if (i >= 0 && i < static_cast<int>(posts_.size())) ids.push_back(posts_[i].post_id.value);
  }
  if (tracker_) tracker_->report(ids);
  const auto autoplay = autoplayIndex(visible);
  std::optional<std::string> key;
  if (autoplay && *autoplay < static_cast<int>(posts_.size())) key = posts_[*autoplay].post_id.value;
  // The autoplay state is set only when the chosen post changes, so repeated reports for the same
  // post publish nothing.
  if (key != autoplay_) {
    autoplay_ = key;
    setState("autoplay", key ? json::value(json::string(*key)) : json::value(nullptr));
  }
}

Task<void> PostListScreen::openNewPostsChannel(std::optional<BlogId> blog) {
  std::weak_ptr<ViewModel> weak = weak_from_this();
  auto handler = realtime::syncHandler([weak](const realtime::ChannelEvent& event) {
    // Only message events count; control texts, other event types, unparsable frames and counts
    // that are not positive are dropped.
    if (event.type != realtime::ChannelEventType::kMessage || realtime::isControlText(event.text)) return;
    auto self = std::static_pointer_cast<PostListScreen>(weak.lock());
    if (!self || self->ended()) return;
    boost::system::error_code ec;
    const auto frame = json::parse(event.text, ec);
    if (ec || !frame.is_object()) return;
    const auto count = integerMember(frame.as_object(), "new_posts");
    if (count > 0) self->showBanner(count);
  });
  try {
    std::shared_ptr<realtime::Channel> channel;
    if (blog) {
      // The channel's frame names the blog by the number it is.
      json::value id = json::string(blog->value);
      // A blog id of 1 to 18 digits goes out as a JSON integer, e.g. "42" becomes 42; at most 18
      // digits stays inside int64, so stoll cannot overflow. Any other id is sent as a string.
      if (!blog->value.empty() && blog->value.size() < 19 &&
          blog->value.find_first_not_of("0123456789") == std::string::npos)
        id = std::stoll(blog->value);
      channel = co_await realtime::blogSocket(cc_.context, "new-blog-posts", std::move(id),
                                              std::move(handler), signal());
    } else {
      channel = co_await realtime::mainSocket(cc_.context, "new-feed-posts", std::move(handler), signal());
    }
    // A channel opened after the screen was aborted is not kept.
    if (signal().aborted()) co_return;
    channel_ = std::move(channel);
  } catch (const std::exception& e) {
    // Cancellation is rethrown; any other failure leaves channel_ empty, and the list works
    // without the banner.
    if (core::detail::isCancellation(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "opening the new posts channel failed");
  }
}

void PostListScreen::showBanner(std::int64_t count) {
  // Counts add up across frames until the banner is tapped, e.g. frames of 2 and 3 show 5.
  banner_count_ += count;
  setState("banner", json::object{{"count", banner_count_}});
}

void PostListScreen::scrollToTop() {
  // seq grows on each call, so the view can tell two requests apart even though "to" is always
  // top.
  setState("scroll", json::object{{"seq", ++scroll_seq_}, {"to", "top"}});
}

Task<json::value> PostListScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "visible") {
    // A missing first or last defaults to -1, which onVisible ignores; a missing final defaults to
    // the last index.
    onVisible(intArg(a, "first", -1), intArg(a, "last", -1),
              intArg(a, "final", static_cast<int>(posts_.size()) - 1));
    co_return nullptr;
  }
  if (action == "video_mute") {
    const auto* muted = a.if_contains("muted");
    // An explicit boolean sets the mute; anything else toggles it.
    muted_global_ = muted && muted->is_bool() ? muted->as_bool() : !muted_global_;
    setState("muted_global", muted_global_);
    co_return nullptr;
  }
  if (action == "banner") {
    // Tapping the banner resets the count, scrolls to the top and awaits a reload from the server.
    banner_count_ = 0;
    setState("banner", nullptr);
    scrollToTop();
    co_await reloadFromServer();
    co_return nullptr;
  }
  if (action == "open_link") {
    // Links the rows carry (blogs, posts, profiles, chats, events) are paths of this client only.
    const auto path = textMember(a, "path");
    // Only absolute paths are accepted; "//" is refused because it would start a scheme-relative
    // URL naming another host.
    if (!path.starts_with("/") || path.starts_with("//"))
      throw core::BridgeError("not a path of this client");
    cc_.app.navigate(path, false);
    co_return nullptr;
  }
  // PostActions gets the remaining actions first, and the base view model gets those it does not
  // handle.
  const bool handled = co_await actions_->act(action, a);
  if (handled) co_return nullptr;
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::blogs
