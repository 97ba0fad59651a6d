/*
 * Runs the account's session list screen, which shows this device's session apart from the others
 * and lets the user rename one, close one, or close every other one. sessions_ holds the raw
 * server records and is the one source of what is shown: each change writes it to the store under
 * kStoredSessions and then calls show(), which rebuilds the "current" state and the "sessions"
 * list from it. start() shows the cached list, or else fetches it, and after that reloads every
 * kSessionReload. reload() merges overlapping requests through loading_ and reload_again_. Closing
 * this device's own session leaves for "/out" instead of updating the list.
 */
#include "auth/screens/session_management.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"

namespace velmora::auth {

namespace json = boost::json;
using core::Task;

namespace {

// Catalogue keys of this screen share one group prefix, so text("ip") gives
// "sessionmanagement.sessionmanagement.ip".
constexpr const char* kGroup = "sessionmanagement.sessionmanagement.";
json::string text(const char* key) { return json::string(std::string(kGroup) + key); }

// Gives null both for a record that is not an object and for a missing member, so callers need
// only one check.
const json::value* memberOf(const json::value& record, std::string_view name) {
  const auto* object = record.if_object();
  return object ? object->if_contains(name) : nullptr;
}

// An absent or null member gives an empty text, and a string is taken as it is. Any other value is
// serialized, so the number 42 shows as "42" and true as "true".
std::string textOf(const json::value& record, std::string_view name) {
  const auto* value = memberOf(record, name);
  if (value == nullptr || value->is_null()) return {};
  if (value->is_string()) return std::string(value->as_string());
  return json::serialize(*value);
}

// Only a JSON bool true counts: the string "true" or the number 1 gives false.
bool isTrue(const json::value& record, std::string_view name) {
  const auto* value = memberOf(record, name);
  return value != nullptr && value->is_bool() && value->as_bool();
}

// Accepts a string or an integer from the view, so {session_id: 17} and {session_id: "17"} both
// give "17". Doubles, bools and objects give nothing.
std::optional<std::string> argText(const json::value& args, std::string_view name) {
  const auto* value = memberOf(args, name);
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return std::string(value->as_string());
  if (value->is_int64()) return std::to_string(value->as_int64());
  if (value->is_uint64()) return std::to_string(value->as_uint64());
  return std::nullopt;
}

}  // namespace

// Both integer forms are turned into decimal text, so a record with 17 matches an argument of "17"
// in the comparisons below. An empty string counts as no id.
std::optional<std::string> sessionIdOf(const json::value& record) {
  const auto* id = memberOf(record, "session_id");
  if (id == nullptr) return std::nullopt;
  if (id->is_int64()) return std::to_string(id->as_int64());
  if (id->is_uint64()) return std::to_string(id->as_uint64());
  if (id->is_string() && !id->as_string().empty()) return std::string(id->as_string());
  return std::nullopt;
}

// Records that are not objects are dropped. Only the first record marked current_session becomes
// current, and any later one goes to others: for [{a, current}, {b, current}] the result is
// current a, others [b].
SessionSplit splitSessions(const json::array& sessions) {
  SessionSplit split;
  for (const auto& record : sessions) {
    if (!record.is_object()) continue;
    if (!split.current && isTrue(record, "current_session")) {
      split.current = record.as_object();
    } else {
      split.others.push_back(record);
    }
  }
  return split;
}

SessionManagement::SessionManagement(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                     core::ClientContext& cc, AuthHooks hooks)
    : ViewModel(std::move(ex), publisher, kSessionManagementRoute), cc_(cc), hooks_(std::move(hooks)) {}

// Publishes the fixed texts and clears the state, then starts loading and the periodic reload.
void SessionManagement::start() {
  setState("texts", json::object{{"title", text("session_managment")},
                                 {"current_session", text("current_session")},
                                 {"session", text("session")},
                                 {"ip_address", text("ip_address")},
                                 {"close_session", text("close_session")},
                                 {"other_active_sessions", text("other_active_sessions")},
                                 {"ip", text("ip")},
                                 {"currently_online", text("currently_online")},
                                 {"last_online", text("last_online")},
                                 {"actions", text("actions_for_sessions")},
                                 {"refresh", text("refresh")}});
  // Until show() runs, the view sees no current session, an empty list and loaded false.
  setState("current", nullptr);
  setState("rename", nullptr);
  setState("loaded", false);
  listReset("sessions", {});
  // The spawned task holds a strong pointer, so the screen lives until open() ends or the signal
  // aborts it.
  auto self = std::static_pointer_cast<SessionManagement>(shared_from_this());
  core::spawn(
      executor(), [](std::shared_ptr<SessionManagement> self) -> Task<void> { co_await self->open(); }(self),
      signal(),
      [self](std::exception_ptr error) { self->logFailure("opening the session list failed", error); });
  // While shown the list follows the server; the timer ends with the screen.
  std::weak_ptr<SessionManagement> weak = self;
  // The timer holds only a weak pointer, so it never keeps a closed screen alive. A tick that
  // comes while a reload is running only sets reload_again_.
  core::every(
      executor(), kSessionReload,
      [weak] {
        auto screen = weak.lock();
        if (!screen || screen->signal().aborted()) return;
        core::spawn(
            screen->executor(),
            [](std::shared_ptr<SessionManagement> s) -> Task<void> { co_await s->reload(); }(screen),
            screen->signal());
      },
      signal());
}

// A cached array is shown without a fetch, and the server list arrives with the next timer tick.
// Only a missing or non-array cache leads to a fetch here.
Task<void> SessionManagement::open() {
  const auto cached = co_await cc_.context.store.read(kStoredSessions);
  if (cached.is_array()) {
    sessions_ = cached.as_array();
    show();
    co_return;
  }
  co_await reload();
}

Task<bool> SessionManagement::reload() {
  // A reload asked for while one waits for its answer runs once that one is done: the answer under way may
  // predate a change this screen just made.
  if (loading_) {
    // The caller gets false even though the running reload will go round once more; "refresh" then
    // answers ok false.
    reload_again_ = true;
    co_return false;
  }
  loading_ = true;
  bool done = false;
  // Each pass clears the flag first, so a request that comes during this pass makes exactly one
  // more pass, however many times it was asked for.
  do {
    reload_again_ = false;
    try {
      auto api = co_await core::velmoraAPI(cc_.context, &signal());
      std::optional<core::ApiResponse> answer;
      if (api) answer = co_await api->get("/sessions/v1/all/");
      // No token, or a body that is not an array, leaves sessions_ as it was and done false. A
      // reload aborted after its answer stores nothing.
      if (answer && answer->body.is_array() && !signal().aborted()) {
        sessions_ = answer->body.as_array();
        co_await storeSessions();
        // Done is true once stored, even if the screen was left before show().
        done = true;
        if (!signal().aborted()) show();
      }
    } catch (...) {
      // A failure is logged but does not end the loop: a pending rerun still goes ahead.
      logFailure("loading the sessions failed", std::current_exception());
    }
  } while (reload_again_ && !signal().aborted());
  loading_ = false;
  co_return done;
}

Task<json::value> SessionManagement::act(std::string action, json::value args) {
  if (action == "refresh") {
    const bool done = co_await reload();
    co_return json::object{{"ok", done}};
  }
  if (action == "menu") {
    screenMenu();
    co_return nullptr;
  }
  if (action == "session_menu") {
    // Only this action throws on a missing id; the others answer ok false or fall back to
    // menu_session_.
    auto id = argText(args, "session_id");
    if (!id) throw core::BridgeError("session_menu needs {session_id}");
    sessionMenu(std::move(*id));
    co_return nullptr;
  }
  if (action == "rename") {
    // A rename picked from the action sheet has no arguments and so uses the session whose menu
    // was opened last.
    askRename(argText(args, "session_id").value_or(menu_session_));
    co_return nullptr;
  }
  if (action == "rename_cancel") {
    setState("rename", nullptr);
    co_return nullptr;
  }
  if (action == "rename_confirm") {
    // The id comes from the dialog that askRename put into the state, not from the arguments, so a
    // confirm with no dialog open answers ok false.
    const auto* dialog = state().if_contains("rename");
    const auto id = dialog ? sessionIdOf(*dialog) : std::nullopt;
    auto name = argText(args, "name");
    if (!id || !name) co_return json::object{{"ok", false}};
    setState("rename", nullptr);
    co_return co_await rename(*id, std::move(*name));
  }
  if (action == "close") {
    // With no argument and no menu opened, the id is empty, and close() answers ok false.
    std::string id = argText(args, "session_id").value_or(menu_session_);
    co_return co_await close(std::move(id));
  }
  if (action == "close_current") {
    const auto split = splitSessions(sessions_);
    if (!split.current) co_return json::object{{"ok", false}};
    std::string id = sessionIdOf(*split.current).value_or("");
    co_return co_await close(std::move(id));
  }
  if (action == "close_all") co_return co_await closeAll();
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// write() takes its value by moving, so a copy keeps sessions_ intact.
Task<void> SessionManagement::storeSessions() {
  json::value copy = sessions_;
  co_await cc_.context.store.write(kStoredSessions, std::move(copy));
}

Task<json::value> SessionManagement::rename(std::string session_id, std::string name) {
  try {
    auto api = co_await core::velmoraAPI(cc_.context, &signal());
    // Without a token no request can be made, and nothing changes locally.
    if (!api) co_return json::object{{"ok", false}};
    // Every value handed to a co_await expression is named: GCC 12 destroys such temporaries twice.
    json::object body{{"name", name}};
    std::string path = "/sessions/v1/" + session_id + "/rename/";
    auto answer = co_await api->put(std::move(path), std::move(body));
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
    // The answer's name is shown at once, in case a reload already under way answered before the change.
    const auto* renamed = memberOf(answer->body, "name");
    // Every record with this id is updated. The server's name is used when the answer carries it
    // as a string; otherwise the name that was asked for is used.
    for (auto& record : sessions_) {
      if (record.is_object() && sessionIdOf(record) == session_id) {
        record.as_object()["name"] = renamed && renamed->is_string() ? *renamed : json::value(name);
      }
    }
    show();
  } catch (...) {
    logFailure("renaming a session failed", std::current_exception());
    co_return json::object{{"ok", false}};
  }
  // The list shows what the server now holds, the new name included.
  co_await reload();
  co_return json::object{{"ok", true}};
}

Task<json::value> SessionManagement::close(std::string session_id) {
  if (session_id.empty()) co_return json::object{{"ok", false}};
  // Whether the closed session is this device's own is worked out before deleting, while the
  // record is still in the list. If the id occurs more than once, the last record decides.
  bool was_current = false;
  for (const auto& record : sessions_) {
    if (sessionIdOf(record) == session_id) was_current = isTrue(record, "current_session");
  }
  try {
    auto api = co_await core::velmoraAPI(cc_.context, &signal());
    if (!api) co_return json::object{{"ok", false}};
    std::string path = "/sessions/v1/" + session_id + "/delete/";
    auto answer = co_await api->del(std::move(path));
    if (!answer) co_return json::object{{"ok", false}};
  } catch (...) {
    logFailure("closing a session failed", std::current_exception());
    co_return json::object{{"ok", false}};
  }
  if (signal().aborted()) co_return json::object{{"ok", false}};
  // The list is left untouched here, because the "/out" screen wipes the stored state anyway.
  if (was_current) {
    // This device's session has ended: the screen that says so wipes what is left of it.
    cc_.app.navigate("/out", true);
    co_return json::object{{"ok", true}};
  }
  // Records without an id compare unequal and are kept. sessions_ is replaced right after, so
  // moving records out of it is harmless.
  json::array rest;
  for (auto& record : sessions_) {
    if (sessionIdOf(record) != session_id) rest.push_back(std::move(record));
  }
  sessions_ = std::move(rest);
  co_await storeSessions();
  if (!signal().aborted()) show();
  co_return json::object{{"ok", true}};
}

// One request ends every session except this one. The local list is then cut down to the current
// record, with no fetch, until the next reload.
Task<json::value> SessionManagement::closeAll() {
  try {
    auto api = co_await core::velmoraAPI(cc_.context, &signal());
    if (!api) co_return json::object{{"ok", false}};
    auto answer = co_await api->del("/sessions/v1/all/clear/");
    if (!answer) co_return json::object{{"ok", false}};
  } catch (...) {
    logFailure("closing the other sessions failed", std::current_exception());
    co_return json::object{{"ok", false}};
  }
  if (signal().aborted()) co_return json::object{{"ok", false}};
  auto split = splitSessions(sessions_);
  sessions_.clear();
  if (split.current) sessions_.push_back(std::move(*split.current));
  co_await storeSessions();
  if (!signal().aborted()) show();
  co_return json::object{{"ok", true}};
}

// A list without a current record shows "current" as null.
void SessionManagement::show() {
  const auto split = splitSessions(sessions_);
  if (split.current) {
    setState("current", json::object{{"session_id", sessionIdOf(*split.current).value_or("")},
                                     {"name", textOf(*split.current, "name")},
                                     {"ip", textOf(*split.current, "ip")}});
  } else {
    setState("current", nullptr);
  }
  json::array items;
  for (const auto& record : split.others) {
    const auto id = sessionIdOf(record);
    // Records without an id cannot be keyed in the list and are left out.
    if (!id) continue;
    const bool online = isTrue(record, "is_online");
    const auto* last = memberOf(record, "last_online");
    // last_online stays empty for a session that is online now or that has no such member.
    items.push_back(json::object{{"key", *id},
                                 {"name", textOf(record, "name")},
                                 {"ip", textOf(record, "ip")},
                                 {"online", online},
                                 {"last_online", online || !last ? std::string() : lastOnlineText(*last)}});
  }
  listReset("sessions", std::move(items));
  setState("loaded", true);
}

// Remembers the session, because the sheet's "rename" and "close" buttons send no arguments.
void SessionManagement::sessionMenu(std::string session_id) {
  menu_session_ = std::move(session_id);
  cc_.app.sheet(json::object{
      {"header", text("actions_for_the_session")},
      {"screen", name()},
      {"buttons",
       json::array{
           json::object{{"text", text("rename_session")}, {"action", "rename"}},
           json::object{{"text", text("close_session")}, {"action", "close"}, {"role", "destructive"}},
           json::object{{"text", text("cancel")}, {"role", "cancel"}}}}});
}

void SessionManagement::screenMenu() {
  cc_.app.sheet(json::object{
      {"header", text("actions_for_sessions")},
      {"screen", name()},
      {"buttons", json::array{json::object{{"text", text("close_all_sessions_except_the_current_one")},
                                           {"action", "close_all"},
                                           {"role", "destructive"}},
                              json::object{{"text", text("cancel")}, {"role", "cancel"}}}}});
}

// An empty id is ignored. The dialog is filled with the session's current name, and its session_id
// is what rename_confirm later reads.
void SessionManagement::askRename(std::string session_id) {
  if (session_id.empty()) return;
  std::string current_name;
  for (const auto& record : sessions_) {
    if (sessionIdOf(record) == session_id) current_name = textOf(record, "name");
  }
  setState("rename", json::object{{"session_id", session_id},
                                  {"name", current_name},
                                  {"header", text("enter_new_name_for_this_session")},
                                  {"label", text("new_session_name")},
                                  {"cancel", text("cancel")},
                                  {"ok", text("ok")}});
}

// With a dates hook, a string is converted and then formatted and an int64 is formatted directly.
// Every other case, such as a uint64, no hook, or a conversion that throws, falls back to the raw
// value as text.
std::string SessionManagement::lastOnlineText(const json::value& value) const {
  if (value.is_null()) return {};
  try {
    if (hooks_.dates) {
      if (value.is_string())
        return hooks_.dates->formatFullDateTime(hooks_.dates->toUnixSeconds(value.as_string()));
      if (value.is_int64()) return hooks_.dates->formatFullDateTime(value.as_int64());
    }
  } catch (const std::exception&) {
    // Not a time this client can read: shown as the server wrote it.
  }
  return value.is_string() ? std::string(value.as_string()) : json::serialize(value);
}

// API errors are logged by their status alone, and other exceptions by their message.
void SessionManagement::logFailure(std::string_view what, std::exception_ptr error) {
  if (signal().aborted()) return;  // the screen was left; its requests end silently
  try {
    std::rethrow_exception(error);
  } catch (const core::ApiError& e) {
    cc_.context.log(json::object{{"status", e.status()}}, what);
  } catch (const std::exception& e) {
    cc_.context.log(json::object{{"error", e.what()}}, what);
  }
}

// The factory keeps a copy of hooks and a reference to cc, so cc must outlive every screen it
// makes.
void addSessionManagementScreen(core::ClientContext& cc, const AuthHooks& hooks) {
  cc.app.registerScreen(kSessionManagementRoute,
                        [&cc, hooks](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                          return std::make_shared<SessionManagement>(ex, publisher, cc, hooks);
                        });
}

}  // namespace velmora::auth
