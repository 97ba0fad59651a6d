/*
 * Drives the following-feed home screen on top of PostListScreen. start publishes placeholder
 * state and runs load, which on first entry reads the username and the stored moments to decide
 * the tabs and shows the cached feed. It then replaces that feed with the server's, opened with
 * the blogs' own keys, and writes it back to the store. The first load to reach its end also
 * starts view counting and opens the new-posts channel; later loads only refetch. Counter changes
 * rebuild the tab row, and act handles the screen's own actions before passing the rest to
 * PostListScreen.
 */
#include "blogs/screens/blogs_screen.h"

#include <boost/json.hpp>

#include "blogs/blog_cache.h"
#include "blogs/blog_keys.h"
#include "blogs/posts_api.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

namespace {

// Prefix of every catalogue key built by key(), and also the group handed to PostListScreen.
constexpr const char* kGroup = "blogs.blogs.";

// For example, key("feed") gives "blogs.blogs.feed".
std::string key(std::string_view name) { return std::string(kGroup) + std::string(name); }

}  // namespace

BlogsScreen::BlogsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                         core::ClientContext& cc, BlogScreenDeps deps, const core::ScreenArgs&)
    : PostListScreen(std::move(ex), publisher, cc, std::move(deps), kBlogsRoute, PostPlace::kFollowingFeed,
                     kGroup) {}

void BlogsScreen::start() {
  PostListScreen::start();
  setState("title", json::string(key("blogs")));
  setState("loaded", false);
  setState("tab", "feed");
  setState("tabs", json::array{});
  // Passing false lets the cached feed show before the server's arrives.
  run(load(false), "loading the following feed failed");
}

void BlogsScreen::countersChanged() {
  // Nothing is published once the screen has ended, even if the counters still call in.
  if (!ended()) publishTabs();
}

void BlogsScreen::publishTabs() {
  // With no counters callback, both counts are read from an empty object.
  const json::object counters = deps_.counters ? deps_.counters() : json::object{};
  const auto feed = integerMember(counters, "blogs_feed");
  const auto moments = integerMember(counters, "blogs_moments");
  json::array tabs{json::object{{"name", "feed"}, {"label", key("feed")}, {"count", feed}}};
  // The Moments tab also stays when a non-empty moments list was found in the store, e.g. a count
  // of 0 with stored moments still shows the tab.
  if (moments > 0 || moments_cached_) {
    tabs.push_back(json::object{{"name", "moments"}, {"label", key("moments")}, {"count", moments}});
  }
  setState("tabs", std::move(tabs));
}

Task<void> BlogsScreen::load(bool from_server) {
  const auto alive = signal().watch();
  // First-entry work: the username, the moments check, the tabs and, unless from_server, the
  // cached feed.
  if (!loaded_) {
    co_await loadUsername();
    if (alive.aborted()) co_return;
    const json::value moments = co_await cc_.context.store.read("stored_blogs_moments");
    if (alive.aborted()) co_return;
    // A stored value that is not an array, or an empty array, counts as no moments.
    moments_cached_ = moments.is_array() && !moments.as_array().empty();
    publishTabs();
    if (!from_server) {
      auto cached = co_await cachedPosts(cc_.context, kStoredFeedAll);
      if (alive.aborted()) co_return;
      // With no cached feed, "loaded" stays false until the fetch ends.
      if (cached) {
        setPosts(std::move(*cached));
        setState("loaded", true);
      }
    }
  }
  {
    // The cached feed shows at once; the server's replaces it.
    std::optional<std::vector<PostRecord>> fetched;
    try {
      fetched = co_await followingFeed(cc_.context, signal());
    } catch (const std::exception& e) {
      // Only server failures are logged and swallowed, leaving fetched empty so the posts already
      // shown stay; any other exception propagates.
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "loading the following feed failed");
    }
    if (alive.aborted()) co_return;
    if (fetched) {
      // Posts are opened with their blogs' keys before they are shown or cached; the cache JSON is
      // built from the opened list before that list moves into setPosts.
      auto opened = co_await openWithOwnKeys(cc_.context, std::move(*fetched));
      if (alive.aborted()) co_return;
      markFirstVideosMuted(opened);
      json::value cache = toJsonArray(opened);
      setPosts(std::move(opened));
      co_await cc_.context.store.write(kStoredFeedAll, std::move(cache));
      if (alive.aborted()) co_return;
    }
  }
  // "loaded" becomes true even after a failed fetch, so the view stops waiting.
  setState("loaded", true);
  // loaded_ is set only here, so a first load that aborted earlier makes the next load repeat the
  // first-entry work.
  if (!loaded_) {
    loaded_ = true;
    startViewCounting(false);
    co_await openNewPostsChannel(std::nullopt);
  }
}

Task<void> BlogsScreen::reloadFromServer() { co_await load(true); }

// Any post change rewrites the whole cached feed; the snapshot is taken now and passed by value
// into the coroutine.
void BlogsScreen::postChanged(const PostRecord&) {
  run(
      [](BlogsScreen* self, json::value cache) -> Task<void> {
        co_await self->cc_.context.store.write(kStoredFeedAll, std::move(cache));
      }(this, toJsonArray(posts())),
      "caching the following feed failed");
}

void BlogsScreen::showMenu() {
  cc_.app.sheet(
      json::object{{"screen", kBlogsRoute},
                   {"buttons", json::array{sheetButton(key("search"), "go:search"),
                                           sheetButton(key("explore_public_blogs"), "go:explore"),
                                           sheetButton(key("manage_my_blogs"), "go:my_blogs"),
                                           sheetButton(key("manage_my_following_list"), "go:following"),
                                           sheetButton(key("manage_my_feed_categories"), "go:categories"),
                                           cancelButton(key("cancel"))}}});
}

Task<json::value> BlogsScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Non-object args are read as an empty object, so member lookups yield empty values.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "screen_menu") {
    showMenu();
    co_return nullptr;
  }
  if (action == "title") {
    cc_.app.navigate("/blogs/categories", false);
    co_return nullptr;
  }
  if (action == "tab") {
    const auto tab = textMember(a, "name");
    // Only "feed" and "moments" are accepted. The choice is remembered first, and "moments" then
    // navigates away instead of switching in place.
    if (tab != "feed" && tab != "moments") throw core::BridgeError("unknown tab");
    rememberTab(cc_.context.store.plain(), kBlogsTabKey, tab);
    if (tab == "moments") cc_.app.navigate("/blogs/moments", false);
    co_return nullptr;
  }
  if (action == "refresh") {
    co_await load(true);
    co_return nullptr;
  }
  if (action == "create_blog") {
    cc_.app.navigate("/blogs/blog/create", false);
    co_return nullptr;
  }
  // Any suffix other than search, explore, my_blogs and following leads to the categories page.
  if (action.starts_with("go:")) {
    const auto where = action.substr(3);
    const char* path = where == "search"      ? "/blogs/search"
                       : where == "explore"   ? "/blogs/explore"
                       : where == "my_blogs"  ? "/blogs/my-blogs"
                       : where == "following" ? "/blogs/following-list"
                                              : "/blogs/categories";
    cc_.app.navigate(path, false);
    co_return nullptr;
  }
  // Actions not handled here go to PostListScreen.
  co_return co_await PostListScreen::act(std::move(action), std::move(args));
}

}  // namespace velmora::blogs
