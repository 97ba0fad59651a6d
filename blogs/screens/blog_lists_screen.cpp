/*
 * Drives one of the three blog lists, or its search variant, chosen by BlogListKind and the search
 * flag. start reads the stored username and, outside search, calls load: it shows the cached list,
 * then fetches from the server and writes the answer back to the cache. For my blogs, load also
 * starts a 10-second poll that calls load(true). In search mode, each "term" action clears the
 * rows and debounces a call to search; an answer is dropped once search_seq_ has moved on. publish
 * rebuilds the rows from blogs_ through filter_ and marks rows held in busy_. Row menus come from
 * blogRowMenu, and their buttons come back to act as "<verb>:<blog_id>", which runVerb handles.
 */
#include "blogs/screens/blog_lists_screen.h"

#include <algorithm>
#include <boost/json.hpp>

#include "blogs/blog_actions.h"
#include "blogs/blog_cache.h"
#include "blogs/blogs_api.h"
#include "blogs/dialogs/dialog_host.h"
#include "blogs/post_actions.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "reports/report_dialog.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

namespace {

// Period of the my blogs refresh, which calls load(true) so the cache is skipped.
constexpr auto kPollPeriod = std::chrono::seconds(10);
// Delay between the last "term" keystroke and the search request.
constexpr auto kSearchDelay = std::chrono::milliseconds(500);

// Gives the route name passed to ViewModel. The return after the switch covers values outside the
// enum.
const char* routeOf(BlogListKind kind, bool search) {
  switch (kind) {
    case BlogListKind::kMyBlogs:
      return search ? kMyBlogsSearchRoute : kMyBlogsRoute;
    case BlogListKind::kFollowing:
      return search ? kFollowingListSearchRoute : kFollowingListRoute;
    case BlogListKind::kExplore:
      return search ? kExploreBlogsSearchRoute : kExploreBlogsRoute;
  }
  return kMyBlogsRoute;
}

// Store key under which load and cacheList keep the whole list. Search screens share the key but
// never write it: they never call load, and toggleFollow skips cacheList when search_ is set.
const char* cacheKeyOf(BlogListKind kind) {
  switch (kind) {
    case BlogListKind::kMyBlogs:
      return kStoredMyBlogs;
    case BlogListKind::kFollowing:
      return kStoredFollowingList;
    case BlogListKind::kExplore:
      return kStoredExplore;
  }
  return kStoredMyBlogs;
}

// Search scope sent to searchBlogs; the explore list searches public blogs.
BlogSearch searchOf(BlogListKind kind) {
  switch (kind) {
    case BlogListKind::kMyBlogs:
      return BlogSearch::kMyBlogs;
    case BlogListKind::kFollowing:
      return BlogSearch::kFollowingList;
    case BlogListKind::kExplore:
      return BlogSearch::kPublic;
  }
  return BlogSearch::kPublic;
}

}  // namespace

// Entries come in display order, and showMenu turns the empty-verb Cancel into a cancel button.
// Example: a my blogs row whose is_creator is true gives open, details, share, cancel, then the
// destructive delete after Cancel.
std::vector<BlogMenuEntry> blogRowMenu(BlogListKind kind, const BlogRecord& blog, bool search) {
  std::vector<BlogMenuEntry> menu;
  switch (kind) {
    case BlogListKind::kMyBlogs:
      menu = {{"jump_to_blog", "open"}, {"blog_statistics", "details"}, {"share", "share"}, {"cancel", ""}};
      // The creator follows his own blog for good.
      if (!blog.is_creator) {
        // The menu offers the opposite of the current is_subscribed state.
        menu.push_back(blog.is_subscribed ? BlogMenuEntry{"unfollow", "unfollow"}
                                          : BlogMenuEntry{"follow", "follow"});
      }
      if (blog.is_creator) menu.push_back({"delete", "delete", true});
      break;
    case BlogListKind::kFollowing:
      menu = {{"jump_to_blog", "open"}};
      menu.push_back({"share", "share"});
      // On the following list the verb is "unfollow" under the catalogue text "unfollow_blog".
      // Example: a followed row, not created by the user, not private, outside search, gives open,
      // share, unfollow, cancel, report.
      if (!blog.is_creator) menu.push_back({"unfollow_blog", "unfollow"});
      // Cancelling a paid subscription is offered only on the following list search screen.
      if (search && blog.is_paid_subscribed) menu.push_back({"cancel_paid_subscription", "unsubscribe"});
      menu.push_back({"cancel", ""});
      if (!blog.is_private_flag) menu.push_back({"report_blog", "report"});
      if (blog.is_creator) menu.push_back({"delete", "delete", true});
      break;
    case BlogListKind::kExplore:
      // Explore rows never offer delete or report.
      menu = {{"jump_to_blog", "open"}, {"share", "share"}};
      if (!blog.is_creator) {
        menu.push_back(blog.is_subscribed ? BlogMenuEntry{"unfollow", "unfollow"}
                                          : BlogMenuEntry{"follow", "follow"});
      }
      menu.push_back({"cancel", ""});
      break;
  }
  return menu;
}

// The debouncer runs on this screen's executor with the 500 ms delay.
BlogListScreen::BlogListScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, BlogListKind kind, const core::ScreenArgs& args,
                               bool search)
    : ViewModel(std::move(ex), publisher, routeOf(kind, search)),
      cc_(cc),
      kind_(kind),
      args_(args),
      search_(search),
      debouncer_(executor(), kSearchDelay) {}

// Prefix of the catalogue keys for this screen's labels, with the segment doubled. The return
// after the switch covers values outside the enum.
std::string BlogListScreen::group() const {
  switch (kind_) {
    case BlogListKind::kMyBlogs:
      return search_ ? "myblogssearch.myblogssearch." : "myblogs.myblogs.";
    case BlogListKind::kFollowing:
      return search_ ? "followinglistsearch.followinglistsearch." : "followinglist.followinglist.";
    case BlogListKind::kExplore:
      return search_ ? "exploreblogssearch.exploreblogssearch." : "exploreblogs.exploreblogs.";
  }
  return "myblogs.myblogs.";
}

// The initial state is published before any data, so the view starts with an empty, unloaded list.
void BlogListScreen::start() {
  setState("kind", kind_ == BlogListKind::kMyBlogs     ? "my_blogs"
                   : kind_ == BlogListKind::kFollowing ? "following"
                                                       : "explore");
  setState("search", search_);
  setState("loaded", false);
  setState("term", "");
  setState("share", nullptr);
  // Only the non-search my blogs screen restores its tab. A stored name that blogFilterFrom
  // rejects falls back to all.
  if (kind_ == BlogListKind::kMyBlogs && !search_) {
    const auto tab =
        rememberedTab(cc_.context.store.plain(), kMyBlogsTabKey, "all", {"all", "public", "paid", "private"});
    filter_ = blogFilterFrom(tab).value_or(BlogFilter::kAll);
  }
  publish();
  run(
      [](BlogListScreen* self) -> Task<void> {
        const json::value username = co_await self->cc_.context.store.read("stored_account_username");
        // The screen may close while the store read runs; it then stops without touching its
        // fields.
        if (self->signal().aborted()) co_return;
        self->username_ = username.is_string() ? std::string(username.as_string()) : std::string();
        // Search screens load nothing at start; rows come only from a term.
        if (!self->search_) co_await self->load(false);
      }(this),
      "loading the blog list failed");
}

// With from_server false, the cached list is shown first and then replaced by the fetch. The poll
// and "refresh" pass true and skip the cache.
Task<void> BlogListScreen::load(bool from_server) {
  const auto alive = signal().watch();
  if (!from_server) {
    auto cached = co_await cachedBlogs(cc_.context, cacheKeyOf(kind_));
    if (alive.aborted()) co_return;
    // With no cache entry, the rows stay empty until the fetch answers.
    if (cached) {
      blogs_ = std::move(*cached);
      setState("loaded", true);
      publish();
    }
  }
  try {
    std::optional<std::vector<BlogRecord>> fetched;
    if (kind_ == BlogListKind::kMyBlogs) {
      auto mine = co_await myBlogs(cc_.context, signal());
      if (mine) {
        // The my blogs answer carries a count, which cacheList stores beside the list.
        count_ = mine->count;
        fetched = std::move(mine->data);
      }
    } else if (kind_ == BlogListKind::kFollowing) {
      fetched = co_await followingList(cc_.context, signal());
    } else {
      fetched = co_await publicBlogs(cc_.context, signal());
    }
    if (alive.aborted()) co_return;
    // An empty optional from the fetch leaves blogs_ and the cache as they were.
    if (fetched) {
      blogs_ = std::move(*fetched);
      co_await cacheList();
      if (alive.aborted()) co_return;
    }
  } catch (const std::exception& e) {
    // Only server failures are caught and logged; any other exception leaves load.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    // A failed load keeps what is shown; the next round tries again.
    cc_.context.log(json::object{{"error", e.what()}}, "loading a blog list failed");
  }
  if (alive.aborted()) co_return;
  // loaded is set even after a failed fetch, so the view stops waiting.
  setState("loaded", true);
  publish();
  // polling_ makes sure each screen starts the poll once, although load runs again on every poll
  // tick and refresh. The timer holds a weak pointer, so a screen that is gone is skipped instead
  // of kept alive.
  if (kind_ == BlogListKind::kMyBlogs && !polling_) {
    polling_ = true;
    std::weak_ptr<ViewModel> weak = weak_from_this();
    core::every(
        executor(), kPollPeriod,
        [weak] {
          if (auto self = std::static_pointer_cast<BlogListScreen>(weak.lock())) {
            self->run(self->load(true), "refreshing my blogs failed");
          }
        },
        signal());
  }
}

// The whole blogs_ is written, not the filtered rows. For my blogs, count_ is written under its
// own key.
Task<void> BlogListScreen::cacheList() {
  json::value list = toJsonArray(blogs_);
  co_await cc_.context.store.write(cacheKeyOf(kind_), std::move(list));
  if (kind_ == BlogListKind::kMyBlogs) {
    json::value counter = count_;
    co_await cc_.context.store.write(kStoredMyBlogsCounter, std::move(counter));
  }
}

Task<void> BlogListScreen::search(std::string term) {
  const auto alive = signal().watch();
  // Each call takes a new sequence number. The "term" action also increments search_seq_, so the
  // comparison below drops an older answer. Example: a search starts with seq 3; a keystroke makes
  // it 4; the answer with seq 3 is dropped.
  const int seq = ++search_seq_;
  std::optional<std::vector<BlogRecord>> found;
  try {
    json::object query;
    if (kind_ == BlogListKind::kFollowing) writeSortFlags(sortFlagsFrom(args_.query), query);
    found = co_await searchBlogs(cc_.context, searchOf(kind_), std::move(term), std::move(query), signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "searching blogs failed");
  }
  // An answer to an older term is dropped.
  if (alive.aborted() || seq != search_seq_ || !found) co_return;
  blogs_ = std::move(*found);
  setState("loaded", true);
  publish();
}

// Linear scan over blogs_. The pointer is only good until blogs_ changes, so callers copy the
// record before awaiting.
const BlogRecord* BlogListScreen::find(const std::string& blog_id) const {
  for (const auto& b : blogs_) {
    if (b.blog_id.value == blog_id) return &b;
  }
  return nullptr;
}

void BlogListScreen::publish() {
  const auto& resources = cc_.context.settings.resources_host;
  json::array rows;
  std::size_t order = 0;
  for (const auto& b : blogs_) {
    // The my blogs tab predicate applies only on the non-search my blogs screen; every other
    // screen uses searchFilterKeeps with filter_.
    const bool kept = kind_ == BlogListKind::kMyBlogs && !search_ ? myBlogsTabKeeps(filter_, b)
                                                                  : searchFilterKeeps(filter_, b);
    if (!kept) continue;
    // "order" counts only the kept rows, so it runs 0, 1, 2… without gaps. A blog with no avatar
    // gets the default picture under the resources host.
    rows.push_back(json::object{
        {"key", b.blog_id.value},
        {"order", order++},
        {"name", b.blog_name},
        {"avatar", cc_.context.picture(b.blog_avatar.empty() ? resources + "/avatars/default-avatar-45.webp"
                                                              : b.blog_avatar)},
        {"description", b.blog_description},
        {"posts", formatCount(b.posts_count)},
        {"followers", formatCount(b.subscribers_count)},
        {"subscribed", b.is_subscribed},
        {"creator", b.is_creator},
        {"public", b.is_public},
        {"paid", b.is_paid},
        {"busy", busy_.count(b.blog_id.value) > 0}});
  }
  listReset("blogs", std::move(rows));
  if (kind_ == BlogListKind::kMyBlogs && !search_) {
    json::array tabs;
    // The tab counts are taken over all of blogs_, not only the rows the current tab shows.
    for (auto tab : {BlogFilter::kAll, BlogFilter::kPublic, BlogFilter::kPaid, BlogFilter::kPrivate}) {
      const auto count = std::count_if(blogs_.begin(), blogs_.end(),
                                       [&](const BlogRecord& b) { return myBlogsTabKeeps(tab, b); });
      tabs.push_back(json::object{{"name", blogFilterName(tab)},
                                  {"label", group() + std::string(blogFilterName(tab))},
                                  {"count", static_cast<std::int64_t>(count)}});
    }
    setState("tabs", std::move(tabs));
  }
  setState("filter", json::string(blogFilterName(filter_)));
}

void BlogListScreen::showMenu(const BlogRecord& blog) {
  json::array buttons;
  for (const auto& entry : blogRowMenu(kind_, blog, search_)) {
    if (entry.verb.empty()) {
      buttons.push_back(cancelButton(group() + entry.text));
      continue;
    }
    // The button action joins verb and id, for example "unfollow:42", which act splits at its
    // first colon and passes to runVerb.
    auto button = sheetButton(group() + entry.text, entry.verb + ":" + blog.blog_id.value);
    if (entry.destructive) button["role"] = "destructive";
    buttons.push_back(std::move(button));
  }
  json::object sheet{{"screen", name()}, {"buttons", std::move(buttons)}};
  // Only my blogs and the following list get a header; the explore sheet has none.
  if (kind_ == BlogListKind::kMyBlogs) sheet["header"] = group() + "actions_for_the_blog_i_created";
  if (kind_ == BlogListKind::kFollowing) sheet["header"] = group() + "actions_for_a_blog_i_follow";
  cc_.app.sheet(std::move(sheet));
}

void BlogListScreen::showFilterMenu() {
  json::array buttons;
  // Explore filters by following state; the other lists filter by public, private and paid. Each
  // choice returns as "filter:<name>".
  if (kind_ == BlogListKind::kExplore) {
    buttons.push_back(sheetButton(group() + "i_m_following", "filter:following"));
    buttons.push_back(sheetButton(group() + "i_m_not_following", "filter:not_following"));
  } else {
    buttons.push_back(sheetButton(group() + "public", "filter:public"));
    buttons.push_back(sheetButton(group() + "private", "filter:private"));
    buttons.push_back(sheetButton(group() + "paid", "filter:paid"));
  }
  buttons.push_back(sheetButton(group() + "show_all", "filter:all"));
  cc_.app.sheet(json::object{{"screen", name()}, {"buttons", std::move(buttons)}});
}

// Returns at once for an unknown row or one already busy, so one row never has two requests at a
// time. The record is copied because blogs_ may change while awaiting.
Task<void> BlogListScreen::toggleFollow(std::string blog_id) {
  const auto alive = signal().watch();
  const auto* found = find(blog_id);
  if (found == nullptr || busy_.count(blog_id)) co_return;
  const BlogRecord blog = *found;
  busy_.insert(blog_id);
  // Publishing with the id in busy_ marks the row busy while the request runs.
  publish();
  std::optional<BlogRecord> updated;
  bool gone = false;
  try {
    if (blog.is_subscribed) {
      auto done = co_await unfollow(cc_.context, blog, signal());
      if (done) {
        updated = std::move(done->blog);
        // On the following list, an unfollowed blog leaves the list instead of being updated.
        gone = kind_ == BlogListKind::kFollowing;
      }
    } else {
      updated = co_await follow(cc_.context, blog, signal());
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    // A closed screen returns without clearing busy_.
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "following or unfollowing failed");
  }
  if (alive.aborted()) co_return;
  // busy_ is cleared whether the request succeeded, returned nothing or failed.
  busy_.erase(blog_id);
  if (updated) {
    // The list and its cache change in place.
    if (gone) {
      std::erase_if(blogs_, [&](const BlogRecord& b) { return b.blog_id.value == blog_id; });
    } else {
      for (auto& b : blogs_) {
        if (b.blog_id.value == blog_id) b = *updated;
      }
    }
    // Search results are never written over the cached list.
    if (!search_) co_await cacheList();
    if (alive.aborted()) co_return;
  }
  publish();
}

// An unknown blog id, or a verb not listed here, does nothing.
Task<void> BlogListScreen::runVerb(std::string verb, std::string blog_id) {
  const auto alive = signal().watch();
  const auto* found = find(blog_id);
  if (found == nullptr) co_return;
  const BlogRecord blog = *found;
  const std::string base = "/blogs/blog/" + blog_id;
  if (verb == "open") {
    cc_.app.navigate(base, false);
  } else if (verb == "details") {
    cc_.app.navigate(base + "/details", false);
  } else if (verb == "delete") {
    cc_.app.navigate(base + "/delete", false);
  } else if (verb == "share") {
    setState("share", shareState(blogShareLink(cc_.context.settings.share_host, blog.blog_id), blog.blog_name,
                                 blog.blog_description));
  } else if (verb == "report") {
    reports::reportContent(cc_, blog.json, reports::ReportKind::kBlog);
  } else if (verb == "follow" || verb == "unfollow") {
    co_await toggleFollow(blog_id);
  } else if (verb == "unsubscribe") {
    // Cancelling a paid subscription updates the row in place but does not rewrite the cache.
    std::optional<BlogRecord> updated;
    try {
      updated = co_await unsubscribe(cc_.context, blog, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "cancelling the paid subscription failed");
    }
    if (alive.aborted() || !updated) co_return;
    for (auto& b : blogs_) {
      if (b.blog_id.value == blog_id) b = *updated;
    }
    publish();
  }
}

Task<json::value> BlogListScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  // blog_id is read as text, with idMember used when the text form is empty.
  const std::string blog_id =
      textMember(a, "blog_id").empty() ? idMember(a, "blog_id") : textMember(a, "blog_id");
  if (action == "tab") {
    const auto tab = blogFilterFrom(textMember(a, "name"));
    // Tabs exist only on my blogs; a name blogFilterFrom rejects, or any other kind, raises
    // BridgeError.
    if (!tab || kind_ != BlogListKind::kMyBlogs) throw core::BridgeError("unknown tab");
    filter_ = *tab;
    // The tab is remembered so that start restores it next time.
    rememberTab(cc_.context.store.plain(), kMyBlogsTabKey, blogFilterName(filter_));
    publish();
  } else if (action == "open") {
    cc_.app.navigate("/blogs/blog/" + blog_id, false);
  } else if (action == "menu") {
    if (const auto* blog = find(blog_id)) showMenu(*blog);
  } else if (action == "toggle_follow") {
    co_await toggleFollow(blog_id);
  } else if (action == "refresh") {
    if (search_) {
      // A search screen refreshes by rerunning its last term, and does nothing while the term is
      // empty.
      if (!term_.empty()) co_await search(term_);
    } else {
      co_await load(true);
    }
  } else if (action == "create") {
    cc_.app.navigate("/blogs/blog/create", false);
  } else if (action == "search") {
    cc_.app.navigate(kind_ == BlogListKind::kMyBlogs     ? "/blogs/my-blogs/search"
                     : kind_ == BlogListKind::kFollowing ? "/blogs/following-list/search"
                                                         : "/blogs/explore/search",
                     false);
  } else if (action == "term") {
    // Every keystroke clears the results; the search runs 500 ms after the last one, never for nothing.
    term_ = textMember(a, "text");
    setState("term", json::string(term_));
    // Moving the sequence on makes a search still in flight discard its answer.
    ++search_seq_;
    blogs_.clear();
    publish();
    std::weak_ptr<ViewModel> weak = weak_from_this();
    const std::string term = trimmed(term_);
    // A term that trims to nothing, such as "  ", cancels the pending call and sends no request.
    if (term.empty()) {
      debouncer_.cancel();
    } else {
      debouncer_.call([weak, term] {
        if (auto self = std::static_pointer_cast<BlogListScreen>(weak.lock())) {
          self->run(self->search(term), "searching blogs failed");
        }
      });
    }
  } else if (action == "filter_menu") {
    showFilterMenu();
  } else if (action.starts_with("filter:")) {
    // substr(7) drops "filter:". An unknown name shows all. This test comes before the generic
    // colon branch, so filter actions never reach runVerb.
    filter_ = blogFilterFrom(action.substr(7)).value_or(BlogFilter::kAll);
    publish();
  } else if (action == "share_close" || action == "share_copied") {
    setState("share", nullptr);
    if (action == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
  } else if (const auto colon = action.find(':'); colon != std::string::npos) {
    co_await runVerb(action.substr(0, colon), action.substr(colon + 1));
  } else {
    // Actions this screen does not know go to ViewModel::act.
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  co_return nullptr;
}

}  // namespace velmora::blogs
