/*
 * Runs one blog's page on top of PostListScreen. open loads the username, the blog record, its
 * feed and the reaction catalogue in that order. It then starts view counting, opens the new-posts
 * channel and starts a 10-second poll that refreshes the record. loadBlog fetches the blog key
 * whenever the record's specific_key changes, and reloads the feed when a key arrives after the
 * feed. Sheet buttons built from blogMenu send "blog:<verb>" to runVerb. Following actions and buy
 * share busy_, so one such request runs at a time. A paid subscription goes through the "payment"
 * state set by "subscribe", "payment_method" and "payment_buy".
 */
#include "blogs/screens/blog_screen.h"

#include <boost/json.hpp>
#include <cstdio>

#include "blogs/blog_actions.h"
#include "blogs/blog_cache.h"
#include "blogs/posts_api.h"
#include "blogs/rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "reports/report_dialog.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

namespace {

// Prefix of this screen's catalogue keys, also passed to PostListScreen.
constexpr const char* kGroup = "blog.blog.";
constexpr auto kPollPeriod = std::chrono::seconds(10);

std::string key(std::string_view name) { return std::string(kGroup) + std::string(name); }

std::string priceText(const std::optional<double>& price) {
  if (!price) return {};
  char buffer[32];
  // %g writes the shortest form: 4.5 becomes "$4.5" and 5.0 becomes "$5". No price gives an empty
  // string.
  std::snprintf(buffer, sizeof buffer, "%g", *price);
  return std::string("$") + buffer;
}

}  // namespace

// Example: a public paid blog the user follows without paying, and did not create, gives share,
// details, cancel, search, report, unfollow, subscribe.
std::vector<MenuEntry> blogMenu(const BlogRecord& blog) {
  std::vector<MenuEntry> menu{{"share", "share"}, {"blog_details", "details"}, {"cancel", ""}};
  if (blog.is_public) {
    menu.push_back({"search", "search"});
    menu.push_back({"report_blog", "report"});
  }
  if (blog.is_creator) {
    menu.push_back({"delete", "delete", true});
    menu.push_back({"edit_blog", "edit"});
  } else {
    // The creator follows his own blog for good: leaving it would take his key to a private one.
    menu.push_back(blog.is_subscribed ? MenuEntry{"unfollow", "unfollow"} : MenuEntry{"follow", "follow"});
  }
  // A creator never gets subscribe or unsubscribe for his own paid blog.
  if (blog.is_paid && !blog.is_creator) {
    menu.push_back(blog.is_paid_subscribed ? MenuEntry{"unsubscribe", "unsubscribe"}
                                           : MenuEntry{"subscribe", "subscribe"});
  }
  return menu;
}

BlogScreen::BlogScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                       core::ClientContext& cc, BlogScreenDeps deps, const core::ScreenArgs& args)
    : PostListScreen(std::move(ex), publisher, cc, std::move(deps), kBlogRoute, PostPlace::kBlogPage,
                     kGroup) {
  // Without a blog_id parameter the id stays empty, and open then returns at once.
  blog_id_.value = args.params.contains("blog_id") ? idMember(args.params, "blog_id") : std::string();
}

void BlogScreen::start() {
  // The base start runs first; the blog state is then reset to null and unloaded until open
  // finishes.
  PostListScreen::start();
  tab_ = rememberedTab(cc_.context.store.plain(), kBlogTabKey, "feed", {"feed", "grid"});
  setState("tab", json::string(tab_));
  setState("blog", nullptr);
  setState("loaded", false);
  setState("payment", nullptr);
  run(open(), "opening the blog failed");
}

Task<void> BlogScreen::open() {
  const auto alive = signal().watch();
  if (blog_id_.value.empty()) co_return;
  co_await loadUsername();
  if (alive.aborted()) co_return;
  // The record is loaded before the feed so that key_ is set by the time loadFeed decides whether
  // to open the posts with it.
  co_await loadBlog(false);
  if (alive.aborted()) co_return;
  co_await loadFeed(false);
  if (alive.aborted()) co_return;
  // A failed reaction catalogue load is only logged; the page still counts as loaded.
  try {
    co_await reactionCatalogueCached(cc_.context, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the reaction catalogue failed");
  }
  if (alive.aborted()) co_return;
  setState("loaded", true);
  startViewCounting(true);
  co_await openNewPostsChannel(blog_id_);
  // polling_ keeps the record poll to one per screen. The timer holds a weak pointer, so a closed
  // screen is skipped.
  if (alive.aborted() || polling_) co_return;
  polling_ = true;
  std::weak_ptr<ViewModel> weak = weak_from_this();
  core::every(
      executor(), kPollPeriod,
      [weak] {
        if (auto self = std::static_pointer_cast<BlogScreen>(weak.lock())) {
          self->run(self->loadBlog(true), "refreshing the blog failed");
        }
      },
      signal());
}

Task<void> BlogScreen::loadBlog(bool from_server) {
  const auto alive = signal().watch();
  std::optional<BlogRecord> blog;
  try {
    blog = co_await cachedOrFetchedBlog(cc_.context, blog_id_, from_server, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"blog_id", blog_id_.value}},
                    "loading the blog failed");
  }
  if (alive.aborted() || !blog) co_return;
  // Keys are compared by serialized JSON, so the first record always counts as changed. An
  // unchanged key keeps the key_ already held and fetches nothing.
  const bool key_changed =
      !blog_ || json::serialize(blog->specific_key) != json::serialize(blog_->specific_key);
  blog_ = std::move(blog);
  // Taken before the key fetch, so the check below sees whether this call brought the first key.
  const bool had_key = key_.has_value();
  if (key_changed && blog_->hasKey()) {
    key_ = co_await blogKeyOf(cc_.context, *blog_);
    if (alive.aborted()) co_return;
  }
  publishBlog();
  // A key that arrived after the feed (a fresh record of a blog just joined) opens the feed again.
  if (!had_key && key_ && feed_loaded_) co_await loadFeed(true);
}

Task<void> BlogScreen::loadFeed(bool from_server) {
  const auto alive = signal().watch();
  // Each blog has its own feed cache key, which postChanged also writes.
  const std::string cache_key = blogKey(blog_id_, "feed");
  if (!from_server) {
    auto cached = co_await cachedPosts(cc_.context, cache_key);
    if (alive.aborted()) co_return;
    // The cached posts show first and are replaced once the fetch answers.
    if (cached) setPosts(std::move(*cached));
  }
  std::optional<std::vector<PostRecord>> fetched;
  try {
    fetched = co_await blogFeed(cc_.context, blog_id_, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"blog_id", blog_id_.value}},
                    "loading the blog feed failed");
  }
  if (alive.aborted() || !fetched) co_return;
  std::vector<PostRecord> posts = std::move(*fetched);
  if (key_) {
    // Posts are opened with the blog key only when one is held; otherwise they are kept as
    // received.
    posts = co_await openPostsOffLoop(cc_.context, std::move(posts), *key_);
    if (alive.aborted()) co_return;
  }
  markFirstVideosMuted(posts);
  // The cache value is built before setPosts moves the posts away.
  json::value cache = toJsonArray(posts);
  setPosts(std::move(posts));
  // feed_loaded_ lets loadBlog know that a key arriving later must reload the feed.
  feed_loaded_ = true;
  co_await cc_.context.store.write(cache_key, std::move(cache));
}

// Reloads the feed while skipping the cache.
Task<void> BlogScreen::reloadFromServer() { co_await loadFeed(true); }

void BlogScreen::postChanged(const PostRecord&) {
  // The lambda captures nothing, and its cache key and posts are parameters taken by value. The
  // coroutine therefore holds its own copies, made from posts() at the moment of the change.
  run(
      [](BlogScreen* self, std::string cache_key, json::value cache) -> Task<void> {
        co_await self->cc_.context.store.write(std::move(cache_key), std::move(cache));
      }(this, blogKey(blog_id_, "feed"), toJsonArray(posts())),
      "caching the blog feed failed");
}

void BlogScreen::publishBlog() {
  if (!blog_) return;
  const auto& b = *blog_;
  // The description is shortened unless description_expanded_ is set, which "description_toggle"
  // flips.
  const auto description = cutDescription(b.blog_description, description_expanded_);
  setState("blog", json::object{{"id", b.blog_id.value},
                                {"name", b.blog_name},
                                {"handle", blogHandle(b.blog_name)},
                                {"avatar", builder_.avatarOrDefault(b.blog_avatar)},
                                {"description", description.text},
                                {"description_cut", description.cut},
                                {"description_expanded", description_expanded_},
                                {"posts", formatCount(b.posts_count)},
                                {"moments", formatCount(b.moments_count)},
                                {"followers", formatCount(b.subscribers_count)},
                                {"creator", b.creator},
                                {"creator_link", builder_.userLink(b.creator)},
                                {"is_creator", b.is_creator},
                                {"subscribed", b.is_subscribed},
                                {"paid", b.is_paid},
                                {"paid_subscribed", b.is_paid_subscribed},
                                {"price", priceText(b.monthly_price)},
                                {"private", !b.is_public},
                                // A private blog whose key this device lacks shows its posts as received.
                                {"key_missing", needsKey(b) && !key_}});
}

// Each button sends "blog:<verb>", and act strips the prefix before calling runVerb.
void BlogScreen::showMenu() {
  if (!blog_) return;
  json::array buttons;
  for (const auto& entry : blogMenu(*blog_)) {
    if (entry.verb.empty()) {
      buttons.push_back(cancelButton(key(entry.text)));
      continue;
    }
    auto button = sheetButton(key(entry.text), "blog:" + entry.verb);
    if (entry.destructive) button["role"] = "destructive";
    buttons.push_back(std::move(button));
  }
  cc_.app.sheet(json::object{{"header", key("actions_for_the_blog_main_menu")},
                             {"screen", kBlogRoute},
                             {"buttons", std::move(buttons)}});
}

Task<void> BlogScreen::runVerb(std::string verb) {
  const auto alive = signal().watch();
  // Verbs are ignored before the record arrives and while another blog request runs. The record is
  // copied because blog_ is replaced while awaiting.
  if (!blog_ || busy_) co_return;
  const BlogRecord blog = *blog_;
  const std::string base = "/blogs/blog/" + blog_id_.value;
  if (verb == "share") {
    setState("share", shareState(blogShareLink(cc_.context.settings.share_host, blog_id_), blog.blog_name,
                                 blog.blog_description));
  } else if (verb == "details") {
    cc_.app.navigate(base + "/details", false);
  } else if (verb == "search") {
    cc_.app.navigate(base + "/search", false);
  } else if (verb == "report") {
    reports::reportContent(cc_, blog.json, reports::ReportKind::kBlog);
  } else if (verb == "delete") {
    cc_.app.navigate(base + "/delete", false);
  } else if (verb == "edit") {
    cc_.app.navigate(base + "/edit", false);
  } else if (verb == "subscribe") {
    // Subscribing only opens the payment state with no method chosen; buy does the request.
    payment_method_.reset();
    setState("payment", json::object{{"method", nullptr}});
  } else if (verb == "follow" || verb == "unfollow" || verb == "unsubscribe") {
    busy_ = true;
    try {
      if (verb == "follow") {
        auto updated = co_await follow(cc_.context, blog, signal());
        if (alive.aborted()) co_return;
        if (updated) blog_ = std::move(*updated);
      } else if (verb == "unfollow") {
        auto done = co_await unfollow(cc_.context, blog, signal());
        if (alive.aborted()) co_return;
        if (done) {
          blog_ = std::move(done->blog);
          // blog_ now holds the record returned by the unfollow request.
          if (!blog_->is_public) {
            // A private blog left is closed to this user from now on.
            busy_ = false;
            // Leaving a private blog sends the user to the blogs page in place of this one and
            // clears the history.
            cc_.app.navigate("/blogs", true);
            cc_.app.forgetHistory();
            co_return;
          }
          // Only when the unfollow result asks for it are the posts cleared and fetched again,
          // skipping the cache.
          if (done->reload_feed) {
            setPosts({});
            co_await loadFeed(true);
            if (alive.aborted()) co_return;
          }
        }
      } else {
        // Cancelling the paid subscription always clears the posts and fetches them again.
        auto updated = co_await unsubscribe(cc_.context, blog, signal());
        if (alive.aborted()) co_return;
        if (updated) {
          blog_ = std::move(*updated);
          setPosts({});
          co_await loadFeed(true);
          if (alive.aborted()) co_return;
        }
      }
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      // A closed screen returns without clearing busy_.
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}, {"action", verb}}, "a blog action failed");
    }
    // busy_ is cleared and the record shown again, whether the request succeeded, returned nothing
    // or failed.
    busy_ = false;
    publishBlog();
  }
}

Task<void> BlogScreen::buy() {
  const auto alive = signal().watch();
  // Nothing happens before a method has been chosen with "payment_method", or while another
  // request runs.
  if (!blog_ || !payment_method_ || busy_) co_return;
  const BlogRecord blog = *blog_;
  busy_ = true;
  setState("payment", json::object{{"method", *payment_method_}, {"busy", true}});
  std::optional<BlogRecord> updated;
  try {
    updated = co_await subscribe(cc_.context, blog, *payment_method_, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "buying the paid subscription failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  // A failed or empty purchase keeps the chosen method and clears the busy mark, so the view can
  // offer buying again.
  if (!updated) {
    setState("payment", json::object{{"method", *payment_method_}, {"busy", false}});
    co_return;
  }
  blog_ = std::move(*updated);
  payment_method_.reset();
  setState("payment", nullptr);
  publishBlog();
  // The feed starts over with the posts for subscribers.
  setPosts({});
  co_await loadFeed(true);
}

Task<json::value> BlogScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Each action is tested in turn; anything unmatched goes to PostListScreen::act.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "menu") {
    showMenu();
    co_return nullptr;
  }
  if (action == "tab") {
    const auto name = textMember(a, "name");
    // Only "feed" and "grid" are accepted; the choice is remembered so start restores it.
    if (name != "feed" && name != "grid") throw core::BridgeError("unknown tab");
    tab_ = name;
    rememberTab(cc_.context.store.plain(), kBlogTabKey, tab_);
    setState("tab", json::string(tab_));
    co_return nullptr;
  }
  if (action == "description_toggle") {
    description_expanded_ = !description_expanded_;
    publishBlog();
    co_return nullptr;
  }
  if (action == "refresh") {
    // Refresh skips both caches, loading the record first so the feed can use a new key.
    co_await loadBlog(true);
    co_await loadFeed(true);
    co_return nullptr;
  }
  if (action == "create_post") {
    // Only the blog's creator can open the post editor from here; for anyone else the action does
    // nothing.
    if (blog_ && blog_->is_creator) cc_.app.navigate("/blogs/blog/" + blog_id_.value + "/post/create", false);
    co_return nullptr;
  }
  if (action == "payment_method") {
    const auto method = textMember(a, "method");
    // Only "card" and "wallet" are accepted; anything else raises BridgeError.
    if (method != "card" && method != "wallet") throw core::BridgeError("unknown payment method");
    payment_method_ = method;
    setState("payment", json::object{{"method", method}, {"busy", false}});
    co_return nullptr;
  }
  if (action == "payment_buy") {
    co_await buy();
    co_return nullptr;
  }
  if (action == "payment_close") {
    payment_method_.reset();
    setState("payment", nullptr);
    co_return nullptr;
  }
  if (action.starts_with("blog:")) {
    // substr(5) drops "blog:", leaving the verb from blogMenu.
    co_await runVerb(action.substr(5));
    co_return nullptr;
  }
  co_return co_await PostListScreen::act(std::move(action), std::move(args));
}

}  // namespace velmora::blogs
