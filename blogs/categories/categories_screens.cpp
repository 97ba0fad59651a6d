/*
 * Drives five screens over feed categories, which the server calls "blog-directory": the category
 * list and its search variant, the create and edit form, the delete confirmation and the combined
 * post feed of one or more categories. A shared request helper logs server failures and answers
 * them with nothing, so each screen keeps what it already shows. fetchCategory parses one record,
 * and cachedOrFetched prefers the stored copy under categoryKey and stores whatever the server
 * returns. The list and feed screens start polling every ten seconds after their first load, and
 * typed search terms are debounced by half a second. After a successful save or delete, the form
 * and delete screens update the store and then navigate to "/blogs/categories".
 */
#include "blogs/categories/categories_screens.h"

#include <boost/json.hpp>

#include "blogs/blog_cache.h"
#include "blogs/blog_keys.h"
#include "blogs/blogs_api.h"
#include "blogs/rules.h"
#include "blogs/screens/blog_form_screens.h"
#include "core/bridge/bridge.h"
#include "core/rest/percent_encode.h"
#include "core/rest/reachability.h"
#include "core/rest/request.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

namespace {

// Polling period shared by the category list and the category feed.
constexpr auto kRefreshPeriod = std::chrono::seconds(10);
// Debounce delay shared by the list's search term and the form's picker search.
constexpr auto kSearchDelay = std::chrono::milliseconds(500);

// One request whose failures are logged and answered with nothing (the screen keeps what it shows).
Task<std::optional<json::value>> request(core::Context& ctx, const core::AbortSignal& signal, core::Method method,
                                         std::string path, json::value body, core::RequestOptions options,
                                         const char* what) {
  // The watch is taken before sending so that a request cancelled while in flight leaves no log
  // line. Only failures that core::isServerFailure recognises are swallowed; any other exception
  // is rethrown.
  const auto alive = signal.watch();
  try {
    co_return co_await core::send(ctx, signal, method, std::move(path), std::move(body), std::move(options));
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (!alive.aborted()) ctx.log(json::object{{"error", e.what()}}, what);
  }
  // Reached only after a swallowed server failure.
  co_return std::nullopt;
}

Task<std::optional<CategoryRecord>> fetchCategory(core::Context& ctx, std::string id, const core::AbortSignal& signal) {
  auto answer = co_await request(ctx, signal, core::Method::kGet,
                                 "/blogs/v1/blog-directory/" + core::percentEncode(id) + "/", nullptr, {},
                                 "loading a feed category failed");
  // A record that fromJson rejects with invalid_argument is logged and answered with nothing
  // instead of raising.
  if (!answer) co_return std::nullopt;
  try {
    co_return CategoryRecord::fromJson(*answer);
  } catch (const std::invalid_argument&) {
    ctx.log(json::object{}, "a feed category without an id was left out");
    co_return std::nullopt;
  }
}

// The cached record, else the server's (and cached).
Task<std::optional<CategoryRecord>> cachedOrFetched(core::Context& ctx, std::string id, const core::AbortSignal& signal) {
  // The store is read first; if the signal aborts while reading, nothing is returned and the
  // server is never asked.
  const json::value cached = co_await ctx.store.read(categoryKey(id));
  if (signal.aborted()) co_return std::nullopt;
  // A cached value that is not an object, or that fails to parse, falls through to the server
  // fetch.
  if (cached.is_object()) {
    try {
      co_return CategoryRecord::fromJson(cached);
    } catch (const std::invalid_argument&) {
    }
  }
  auto fetched = co_await fetchCategory(ctx, id, signal);
  // The fetched record is written back only when it arrived and the screen is still alive, so
  // later calls find it in the store.
  if (fetched && !signal.aborted()) co_await ctx.store.write(categoryKey(id), fetched->json);
  co_return fetched;
}

// Returns one row per blog in the given order. "chosen" is present only when a chosen list is
// passed, and is set by comparing blog ids against every entry of that list.
json::array blogRows(const core::Context& ctx, const std::vector<BlogRecord>& blogs,
                     const std::vector<BlogRecord>* chosen) {
  json::array rows;
  for (const auto& blog : blogs) {
    json::object row{{"key", blog.blog_id.value}, {"name", blog.blog_name}, {"avatar", ctx.picture(blog.blog_avatar)}};
    if (chosen) {
      row["chosen"] = std::any_of(chosen->begin(), chosen->end(),
                                  [&](const BlogRecord& b) { return b.blog_id == blog.blog_id; });
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// An empty or missing id raises BridgeError, which makes the constructor that calls this fail.
std::string shownId(const core::ScreenArgs& args, const char* name) {
  const auto id = idMember(args.params, name);
  if (id.empty()) throw core::BridgeError("no feed category");
  return id;
}

}  // namespace

// For id "42" the key is "stored_blogs_category_42"; the id is appended as it is, without
// encoding.
std::string categoryKey(std::string_view id) { return "stored_blogs_category_" + std::string(id); }

// ---- FeedCategories, FeedCategoriesSearch ----

FeedCategoriesScreen::FeedCategoriesScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                           core::ClientContext& cc, bool search)
    : ViewModel(ex, publisher, search ? kFeedCategoriesSearchRoute : kFeedCategoriesRoute),
      cc_(cc),
      search_(search),
      group_(search ? "feedcategoriessearch.feedcategoriessearch." : "feedcategories.feedcategories."),
      debounce_(std::make_unique<core::Debouncer>(ex, kSearchDelay)) {}

// The search variant shows an empty list and loads nothing until a term is typed; the plain list
// loads straight away.
void FeedCategoriesScreen::start() {
  setState("title", json::string(search_ ? group_ + "search_in_feed_categories" : group_ + "feed_categories"));
  setState("search", search_);
  setState("term", "");
  setState("selected", json::array{});
  setState("loaded", false);
  setState("share", nullptr);
  listReset("categories", json::array{});
  if (!search_) run(load(), "loading the feed categories failed");
}

// "order" is the row's index in categories_. The rows and the "selected" state are republished
// together, so the view's row flags and its selection list always agree.
void FeedCategoriesScreen::publishRows() {
  json::array rows;
  for (std::size_t i = 0; i < categories_.size(); ++i) {
    const auto& c = categories_[i];
    const bool selected = std::find(selected_.begin(), selected_.end(), c.id) != selected_.end();
    rows.push_back(json::object{{"key", c.id},
                                {"order", i},
                                {"name", c.name},
                                {"avatar", cc_.context.picture(c.avatar)},
                                {"blogs", c.blogs.size()},
                                {"selected", selected}});
  }
  listReset("categories", std::move(rows));
  json::array selected;
  for (const auto& id : selected_) selected.push_back(json::string(id));
  setState("selected", std::move(selected));
}

// In search mode an empty term clears the list and returns before any request, so neither "loaded"
// nor polling is touched. A failed request keeps the current rows but still marks the screen
// loaded.
Task<void> FeedCategoriesScreen::load() {
  const auto alive = signal().watch();
  std::optional<json::value> answer;
  if (search_) {
    if (term_.empty()) {
      categories_.clear();
      publishRows();
      co_return;
    }
    core::RequestOptions options;
    options.query["search_term"] = term_;
    answer = co_await request(cc_.context, signal(), core::Method::kGet, "/blogs/v1/blog-directory/search/", nullptr,
                              std::move(options), "searching the feed categories failed");
  } else {
    answer = co_await request(cc_.context, signal(), core::Method::kGet, "/blogs/v1/blog-directory/list/", nullptr,
                              {}, "loading the feed categories failed");
  }
  // Once the screen is cancelled nothing is changed, not even "loaded".
  if (alive.aborted()) co_return;
  if (answer) {
    categories_ = categoryRecordsFrom(*answer);
    // A selection keeps only the categories that are still there.
    std::erase_if(selected_, [&](const std::string& id) {
      return std::none_of(categories_.begin(), categories_.end(), [&](const CategoryRecord& c) { return c.id == id; });
    });
    publishRows();
  }
  setState("loaded", true);
  // polling_ makes sure only one loop is started, by the first load of the non-search list. The
  // loop ends with signal() and holds only a weak pointer, so it does not keep the screen alive;
  // each tick runs load again.
  if (!search_ && !polling_) {
    polling_ = true;
    std::weak_ptr<ViewModel> weak = weak_from_this();
    core::every(
        executor(), kRefreshPeriod,
        [weak] {
          auto screen = std::static_pointer_cast<FeedCategoriesScreen>(weak.lock());
          if (screen && !screen->ended()) screen->run(screen->load(), "refreshing the feed categories failed");
        },
        signal());
  }
}

// Ids that are not in the current list are ignored, as are unknown verbs. "share" only sets the
// "share" state, which "share_close" or "share_copied" later clears in act.
Task<void> FeedCategoriesScreen::runVerb(std::string verb, std::string id) {
  const auto found = std::find_if(categories_.begin(), categories_.end(), [&](const CategoryRecord& c) { return c.id == id; });
  if (found == categories_.end()) co_return;
  if (verb == "edit") {
    cc_.app.navigate("/blogs/categories/" + id + "/edit", false);
  } else if (verb == "delete") {
    cc_.app.navigate("/blogs/categories/" + id + "/delete", false);
  } else if (verb == "share") {
    setState("share", json::object{{"url", categoryShareLink(cc_.context.settings.share_host, id)},
                                   {"title", found->name},
                                   {"text", "feedcategories.feedcategories.check_out_this_blogs_feed_category_on_velmora"},
                                   {"text_is_key", true},
                                   {"header", "components.share_data.share_it_with_your_friends"}});
  }
  co_return;
}

// Arguments that are not an object count as empty. The id comes from idMember on "id", falling
// back to textMember when that is empty.
Task<json::value> FeedCategoriesScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  const std::string id = idMember(a, "id").empty() ? textMember(a, "id") : idMember(a, "id");
  if (action == "open") {
    if (!id.empty()) cc_.app.navigate("/blogs/categories/" + id, false);
  } else if (action == "select") {
    // Selecting toggles the id. Removing always works, but adding is allowed only for ids in the
    // current list, so the selection never names a category that is not shown.
    const auto at = std::find(selected_.begin(), selected_.end(), id);
    if (at != selected_.end()) selected_.erase(at);
    else if (std::any_of(categories_.begin(), categories_.end(), [&](const CategoryRecord& c) { return c.id == id; }))
      selected_.push_back(id);
    publishRows();
  } else if (action == "open_selected") {
    if (!selected_.empty()) {
      std::string joined;
      // Selected ids "3" and "8" give "/blogs/categories/3,8", in selection order.
      for (const auto& s : selected_) joined += (joined.empty() ? "" : ",") + s;
      cc_.app.navigate("/blogs/categories/" + joined, false);
    }
  } else if (action == "menu") {
    // Each button's action comes back to act as "cat:<verb>:<id>". Index 1 is the delete button,
    // which is marked destructive.
    json::array buttons{sheetButton(group_ + "edit_category", "cat:edit:" + id),
                        sheetButton(group_ + "delete_category", "cat:delete:" + id),
                        sheetButton(group_ + "share_category", "cat:share:" + id), cancelButton(group_ + "cancel")};
    buttons[1].as_object()["role"] = "destructive";
    cc_.app.sheet(json::object{{"header", "feedcategories.feedcategories.actions_for_the_feed_category"},
                               {"screen", name()},
                               {"buttons", std::move(buttons)}});
  } else if (action == "screen_menu") {
    auto remove = sheetButton(group_ + "delete_all_feed_categories", "delete_all");
    remove["role"] = "destructive";
    cc_.app.sheet(json::object{
        {"header", "feedcategories.feedcategories.actions_in_feed_categories"},
        {"screen", name()},
        {"buttons", json::array{sheetButton("feedcategoriessearch.feedcategoriessearch.search_in_feed_categories", "go:search"),
                                sheetButton(group_ + "add_new_feed_category", "go:create"), std::move(remove),
                                cancelButton(group_ + "cancel")}}});
  } else if (action == "go:search") {
    cc_.app.navigate("/blogs/categories/search", false);
  } else if (action == "go:create") {
    cc_.app.navigate("/blogs/categories/create", false);
  } else if (action == "delete_all") {
    const auto alive = signal().watch();
    // The list is reloaded only when the server answered, so after a failure the old rows stay.
    auto done = co_await request(cc_.context, signal(), core::Method::kDelete, "/blogs/v1/blog-directory/remove/all/",
                                 nullptr, {}, "deleting the feed categories failed");
    if (alive.aborted()) co_return nullptr;
    if (done) co_await load();
  } else if (action == "term") {
    // The term is shown at once, but the search runs only when the debouncer fires, through a weak
    // pointer so a closed screen is skipped.
    term_ = textMember(a, "text");
    setState("term", json::string(term_));
    std::weak_ptr<ViewModel> weak = weak_from_this();
    debounce_->call([weak] {
      auto screen = std::static_pointer_cast<FeedCategoriesScreen>(weak.lock());
      if (screen && !screen->ended()) screen->run(screen->load(), "searching the feed categories failed");
    });
  } else if (action.starts_with("cat:")) {
    // For "cat:share:12" the colon after index 4 is at 9, giving verb "share" and id "12". An id
    // containing colons stays whole, because only the first colon after the verb splits the text.
    const auto colon = action.find(':', 4);
    if (colon != std::string::npos) co_await runVerb(action.substr(4, colon - 4), action.substr(colon + 1));
  } else if (action == "share_close" || action == "share_copied") {
    setState("share", nullptr);
    if (action == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
  } else {
    // Any action not handled above goes to ViewModel::act.
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  co_return nullptr;
}

// ---- CreateFeedCategory, EditFeedCategory ----

CategoryFormScreen::CategoryFormScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                       core::ClientContext& cc, const core::ScreenArgs& args, bool editing)
    : ViewModel(ex, publisher, editing ? kEditFeedCategoryRoute : kCreateFeedCategoryRoute),
      cc_(cc),
      editing_(editing),
      id_(editing ? shownId(args, "category_id") : std::string()),
      group_(editing ? "editfeedcategory.editfeedcategory." : "createfeedcategory.createfeedcategory."),
      debounce_(std::make_unique<core::Debouncer>(ex, kSearchDelay)) {}

// The form is the name plus the chosen blogs' ids. canCreate and canUpdate judge it, and loaded_
// holds the same shape as it was at the last load or save.
CategoryForm CategoryFormScreen::form() const {
  CategoryForm f{name_, {}};
  for (const auto& b : chosen_) f.blogs.push_back(b.blog_id.value);
  return f;
}

// can_submit is false while busy. The picker is null when it is closed; otherwise it carries its
// term and its blogs, each flagged as chosen or not.
void CategoryFormScreen::publish() {
  const bool can = editing_ ? canUpdate(loaded_, form()) : canCreate(form());
  json::value picker = nullptr;
  if (picker_) picker = json::object{{"term", picker_term_}, {"blogs", blogRows(cc_.context, *picker_, &chosen_)}};
  setState("form", json::object{{"name", name_},
                                {"avatar", cc_.context.picture(avatar_)},
                                {"blogs", blogRows(cc_.context, chosen_, nullptr)},
                                {"can_submit", can && !busy_},
                                {"busy", busy_},
                                {"picker", std::move(picker)}});
}

// publish runs before load so the empty form appears at once.
void CategoryFormScreen::start() {
  setState("title", json::string(group_ + (editing_ ? "edit_feed_category" : "create_feed_category")));
  setState("editing", editing_);
  setState("group", json::string(group_));
  publish();
  run(load(), "loading the feed category form failed");
}

// When editing, the fields are filled from the cached or fetched record and loaded_ is
// snapshotted. If no record comes, load returns there and the followed blogs are not loaded.
Task<void> CategoryFormScreen::load() {
  const auto alive = signal().watch();
  if (editing_) {
    auto record = co_await cachedOrFetched(cc_.context, id_, signal());
    if (alive.aborted() || !record) co_return;
    name_ = record->name;
    avatar_ = record->avatar;
    chosen_ = record->blogs;
    loaded_ = form();
    publish();
  }
  // The followed blogs to pick from: the stored list, else the server's.
  auto cached = co_await cachedBlogs(cc_.context, kStoredFollowingList);
  // A cancellation during the store read stops here.
  if (alive.aborted()) co_return;
  if (cached) {
    followed_ = std::move(*cached);
  } else {
    std::optional<std::vector<BlogRecord>> fetched;
    try {
      fetched = co_await followingList(cc_.context, signal());
    } catch (const std::exception& e) {
      // Server failures are logged and leave followed_ as it was; other exceptions propagate to
      // the run caller.
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "loading the following list failed");
    }
    if (alive.aborted()) co_return;
    if (fetched) followed_ = std::move(*fetched);
  }
  // An open picker is refiltered against the newly loaded list using its current term.
  if (picker_) picker_ = blogsMatching(followed_, picker_term_);
  publish();
}

// The result is dropped if the picker was closed or the term changed since this search began, so a
// late answer for an older term cannot replace a newer one.
Task<void> CategoryFormScreen::searchPicker(std::string term) {
  const auto alive = signal().watch();
  std::optional<std::vector<BlogRecord>> found;
  try {
    found = co_await searchBlogs(cc_.context, BlogSearch::kFollowingList, term, json::object{}, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "searching the following list failed");
  }
  if (alive.aborted() || !found || !picker_ || term != picker_term_) co_return;
  picker_ = std::move(*found);
  publish();
}

Task<void> CategoryFormScreen::submit() {
  const bool can = editing_ ? canUpdate(loaded_, form()) : canCreate(form());
  // Does nothing when the form cannot be submitted or a submit is already running.
  if (!can || busy_) co_return;
  const auto alive = signal().watch();
  busy_ = true;
  publish();
  json::array ids;
  for (const auto& b : chosen_) {
    const auto& id = b.blog_id.value;
    // Blog ids made only of digits and shorter than 19 characters fit in a long long and are sent
    // as JSON integers; all others are sent as strings. For example, "123" becomes 123 and "abc"
    // stays "abc".
    if (!id.empty() && id.size() < 19 && id.find_first_not_of("0123456789") == std::string::npos)
      ids.push_back(std::stoll(id));
    else
      ids.push_back(json::string(id));
  }
  json::object body{{"name", name_}, {"blogs_to_add", std::move(ids)}, {"avatar", avatar_}};
  // Editing sends PATCH to the category's update path; creating sends POST to the create path.
  auto answer = editing_ ? co_await request(cc_.context, signal(), core::Method::kPatch,
                                            "/blogs/v1/blog-directory/update/" + core::percentEncode(id_) + "/",
                                            std::move(body), {}, "updating the feed category failed")
                         : co_await request(cc_.context, signal(), core::Method::kPost,
                                            "/blogs/v1/blog-directory/create/", std::move(body), {},
                                            "creating the feed category failed");
  if (alive.aborted()) co_return;
  busy_ = false;
  std::optional<CategoryRecord> record;
  if (answer) {
    try {
      record = CategoryRecord::fromJson(*answer);
    } catch (const std::invalid_argument&) {
    }
  }
  // On a failed request or an unparsable answer, busy is cleared and the typed form is kept.
  if (!record) {
    publish();  // the form stays as typed
    co_return;
  }
  // The server's record replaces the stored copy under its id, so the delete and edit screens read
  // it from the cache next time.
  co_await cc_.context.store.write(categoryKey(record->id), record->json);
  if (alive.aborted()) co_return;
  // When editing, the fields and the loaded_ snapshot are taken from the server's record before
  // leaving.
  if (editing_) {
    name_ = record->name;
    avatar_ = record->avatar;
    chosen_ = record->blogs;
    loaded_ = form();
    publish();
  }
  cc_.app.navigate("/blogs/categories", true);
}

// Most actions fall through to the final publish. Submit returns early because submit already
// publishes.
Task<json::value> CategoryFormScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  const std::string id = idMember(a, "id").empty() ? textMember(a, "id") : idMember(a, "id");
  if (action == "name") {
    name_ = textMember(a, "text");
  } else if (action == "avatar") {
    // The form is busy while the picture uploads. A server failure is logged, and an empty link
    // keeps the previous avatar.
    const auto alive = signal().watch();
    busy_ = true;
    publish();
    std::string link;
    try {
      link = co_await uploadPicture(cc_.context, a, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return nullptr;
      cc_.context.log(json::object{{"error", e.what()}}, "uploading the category avatar failed");
    }
    if (alive.aborted()) co_return nullptr;
    busy_ = false;
    if (!link.empty()) avatar_ = link;
  } else if (action == "avatar_remove") {
    avatar_.clear();
  } else if (action == "picker_open") {
    picker_term_.clear();
    // Opening the picker shows the whole followed list with an empty term.
    picker_ = followed_;
  } else if (action == "picker_close") {
    picker_.reset();
  } else if (action == "picker_term") {
    picker_term_ = textMember(a, "text");
    // When editing with a non-empty term, the picker is filled by a debounced server search.
    // Otherwise, when creating or when the term is empty, the followed list is filtered locally.
    if (editing_ && !picker_term_.empty()) {
      std::weak_ptr<ViewModel> weak = weak_from_this();
      const std::string term = picker_term_;
      debounce_->call([weak, term] {
        auto screen = std::static_pointer_cast<CategoryFormScreen>(weak.lock());
        if (screen && !screen->ended()) screen->run(screen->searchPicker(term), "searching the following list failed");
      });
    } else {
      picker_ = blogsMatching(followed_, picker_term_);
    }
  } else if (action == "picker_toggle") {
    // A chosen blog is removed. Otherwise the blog is looked up in the open picker's list, or in
    // followed_ when the picker is closed, and added; ids found in neither are ignored.
    const auto at = std::find_if(chosen_.begin(), chosen_.end(), [&](const BlogRecord& b) { return b.blog_id.value == id; });
    if (at != chosen_.end()) {
      chosen_.erase(at);
    } else {
      const auto* source = picker_ ? &*picker_ : &followed_;
      const auto found = std::find_if(source->begin(), source->end(), [&](const BlogRecord& b) { return b.blog_id.value == id; });
      if (found != source->end()) chosen_.push_back(*found);
    }
  } else if (action == "open_blog") {
    if (!id.empty()) cc_.app.navigate(blogLink(BlogId{id}), false);
  } else if (action == "submit") {
    co_await submit();
    co_return nullptr;
  } else {
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  publish();
  co_return nullptr;
}

// ---- DeleteFeedCategory ----

DeleteFeedCategoryScreen::DeleteFeedCategoryScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                                   core::ClientContext& cc, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kDeleteFeedCategoryRoute), cc_(cc), id_(shownId(args, "category_id")) {}

// "category" stays null until load finds the record.
void DeleteFeedCategoryScreen::start() {
  setState("category", nullptr);
  setState("busy", false);
  run(load(), "loading the feed category failed");
}

// The record comes from the cache when present. If none is found, the screen keeps showing a null
// category.
Task<void> DeleteFeedCategoryScreen::load() {
  auto record = co_await cachedOrFetched(cc_.context, id_, signal());
  if (signal().aborted() || !record) co_return;
  setState("category", json::object{{"name", record->name},
                                    {"avatar", cc_.context.picture(record->avatar)},
                                    {"exists_for", existsFor(record->creation_datetime)}});
}

Task<void> DeleteFeedCategoryScreen::remove() {
  // busy_ prevents a second delete while one is running.
  if (busy_) co_return;
  const auto alive = signal().watch();
  busy_ = true;
  setState("busy", true);
  auto done = co_await request(cc_.context, signal(), core::Method::kDelete,
                               "/blogs/v1/blog-directory/remove/" + core::percentEncode(id_) + "/", nullptr, {},
                               "deleting the feed category failed");
  if (alive.aborted()) co_return;
  busy_ = false;
  setState("busy", false);
  // On failure the screen stays open with busy cleared.
  if (!done) co_return;
  // Writing null under the category's key replaces its stored copy before leaving.
  co_await cc_.context.store.write(categoryKey(id_), nullptr);
  if (alive.aborted()) co_return;
  cc_.app.navigate("/blogs/categories", true);
}

Task<json::value> DeleteFeedCategoryScreen::act(std::string action, json::value args) {
  // "yes" deletes and "no" goes back; other actions go to ViewModel::act.
  if (action == "yes") {
    co_await remove();
  } else if (action == "no") {
    cc_.app.back();
  } else {
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  co_return nullptr;
}

// ---- BlogCategory ----

BlogCategoryScreen::BlogCategoryScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                       core::ClientContext& cc, BlogScreenDeps deps, const core::ScreenArgs& args)
    : PostListScreen(std::move(ex), publisher, cc, std::move(deps), kBlogCategoryRoute, PostPlace::kFollowingFeed,
                     "blogscategory.blogscategory.") {
  // The "categories_id" parameter is parsed by categoryIdsOf, and nothing parsed raises
  // BridgeError.
  auto ids = categoryIdsOf(textMember(args.params, "categories_id"));
  if (!ids) throw core::BridgeError("no feed category");
  ids_ = std::move(*ids);
}

void BlogCategoryScreen::start() {
  PostListScreen::start();
  // A single category starts with a null title and later gets its fetched name through
  // "title_text". Several categories show the combined-feed title.
  setState("title", ids_.size() == 1 ? json::value(nullptr) : json::value("blogscategory.blogscategory.combined_feed"));
  setState("title_text", "");
  setState("loaded", false);
  run(load(true), "loading the category feed failed");
}

// With title set, the username is loaded if missing and a single category's name is fetched from
// the server. The cache is not used here.
Task<void> BlogCategoryScreen::load(bool title) {
  const auto alive = signal().watch();
  if (title) {
    if (username_.empty()) co_await loadUsername();
    if (alive.aborted()) co_return;
    if (ids_.size() == 1) {
      auto record = co_await fetchCategory(cc_.context, ids_.front(), signal());
      if (alive.aborted()) co_return;
      if (record) setState("title_text", json::string(record->name));
    }
  }
  json::array ids;
  // Category ids are sent to the feed request as JSON integers.
  for (const auto& id : ids_) ids.push_back(std::stoll(id));
  // Named first: a braced temporary inside a co_await expression (see CONVENTIONS).
  json::value body = json::object{{"blog_directories", std::move(ids)}};
  core::RequestOptions options;
  auto answer = co_await request(cc_.context, signal(), core::Method::kPost, "/blogs/v1/blog-directory/feed/",
                                 std::move(body), std::move(options), "loading the category feed failed");
  if (alive.aborted()) co_return;
  if (answer) {
    // The parsed posts pass through openWithOwnKeys and markFirstVideosMuted before setPosts; the
    // posts are replaced only when the server answered.
    auto opened = co_await openWithOwnKeys(cc_.context, postRecordsFrom(*answer, &cc_.context.log));
    if (alive.aborted()) co_return;
    markFirstVideosMuted(opened);
    setPosts(std::move(opened));
  }
  setState("loaded", true);
  // View counting and the polling loop start once, after the first load. Later ticks call
  // load(false), which skips the title.
  if (!polling_) {
    polling_ = true;
    startViewCounting(true);
    std::weak_ptr<ViewModel> weak = weak_from_this();
    core::every(
        executor(), kRefreshPeriod,
        [weak] {
          auto screen = std::static_pointer_cast<BlogCategoryScreen>(weak.lock());
          if (screen && !screen->ended()) screen->run(screen->load(false), "refreshing the category feed failed");
        },
        signal());
  }
}

// Server reloads refresh only the posts, not the title.
Task<void> BlogCategoryScreen::reloadFromServer() { co_await load(false); }

Task<json::value> BlogCategoryScreen::act(std::string action, json::value args) {
  // Refresh reloads the title and the posts, then calls reactionCatalogueCached with its last
  // argument set to true.
  if (action == "refresh") {
    co_await load(true);
    co_await reactionCatalogueCached(cc_.context, signal(), std::nullopt, true);
    co_return nullptr;
  }
  if (action == "screen_menu") {
    const std::string g = "blogscategory.blogscategory.";
    cc_.app.sheet(json::object{{"header", g + "actions_in_blogs_feed"},
                               {"screen", kBlogCategoryRoute},
                               {"buttons", json::array{sheetButton(g + "search", "go:search"),
                                                       sheetButton(g + "explore_public_blogs", "go:explore"),
                                                       sheetButton(g + "manage_my_blogs", "go:my_blogs"),
                                                       sheetButton(g + "manage_my_following_list", "go:following"),
                                                       sheetButton(g + "manage_my_feed_categories", "go:categories"),
                                                       cancelButton(g + "cancel")}}});
    co_return nullptr;
  }
  // Any suffix not listed, "categories" included, leads to "/blogs/categories".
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
  // Everything else is handled by PostListScreen::act.
  co_return co_await PostListScreen::act(std::move(action), std::move(args));
}

}  // namespace velmora::blogs
