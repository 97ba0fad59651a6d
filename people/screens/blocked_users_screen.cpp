/*
 * View model for the blocked-users list. It runs in one of two modes chosen at construction: a
 * list mode that loads from the store or the server and offers the screen menu, and a search mode
 * whose debounced queries go to the server. Both modes keep the current entries in entries_.
 * publish turns entries_ into the "users" rows, and the menu, unblock and open actions look names
 * up in entries_. Coroutines hold shared_from_this() and check the signal after every await, so a
 * closed screen neither crashes nor writes state.
 */
#include "people/screens/blocked_users_screen.h"

#include <boost/json.hpp>
#include <chrono>

#include "core/bridge/bridge.h"
#include "core/rest/percent_encode.h"
#include "core/rest/reachability.h"
#include "messaging/screens/screen_json.h"
#include "people/blocking.h"
#include "people/people_api.h"

namespace velmora::people {

namespace json = boost::json;
using core::Task;
using messaging::screen::textMember;

namespace {

constexpr auto kSearchDelay = std::chrono::milliseconds(500);
constexpr const char* kDefaultAvatarPath = "/avatars/default-avatar-150.webp";

// Entries without a string `blocked` member give "", which publish and the lookups treat as
// "skip".
std::string blockedName(const json::value& entry) {
  if (!entry.is_object()) return {};
  return textMember(entry.as_object(), "blocked");
}

}  // namespace

// The search flag fixes the route, the catalogue key group and which actions act() accepts, for
// the life of the screen.
BlockedUsersScreen::BlockedUsersScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                       core::ClientContext& cc, bool search)
    : ViewModel(ex, publisher, search ? kBlockedUsersSearchRoute : kBlockedUsersRoute),
      cc_(cc),
      search_(search),
      route_(search ? kBlockedUsersSearchRoute : kBlockedUsersRoute),
      group_(search ? "blockeduserssearch.blockeduserssearch." : "blockedusers.blockedusers."),
      debounce_(ex, kSearchDelay) {}

void BlockedUsersScreen::start() {
  setState("title", json::string(group_ + (search_ ? "blocked_users_search" : "blocked_users")));
  setState("placeholder", json::string(group_ + "search"));
  setState("query", "");
  // Search mode starts "loaded" because it has nothing to load until a query is typed.
  setState("loaded", search_);
  setState("searching", false);
  listReset("users", {});
  if (!search_) run(load(false), "loading the blocked users failed");
}

Task<void> BlockedUsersScreen::load(bool fresh) {
  auto self = shared_from_this();
  const auto alive = signal().watch();
  own_username_ = messaging::screen::textOf(co_await cc_.context.store.read("stored_account_username"));
  if (alive.aborted()) co_return;
  json::value cached;
  // A fresh load skips the store, so refresh and unblock-all always reach the server.
  if (!fresh) cached = co_await cc_.context.store.read(kStoredBlockedUsers);
  if (alive.aborted()) co_return;
  // A cached array is used as it is, with no server call, until a fresh load.
  if (cached.is_array()) {
    entries_ = cached.as_array();
  } else {
    try {
      auto fetched = co_await blockedUsers(cc_.context, signal());
      if (!fetched || alive.aborted()) co_return;
      entries_ = std::move(*fetched);
      co_await cc_.context.store.write(kStoredBlockedUsers, entries_);
      if (alive.aborted()) co_return;
    } catch (const std::exception& e) {
      // Only server failures are swallowed and logged. The rows then still show the previous
      // entries_, and "loaded" is still set to true. Any other exception propagates.
      if (!core::isServerFailure(std::current_exception())) throw;
      cc_.context.log(json::object{{"error", e.what()}}, "loading the blocked users failed");
    }
  }
  publish(entries_);
  setState("loaded", true);
}

Task<void> BlockedUsersScreen::search(std::string term) {
  auto self = shared_from_this();
  const auto alive = signal().watch();
  if (own_username_.empty()) {
    // The own username is needed so that openProfile can send the user to /account; search mode
    // has not read it yet because it never runs load.
    own_username_ = messaging::screen::textOf(co_await cc_.context.store.read("stored_account_username"));
    if (alive.aborted()) co_return;
  }
  setState("searching", true);
  try {
    auto found = co_await searchBlockedUsers(cc_.context, term, signal());
    if (alive.aborted()) co_return;
    // A newer keystroke changed the field meanwhile: its own search answers.
    if (found && messaging::screen::textOf(state().at("query")) == term) {
      entries_ = std::move(*found);
      publish(entries_);
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "searching the blocked users failed");
  }
  // When the screen is aborted, "searching" is left as it was, because the state is no longer
  // drawn.
  if (alive.aborted()) co_return;
  setState("searching", false);
}

void BlockedUsersScreen::publish(const json::array& entries) {
  json::array rows;
  std::size_t order = 0;
  // The order number counts only the rows kept, so skipped entries leave no gaps. The username
  // doubles as the row key.
  for (const auto& entry : entries) {
    const auto name = blockedName(entry);
    if (name.empty()) continue;
    auto avatar = textMember(entry.as_object(), "blocked_avatar");
    if (avatar.empty()) avatar = cc_.context.settings.resources_host + kDefaultAvatarPath;
    rows.push_back(
        json::object{{"key", name}, {"username", "@" + name}, {"avatar", cc_.context.picture(avatar)}, {"order", order++}});
  }
  listReset("users", std::move(rows));
}

void BlockedUsersScreen::showMenu(const std::string& username) {
  // Each button's action is "verb:username", which act() splits at the first colon. The search
  // mode sheet has no header.
  cc_.app.sheet(json::object{
      {"header",
       search_ ? json::value(nullptr) : json::value(json::string(group_ + "actions_for_the_blocked_user"))},
      {"screen", route_},
      {"buttons",
       json::array{
           messaging::screen::sheetButton(json::string(group_ + "unblock_user"), "unblock:" + username),
           messaging::screen::sheetButton(json::string(group_ + "view_user_profile"), "profile:" + username),
           json::object{{"text", group_ + "cancel"}, {"role", "cancel"}}}}});
}

void BlockedUsersScreen::showScreenMenu() {
  json::object everyone =
      messaging::screen::sheetButton(json::string(group_ + "unblock_everyone"), "unblock_all");
  everyone["role"] = "destructive";
  cc_.app.sheet(json::object{
      {"header", group_ + "actions_in_blocked_users"},
      {"screen", route_},
      {"buttons", json::array{messaging::screen::sheetButton(json::string(group_ + "search"), "search"),
                              everyone, json::object{{"text", group_ + "cancel"}, {"role", "cancel"}}}}});
}

void BlockedUsersScreen::openProfile(const std::string& username) {
  if (username.empty()) return;
  // The second argument false is the same in every navigate call of this screen.
  cc_.app.navigate(username == own_username_ ? "/account" : "/user/" + core::percentEncode(username), false);
}

Task<json::value> BlockedUsersScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "open") {
    openProfile(textMember(a, "username"));
    co_return nullptr;
  }
  if (action == "menu") {
    const auto username = textMember(a, "username");
    // The menu opens only for a username that is among the current entries, so stale rows cannot
    // trigger it.
    for (const auto& entry : entries_) {
      if (blockedName(entry) == username) showMenu(username);
    }
    co_return nullptr;
  }
  // These list-mode actions are refused in search mode; such an action then falls through to the
  // colon split and, having no colon, reaches ViewModel::act.
  if (action == "screen_menu" && !search_) {
    showScreenMenu();
    co_return nullptr;
  }
  if (action == "refresh" && !search_) {
    co_await load(true);
    co_return nullptr;
  }
  if (action == "search" && !search_) {
    cc_.app.navigate("/account/blocked-users/search", false);
    co_return nullptr;
  }
  if (action == "unblock_all" && !search_) {
    co_await unblockEveryone();
    co_return nullptr;
  }
  if ((action == "query" || action == "clear") && search_) {
    // Every change empties the results; the search goes out half a second after the last one.
    const std::string term = action == "clear" ? std::string() : textMember(a, "text");
    setState("query", json::string(term));
    entries_.clear();
    listReset("users", {});
    if (term.empty()) {
      debounce_.cancel();
      setState("searching", false);
      co_return nullptr;
    }
    // The timer holds only a weak pointer, so a pending search neither keeps a closed screen alive
    // nor runs on it. Each new call replaces the previous pending one.
    std::weak_ptr<ViewModel> weak = weak_from_this();
    debounce_.call([weak, term] {
      if (auto screen = std::static_pointer_cast<BlockedUsersScreen>(weak.lock()))
        screen->run(screen->search(term), "searching the blocked users failed");
    });
    co_return nullptr;
  }
  if (action == "back") {
    cc_.app.back();
    co_return nullptr;
  }
  const auto colon = action.find(':');
  if (colon == std::string::npos) co_return co_await ViewModel::act(std::move(action), std::move(args));
  const std::string verb = action.substr(0, colon);
  // E.g. "unblock:ann" gives verb "unblock" and username "ann"; everything after the first colon
  // is the username.
  const std::string username = action.substr(colon + 1);
  if (verb == "unblock") {
    co_await unblockOne(username);
  } else if (verb == "profile") {
    openProfile(username);
  } else {
    throw core::BridgeError("unknown blocked-user action");
  }
  co_return nullptr;
}

Task<void> BlockedUsersScreen::unblockOne(std::string username) {
  auto self = shared_from_this();
  const auto alive = signal().watch();
  try {
    auto done = co_await unblock(cc_.context, username, signal());
    if (!done || alive.aborted()) co_return;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "unblocking failed");
    co_return;
  }
  // Only after a confirmed unblock is the user removed from the local list, without reloading. A
  // failure leaves the row in place.
  json::array remaining;
  for (auto& entry : entries_) {
    if (blockedName(entry) != username) remaining.push_back(std::move(entry));
  }
  entries_ = std::move(remaining);
  publish(entries_);
}

Task<void> BlockedUsersScreen::unblockEveryone() {
  auto self = shared_from_this();
  const auto alive = signal().watch();
  try {
    auto done = co_await unblockAll(cc_.context, signal());
    if (!done || alive.aborted()) co_return;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "unblocking everyone failed");
    co_return;
  }
  // After unblocking everyone, the list is re-read from the server instead of being cleared
  // locally.
  co_await load(true);
}

}  // namespace velmora::people
