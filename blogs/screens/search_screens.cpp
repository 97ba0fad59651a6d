/*
 * Runs three screens: a post search over one blog or over the followed feed, a comment search
 * inside one post, and a confirmation screen that deletes a post. Both searches wait for typing to
 * pause and bump a sequence counter on every change. After each await they drop any answer whose
 * sequence is stale or whose screen was aborted, so only the newest term's results are shown.
 * Content of a blog that reports a key is opened with that blog key, looked up through
 * cachedOrFetchedBlog and blogKeyOf. Server failures are logged and turned into an absent result;
 * any other exception is rethrown to the handler given to run.
 */
#include "blogs/screens/search_screens.h"

#include <boost/json.hpp>

#include "blogs/blog_cache.h"
#include "blogs/posts_api.h"
#include "core/bridge/bridge.h"
#include "core/rest/percent_encode.h"
#include "core/rest/reachability.h"
#include "e2ee/encrypted_content.h"
#include "reports/report_dialog.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

namespace {

// Quiet time after the last keystroke before either search is sent; both debouncers use it.
constexpr auto kSearchDelay = std::chrono::milliseconds(500);

// Only a server failure is logged (under `what`) and reported as handled, so the caller carries on
// with an empty result; anything else returns false for the caller to rethrow. It reads
// std::current_exception(), so it must be called inside a catch block.
bool failedOnServer(core::Context& ctx, const std::exception& e, std::string_view what) {
  if (!core::isServerFailure(std::current_exception())) return false;
  ctx.log(json::object{{"error", e.what()}}, what);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// BlogSearch and BlogsSearch

PostSearchScreen::PostSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc, BlogScreenDeps deps, const core::ScreenArgs& args,
                                   bool one_blog)
    : PostListScreen(std::move(ex), publisher, cc, std::move(deps),
                     one_blog ? kBlogSearchRoute : kBlogsSearchRoute, PostPlace::kSearch,
                     one_blog ? "blogsearch.blogsearch." : "blogssearch.blogssearch."),
      args_(args),
      debouncer_(executor(), kSearchDelay) {
  // Only BlogSearch carries a blog id. An empty blog_ later selects the feed's translation group
  // and search path, and no blog key is loaded for it.
  if (one_blog) blog_ = BlogId{idMember(args.params, "blog_id")};
  // Both the sort and the term come from the route query, so the route written by a sort choice
  // brings back both.
  flags_ = sortFlagsFrom(args.query);
  term_ = textMember(args.query, "q");
}

void PostSearchScreen::start() {
  PostListScreen::start();
  // The term and sort are published at once, before the asynchronous opening, with "loaded" false
  // until a search succeeds.
  setState("term", json::string(term_));
  setState("sort", json::string(sortChoice(flags_)));
  setState("loaded", false);
  run(
      [](PostSearchScreen* self) -> Task<void> {
        co_await self->loadUsername();
        if (self->signal().aborted()) co_return;
        if (self->blog_) {
          try {
            self->record_ =
                co_await cachedOrFetchedBlog(self->cc_.context, *self->blog_, false, self->signal());
          } catch (const std::exception& e) {
            // A server failure here leaves record_ empty, so no key is looked up and any results
            // are opened with the user's own keys.
            if (!failedOnServer(self->cc_.context, e, "loading the blog failed")) throw;
          }
          if (self->signal().aborted()) co_return;
          // A key is looked up only when the blog record reports one; for other blogs key_ stays
          // empty.
          if (self->record_ && self->record_->hasKey()) {
            self->key_ = co_await blogKeyOf(self->cc_.context, *self->record_);
            if (self->signal().aborted()) co_return;
          }
        }
        // A term kept in the route (the sort was changed) is searched again at once.
        if (!trimmed(self->term_).empty()) co_await self->search(trimmed(self->term_));
      }(this),
      "opening the search failed");
}

Task<void> PostSearchScreen::search(std::string term) {
  const auto alive = signal().watch();
  // The sequence is taken before the request. setTerm and every later search increment seq_, so if
  // "ab" is typed while "a" is in flight, the "a" answer carries 1 while seq_ is 2 and is thrown
  // away.
  const int seq = ++seq_;
  std::optional<std::vector<PostRecord>> found;
  try {
    found = co_await searchPosts(cc_.context, blog_, std::move(term), flags_, signal());
  } catch (const std::exception& e) {
    // An abort or a failure that isn't a server failure propagates. A server failure leaves found
    // empty and the search ends quietly.
    if (alive.aborted() || !failedOnServer(cc_.context, e, "searching posts failed")) throw;
  }
  if (alive.aborted() || seq != seq_ || !found) co_return;
  std::vector<PostRecord> posts = std::move(*found);
  // With a blog key the posts are opened off the event loop with it. Otherwise, as in the feed
  // search, each post is opened with keys the user holds.
  if (key_) {
    posts = co_await openPostsOffLoop(cc_.context, std::move(posts), *key_);
  } else {
    posts = co_await openWithOwnKeys(cc_.context, std::move(posts));
  }
  // Checked again because opening the posts also awaits, and a newer term may have arrived
  // meanwhile.
  if (alive.aborted() || seq != seq_) co_return;
  setPosts(std::move(posts));
  // "loaded" becomes true after the first search that reaches this point; nothing here sets it
  // back to false.
  setState("loaded", true);
}

Task<void> PostSearchScreen::reloadFromServer() {
  // A reload repeats the current trimmed term and does nothing for an empty one.
  if (!trimmed(term_).empty()) co_await search(trimmed(term_));
}

void PostSearchScreen::setTerm(std::string term) {
  // Every keystroke clears the results; the search runs 500 ms after the last one, never for nothing.
  term_ = std::move(term);
  setState("term", json::string(term_));
  // Bumping the sequence here voids any search in flight, even when the new term is empty, so late
  // results never reappear after the field is cleared.
  ++seq_;
  setPosts({});
  const std::string wanted = trimmed(term_);
  // A term that is empty after trimming cancels the pending call and sends nothing.
  if (wanted.empty()) {
    debouncer_.cancel();
    return;
  }
  // The delayed callback holds only a weak pointer, so it does nothing if the screen is gone when
  // it fires. It searches the trimmed copy of the term.
  std::weak_ptr<ViewModel> weak = weak_from_this();
  debouncer_.call([weak, wanted] {
    if (auto self = std::static_pointer_cast<PostSearchScreen>(weak.lock())) {
      self->run(self->search(wanted), "searching posts failed");
    }
  });
}

Task<json::value> PostSearchScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Arguments that aren't an object are read as an empty object, so every member reads as missing.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "term") {
    setTerm(textMember(a, "text"));
    co_return nullptr;
  }
  if (action == "sort_menu") {
    // This is the same translation group the constructor chose for the route.
    const std::string group = blog_ ? "blogsearch.blogsearch." : "blogssearch.blogssearch.";
    cc_.app.sheet(json::object{
        {"screen", name()},
        {"buttons",
         json::array{sheetButton(group + "show_old_posts_first", "sort:old"),
                     sheetButton(group + "show_the_most_popular_first", "sort:popular"),
                     sheetButton(group + "show_most_commented_first", "sort:commented"),
                     sheetButton(group + "show_all", "sort:all"), cancelButton(group + "cancel")}}});
    co_return nullptr;
  }
  if (action.starts_with("sort:")) {
    // The choice lives in the route's query, so that it survives going back and forth.
    const SortFlags flags = sortFlagsFor(action.substr(5));
    json::object query;
    writeSortFlags(flags, query);
    // The new route repeats the three flags as 0 or 1 and appends the raw term, percent-encoded,
    // only when it isn't empty. The screen opened on that route reads both back and searches the
    // term at once.
    std::string path = blog_ ? "/blogs/blog/" + blog_->value + "/search" : std::string("/blogs/search");
    path += "?oldest_first=" + std::to_string(flags.oldest_first ? 1 : 0) +
            "&most_liked=" + std::to_string(flags.most_liked ? 1 : 0) +
            "&most_commented=" + std::to_string(flags.most_commented ? 1 : 0);
    if (!term_.empty()) path += "&q=" + core::percentEncode(term_);
    cc_.app.navigate(path, true);
    co_return nullptr;
  }
  // Every other action is handled by the post list.
  co_return co_await PostListScreen::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// PostSearch

CommentSearchScreen::CommentSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                         core::ClientContext& cc, BlogScreenDeps deps,
                                         const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kPostSearchRoute),
      cc_(cc),
      deps_(std::move(deps)),
      builder_(cc.context, deps_.dates, ""),
      debouncer_(executor(), kSearchDelay) {
  blog_id_.value = idMember(args.params, "blog_id");
  post_id_.value = idMember(args.params, "post_id");
  // This screen holds no posts and no blog record, so the post hooks find nothing and ignore
  // changes. Only reaction changes on comments are applied.
  PostActions::Hooks hooks{
      .find = [](const std::string&) -> const PostRecord* { return nullptr; },
      .changed = [](const PostRecord&) {},
      .blog = []() -> const BlogRecord* { return nullptr; },
      .other_reactions =
          [this](const ReactionsChange& change) {
            // The lookup uses the changed item's comment id; a change for a comment that isn't
            // among the results is ignored.
            const auto* found = results_.find(change.item.comment.value);
            if (found == nullptr) return;
            // The copy is updated in its json and in its count field, so rows built from either
            // agree. It then replaces the stored comment and the list is republished.
            CommentRecord updated = *found;
            updated.json["reactions"] = change.reactions;
            updated.json["reactions_num"] = change.reactions_num;
            updated.reactions_num = change.reactions_num;
            results_.upsert(updated);
            publish();
          },
  };
  actions_ = std::make_unique<PostActions>(dialogHost(), std::move(hooks), PostPlace::kSearch,
                                           "postsearch.postsearch.", "");
}

DialogHost CommentSearchScreen::dialogHost() {
  // Lets the shared dialogs write this screen's state and run their tasks under its abort signal
  // and error reporting.
  return DialogHost{
      .cc = cc_,
      .signal = signal(),
      .set_state = [this](std::string_view name, json::value value) { setState(name, std::move(value)); },
      .run = [this](Task<void> task, std::string what) { run(std::move(task), std::move(what)); },
  };
}

void CommentSearchScreen::start() {
  // The dialog state slots start as null, so no dialog is open; the term starts empty and an empty
  // list is published.
  for (const char* name : {"forward", "reactions", "tags", "share"}) setState(name, nullptr);
  setState("term", "");
  publish();
}

// The rows are rebuilt in full on every change, each with a running "order" (three results get 0,
// 1 and 2 in list order), and replace the whole "comments" list.
void CommentSearchScreen::publish() {
  json::array rows;
  std::size_t order = 0;
  for (const auto& c : results_.comments()) {
    auto row = builder_.commentRow(c, false);
    row["order"] = order++;
    rows.push_back(std::move(row));
  }
  listReset("comments", std::move(rows));
}

Task<void> CommentSearchScreen::search(std::string term) {
  const auto alive = signal().watch();
  const int seq = ++seq_;
  // The flag is set before the first attempt, so the blog and its key are looked up at most once
  // per screen, even if that attempt fails or is aborted.
  if (!key_loaded_) {
    key_loaded_ = true;
    try {
      auto blog = co_await cachedOrFetchedBlog(cc_.context, blog_id_, false, signal());
      if (alive.aborted()) co_return;
      if (blog && blog->hasKey()) key_ = co_await blogKeyOf(cc_.context, *blog);
    } catch (const std::exception& e) {
      if (alive.aborted() || !failedOnServer(cc_.context, e, "loading the blog failed")) throw;
    }
    if (alive.aborted()) co_return;
  }
  std::optional<std::vector<CommentRecord>> found;
  try {
    found = co_await searchComments(cc_.context, blog_id_, post_id_, std::move(term), signal());
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "searching comments failed")) throw;
  }
  // Stale, aborted or failed answers leave the current results untouched.
  if (alive.aborted() || seq != seq_ || !found) co_return;
  // Comments are opened in place with the blog key before they replace the previous results
  // wholesale.
  if (key_) openComments(*found, *key_);
  results_ = CommentList(std::move(*found));
  publish();
}

Task<json::value> CommentSearchScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  const std::string group = "postsearch.postsearch.";
  if (action == "term") {
    term_ = textMember(a, "text");
    setState("term", json::string(term_));
    // As in the post search, each keystroke voids any search in flight and empties and republishes
    // the list before the delayed search is scheduled.
    ++seq_;
    results_ = CommentList();
    publish();
    const std::string wanted = trimmed(term_);
    if (wanted.empty()) {
      debouncer_.cancel();
    } else {
      std::weak_ptr<ViewModel> weak = weak_from_this();
      debouncer_.call([weak, wanted] {
        if (auto self = std::static_pointer_cast<CommentSearchScreen>(weak.lock())) {
          self->run(self->search(wanted), "searching comments failed");
        }
      });
    }
    co_return nullptr;
  }
  if (action == "comment_menu") {
    const std::string id = textMember(a, "comment_id");
    // The menu opens only for a comment still among the results. A comment that is itself a
    // forward gets no forward button. The sheet names this route, so its "comment:<verb>:<id>"
    // answers come back here.
    if (const auto* comment = results_.find(id)) {
      json::array buttons{sheetButton(group + "report_content", "comment:report:" + id),
                          sheetButton(group + "manage_reactions", "comment:reactions:" + id)};
      if (!comment->isForward())
        buttons.push_back(sheetButton(group + "forward_comment", "comment:forward:" + id));
      buttons.push_back(cancelButton(group + "cancel"));
      cc_.app.sheet(json::object{{"header", group + "actions_for_the_comment"},
                                 {"screen", kPostSearchRoute},
                                 {"buttons", std::move(buttons)}});
    }
    co_return nullptr;
  }
  if (action.starts_with("comment:")) {
    // The search for the second colon starts past "comment:" (8 characters). For
    // "comment:forward:42" the colon is at 15, the verb is "forward" and the id is "42". A string
    // without a second colon, or an id not among the results, is ignored.
    const auto colon = action.find(':', 8);
    if (colon == std::string::npos) co_return nullptr;
    const std::string verb = action.substr(8, colon - 8);
    const std::string id = action.substr(colon + 1);
    const auto* comment = results_.find(id);
    if (comment == nullptr) co_return nullptr;
    if (verb == "report") {
      reports::reportContent(cc_, comment->json, reports::ReportKind::kComment);
    } else if (verb == "reactions") {
      // When the comment has no "reactions" member, null is passed along with its count.
      const auto* reactions = comment->json.if_contains("reactions");
      actions_->reactions().open(ItemRef::ofComment(*comment), reactions ? *reactions : json::value(nullptr),
                                 comment->reactions_num, true);
    } else if (verb == "forward") {
      actions_->forward().open(forwardedItem("comment", comment->json));
    }
    co_return nullptr;
  }
  if (action == "open_link") {
    const auto path = textMember(a, "path");
    // Only absolute paths within this client are opened; a path starting with "//", or one without
    // a leading "/", is rejected with a BridgeError.
    if (!path.starts_with("/") || path.starts_with("//"))
      throw core::BridgeError("not a path of this client");
    cc_.app.navigate(path, false);
    co_return nullptr;
  }
  // The remaining actions go to the shared dialogs first, then to the base view model.
  const bool handled = co_await actions_->act(action, a);
  if (handled) co_return nullptr;
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// DeletePost

DeletePostScreen::DeletePostScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc, BlogScreenDeps deps, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kDeletePostRoute),
      cc_(cc),
      deps_(std::move(deps)),
      builder_(cc.context, deps_.dates, "") {
  blog_id_.value = idMember(args.params, "blog_id");
  post_id_.value = idMember(args.params, "post_id");
}

void DeletePostScreen::start() {
  // The post stays null until load succeeds; failures in load are reported with the given message.
  setState("post", nullptr);
  run(load(), "loading the post failed");
}

Task<void> DeletePostScreen::load() {
  const auto alive = signal().watch();
  std::optional<PostRecord> post;
  const json::value cached = co_await cc_.context.store.read(postKey(blog_id_, post_id_, "info"));
  if (alive.aborted()) co_return;
  // A cached value that isn't an object, or that fromJson rejects, is ignored and the post is
  // fetched from the server. A post read from the cache is used as stored, with no decryption
  // step.
  if (cached.is_object()) {
    try {
      post = PostRecord::fromJson(cached);
    } catch (const std::invalid_argument&) {
    }
  }
  if (!post) {
    try {
      post = co_await getPost(cc_.context, blog_id_, post_id_, signal());
      if (alive.aborted()) co_return;
      if (post && post->isEncrypted()) {
        auto blog = co_await cachedOrFetchedBlog(cc_.context, blog_id_, false, signal());
        if (alive.aborted()) co_return;
        if (blog) {
          auto key = co_await blogKeyOf(cc_.context, *blog);
          if (alive.aborted()) co_return;
          // Without a blog record or a key, an encrypted post keeps its content as received.
          if (key) post->setContent(e2ee::decryptContent(post->content(), *key, &cc_.context.log));
        }
      }
    } catch (const std::exception& e) {
      if (alive.aborted() || !failedOnServer(cc_.context, e, "loading the post failed")) throw;
    }
    // A server failure or a missing post leaves "post" null and loaded_ false, so "yes" then does
    // nothing.
    if (alive.aborted() || !post) co_return;
  }
  loaded_ = true;
  setState("post", json::object{{"row", builder_.postRow(*post)},
                                {"blog_name", post->blog_name},
                                {"views", formatCount(post->views_count)},
                                {"comments", formatCount(post->comments_num)},
                                {"reactions", formatCount(post->reactions_num)},
                                {"exists_for", [&] {
                                   // The age runs from the creation time to now in whole seconds.
                                   // An unreadable creation time gives empty text. The lambda is
                                   // called at once to produce the value.
                                   const auto since = isoSeconds(post->creation_datetime);
                                   const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                                        std::chrono::system_clock::now().time_since_epoch())
                                                        .count();
                                   return since ? ageText(ageBetween(*since, now)) : std::string();
                                 }()}});
}

Task<void> DeletePostScreen::remove() {
  const auto alive = signal().watch();
  // busy_ blocks a second deletion while one is running, and nothing is deleted before the post
  // has loaded.
  if (busy_ || !loaded_) co_return;
  busy_ = true;
  std::optional<bool> done;
  try {
    done = co_await deletePost(cc_.context, blog_id_, post_id_, signal());
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "deleting the post failed")) throw;
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  // An absent result, as after a server failure, stops here and the screen stays open.
  if (!done) co_return;
  // After deletion the post's cached info is erased. If the blog's feed is cached, that post is
  // removed from it by id and the feed is written back. The screen is then replaced with the blog.
  co_await cc_.context.store.erase(postKey(blog_id_, post_id_, "info"));
  if (alive.aborted()) co_return;
  auto feed = co_await cachedPosts(cc_.context, blogKey(blog_id_, "feed"));
  if (alive.aborted()) co_return;
  if (feed) {
    std::erase_if(*feed, [&](const PostRecord& p) { return p.post_id == post_id_; });
    json::value cache = toJsonArray(*feed);
    co_await cc_.context.store.write(blogKey(blog_id_, "feed"), std::move(cache));
    if (alive.aborted()) co_return;
  }
  cc_.app.navigate(blogLink(blog_id_), true);
}

Task<json::value> DeletePostScreen::act(std::string action, json::value args) {
  // "yes" waits for the deletion to finish; "no" just goes back.
  if (action == "yes") {
    co_await remove();
    co_return nullptr;
  }
  if (action == "no") {
    cc_.app.back();
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::blogs
