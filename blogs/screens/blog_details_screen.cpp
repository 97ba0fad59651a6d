/*
 * Drives the blog details screen. start clears the "blog" and "share" states and runs load. On its
 * first pass, load reads the safe-login flag, the signed-in username and the locally cached blog
 * record from the store, then gets the blog through cachedOrFetchedBlog and publishes it. After
 * the first load that yields a record, a reload from the server is scheduled every 10 seconds,
 * tied to the screen's abort signal. act dispatches the view actions, and toggleSafeMode and
 * runAction share busy_, so a second change is ignored while one is running.
 */
#include "blogs/screens/blog_details_screen.h"

#include <boost/json.hpp>
#include <cstdio>

#include "blogs/blog_actions.h"
#include "blogs/blog_cache.h"
#include "blogs/blogs_api.h"
#include "blogs/post_actions.h"
#include "blogs/rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "i18n/dates.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

// In a safe-mode sign-in the server's flag is ignored: with safe_login true and no cached record
// the toggle shows off even when the server says on.
bool shownSafeMode(bool safe_login, const std::optional<BlogRecord>& cached, const BlogRecord& server) {
  if (safe_login) return cached ? cached->is_safe_mode : false;
  return server.is_safe_mode;
}

BlogDetailsScreen::BlogDetailsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                     core::ClientContext& cc, BlogScreenDeps deps,
                                     const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kBlogDetailsRoute), cc_(cc), deps_(std::move(deps)) {
  blog_id_.value = idMember(args.params, "blog_id");
}

void BlogDetailsScreen::start() {
  setState("blog", nullptr);
  setState("share", nullptr);
  run(load(false), "loading the blog details failed");
}

Task<void> BlogDetailsScreen::load(bool from_server) {
  const auto alive = signal().watch();
  if (!from_server) {
    // Only the first pass reads the store; refreshes keep safe_login_, username_ and cached_ from
    // it, so cached_ stays the record as cached before this visit unless a safe-mode change
    // replaces it.
    const json::value safe = co_await cc_.context.store.read(kStoredSafeLogin);
    if (alive.aborted()) co_return;
    // A missing or non-boolean stored value counts as a normal sign-in.
    safe_login_ = safe.is_bool() && safe.as_bool();
    const json::value username = co_await cc_.context.store.read("stored_account_username");
    if (alive.aborted()) co_return;
    username_ = username.is_string() ? std::string(username.as_string()) : std::string();
    const json::value cached = co_await cc_.context.store.read(blogKey(blog_id_, "info"));
    if (alive.aborted()) co_return;
    if (cached.is_object()) {
      // A cached record that fails to parse is skipped, leaving cached_ empty, so a safe-mode
      // sign-in then shows the toggle off.
      try {
        cached_ = BlogRecord::fromJson(cached);
      } catch (const std::invalid_argument&) {
      }
    }
  }
  std::optional<BlogRecord> blog;
  try {
    // from_server false lets the cached copy answer; refreshes pass true to ask the server.
    blog = co_await cachedOrFetchedBlog(cc_.context, blog_id_, from_server, signal());
  } catch (const std::exception& e) {
    // Only server failures are logged and swallowed; any other exception goes on to run. After a
    // logged failure blog stays empty and the screen keeps its last published state.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the blog failed");
  }
  if (alive.aborted() || !blog) co_return;
  blog_ = std::move(blog);
  safe_shown_ = shownSafeMode(safe_login_, cached_, *blog_);
  publish();
  // Only a load that produced a record reaches this point, so a failed first load starts no
  // polling; polling_ keeps the refreshes from adding further timers.
  if (polling_) co_return;
  polling_ = true;
  // The timer holds a weak pointer, so it does not keep the screen alive; once the screen is gone,
  // lock fails and the tick does nothing.
  std::weak_ptr<ViewModel> weak = weak_from_this();
  core::every(
      executor(), std::chrono::seconds(10),
      [weak] {
        if (auto self = std::static_pointer_cast<BlogDetailsScreen>(weak.lock())) {
          self->run(self->load(true), "refreshing the blog details failed");
        }
      },
      signal());
}

void BlogDetailsScreen::publish() {
  if (!blog_) return;
  const auto& b = *blog_;
  std::string date;
  // An empty or unparsable creation date leaves "created" empty.
  if (const auto seconds = isoSeconds(b.creation_datetime)) date = deps_.dates.formatLongDate(*seconds);
  std::string price;
  if (b.monthly_price) {
    char buffer[32];
    // %g drops trailing zeros, so 5 shows as "$5" and 4.5 as "$4.5".
    std::snprintf(buffer, sizeof buffer, "%g", *b.monthly_price);
    price = std::string("$") + buffer;
  }
  setState(
      "blog",
      json::object{
          {"name", b.blog_name},
          {"description", b.blog_description},
          {"created", date},
          {"creator", b.creator},
          {"creator_link", b.creator == username_ ? std::string("/account") : "/user/" + b.creator},
          {"subscribers", formatCount(b.subscribers_count)},
          {"type", b.is_public ? "blogsettings.blogsettings.public" : "blogsettings.blogsettings.private"},
          {"price", price},
          {"safe_mode", safe_shown_},
          {"is_creator", b.is_creator},
          {"subscribed", b.is_subscribed},
          {"paid", b.is_paid},
          {"paid_subscribed", b.is_paid_subscribed},
          {"busy", busy_}});
}

Task<void> BlogDetailsScreen::toggleSafeMode(bool on) {
  const auto alive = signal().watch();
  if (!blog_ || busy_) co_return;
  busy_ = true;
  std::optional<BlogRecord> updated;
  try {
    // Unlike runAction, no busy state is published before this request.
    updated = co_await setSafeMode(cc_.context, *blog_, on, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "changing the safe mode failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  if (updated) {
    blog_ = *updated;
    // cached_ takes the returned record because, in a safe-mode sign-in, every refresh recomputes
    // the toggle from cached_; without this the next poll would flip it back.
    cached_ = std::move(*updated);
    safe_shown_ = on;
  }
  publish();
}

Task<void> BlogDetailsScreen::runAction(std::string action, std::string method) {
  const auto alive = signal().watch();
  if (!blog_ || busy_) co_return;
  // A copy, so the request uses the record as it was even if a refresh replaces blog_ while this
  // coroutine is suspended.
  const BlogRecord blog = *blog_;
  busy_ = true;
  // busy_ is published before the request so the view can disable the buttons.
  publish();
  std::optional<BlogRecord> updated;
  try {
    if (action == "follow") {
      updated = co_await follow(cc_.context, blog, signal());
    } else if (action == "unfollow") {
      auto done = co_await unfollow(cc_.context, blog, signal());
      // Of the unfollow result only its blog record is kept.
      if (done) updated = std::move(done->blog);
    } else if (action == "subscribe") {
      updated = co_await subscribe(cc_.context, blog, method, signal());
    } else {
      updated = co_await unsubscribe(cc_.context, blog, signal());
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"action", action}}, "a blog action failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  // On failure blog_ keeps the previous record and the view only sees busy cleared.
  if (updated) blog_ = std::move(*updated);
  publish();
}

Task<json::value> BlogDetailsScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Arguments that are not an object are read as an empty object.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  const std::string base = "/blogs/blog/" + blog_id_.value;
  if (action == "safe_mode") {
    const auto* on = a.if_contains("on");
    // A missing or non-boolean "on" turns safe mode off.
    co_await toggleSafeMode(on && on->is_bool() && on->as_bool());
  } else if (action == "manage") {
    cc_.app.navigate(base + "/participants", false);
  } else if (action == "creator") {
    // Same target rule as the published creator_link.
    if (blog_) cc_.app.navigate(blog_->creator == username_ ? "/account" : "/user/" + blog_->creator, false);
  } else if (action == "edit") {
    // Only the creator can open the edit screen; before the blog is loaded nothing happens.
    if (blog_ && blog_->is_creator) cc_.app.navigate(base + "/edit", false);
  } else if (action == "share") {
    if (blog_)
      setState("share", shareState(blogShareLink(cc_.context.settings.share_host, blog_id_), blog_->blog_name,
                                   blog_->blog_description));
  } else if (action == "share_close" || action == "share_copied") {
    setState("share", nullptr);
    if (action == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
  } else if (action == "follow" || action == "unfollow" || action == "unsubscribe") {
    co_await runAction(action, "");
  } else if (action == "subscribe") {
    const auto method = textMember(a, "method");
    // Anything but "card" or "wallet" is refused with a bridge error before any request is made.
    if (method != "card" && method != "wallet") throw core::BridgeError("unknown payment method");
    co_await runAction(action, method);
  } else if (action == "refresh") {
    co_await load(true);
  } else {
    // Actions not handled here go to the base view model.
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  co_return nullptr;
}

}  // namespace velmora::blogs
