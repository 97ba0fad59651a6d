/*
 * Builds the shell's long-lived view-models. The side menu and the bottom menu publish entries
 * built from stored account data and settings, the debug console keeps a bounded list of log
 * lines, and the connection line flips one offline flag. Both menus register listeners on the
 * shared ShellState and re-publish their counters, marks and selection whenever
 * ShellState::changed() runs, so code that updates the counters, the route or moments_available
 * must call changed() afterwards. Each menu's act() accepts only keys that it has itself published
 * in its state and turns them into navigation, an external link or a menu action. Loading runs as
 * spawned tasks bound to the model's signal, and their failures are logged rather than thrown.
 */
#include "client/shell/shell_models.h"

#include <boost/json.hpp>

#include "core/rest/api_client.h"
#include "i18n/avatar_mark.h"

namespace velmora::client {

namespace json = boost::json;

namespace {

// Upper bound on the lines the debug console keeps; append drops the oldest line once a new one
// goes past it.
constexpr std::size_t kConsoleLines = 500;

// Only a JSON boolean true counts. A stored string "true", the number 1 or a missing value all
// read as false.
bool isTrue(const json::value& v) { return v.is_bool() && v.as_bool(); }

// Any value that is not a string, including null for an absent store entry, becomes the empty
// string, which fullName then skips.
std::string text(const json::value& v) { return v.is_string() ? std::string(v.as_string()) : std::string(); }

// Rethrows only to reach the message. An exception not derived from std::exception is not caught
// here and leaves this handler.
void logFailure(core::Context& ctx, std::string_view what, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ctx.log(json::object{{"error", e.what()}}, what);
  }
}

// A step of a menu entry: where it leads and how.
json::object entry(std::string_view key, std::string_view path, std::string_view how) {
  // The "text" member is a catalogue key, not shown text: entry("wallet", ...) yields
  // "components.sidemenu.wallet", which the view translates.
  return json::object{{"key", key}, {"text", "components.sidemenu." + std::string(key)}, {"path", path}, {"how", how}};
}

}  // namespace

// Route names are compared exactly and case-sensitively. Any other route, including an empty one
// before the first navigation, leaves the menu enabled.
bool sideMenuDisabledOn(std::string_view route_name) {
  return route_name == "Login" || route_name == "Register" || route_name == "Splash" || route_name == "Call";
}

bool showsBottomMenu(std::string_view route_name) {
  // Seven section screens; every other route name, compared exactly, hides the bottom bar.
  for (std::string_view name : {"Timeline", "Events", "Chats", "Blogs", "Moments", "Calls", "Contacts"}) {
    if (route_name == name) return true;
  }
  return false;
}

// Trace: first "Jo", third null, last "Ray". The null reads as empty and is skipped without adding
// a blank, giving "Jo Ray".
std::string fullName(const json::value& first, const json::value& third, const json::value& last) {
  std::string out;
  for (const auto* part : {&first, &third, &last}) {
    const auto piece = text(*part);
    if (piece.empty()) continue;
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Side menu

SideMenu::SideMenu(core::ClientContext& cc, ShellState& shell)
    : ViewModel(cc.context.executor, cc.app, "SideMenu"), cc_(cc), shell_(shell) {}

// Publishes the version and a default entry list straight away, so the view has something to draw
// before the stored settings are read. publishEntries(false) also sets the cached flag that load()
// later compares against.
void SideMenu::start() {
  const auto& settings = cc_.context.settings;
  // Test builds get "-dev" appended after "v" and the version.
  setState("version", json::string("v" + settings.version + (settings.isTestBuild() ? "-dev" : "")));
  publishEntries(false);
  // mark lights the menu when there are notifications or the server announces a newer client; the
  // bottom menu computes the same value for its menu item.
  shell_.listen([this] {
    setState("enabled", !sideMenuDisabledOn(shell_.current_route));
    setState("notifications", shell_.counter("notifications"));
    setState("new_version", shell_.server_version_newer);
    setState("mark", shell_.counter("notifications") != 0 || shell_.server_version_newer);
  });
  // Runs every registered listener, not only this one, so the enabled flag and the counters are
  // published before the first real change.
  shell_.changed();
  refresh();
}

void SideMenu::refresh() {
  // The task is bound to the model's signal, so it ends with the model; a failure is only logged
  // and never reaches the view.
  spawn(executor(), load(), signal(), [this](std::exception_ptr e) { logFailure(cc_.context, "side menu", e); });
}

Task<void> SideMenu::load() {
  auto& store = cc_.context.store;
  const auto username = co_await store.read("stored_account_username");
  const auto has_did = isTrue(co_await store.read("stored_account_has_digital_id"));
  const auto show_real = isTrue(co_await store.read("stored_settings_showRealPhoto"));
  const auto real_photo = co_await store.read("stored_account_real_photo");
  json::value avatar = co_await store.read("stored_account_avatar");
  // The real photo replaces the avatar only when the setting is on and a non-empty path is stored.
  // Otherwise the plain avatar stays, even when it is null.
  if (show_real && real_photo.is_string() && !real_photo.as_string().empty()) avatar = real_photo;
  std::string name;
  // With a digital ID the menu shows the real names from it; otherwise it shows the profile's own
  // first, third and last names.
  if (has_did) {
    name = fullName(co_await store.read("stored_account_real_first_name"),
                    co_await store.read("stored_account_real_third_name"),
                    co_await store.read("stored_account_real_last_name"));
  } else {
    name = fullName(co_await store.read("stored_account_first_name"), co_await store.read("stored_account_third_name"),
                    co_await store.read("stored_account_last_name"));
  }
  // A stored string is turned into a picture reference through the context; a non-string avatar
  // such as null is published unchanged.
  if (avatar.is_string()) avatar = json::string(cc_.context.picture(avatar.as_string()));
  const std::string handle = username.is_string() ? text(username) : std::string();
  // The side menu has no interface language at hand; none of the six needs its own upper case for initials.
  auto mark = i18n::avatarMark(name.empty() ? handle : name, handle, "");
  setState("header", json::object{{"avatar", avatar},
                                  {"mark", std::move(mark)},
                                  {"full_name", name},
                                  {"username", username.is_string() ? "@" + text(username) : std::string()},
                                  {"digital_id", has_did}});
  // Read last. The entries are rebuilt only when the stored setting differs from what is currently
  // shown; start() published them with false.
  const bool replace = isTrue(co_await store.read("stored_settings_replaceCallsWithContacts"));
  if (replace != replace_calls_with_contacts_) publishEntries(replace);
}

// Rebuilds the whole list each time, in the order the view draws it, and records the flag the list
// was built with.
void SideMenu::publishEntries(bool replace_calls_with_contacts) {
  replace_calls_with_contacts_ = replace_calls_with_contacts;
  const auto& settings = cc_.context.settings;
  json::array entries;
  entries.push_back(entry("digital_id", "/account/digital-id", "push"));
  entries.push_back(entry("wallet", "/account/wallet", "push"));
  // how: "push" is sent to navigate with replace false, "replace" with replace true, "external"
  // goes to the platform, and "group" only holds children.
  entries.push_back(entry("files", "/account/files", "replace"));
  // The group has no path of its own; act() neither navigates nor closes for it.
  auto market = entry("marketplace", "", "group");
  auto digital_market = entry("digital_market", "/marketplace/products", "push");
  // The product market is not open to the public yet.
  digital_market["disabled"] = !settings.isTestBuild();
  market["children"] = json::array{digital_market, entry("specialists", "/marketplace/specialists", "push")};
  entries.push_back(market);
  entries.push_back(entry("bookmarks", "/account/bookmarks", "push"));
  // With calls replaced by contacts in the bottom menu, the side menu offers calls, and the other way round.
  entries.push_back(replace_calls_with_contacts ? entry("calls", "/calls", "replace")
                                                : entry("contacts", "/account/contacts", "replace"));
  entries.push_back(entry("scan_qr", "/scan-qr", "push"));
  // The help and privacy entries carry the build's URLs and are opened by the platform rather than
  // navigated to.
  entries.push_back(entry("help_center", settings.help_url, "external"));
  entries.push_back(entry("privacy_policy", settings.privacy_url, "external"));
  entries.push_back(entry("settings", "/settings", "push"));
  entries.push_back(entry("notifications", "/notifications", "push"));
  entries.push_back(entry("about", "/about", "replace"));
  entries.push_back(entry("feedback", "/feedback", "push"));
  entries.push_back(entry("logout", "/logout", "push"));
  if (settings.isTestBuild()) entries.push_back(entry("test", "/test", "push"));
  setState("entries", std::move(entries));
}

Task<json::value> SideMenu::act(std::string action, json::value args) {
  if (action == "header") {
    // A tap on the header pushes the account screen, whatever the route, and tells the view to
    // close.
    cc_.app.navigate("/account", false);
    co_return json::object{{"close", true}};
  }
  // Every action other than "header" and "open" falls through to the base view-model.
  if (action != "open") co_return co_await ViewModel::act(std::move(action), std::move(args));
  // On a route where the menu is disabled, an open request only closes the menu.
  if (sideMenuDisabledOn(shell_.current_route)) co_return json::object{{"close", true}};
  const std::string key = args.is_object() && args.as_object().contains("entry")
                              ? text(args.as_object().at("entry"))
                              : std::string();
  // Only entries the menu itself offers can be opened; the view never names a path.
  const json::object* found = nullptr;
  const auto& entries = state().at("entries").as_array();
  // Searches the top-level entries and one level of children. If a key appeared twice, the later
  // match would win.
  for (const auto& e : entries) {
    if (text(e.as_object().at("key")) == key) found = &e.as_object();
    if (const auto* children = e.as_object().if_contains("children")) {
      for (const auto& c : children->as_array()) {
        if (text(c.as_object().at("key")) == key) found = &c.as_object();
      }
    }
  }
  // Unknown keys are refused with an error to the bridge, and so are disabled entries, such as the
  // product market outside test builds.
  if (!found || (found->contains("disabled") && isTrue(found->at("disabled")))) {
    throw core::BridgeError("no such menu entry: " + key);
  }
  const auto how = text(found->at("how"));
  const auto path = text(found->at("path"));
  // A group entry neither navigates nor closes, so the view can expand it instead.
  if (how == "external") {
    cc_.platform.openExternal(path);
  } else if (how != "group") {
    cc_.app.navigate(path, how == "replace");
  }
  // close is false only for a group.
  co_return json::object{{"close", how != "group"}};
}

// ---------------------------------------------------------------------------------------------------------
// Bottom menu

BottomMenu::BottomMenu(core::ClientContext& cc, ShellState& shell)
    : ViewModel(cc.context.executor, cc.app, "BottomMenu"), cc_(cc), shell_(shell) {}

void BottomMenu::start() {
  shell_.listen([this] {
    // Recomputed on every shared change: visibility follows the route, and the items are
    // re-published to refresh the counters and the selected section.
    setState("shown", showsBottomMenu(shell_.current_route));
    publishItems();
  });
  refresh();
  // Checks repeat every kMomentsCheckPeriod until the model's signal fires, and each check runs as
  // its own spawned task with a logged failure.
  every(executor(), kMomentsCheckPeriod, [this] {
    spawn(executor(), checkMoments(), signal(), [this](std::exception_ptr e) {
      logFailure(cc_.context, "moments check", e);
    });
  }, signal());
}

void BottomMenu::refresh() {
  spawn(executor(), load(), signal(), [this](std::exception_ptr e) { logFailure(cc_.context, "bottom menu", e); });
}

Task<void> BottomMenu::load() {
  auto& store = cc_.context.store;
  // Both flags are cached on the model. publishItems() and checkMoments() read them, so they are
  // set before either of those runs.
  replace_moments_with_blogs_ = isTrue(co_await store.read("stored_settings_replaceMomentsWithBlogs"));
  replace_calls_with_contacts_ = isTrue(co_await store.read("stored_settings_replaceCallsWithContacts"));
  publishItems();
  co_await checkMoments();
}

Task<void> BottomMenu::checkMoments() {
  if (!replace_moments_with_blogs_) co_return;  // nothing to decide
  auto stored = co_await cc_.context.store.read("stored_blogs_moments");
  // Moments already kept in the store count as available without asking the server.
  bool available = stored.is_array() && !stored.as_array().empty();
  if (!available) {
    auto api = co_await core::generalAPI(cc_.context, &signal());
    // With no API client at hand, the shared flag keeps its previous value.
    if (!api) co_return;
    auto answer = co_await api->get("/blogs/v1/feed/moments/");
    // A failed request, or a body without a non-empty "data" array, leaves available false.
    if (answer && answer->body.is_object()) {
      const auto* data = answer->body.as_object().if_contains("data");
      available = data && data->is_array() && !data->as_array().empty();
    }
  }
  // changed() is called only on a real flip, because every listener, this model's own included,
  // re-publishes on it.
  if (available != shell_.moments_available) {
    shell_.moments_available = available;
    shell_.changed();
  }
}

void BottomMenu::publishItems() {
  auto item = [this](std::string_view key, std::string_view path, std::string_view counter) {
    json::object out{{"key", key}, {"text", "components.bottommenu." + std::string(key)}, {"path", path}};
    // Items without a counter name never get a badge, and a counter of 0 or null publishes no
    // "counter" member.
    const auto value = counter.empty() ? 0 : shell_.counter(counter);
    if (value != 0) out["counter"] = value;
    // Selection follows current_section, the section last chosen here, not the shown path; the
    // menu item, with its empty path, is never selected.
    out["selected"] = !path.empty() && shell_.current_section == path;
    return out;
  };
  json::array items;
  auto menu = item("menu", "", "");
  menu["mark"] = shell_.counter("notifications") != 0 || shell_.server_version_newer;
  items.push_back(std::move(menu));
  items.push_back(item("timeline", "/timeline", ""));
  items.push_back(item("events", "/events", "events"));
  items.push_back(item("chats", "/chats", "chats"));
  // Moments take the blogs slot only when the setting is on and the last check found moments;
  // otherwise the blogs item stays.
  if (replace_moments_with_blogs_ && shell_.moments_available) {
    items.push_back(item("moments", "/blogs/moments", "blogs_moments"));
  } else {
    items.push_back(item("blogs", "/blogs", "blogs"));
  }
  if (replace_calls_with_contacts_) {
    items.push_back(item("contacts", "/account/contacts", ""));
  } else {
    items.push_back(item("calls", "/calls", "calls"));
  }
  setState("items", std::move(items));
}

Task<json::value> BottomMenu::act(std::string action, json::value args) {
  if (action != "select") co_return co_await ViewModel::act(std::move(action), std::move(args));
  const std::string key = args.is_object() && args.as_object().contains("item")
                              ? text(args.as_object().at("item"))
                              : std::string();
  std::string path;
  // The key is looked up among the published items, so only an item currently shown can be
  // selected. The menu item resolves to an empty path.
  for (const auto& item : state().at("items").as_array()) {
    if (text(item.as_object().at("key")) == key) path = text(item.as_object().at("path"));
  }
  // The menu item only asks the view to open the side menu, or not on a disabled route; it never
  // navigates.
  if (key == "menu") co_return json::object{{"open_side_menu", !sideMenuDisabledOn(shell_.current_route)}};
  if (path.empty()) throw core::BridgeError("no such bottom-menu item: " + key);
  // The section already shown scrolls to its top instead of opening again.
  if (shell_.current_path == path) {
    cc_.app.publish("ui.scrollTop", json::object{{"section", path}});
    co_return json::object{{"scroll_top", path}};
  }
  // Set before navigating, so the next publish already marks the item as selected.
  shell_.current_section = path;
  // Sections replace the current history entry instead of stacking.
  cc_.app.navigate(path, true);
  co_return json::object{{"path", path}};
}

// ---------------------------------------------------------------------------------------------------------
// Debug console

DebugConsole::DebugConsole(core::ClientContext& cc)
    : ViewModel(cc.context.executor, cc.app, "DebugConsole"), cc_(cc) {}

void DebugConsole::start() {
  setState("shown", false);
  listReset("lines", {});
}

// Keys are increasing numbers, so removing a line can name the oldest line's key without searching
// for it.
void DebugConsole::append(std::string line) {
  lines_.push_back(line);
  listUpsert("lines", json::array{json::object{{"key", next_key_++}, {"text", std::move(line)}}});
  // Trace: the 501st append gets key 500 and next_key_ becomes 501. The size is 501 > 500, so key
  // 501 - 500 - 1 = 0, the first line, is removed.
  if (lines_.size() > kConsoleLines) {
    lines_.pop_front();
    listRemove("lines", json::array{next_key_ - kConsoleLines - 1});
  }
}

// Publishes nothing when there is nothing to clear. next_key_ keeps counting, so after a clear at
// key K the eviction formula still names the oldest kept line, K.
void DebugConsole::clear() {
  if (lines_.empty()) return;
  lines_.clear();
  listReset("lines", {});
}

Task<json::value> DebugConsole::act(std::string action, json::value args) {
  if (action == "hide") {
    setShown(false);
    co_return nullptr;
  }
  if (action == "share") {
    // One line per row, each followed by a newline; an empty console saves an empty file.
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    // The saved result is whatever the platform's save reports, returned to the view as is.
    const bool saved = co_await core::saveFile(executor(), cc_.platform, "velmora-debug-console.txt", std::move(all));
    co_return json::object{{"saved", saved}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// Connection line

ConnectionLine::ConnectionLine(core::ClientContext& cc) : ViewModel(cc.context.executor, cc.app, "ConnectionLine") {}

void ConnectionLine::start() {
  // Starts online with a fixed catalogue key for the text; setReachable() changes only the offline
  // flag.
  setState("offline", false);
  setState("text", "components.connection.no_connection_to_the_server_showing_what_was_saved");
}

void ConnectionLine::setReachable(bool reachable) { setState("offline", !reachable); }

}  // namespace velmora::client
