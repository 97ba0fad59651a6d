/*
 * View model of the bookmarks screen: it loads bookmark lists, keeps them decrypted and sorted
 * newest first, publishes rows to the view, and answers the view's actions. all_ holds the full
 * list, which is the only list written to the store; shown_ holds what the current filter shows.
 * The two match after a full load and differ after a kind filter. Each request watches the
 * screen's abort signal and returns quietly once aborted, logs server failures, and rethrows any
 * other exception. act offers each action to the forward, reactions and tags dialogs first, then
 * handles the screen's own actions; row actions travel as "bm:<verb>:<key>" strings built by
 * showMenu.
 */
#include "blogs/bookmarks/bookmarks_screen.h"

#include <boost/json.hpp>

#include "blogs/blog_cache.h"
#include "blogs/rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "core/rest/request.h"
#include "e2ee/encrypted_content.h"
#include "reports/report_dialog.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

namespace {

constexpr const char* kGroup = "bookmarks.bookmarks.";

// Prefixes the catalogue group, e.g. key("cancel") gives "bookmarks.bookmarks.cancel".
std::string key(std::string_view name) { return std::string(kGroup) + std::string(name); }

// The forward dialog's kind; messages are forwarded as "chat".
const char* forwardKind(BookmarkKind kind) {
  switch (kind) {
    case BookmarkKind::kPost: return "post";
    case BookmarkKind::kComment: return "comment";
    case BookmarkKind::kMessage: return "chat";
    case BookmarkKind::kEvent: return "event";
  }
  return "post";
}

// fetch builds the request path from the filter name, so only these names are accepted from
// "filter:<kind>".
bool knownFilter(std::string_view kind) {
  return kind == "all" || kind == "posts" || kind == "messages" || kind == "events" || kind == "comments";
}

}  // namespace

// builder_ starts with an empty own username, which load replaces. The tags dialog's callback does
// nothing, so tag edits do not change the rows here.
BookmarksScreen::BookmarksScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                 core::ClientContext& cc, const i18n::DateFormatter& dates)
    : ViewModel(std::move(ex), publisher, kBookmarksRoute), cc_(cc), builder_(cc.context, dates, "") {
  forward_ = std::make_unique<ForwardDialog>(dialogHost());
  reactions_ = std::make_unique<ReactionsDialog>(dialogHost(),
                                                 [this](const ReactionsChange& change) { onReactions(change); });
  tags_ = std::make_unique<TagsDialog>(dialogHost(), kGroup, [](const ItemRef&, const std::string&) {});
}

BookmarksScreen::~BookmarksScreen() = default;

// The lambdas capture `this`; the dialogs that hold them are owned by the screen's unique_ptr
// members.
DialogHost BookmarksScreen::dialogHost() {
  return DialogHost{
      .cc = cc_,
      .signal = signal(),
      .set_state = [this](std::string_view name, json::value value) { setState(name, std::move(value)); },
      .run = [this](Task<void> task, std::string what) { run(std::move(task), std::move(what)); },
  };
}

// Starts from an empty list with every dialog closed, then shows the stored list before the
// server's (load(false)).
void BookmarksScreen::start() {
  setState("title", json::string(key("bookmarks")));
  setState("loaded", false);
  setState("filter", "all");
  for (const char* dialog : {"forward", "reactions", "tags", "share"}) setState(dialog, nullptr);
  listReset("bookmarks", json::array{});
  run(load(false), "loading the bookmarks failed");
}

// Searches shown_ only, so row actions reach only rows the current filter shows.
const BookmarkEntry* BookmarksScreen::find(const std::string& wanted) const {
  for (const auto& entry : shown_) {
    if (entry.key == wanted) return &entry;
  }
  return nullptr;
}

// "order" is the index in shown_, which is its newest-first position.
void BookmarksScreen::publishRows() {
  json::array rows;
  rows.reserve(shown_.size());
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    auto row = bookmarkRow(shown_[i], builder_);
    row["order"] = i;
    rows.push_back(std::move(row));
  }
  listReset("bookmarks", std::move(rows));
}

Task<void> BookmarksScreen::cacheAll() {
  co_await cc_.context.store.write(kStoredBookmarksAll, toJsonArray(all_));
}

Task<std::optional<std::vector<BookmarkEntry>>> BookmarksScreen::fetch(std::string kind) {
  const auto alive = signal().watch();
  // For example, "posts" gives "/bookmarks/v1/posts/all/". Aborts, empty answers, server failures
  // and non-list answers all give nothing.
  const std::string path = kind == "all" ? "/bookmarks/v1/all/" : "/bookmarks/v1/" + kind + "/all/";
  std::optional<json::value> answer;
  try {
    answer = co_await core::send(cc_.context, signal(), core::Method::kGet, path);
  } catch (const std::exception& e) {
    // Only server failures are swallowed here; any other exception propagates to run().
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return std::nullopt;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the bookmarks failed");
    co_return std::nullopt;
  }
  if (alive.aborted() || !answer) co_return std::nullopt;
  json::value list = *answer;
  if (list.is_object() && list.as_object().contains("data")) list = list.as_object().at("data");
  if (!list.is_array()) {
    cc_.context.log(json::object{}, "a bookmark list that is not a list was left out");
    co_return std::nullopt;
  }
  // Decrypted before they are read: every item opens with its own `specific_key`.
  json::array opened = co_await e2ee::decryptBookmarks(cc_.context, std::move(list.as_array()));
  // Decryption awaits, so the signal is checked again before the entries are used.
  if (alive.aborted()) co_return std::nullopt;
  auto entries = bookmarkEntriesFrom(opened, &cc_.context.log);
  sortNewestFirst(entries);
  co_return entries;
}

// With from_server false, the stored list is shown first and then replaced by the server's, which
// also resets the filter to "all". If the fetch fails, the stored rows stay, and "loaded" is still
// set so the view stops waiting.
Task<void> BookmarksScreen::load(bool from_server) {
  const auto alive = signal().watch();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (alive.aborted()) co_return;
  // A stored username that is not a string becomes empty.
  builder_.setOwnUsername(username.is_string() ? std::string(username.as_string()) : std::string());
  if (!from_server) {
    const json::value cached = co_await cc_.context.store.read(kStoredBookmarksAll);
    if (alive.aborted()) co_return;
    if (cached.is_array()) {
      all_ = bookmarkEntriesFrom(cached, &cc_.context.log);
      sortNewestFirst(all_);
      shown_ = all_;
      publishRows();
      setState("loaded", true);
    }
  }
  auto fetched = co_await fetch("all");
  if (alive.aborted()) co_return;
  if (fetched) {
    all_ = std::move(*fetched);
    filter_ = "all";
    setState("filter", "all");
    shown_ = all_;
    publishRows();
    // The store is rewritten only after a successful fetch.
    co_await cacheAll();
    if (alive.aborted()) co_return;
  }
  setState("loaded", true);
  // The reaction catalogue the rows' dialogs offer; a failure leaves the stored one.
  try {
    co_await reactionCatalogueCached(cc_.context, signal(), std::nullopt, from_server);
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the reaction catalogue failed");
  }
}

// "all" takes a full load, which also refreshes all_ and the store. Any other kind replaces only
// shown_, and the filter state changes only when that fetch succeeds.
Task<void> BookmarksScreen::showKind(std::string kind) {
  if (kind == "all") {
    co_await load(true);
    co_return;
  }
  const auto alive = signal().watch();
  auto fetched = co_await fetch(kind);
  if (alive.aborted() || !fetched) co_return;
  filter_ = kind;
  setState("filter", json::string(kind));
  shown_ = std::move(*fetched);
  publishRows();
}

Task<void> BookmarksScreen::remove(std::string wanted) {
  const auto* entry = find(wanted);
  if (entry == nullptr) co_return;
  const auto alive = signal().watch();
  // The target is copied before the await; after it, `entry` may point into a changed list, so
  // only `wanted` is used.
  const BookmarkTarget target = entry->target();
  std::optional<bool> done;
  try {
    done = co_await setBookmark(cc_.context, target, false, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "removing a bookmark failed");
    co_return;
  }
  if (alive.aborted() || !done) co_return;
  dropBookmark(shown_, wanted);
  // The row leaves both lists, but the store is rewritten only when all_ held it, e.g. not for a
  // filtered row newer than the full list.
  const bool cached = dropBookmark(all_, wanted);
  publishRows();
  if (cached) co_await cacheAll();
}

// Local lists are cleared only after the server answered with a value.
Task<void> BookmarksScreen::clearAll() {
  const auto alive = signal().watch();
  std::optional<json::value> answer;
  try {
    answer = co_await core::send(cc_.context, signal(), core::Method::kDelete, "/bookmarks/v1/all/remove/");
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "clearing the bookmarks failed");
    co_return;
  }
  if (alive.aborted() || !answer) co_return;
  all_.clear();
  shown_.clear();
  publishRows();
  co_await cacheAll();
}

// Each button's action is "bm:<verb>:<key>", e.g. "bm:remove:post:b1:p9"; the entry with an empty
// verb becomes the cancel button.
void BookmarksScreen::showMenu(const BookmarkEntry& entry) {
  json::array buttons;
  for (const auto& item : bookmarkMenu(entry)) {
    if (item.verb.empty()) {
      buttons.push_back(cancelButton(key(item.text)));
      continue;
    }
    auto button = sheetButton(key(item.text), "bm:" + item.verb + ":" + entry.key);
    if (item.destructive) button["role"] = "destructive";
    buttons.push_back(std::move(button));
  }
  cc_.app.sheet(json::object{
      {"header", key("actions_for_the_bookmarked_" + std::string(bookmarkKindName(entry.kind)))},
      {"screen", kBookmarksRoute},
      {"buttons", std::move(buttons)}});
}

Task<void> BookmarksScreen::runVerb(std::string verb, std::string wanted) {
  const auto* found = find(wanted);
  if (found == nullptr) co_return;
  const BookmarkEntry entry = *found;  // the list may change while a request runs
  const auto& item = entry.item();
  if (verb == "remove") {
    co_await remove(wanted);
  } else if (verb == "forward") {
    forward_->open(forwardedItem(forwardKind(entry.kind), item));
  } else if (verb == "jump") {
    if (entry.kind == BookmarkKind::kPost) {
      cc_.app.navigate(postLink(BlogId{idMember(item, "blog")}, PostId{idMember(item, "post_id")}), false);
    } else if (entry.kind == BookmarkKind::kComment) {
      // A comment's post link is made from the comment item's "blog_id" and "post"; for messages
      // and events "jump" does nothing.
      cc_.app.navigate(postLink(BlogId{idMember(item, "blog_id")}, PostId{idMember(item, "post")}), false);
    }
  } else if (verb == "chat") {
    // Events open their event_chat; nothing opens when the id is empty.
    const std::string chat =
        entry.kind == BookmarkKind::kEvent ? idMember(item, "event_chat") : idMember(item, "chat");
    if (!chat.empty()) cc_.app.navigate("/chats/chat/" + chat, false);
  } else if (verb == "details") {
    cc_.app.navigate("/events/event/" + idMember(item, "event_id"), false);
  } else if (verb == "share") {
    if (entry.kind == BookmarkKind::kPost) {
      const auto post = PostRecord::fromJson(item);
      const auto& content = post.content();
      setState("share", shareState(postShareLink(cc_.context.settings.share_host, post.blog, post.post_id),
                                   post.blog_name,
                                   content.is_object() ? textMember(content.as_object(), "text") : ""));
    } else if (entry.kind == BookmarkKind::kEvent) {
      const std::string description = textMember(item, "event_description");
      // Without a description, a catalogue key takes its place, and the last argument is true
      // exactly in that case.
      setState("share",
               shareState(cc_.context.settings.share_host + "/event/" + idMember(item, "event_id"),
                          textMember(item, "event_name"),
                          description.empty() ? "event.event.join_this_event_in_velmora_app" : description,
                          description.empty()));
    }
  } else if (verb == "tags") {
    if (entry.kind == BookmarkKind::kPost) tags_->open(ItemRef::ofPost(PostRecord::fromJson(item)), false);
    if (entry.kind == BookmarkKind::kComment)
      tags_->open(ItemRef::ofComment(CommentRecord::fromJson(item)), false);
  } else if (verb == "report") {
    reports::reportContent(cc_, item, reports::ReportKind::kPost);
  }
}

void BookmarksScreen::onReactions(const ReactionsChange& change) {
  // Rebuilds the key the way keyOf does for posts and comments. Both lists are patched because
  // each holds its own copies, and the store is then written in the background.
  const std::string wanted = change.item.isPost()
                                 ? "post:" + change.item.blog.value + ":" + change.item.post.value
                                 : "comment:" + change.item.post.value + ":" + change.item.comment.value;
  for (auto* list : {&shown_, &all_}) {
    for (auto& entry : *list) {
      if (entry.key != wanted) continue;
      entry.item()["reactions"] = change.reactions;
      entry.item()["reactions_num"] = change.reactions_num;
    }
  }
  publishRows();
  run(cacheAll(), "caching the bookmarks failed");
}

Task<json::value> BookmarksScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Arguments that are not an object read as an empty one.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  // Each result named first: see CONVENTIONS on awaits inside conditions.
  const bool forwarded = co_await forward_->act(action, a);
  if (forwarded) co_return nullptr;
  const bool reacted = co_await reactions_->act(action, a);
  if (reacted) co_return nullptr;
  const bool tagged = co_await tags_->act(action, a);
  if (tagged) co_return nullptr;
  if (action == "refresh") {
    co_await load(true);
  } else if (action == "filter") {
    json::array buttons;
    for (const char* kind : {"posts", "messages", "events", "comments"})
      buttons.push_back(sheetButton(key(kind), std::string("filter:") + kind));
    buttons.push_back(sheetButton(key("show_all"), "filter:all"));
    buttons.push_back(cancelButton(key("cancel")));
    cc_.app.sheet(json::object{{"header", key("select_the_bookmark_types_to_be_shown")},
                               {"screen", kBookmarksRoute},
                               {"buttons", std::move(buttons)}});
  } else if (action.starts_with("filter:")) {
    const std::string kind = action.substr(7);
    if (!knownFilter(kind)) throw core::BridgeError("unknown bookmark filter");
    co_await showKind(kind);
  } else if (action == "screen_menu") {
    auto clear = sheetButton(key("clear_all_bookmarks"), "clear");
    clear["role"] = "destructive";
    cc_.app.sheet(json::object{{"header", key("actions_with_an_information_item")},
                               {"screen", kBookmarksRoute},
                               {"buttons", json::array{std::move(clear), cancelButton(key("cancel"))}}});
  } else if (action == "clear") {
    co_await clearAll();
  } else if (action == "row_menu") {
    // An unknown key does nothing.
    if (const auto* entry = find(textMember(a, "key"))) showMenu(*entry);
  } else if (action == "row_reactions") {
    if (const auto* entry = find(textMember(a, "key"))) {
      const auto& item = entry->item();
      const auto* reactions = item.if_contains("reactions");
      // A missing reactions member is passed as null.
      const json::value list = reactions ? *reactions : json::value(nullptr);
      if (entry->kind == BookmarkKind::kPost)
        reactions_->open(ItemRef::ofPost(PostRecord::fromJson(item)), list, integerMember(item, "reactions_num"),
                         false);
      if (entry->kind == BookmarkKind::kComment)
        reactions_->open(ItemRef::ofComment(CommentRecord::fromJson(item)), list,
                         integerMember(item, "reactions_num"), false);
    }
  } else if (action == "open_link") {
    const std::string path = textMember(a, "path");
    // Only the client's own routes open from a row.
    if (path.starts_with("/") && !path.starts_with("//")) cc_.app.navigate(path, false);
  } else if (action == "share_close" || action == "share_copied") {
    setState("share", nullptr);
    if (action == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
  } else if (action.starts_with("bm:")) {
    // The key holds colons itself, so only the first colon after "bm:" splits;
    // "bm:remove:post:b1:p9" gives verb "remove" and key "post:b1:p9". Without that colon nothing
    // runs.
    const auto colon = action.find(':', 3);
    if (colon != std::string::npos) co_await runVerb(action.substr(3, colon - 3), action.substr(colon + 1));
  } else {
    // Actions no dialog or branch here handles go to the base ViewModel.
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  co_return nullptr;
}

}  // namespace velmora::blogs
