/*
 * Searches one conversation's messages and lists the participants who match, driving the view
 * through state keys and two lists, "results" and "users". start() sets every state key, then
 * starts two loads: the chat record, with its end-to-end key when the chat needs one, and the
 * participants. Each change of the field clears the results and goes through a debouncer to
 * search(), which drops any answer whose term is no longer the field's text, decrypts encrypted
 * results with the chat key and publishes. publish() rebuilds both lists from results_,
 * participants_ and the filter in force, and menus and verbs act on results found by id in
 * results_.
 */
#include "messaging/screens/chat_search_screen.h"

#include <boost/json.hpp>

#include "blogs/bookmarks_api.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "e2ee/encrypted_content.h"
#include "i18n/dates.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"
#include "messaging/messages_api.h"
#include "messaging/screens/message_rows.h"
#include "messaging/screens/screen_json.h"
#include "reports/report_dialog.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using screen::textMember;

namespace {

// All of this screen's own texts go through here, with the group and the name passed to
// screen::catalogueKey.
json::string key(const char* name) { return screen::catalogueKey("chatsearch.chatsearch.", name); }

}  // namespace

// The debouncer is built with 500 ms. The forward and reactions dialogs both get dialogHost(), so
// their state keys and tasks go through this screen.
ChatSearchScreen::ChatSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc, const i18n::DateFormatter& dates,
                                   const core::ScreenArgs& args)
    : ViewModel(ex, publisher, kChatSearchRoute),
      cc_(cc),
      dates_(dates),
      debouncer_(ex, std::chrono::milliseconds(500)) {
  // A route without a string chat_id leaves chat_id_ empty, and the loads and the search still run
  // with it.
  if (const auto* id = args.params.if_contains("chat_id"); id && id->is_string()) chat_id_ = id->as_string();
  // Only the exact text "1" turns on oldest-first; any other value, or none, keeps the default
  // order.
  oldest_first_ = textMember(args.query, "oldest_first") == "1";
  forward_ = std::make_unique<blogs::ForwardDialog>(dialogHost());
  reactions_ = std::make_unique<blogs::ReactionsDialog>(dialogHost(), [this](const blogs::ReactionsChange& c) {
    // A result takes its new reactions in place.
    auto* m = c.item.isMessage() ? find(c.item.other) : nullptr;
    if (!m) return;
    // The result's JSON takes the new reactions, and the whole results list is published again.
    m->json["reactions"] = c.reactions;
    publish();
  });
}

ChatSearchScreen::~ChatSearchScreen() = default;

// The host hands the dialogs this screen's context, abort signal, state setter and task runner.
// The lambdas hold a raw this, and the dialogs that receive them are owned by this screen through
// forward_ and reactions_.
blogs::DialogHost ChatSearchScreen::dialogHost() {
  return blogs::DialogHost{
      .cc = cc_,
      .signal = signal(),
      .set_state = [this](std::string_view name, json::value value) { setState(name, std::move(value)); },
      .run = [this](Task<void> task, std::string what) { run(std::move(task), std::move(what)); },
  };
}

// Every state key and both lists get a value before any load starts, so the view has something for
// each from the first frame.
void ChatSearchScreen::start() {
  setState("placeholder", key("search"));
  setState("query", "");
  setState("searching", false);
  setState("searched", false);
  setState("chat", nullptr);
  setState("filter", json::string(searchFilterName(filter_)));
  setState("share", nullptr);
  setState("forward", nullptr);
  setState("reactions", nullptr);
  listReset("results", {});
  listReset("users", {});
  // The two loads are started separately, each reporting its failure under its own message.
  run(loadChat(), "loading the chat to search failed");
  run(loadParticipants(), "loading the participants to search failed");
}

Task<void> ChatSearchScreen::loadParticipants() {
  // The watch tells whether the screen was ended while a request was out; after each await an
  // ended screen stops without touching its state.
  const auto alive = signal().watch();
  try {
    auto participants = co_await chatParticipants(cc_.context, chat_id_, signal());
    // A missing answer keeps the participants held before.
    if (alive.aborted() || !participants) co_return;
    participants_ = std::move(*participants);
  } catch (const std::exception& e) {
    // Only server failures are logged and swallowed here; any other exception goes on to run().
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}},
                    "loading the participants to search failed");
    co_return;
  }
  // Publishing again lets a query typed before the participants arrived get its users list.
  publish();
}

// Reads the user name first (used for own-message checks and for the rows), then the chat. The
// chat key is fetched only when the chat's JSON says it needs one and no key is held yet.
Task<void> ChatSearchScreen::loadChat() {
  const auto alive = signal().watch();
  username_ = screen::textOf(co_await cc_.context.store.read("stored_account_username"));
  if (alive.aborted()) co_return;
  try {
    auto chat = co_await cachedOrFetchedChat(cc_.context, chat_id_, signal());
    if (alive.aborted() || !chat) co_return;
    chat_ = std::move(chat);
    // key_ stays empty for a chat that needs no key, and search() then leaves results as the
    // server sent them.
    if (!key_ && e2ee::needsKey(chat_->json)) {
      key_ = co_await e2ee::chatKeyOf(cc_.context, chat_->json);
      if (alive.aborted()) co_return;
    }
    // Saved messages show a catalogue key instead of a name; name_is_key tells the view which of
    // the two it got.
    setState("chat", json::object{{"name", chat_->isSavedMessages() ? json::value("chat.chat.saved_messages")
                                                                    : json::value(chat_->chat_name)},
                                  {"name_is_key", chat_->isSavedMessages()}});
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}},
                    "loading the chat to search failed");
  }
}

void ChatSearchScreen::changeQuery(std::string text) {
  // The same text twice does nothing, so a repeated event neither clears the results nor restarts
  // the timer.
  if (text == query_) return;
  query_ = std::move(text);
  // The old results go at once and both flags drop, so the view never shows results for a text no
  // longer in the field.
  results_.clear();
  setState("query", json::string(query_));
  setState("searched", false);
  setState("searching", false);
  publish();
  // An empty field cancels a pending search and starts none.
  if (query_.empty()) {
    debouncer_.cancel();
    return;
  }
  // The debounced call holds only a weak pointer: a screen closed before the timer fires is not
  // kept alive and runs no search.
  std::weak_ptr<ViewModel> weak = weak_from_this();
  // The term is captured now; search() compares it with query_ again, so a timer for an older text
  // that still fires does nothing.
  debouncer_.call([weak, term = query_] {
    if (auto screen = std::static_pointer_cast<ChatSearchScreen>(weak.lock()))
      screen->run(screen->search(term), "searching the chat failed");
  });
}

// Example: the user types "ab", a search for "ab" goes out, then "abc" is typed. When the "ab"
// answer returns, term is "ab" and query_ is "abc", so it is dropped without touching "searching",
// which belongs to the newer search.
Task<void> ChatSearchScreen::search(std::string term) {
  // self keeps the screen alive across the await below.
  auto self = shared_from_this();
  if (term.empty() || term != query_) co_return;
  setState("searching", true);
  std::optional<std::vector<MessageRecord>> found;
  try {
    // searchInChat takes an optional order flag; this screen always passes a value.
    std::optional<bool> oldest_first = oldest_first_;
    found = co_await searchInChat(cc_.context, chat_id_, term, oldest_first, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "searching the chat failed");
  }
  // An answer for an older text is dropped.
  if (signal().aborted() || term != query_) co_return;
  setState("searching", false);
  // After a server failure found stays empty: results_ keeps what it held and "searched" is not
  // set.
  if (!found) co_return;
  results_ = std::move(*found);
  // Without the chat key, encrypted results are published as they came.
  if (key_) {
    for (auto& m : results_) {
      // Each encrypted result is decrypted from its raw JSON content and set as its content, in
      // place.
      if (m.content.isEncrypted())
        m.setContent(e2ee::decryptContent(m.json.at("content"), *key_, &cc_.context.log));
    }
  }
  setState("searched", true);
  publish();
}

void ChatSearchScreen::publish() {
  // Search rows carry a menu and show no link previews.
  const RowContext rc{.dates = dates_,
                      .picture = [this](std::string_view a) { return cc_.context.picture(a); },
                      .media = [this](std::string_view a) { return cc_.context.mediaAddress(a); },
                      .username = username_,
                      .previews = false,
                      .menu = true};
  json::array rows;
  rows.reserve(results_.size());
  // i is the result's place in results_, not in the filtered rows: with five results where only 1
  // and 3 pass the filter, the two rows get 1 and 3.
  for (std::size_t i = 0; i < results_.size(); ++i) {
    if (searchShowsMessage(filter_, results_[i])) rows.emplace_back(messageRow(results_[i], i, rc));
  }
  listReset("results", std::move(rows));
  json::array users;
  // Participants are listed only under a filter that shows users, and only when they match the
  // query.
  if (searchShowsUsers(filter_)) {
    for (const auto& p : participants_) {
      if (!p.is_object() || !participantMatches(p.as_object(), query_)) continue;
      const auto& o = p.as_object();
      const auto username = textMember(o, "username");
      // A participant without a username is skipped, since the username is the row's key.
      if (username.empty()) continue;
      auto name = textMember(o, "first_name");
      // First and last name are joined by a space only when both are present: "Ann" and "Lee" give
      // "Ann Lee", "" and "Lee" give "Lee".
      if (const auto last = textMember(o, "last_name"); !last.empty()) name += (name.empty() ? "" : " ") + last;
      users.emplace_back(json::object{{"key", username},
                                      {"username", "@" + username},
                                      {"name", name},
                                      {"avatar", cc_.context.picture(textMember(o, "avatar"))}});
    }
  }
  listReset("users", std::move(users));
}

// A linear search by message id. The pointer is into results_ and is no longer valid once a search
// replaces them, so callers look again after an await, as the delete branch does.
MessageRecord* ChatSearchScreen::find(const std::string& id) {
  for (auto& m : results_) {
    if (m.message_id == id) return &m;
  }
  return nullptr;
}

// Reactions and jump are offered for each result; forward only for a message that is neither a
// forward nor encrypted; share and bookmark only in a public chat; delete for an own message not
// yet deleted, report for someone else's, and neither for an own deleted one.
void ChatSearchScreen::showMenu(const MessageRecord& m) {
  // own compares with the user name read in loadChat; while that is still empty, each message with
  // a non-empty author counts as someone else's.
  const bool own = m.author == username_;
  const bool is_public = chat_ && chat_->is_public;
  json::array buttons{screen::sheetButton(key("manage_reactions"), "reactions:" + m.message_id),
                      screen::sheetButton(key("jump_to_message"), "jump:" + m.message_id)};
  if (m.content.forward.is_null() && !m.content.isEncrypted())
    buttons.emplace_back(screen::sheetButton(key("forward_message"), "forward:" + m.message_id));
  if (is_public) {
    buttons.emplace_back(screen::sheetButton(key("share_message"), "share:" + m.message_id));
    buttons.emplace_back(
        m.is_bookmarked ? screen::sheetButton("chat.chat.remove_from_bookmarks", "unbookmark:" + m.message_id)
                        : screen::sheetButton("chat.chat.add_to_bookmarks", "bookmark:" + m.message_id));
  }
  if (own && !m.is_deleted) {
    buttons.emplace_back(screen::sheetButton(key("delete_message"), "delete:" + m.message_id));
  } else if (!own) {
    buttons.emplace_back(screen::sheetButton(key("report_message"), "report:" + m.message_id));
  }
  buttons.emplace_back(json::object{{"text", key("cancel")}, {"role", "cancel"}});
  // The sheet names this route, so its buttons come back to act() as "<verb>:<id>".
  cc_.app.sheet(json::object{{"header", "chat.chat.actions_for_the_message"},
                             {"screen", kChatSearchRoute},
                             {"buttons", std::move(buttons)}});
}

Task<void> ChatSearchScreen::runVerb(std::string verb, std::string id) {
  const auto alive = signal().watch();
  auto* m = find(id);
  // An id no longer among the results ends the verb quietly.
  if (!m) co_return;
  if (verb == "jump") {
    cc_.app.navigate("/chats/chat/" + chat_id_ + "#" + id, false);
  } else if (verb == "reactions") {
    const auto* reactions = m->json.if_contains("reactions");
    // A result without reactions opens the dialog with an empty list.
    reactions_->open(blogs::ItemRef::ofMessage(chat_id_, id), reactions ? *reactions : json::value(json::array{}),
                     0, true);
  } else if (verb == "forward") {
    // The menu's rule is checked again here, since an action string can name any result.
    if (m->content.isEncrypted() || !m->content.forward.is_null()) co_return;
    auto item = m->json;
    // The forwarded item carries the chat's name, empty while the chat record has not loaded.
    item["chat_name"] = chat_ ? json::value(json::string(chat_->chat_name)) : json::value("");
    forward_->open(blogs::forwardedItem("chat", std::move(item)));
  } else if (verb == "share") {
    setState("share",
             json::object{{"url", cc_.context.settings.share_host + "/chat/" + chat_id_ + "/message/" + id},
                          {"title", "Checkout message in chat"},
                          {"text", "Join chat in velmora app"},
                          {"text_is_key", false},
                          {"header", "components.share_data.share_it_with_your_friends"}});
  } else if (verb == "delete") {
    // From the search, an own message goes at once (no confirmation) and the result says so.
    if (m->author != username_) co_return;
    std::optional<bool> done;
    try {
      done = co_await deleteMessage(cc_.context, chat_id_, id, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "deleting a message failed");
    }
    // Without a confirmed deletion the result stays as it was.
    if (alive.aborted() || !done) co_return;
    // find() runs again after the await: a search that finished meanwhile may have replaced
    // results_, which leaves m pointing at nothing.
    if (auto* again = find(id)) {
      // The result stays in the list, emptied and marked deleted both in its record and in its
      // JSON.
      again->setContent(json::object{});
      again->is_deleted = true;
      again->json["is_deleted"] = true;
    }
    publish();
  } else if (verb == "report") {
    reports::reportContent(cc_, m->json);
  } else if (verb == "bookmark" || verb == "unbookmark") {
    std::optional<bool> done;
    try {
      const auto target = blogs::BookmarkTarget::message(chat_id_, id);
      done = co_await blogs::setBookmark(cc_.context, target, verb == "bookmark", signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "changing a bookmark failed");
    }
    // A failed or aborted change leaves the results as they were.
    if (alive.aborted() || !done) co_return;
    // The results are fetched again, with the bookmark as the server now has it.
    if (!query_.empty()) co_await search(query_);
  } else {
    throw core::BridgeError("unknown search action " + verb);
  }
}

Task<json::value> ChatSearchScreen::act(std::string action, json::value args) {
  // self keeps the screen alive across the awaits in the dialogs, the search and the verbs.
  auto self = shared_from_this();
  const json::object empty;
  // Arguments that are not an object are read as an empty object, so each member read yields an
  // empty text.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "query") {
    changeQuery(textMember(a, "text"));
  } else if (action == "refresh") {
    // Emptying the field cancels any pending search; the chat is loaded again, the participants
    // are not.
    changeQuery("");
    co_await loadChat();
  } else if (action == "filter") {
    json::array buttons;
    // The sheet's buttons come back as actions named after the filters and are taken by the
    // branches below.
    for (const char* name : {"messages", "files", "links", "users", "show_all"})
      buttons.emplace_back(screen::sheetButton(key(name), name));
    buttons.emplace_back(json::object{{"text", key("cancel")}, {"role", "cancel"}});
    cc_.app.sheet(json::object{{"screen", kChatSearchRoute}, {"buttons", std::move(buttons)}});
  } else if (const auto filter = searchFilterNamed(action)) {
    filter_ = *filter;
    setState("filter", json::string(searchFilterName(filter_)));
    publish();
    // "Messages" asks the server again; the others narrow what it answered.
    if (filter_ == SearchFilter::kMessages && !query_.empty()) co_await search(query_);
  } else if (action.starts_with("forward_")) {
    // The dialogs' answers are not used: an action they do not handle ends here without an error.
    [[maybe_unused]] const bool handled = co_await forward_->act(action, a);
  } else if (action.starts_with("reactions_")) {
    [[maybe_unused]] const bool handled = co_await reactions_->act(action, a);
  } else if (action == "user") {
    const auto name = textMember(a, "username");
    if (!name.empty()) cc_.app.navigate(name == username_ ? std::string("/account") : "/user/" + name, false);
  } else if (action == "author") {
    const auto name = textMember(a, "username");
    // A message's author opens the same way as a participant: the user's own name goes to the
    // account screen.
    if (!name.empty()) cc_.app.navigate(name == username_ ? std::string("/account") : "/user/" + name, false);
  } else if (action == "menu" || action == "message_menu") {
    if (const auto* m = find(textMember(a, "message_id"))) showMenu(*m);
  } else if (action == "share_close" || action == "share_copied") {
    // Both actions close the share sheet; only a copy shows the toast, for 5000.
    setState("share", nullptr);
    if (action == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
  } else {
    // Anything else is a result-menu action "<verb>:<id>". Without a colon the whole action is the
    // verb and the id is empty, and runVerb then finds no result and does nothing.
    const auto colon = action.find(':');
    std::string verb = action.substr(0, colon);
    std::string id = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    co_await runVerb(std::move(verb), std::move(id));
  }
  co_return nullptr;
}

}  // namespace velmora::messaging
