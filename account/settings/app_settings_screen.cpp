/*
 * Loads the stored value of every setting this build offers into values_, then publish turns the
 * settings table and those values into the "sections" state, with each section's maintenance
 * buttons after its entries. act is the view's way in. "set" goes to change, which validates,
 * stores, records the value in values_, and then either republishes and applies it or restarts the
 * client at this screen. A maintenance name goes to maintain, one at a time under busy_.
 */
#include "account/settings/app_settings_screen.h"

#include <boost/json.hpp>

#include "account/settings/settings_table.h"
#include "core/bridge/bridge.h"
#include "core/media/media_cache.h"
#include "core/rest/reachability.h"
#include "core/rest/request.h"
#include "core/servers/server_selection.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

// Prefix of every catalogue key; the table's section titles carry it too, and publish strips it
// off to compare them with the bare section names in kActions.
constexpr const char* kGroup = "appsettings.appsettings.";
constexpr int kMomentMs = 2000;  // how long the connection verdict shows

std::string key(std::string_view name) { return std::string(kGroup) + std::string(name); }

// One maintenance button: section is the bare section name, name is what act receives, label,
// button and note are catalogue suffixes, and a null note means the row shows none.
struct Action {
  const char* section;
  const char* name;
  const char* label;
  const char* button;
  const char* note;
};

// The maintenance actions, in the sections they are shown in.
constexpr Action kActions[] = {
    {"push_notifications", "test_receiving", "test_receiving", "test", nullptr},
    {"maintenance", "test_connection", "test_connection_stability", "test", nullptr},
    {"maintenance", "recalculate", "recalculate_all_counters", "recalculate", nullptr},
    {"maintenance", "clear_media", "clear_media_cache", "clear", nullptr},
    {"maintenance", "clear_app_cache", "clear_application_cache", "clear", "you_ll_remain_logged_in"},
    {"maintenance", "reset_all", "reset_all_application_data", "reset", "you_will_be_logged_out"},
};

bool isAction(std::string_view name) {
  for (const auto& a : kActions) {
    if (a.name == name) return true;
  }
  return false;
}

}  // namespace

AppSettingsScreen::AppSettingsScreen(core::ClientContext& cc, SettingsHooks hooks)
    : ViewModel(cc.context.executor, cc.app, kAppSettingsRoute), cc_(cc), hooks_(std::move(hooks)) {}

void AppSettingsScreen::start() {
  setState("title", json::string(key("settings")));
  setState("busy", false);
  setState("sections", json::array{});
  run(load(), "loading the settings");
}

// Reads one stored value at a time in table order; an abort between reads returns before publish,
// so a half-filled values_ never reaches the state.
core::Task<void> AppSettingsScreen::load() {
  const auto alive = signal().watch();
  const bool test_build = cc_.context.settings.isTestBuild();
  for (const auto& entry : settingsTable()) {
    if (!offered(entry, test_build)) continue;
    auto value = co_await cc_.context.store.read(entry.key);
    if (alive.aborted()) co_return;
    values_[entry.key] = std::move(value);
  }
  publish();
}

void AppSettingsScreen::publish() {
  const bool test_build = cc_.context.settings.isTestBuild();
  json::array sections;
  // Opens a new section only when the title differs from the last one, so the table must keep a
  // section's entries together; a section split in two would appear twice.
  const auto section_for = [&](const std::string& title) -> json::object& {
    if (sections.empty() || sections.back().as_object().at("title") != json::value(title)) {
      sections.push_back(json::object{{"title", title}, {"entries", json::array{}}, {"actions", json::array{}}});
    }
    return sections.back().as_object();
  };
  const auto add_actions = [&](std::string_view section) {
    for (const auto& a : kActions) {
      if (a.section != section) continue;
      json::object shown{{"name", a.name}, {"label", key(a.label)}, {"button", key(a.button)}};
      if (a.note) shown["note"] = key(a.note);
      section_for(key(a.section))["actions"].as_array().push_back(std::move(shown));
    }
  };
  std::string previous;
  for (const auto& entry : settingsTable()) {
    if (!offered(entry, test_build)) continue;
    // On a change of section the previous one gets its actions first:
    // "appsettings.appsettings.push_notifications" loses its prefix, becomes "push_notifications"
    // and receives the test_receiving button before the in-app notification entries start.
    if (!previous.empty() && previous != entry.section) add_actions(previous.substr(std::string(kGroup).size()));
    previous = entry.section;
    const auto& stored = values_.contains(entry.key) ? values_.at(entry.key) : json::value();
    json::object shown{{"key", entry.key}, {"label", entry.label}};
    if (entry.choices.empty()) {
      shown["value"] = stored.is_bool() ? stored.as_bool() : entry.default_on;
    } else {
      shown["value"] = stored.is_string() ? json::value(stored) : json::value(entry.choices.front().value);
      json::array choices;
      for (const auto& c : entry.choices) choices.push_back(json::object{{"value", c.value}, {"label", c.label}});
      shown["choices"] = std::move(choices);
    }
    section_for(entry.section)["entries"].as_array().push_back(std::move(shown));
  }
  // The last offered section gets its actions here; in a test build that is the maintenance
  // section holding debug mode, so the production-only line below must not add them again.
  if (!previous.empty()) add_actions(previous.substr(std::string(kGroup).size()));
  // A production build offers no setting in the maintenance section, only its actions.
  if (!test_build) add_actions("maintenance");
  setState("sections", std::move(sections));
}

void AppSettingsScreen::restartHere() {
  if (hooks_.restart) hooks_.restart(cc_.app.currentPath());
}

// Rejects keys the table lacks and keys this build does not offer, such as the mobile-only ones,
// then values outside the entry's choices; each fails as a BridgeError to the caller.
core::Task<void> AppSettingsScreen::change(std::string setting, json::value chosen) {
  const auto alive = signal().watch();
  const auto* entry = settingNamed(setting);
  if (entry == nullptr || !offered(*entry, cc_.context.settings.isTestBuild())) {
    throw core::BridgeError("no such setting");
  }
  auto value = storedValue(*entry, chosen);
  if (!value) throw core::BridgeError("not a value of this setting");
  json::value stored = *value;  // see CONVENTIONS on optionals inside co_await
  // The store is written before values_, so a failed write leaves the screen showing the old
  // value.
  co_await cc_.context.store.write(entry->key, stored);
  if (alive.aborted()) co_return;
  values_[entry->key] = stored;
  // Only the theme and the desktop preferences skip the restart; the theme is the one such entry
  // that is not a desktop preference, so its stored value is a string.
  if (entry->applies_at_once) {
    publish();
    if (isDesktopPreference(entry->key)) {
      if (hooks_.apply_desktop) co_await hooks_.apply_desktop();
    } else if (hooks_.apply_theme) {
      hooks_.apply_theme(std::string(stored.as_string()));
    }
    co_return;
  }
  // Every screen reads settings when it starts: the client starts again, here.
  restartHere();
}

core::Task<void> AppSettingsScreen::maintain(std::string action) {
  auto& ctx = cc_.context;
  const auto alive = signal().watch();
  if (action == "test_receiving") {
    const auto username = co_await ctx.store.read("stored_account_username");
    // Without a stored username there is no account to test, and the action ends quietly.
    if (alive.aborted() || !username.is_string()) co_return;
    // The device registers with the push provider again, then the server sends a test push.
    try {
      if (hooks_.push_logout) co_await hooks_.push_logout();
      if (alive.aborted()) co_return;
      if (hooks_.push_login) co_await hooks_.push_login(std::string(username.as_string()));
      if (alive.aborted()) co_return;
    } catch (const std::exception& e) {
      if (core::detail::isCancellation(std::current_exception()) || alive.aborted()) throw;
      ctx.log(json::object{{"error", e.what()}}, "registering for push notifications failed");
    }
    co_await core::send(ctx, signal(), core::Method::kGet, "/push/v1/test-receiving/");
    co_return;
  }
  if (action == "test_connection") {
    std::string server;
    try {
      // No reachable server is not an error here: server stays empty and goes into the comparison
      // below like any other answer.
      server = co_await core::getAvailableServer(ctx);
    } catch (const core::NoServerError&) {
    }
    if (alive.aborted()) co_return;
    const auto& main = ctx.settings.api_candidates;
    // Stable means the reachable server is one of the main API candidates; any other server gives
    // the unstable verdict.
    const bool stable = std::find(main.begin(), main.end(), server) != main.end();
    cc_.app.toast(key(stable ? "connection_is_stable" : "connection_might_be_unstable"), kMomentMs);
    co_return;
  }
  if (action == "recalculate") {
    co_await core::send(ctx, signal(), core::Method::kGet, "/counters/v1/sync/");
    co_return;
  }
  if (action == "clear_media") {
    if (ctx.media) co_await ctx.media->clear();
    if (alive.aborted()) co_return;
    restartHere();
    co_return;
  }
  if (action == "clear_app_cache") {
    for (const auto& group : applicationCacheGroups()) {
      // Groups are dropped one by one in list order; an abort between them stops with the earlier
      // groups already gone and no restart.
      co_await ctx.store.group(group).drop();
      if (alive.aborted()) co_return;
    }
    // The first-start defaults are written again by the next start; the account and its tokens stay.
    restartHere();
    co_return;
  }
  if (action == "reset_all") {
    if (ctx.media) co_await ctx.media->clear();
    if (alive.aborted()) co_return;
    if (hooks_.wipe) co_await hooks_.wipe();
    if (alive.aborted()) co_return;
    // After the wipe the client boots at the root path, not at this screen.
    if (hooks_.restart) hooks_.restart("/");
    co_return;
  }
}

core::Task<json::value> AppSettingsScreen::act(std::string action, json::value args) {
  if (action == "set") {
    if (!args.is_object()) throw core::BridgeError("a setting needs a key and a value");
    const auto& o = args.as_object();
    const auto* setting = o.if_contains("key");
    const auto* value = o.if_contains("value");
    if (setting == nullptr || !setting->is_string() || value == nullptr) {
      throw core::BridgeError("a setting needs a key and a value");
    }
    co_await change(std::string(setting->as_string()), *value);
    co_return nullptr;
  }
  if (!isAction(action)) co_return co_await ViewModel::act(std::move(action), std::move(args));
  // Only one maintenance action runs at a time; a second press answers {"busy": true} and does
  // nothing.
  if (busy_) co_return json::object{{"busy", true}};
  busy_ = true;
  setState("busy", true);
  const auto alive = signal().watch();
  try {
    co_await maintain(action);
  } catch (const std::exception& e) {
    // Cancellation and aborts propagate; any other failure is logged, and a toast is shown unless
    // it is a server failure.
    if (core::detail::isCancellation(std::current_exception()) || alive.aborted()) throw;
    cc_.context.log(json::object{{"action", action}, {"error", e.what()}}, "a maintenance action failed");
    if (!core::isServerFailure(std::current_exception())) {
      cc_.app.toast("feedback.feedback.something_went_wrong_please_try_again");
    }
  }
  if (alive.aborted()) co_return nullptr;
  busy_ = false;
  setState("busy", false);
  co_return nullptr;
}

}  // namespace velmora::account
