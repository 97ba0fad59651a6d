// The file, settings, report, feedback and statistics screens of a real client against a real
// velmora-standin with the demo data, driven over the bridge the way the page drives them.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <future>
#include <map>
#include <span>

#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/media/media_cache.h"
#include "core/store/cipher_envelope.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::isText;
using test_page::Page;

using test_page::rowsOf;

// The map is keyed by row key, not by display position, so rows are re-sorted by their "order"
// field; equal orders fall back to name order through the pair comparison.
std::vector<std::string> namesOf(const std::map<std::string, json::object>& rows) {
  std::vector<std::pair<std::int64_t, std::string>> ordered;
  for (const auto& [key, row] : rows) ordered.emplace_back(row.at("order").to_number<std::int64_t>(), std::string(row.at("name").as_string()));
  std::sort(ordered.begin(), ordered.end());
  std::vector<std::string> names;
  for (auto& [order, name] : ordered) names.push_back(std::move(name));
  return names;
}

// A missing folder counts as empty, so a test can wait for a cache or upload folder that was
// deleted or never made; only direct entries are counted.
std::size_t filesIn(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Each test gets a fresh standin with the demo data, signs Ann in and seeds a store so the client
// starts already signed in, in English, on the main back end.
class AccountFeaturesAgainstStandin : public ::testing::Test {
 protected:
  AccountFeaturesAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {
    // Sign-in comes before seeding because the access and refresh tokens are written into the
    // seeded store.
    tokens_ = test_page::signInByEmail(standin_, "ann@velmora.test");
    test_page::seedStore(settings_, dir_.path(),
                         json::object{{"stored_system_are_default_settings_applied", true},
                                      {"stored_system_backend_ip", ""},
                                      {"stored_settings_language", "en"},
                                      {"stored_settings_replaceCallsWithContacts", false},
                                      {"stored_account_access_token", tokens_.at("access")},
                                      {"stored_account_refresh_token", tokens_.at("refresh")},
                                      {"stored_account_username", "ann_lee"},
                                      {"stored_account_profile", json::object{{"username", "ann_lee"}}}});
  }

  // Each call builds a new client over the same data directory, so it sees whatever the test
  // seeded there.
  std::unique_ptr<Client> start() {
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir_.path()});
  }
  std::string token() const { return std::string(tokens_.at("access").as_string()); }
  // replace false pushes a new screen; the tests use replace true after a restart to land on a
  // path without stacking it.
  void open(Page& page, const std::string& path) { page.call("nav.go", {{"path", path}, {"replace", false}}); }

  // Hands a file to a screen the way the view does.
  json::value sendFile(Page& page, const std::string& screen, const std::string& name, const std::string& bytes,
                       const std::string& type = "text/plain") {
    // A file goes in three steps tied together by the id that file_begin returns; here the whole
    // content travels base64-encoded in one part, and file_end's answer is returned.
    auto begun = page.act(screen, "file_begin", {{"name", name}, {"type", type}, {"size", bytes.size()}});
    const auto id = begun.at("id");
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    page.act(screen, "file_part", {{"id", id}, {"data", core::base64Encode(raw)}});
    return page.act(screen, "file_end", {{"id", id}});
  }

  StandinProcess standin_;
  core::testing::TempDir dir_;
  core::BuildSettings settings_;
  json::object tokens_;
};

// A setting changed on the settings screen is stored and the client starts again on the same screen, where
// every part reads the new value: the bottom menu shows "Contacts" instead of "Calls".
TEST_F(AccountFeaturesAgainstStandin, ASettingChangeRestartsAtTheSameScreenWithTheNewValue) {
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  open(page, "/settings");
  // Screen state is published asynchronously, so the test waits until the sections are actually
  // filled before reading titles.
  const auto settings = page.waitForState("AppSettings", [](const json::object& s) { return !s.at("sections").as_array().empty(); });
  std::vector<std::string> titles;
  for (const auto& section : settings.at("sections").as_array()) titles.emplace_back(section.at("title").as_string());
  EXPECT_EQ(titles.front(), "appsettings.appsettings.appearance");
  EXPECT_EQ(titles.back(), "appsettings.appsettings.maintenance");

  page.forget();
  page.act("AppSettings", "set", {{"key", "stored_settings_replaceCallsWithContacts"}, {"value", true}});
  // The restart reopens on the screen where the setting was changed.
  EXPECT_EQ(page.waitForRestart(), "/settings");
  page.call("nav.go", {{"path", "/settings"}, {"replace", true}});
  // The bottom menu's last entry switches from calls to contacts once the new value is read after
  // the restart.
  page.waitForState("BottomMenu", [](const json::object& s) {
    const auto& items = s.at("items").as_array();
    return !items.empty() && isText(items.back().at("key"), "contacts");
  });
  EXPECT_EQ(test_page::readLive(*client, "stored_settings_replaceCallsWithContacts"), json::value(true));

  // The language: "Use system language" is stored as English, and the client greets the page in the chosen
  // language after the restart.
  page.forget();
  page.act("AppSettings", "set", {{"key", "stored_settings_language"}, {"value", "de"}});
  EXPECT_EQ(page.waitForRestart(), "/settings");
  EXPECT_EQ(page.call("app.hello").at("language"), "de");
  page.call("nav.go", {{"path", "/settings"}, {"replace", true}});
  page.waitForState("AppSettings", [](const json::object& s) { return !s.at("sections").as_array().empty(); });
  page.forget();
  page.act("AppSettings", "set", {{"key", "stored_settings_language"}, {"value", "auto"}});
  page.waitForRestart();
  // Choosing "auto" is stored as "en", not as "auto".
  EXPECT_EQ(test_page::readLive(*client, "stored_settings_language"), json::value("en"));

  // The theme applies at once, without a restart; a value the setting does not have is refused.
  page.call("nav.go", {{"path", "/settings"}, {"replace", true}});
  page.waitForState("AppSettings", [](const json::object& s) { return !s.at("sections").as_array().empty(); });
  page.forget();
  page.act("AppSettings", "set", {{"key", "stored_settings_theme"}, {"value", "dark"}});
  page.waitFor([](const json::object& e) { return e.at("event") == "app.theme" && e.at("data").at("theme") == "dark"; });
  EXPECT_FALSE(page.seen([](const json::object& e) { return e.at("event") == "app.restart"; }));
  // Only values the setting lists are accepted, and keys outside the settings, such as the access
  // token, can't be written from this screen.
  EXPECT_THROW(page.act("AppSettings", "set", {{"key", "stored_settings_theme"}, {"value", "pink"}}), std::runtime_error);
  EXPECT_THROW(page.act("AppSettings", "set", {{"key", "stored_account_access_token"}, {"value", "x"}}),
               std::runtime_error);
  // Three restarts: the calls-or-contacts switch, "de" and "auto"; the theme change added none.
  EXPECT_EQ(client->restarts(), 3);
}

// The desktop settings reach the platform at once, without a restart: spelling is checked in the interface
// language unless turned off; keeping running in the background and the login entry wait to be chosen.
TEST_F(AccountFeaturesAgainstStandin, DesktopSettingsReachThePlatformAtOnce) {
  test_page::RecordingPlatform* desktop = nullptr;
  // The platform hook keeps a pointer to the recording platform so the test can read each set of
  // desktop preferences the client pushes to it.
  auto client = std::make_unique<Client>(
      settings_, ClientOptions{.data_dir = dir_.path(), .make_platform = [&desktop](core::Bridge&) {
                                 auto platform = std::make_unique<test_page::RecordingPlatform>();
                                 desktop = platform.get();
                                 return std::unique_ptr<core::Platform>(std::move(platform));
                               }});
  Page page(*client);
  page.call("app.hello");
  const auto at_start = desktop->waitForPreferences(0).back();
  // Spell checking starts on and in the interface language before any setting is touched.
  EXPECT_EQ(at_start, (core::DesktopPreferences{.spell_checking = true, .language = "en"}));

  open(page, "/settings");
  const auto settings =
      page.waitForState("AppSettings", [](const json::object& s) { return !s.at("sections").as_array().empty(); });
  json::object desktop_section;
  for (const auto& section : settings.at("sections").as_array()) {
    // The desktop section is found by its title rather than by position.
    if (section.at("title") == "appsettings.appsettings.desktop") desktop_section = section.as_object();
  }
  ASSERT_FALSE(desktop_section.empty());
  std::map<std::string, json::value> shown;
  for (const auto& entry : desktop_section.at("entries").as_array())
    shown[std::string(entry.at("key").as_string())] = entry.at("value");
  EXPECT_EQ(shown, (std::map<std::string, json::value>{{"stored_settings_spellChecking", true},
                                                       {"stored_settings_keepRunningInBackground", false},
                                                       {"stored_settings_startAtLogin", false},
                                                       {"stored_settings_startHidden", false}}));

  // The count taken here lets the later waits ask for entries recorded only after these changes.
  const auto before = desktop->waitForPreferences(0).size();
  page.act("AppSettings", "set", {{"key", "stored_settings_keepRunningInBackground"}, {"value", true}});
  EXPECT_TRUE(desktop->waitForPreferences(before).back().keep_running);
  page.act("AppSettings", "set", {{"key", "stored_settings_spellChecking"}, {"value", false}});
  page.act("AppSettings", "set", {{"key", "stored_settings_startAtLogin"}, {"value", true}});
  // Waiting past before + 2 entries covers the three changes made since before was taken, so the
  // last entry carries all of them.
  const auto last = desktop->waitForPreferences(before + 2).back();
  EXPECT_EQ(last, (core::DesktopPreferences{
                      .spell_checking = false, .language = "en", .keep_running = true, .start_at_login = true}));
  EXPECT_EQ(test_page::readLive(*client, "stored_settings_spellChecking"), json::value(false));
  EXPECT_FALSE(page.seen([](const json::object& e) { return e.at("event") == "app.restart"; }));
  EXPECT_EQ(client->restarts(), 0);
  // A non-boolean value for a boolean setting is refused.
  EXPECT_THROW(page.act("AppSettings", "set", {{"key", "stored_settings_startHidden"}, {"value", "yes"}}),
               std::runtime_error);
}

// "Clear application cache" removes exactly the listed groups: the account stays, so does the sign-in.
TEST_F(AccountFeaturesAgainstStandin, ClearingTheApplicationCacheRemovesExactlyTheListedGroups) {
  // The word of each group that "Clear application cache" should empty; a marker is seeded under
  // each.
  const std::vector<std::string> listed{"attachments", "blogs",  "bookmarks",     "calls",    "chats",   "contacts",
                                        "events",      "files",  "notifications", "settings", "system",  "timeline"};
  json::object markers;
  for (const auto& word : listed) markers["stored_" + word + "_marker"] = "x";
  // The account marker must survive, showing the account group is not among those cleared.
  markers["stored_account_marker"] = "kept";
  // An unreachable server address whose disappearance shows the server group was cleared too.
  markers["stored_api_server"] = "http://127.0.0.1:1";
  test_page::seedStore(settings_, dir_.path(), markers);
  {
    // The market and the wallet have no keys of their own yet; their groups are written whole.
    core::CoreLoop loop;
    // A short-lived CoreServices writes whole groups straight into the store in the same
    // directory; its scope ends before the client opens that store.
    core::CoreServices services(loop.executor(), settings_, core::SecureStoreOptions{.directory = dir_.path()},
                                [](const std::string&) {}, nullptr);
    // storedUnlisted is the control: a group no list names, which the clear must leave alone.
    for (const char* group : {"storedMarket", "storedWallet", "storedUnlisted"}) {
      core::testing::runOn(loop, services.store().set(group, json::object{{"marker", "x"}}));
    }
  }

  auto client = start();
  Page page(*client);
  page.call("app.hello");
  open(page, "/settings");
  page.waitForState("AppSettings", [](const json::object& s) { return !s.at("sections").as_array().empty(); });
  page.forget();
  page.act("AppSettings", "clear_app_cache");
  // The first-start defaults are written again, which takes one more restart; both keep the screen.
  test_page::eventually([&] { return test_page::onLoop(*client, [&] { return client->restarts(); }) >= 2; });
  ASSERT_EQ(test_page::onLoop(*client, [&] { return client->restarts(); }), 2);
  page.call("app.hello");
  // Every restart event recorded must have returned to the settings screen.
  for (const auto& e : page.events()) {
    if (e.at("event") == "app.restart") {
      EXPECT_EQ(e.at("data").at("path"), "/settings");
    }
  }
  EXPECT_EQ(test_page::readLive(*client, "stored_system_are_default_settings_applied"), json::value(true));
  for (const auto& word : listed) {
    EXPECT_TRUE(test_page::readLive(*client, "stored_" + word + "_marker").is_null()) << word;
  }
  const auto physical = [&](const std::string& group) {
    // The store's address is taken on the client's loop, and the read then runs on that loop.
    auto* store = test_page::onLoop(*client, [&] { return &client->runtime().context().store; });
    return core::testing::runOn(client->loop(), store->get(group));
  };
  EXPECT_TRUE(physical("storedMarket").is_null());
  EXPECT_TRUE(physical("storedWallet").is_null());
  EXPECT_FALSE(physical("storedUnlisted").is_null()) << "a group not listed stays";
  EXPECT_EQ(test_page::readLive(*client, "stored_account_marker"), json::value("kept"));
  EXPECT_EQ(test_page::readLive(*client, "stored_account_username"), json::value("ann_lee"));
  // The sign-in survives the clear: the access token is still stored.
  EXPECT_FALSE(test_page::readLive(*client, "stored_account_access_token").is_null());
  // storedApiServer was dropped too: the server is chosen again (the seeded one never answered).
  EXPECT_NE(test_page::readLive(*client, "stored_api_server"), json::value("http://127.0.0.1:1"));
}

// Pictures come through the client's cache; "Out" leaves no cached file behind, and "Clear media cache"
// empties the folder and starts again.
TEST_F(AccountFeaturesAgainstStandin, ThePictureCacheFillsAndOutLeavesNoCachedFile) {
  // Chats without a picture show initials, so the lobby Ann created gets one.
  const std::string access(tokens_.at("access").as_string());
  // The lobby id may come as a number or a string, so both are turned into text.
  std::string lobby;
  const auto chats = standin_.request("GET", api("/chats/v1/all-available-chats/"), nullptr, access);
  for (const auto& chat : chats.json.as_array()) {
    if (chat.at("chat_name") != "velmora lobby") continue;
    const auto& id = chat.at("chat_id");
    lobby = id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>());
  }
  ASSERT_FALSE(lobby.empty());
  // Without a picture the chat would show initials, so the lobby is given one before the client
  // starts.
  ASSERT_EQ(standin_
                .request("PATCH", api("/chats/v1/chat/" + lobby + "/update/"),
                         json::object{{"chat_avatar", settings_.resources_host + "/avatars/default-avatar-45.webp"}},
                         access)
                .status,
            200);
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  open(page, "/chats");
  std::string avatar;
  // The list only shows a cache address once the picture is known, so the test waits for an avatar
  // starting with "/media/".
  test_page::eventually([&] {
    for (const auto& [key, row] : rowsOf(page, "Chats", "public")) {
      const auto& shown = row.at("avatar").as_string();
      if (shown.starts_with("/media/")) avatar = std::string(shown);
    }
    return !avatar.empty();
  });
  ASSERT_FALSE(avatar.empty()) << "the chat list publishes the cache's addresses";
  // Dropping the 7 characters of "/media/" leaves the cache key.
  const auto key = avatar.substr(7);
  std::promise<core::MediaAnswer> answered;
  // The media answer arrives by callback; the promise turns it into a blocking wait.
  client->media(key, [&answered](core::MediaAnswer a) { answered.set_value(std::move(a)); });
  const auto answer = answered.get_future().get();
  ASSERT_EQ(answer.kind, core::MediaAnswer::Kind::kFile);
  EXPECT_TRUE(fs::exists(answer.path));
  const auto folder = dir_.path() / "velmora-cache";
  EXPECT_EQ(answer.path.parent_path(), folder);
  // One picture was requested, so exactly one file sits in the cache folder.
  EXPECT_EQ(filesIn(folder), 1u);

  // A key this run never published is nobody's picture.
  std::promise<core::MediaAnswer> unknown;
  // A key no list published in this run is answered as unknown, not fetched.
  client->media("0123456789abcdef0123456789abcdef", [&unknown](core::MediaAnswer a) { unknown.set_value(std::move(a)); });
  EXPECT_EQ(unknown.get_future().get().kind, core::MediaAnswer::Kind::kUnknown);

  open(page, "/settings");
  page.waitForState("AppSettings", [](const json::object& s) { return !s.at("sections").as_array().empty(); });
  page.forget();
  page.act("AppSettings", "clear_media");
  EXPECT_EQ(page.waitForRestart(), "/settings");
  // Clearing the media cache restarts the client and leaves the folder empty.
  EXPECT_EQ(filesIn(folder), 0u);

  // Fill it again, then sign out by "/out". The new run knows the address once its list has published it.
  page.forget();
  page.call("nav.go", {{"path", "/chats"}, {"replace", true}});
  // After the restart the key is only known again once the chat list has republished it, hence
  // this wait before asking for it.
  test_page::eventually([&] { return !rowsOf(page, "Chats", "public").empty(); });
  std::promise<core::MediaAnswer> again;
  client->media(key, [&again](core::MediaAnswer a) { again.set_value(std::move(a)); });
  ASSERT_EQ(again.get_future().get().kind, core::MediaAnswer::Kind::kFile);
  EXPECT_EQ(filesIn(folder), 1u);
  page.call("nav.go", {{"path", "/out"}, {"replace", true}});
  // The Out screen reports when it has wiped, and only then is the cache folder checked.
  page.waitForState("Out", [](const json::object& s) { return s.at("wiped") == json::value(true); });
  EXPECT_EQ(filesIn(folder), 0u);
}

// A file uploaded to the simple store is listed until its expiry; the distributed store keeps its files,
// moves deleted ones to the bin and recovers them.
TEST_F(AccountFeaturesAgainstStandin, TheSimpleStoreForgetsAFileAfterItsExpiry) {
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  open(page, "/account/files");
  // Rows are read only after the screen reports its first load.
  page.waitForState("Files", [](const json::object& s) { return s.at("loaded") == json::value(true); });
  const auto demo = namesOf(rowsOf(page, "Files", "files"));
  EXPECT_EQ(demo, (std::vector<std::string>{"meeting-notes.txt", "holiday.png"})) << "newest first; the bin is not listed";

  page.act("Files", "upload_open");
  sendFile(page, "Files", "week.txt", "a week's notes");
  sendFile(page, "Files", "forever.txt", "kept for ever");
  const auto chosen = page.waitForState("Files", [](const json::object& s) {
    return s.at("upload").is_object() && s.at("upload").at("chosen").as_array().size() == 2;
  });
  // "a week's notes" is 14 bytes and is shown as "14.000".
  EXPECT_EQ(chosen.at("upload").at("chosen").at(0).at("size_value"), "14.000");
  // Only the first goes to the simple store.
  page.act("Files", "upload_remove", {{"key", chosen.at("upload").at("chosen").at(1).at("key")}});
  page.act("Files", "upload", {{"storage", "SFS"}});
  // The upload state becomes null once the upload has finished.
  page.waitForState("Files", [](const json::object& s) { return s.at("upload").is_null(); });
  auto rows = rowsOf(page, "Files", "files");
  ASSERT_EQ(namesOf(rows).front(), "week.txt");
  std::string week_key;
  for (const auto& [key, row] : rows) {
    if (row.at("name") == "week.txt") {
      week_key = key;
      EXPECT_EQ(row.at("storage"), "SFS");
      // A simple-store file shows an expiry; distributed-store files show the infinity sign
      // instead.
      EXPECT_NE(row.at("expires"), "\u221e");
    }
  }
  // The chosen files' copies leave the data directory once sent.
  test_page::eventually([&] { return filesIn(dir_.path() / "uploads" / "files") == 0; });
  EXPECT_EQ(filesIn(dir_.path() / "uploads" / "files"), 0u);

  page.act("Files", "upload_open");
  sendFile(page, "Files", "forever.txt", "kept for ever");
  page.waitForState("Files", [](const json::object& s) {
    return s.at("upload").is_object() && s.at("upload").at("chosen").as_array().size() == 1;
  });
  page.act("Files", "upload", {{"storage", "DFS"}});
  page.waitForState("Files", [](const json::object& s) { return s.at("upload").is_null(); });

  // A week and a day later the simple store has let it go; the distributed one has not.
  standin_.advanceClock(8 * 24 * 3600);
  page.act("Files", "refresh");
  rows = rowsOf(page, "Files", "files");
  const auto names = namesOf(rows);
  EXPECT_EQ(std::count(names.begin(), names.end(), "week.txt"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "forever.txt"), 1);
  // The demo meeting notes are no longer listed after the jump either, while the distributed file
  // still is.
  EXPECT_EQ(std::count(names.begin(), names.end(), "meeting-notes.txt"), 0);
  for (const auto& [key, row] : rows) {
    if (row.at("name") == "forever.txt") {
      EXPECT_EQ(row.at("expires"), "\u221e");
    }
  }
  // The test's own token has expired with the week; the client renewed its own.
  const auto fresh = test_page::signInByEmail(standin_, "ann@velmora.test");
  // The test's own token expired with the clock jump, so a fresh sign-in is needed to ask the
  // standin directly.
  const auto listed = standin_.request("GET", "/api-sfs/v1/files/uploaded", nullptr,
                                       std::string(fresh.at("access").as_string()));
  ASSERT_TRUE(listed.json.is_array()) << listed.status << " " << listed.body;
  EXPECT_TRUE(listed.json.as_array().empty());

  // Delete (to the bin), find it there by a differently cased term, recover it.
  std::string forever_key;
  for (const auto& [key, row] : rows) {
    if (row.at("name") == "forever.txt") forever_key = key;
  }
  // The action carries the row key after the colon.
  page.act("Files", "delete_confirmed:" + forever_key);
  EXPECT_EQ(rowsOf(page, "Files", "files").count(forever_key), 0u);
  page.act("Files", "view_deleted");
  // The search term differs in case from the stored name and must still match.
  page.act("Files", "bin_search", {{"term", "FOREVER"}});
  auto bin = rowsOf(page, "Files", "deleted");
  ASSERT_EQ(namesOf(bin), (std::vector<std::string>{"forever.txt"}));
  // The bin's row key is used, not the one from the files list.
  page.act("Files", "recover:" + bin.begin()->first);
  EXPECT_EQ(rowsOf(page, "Files", "files").count(forever_key), 1u);
  EXPECT_TRUE(rowsOf(page, "Files", "deleted").empty());
}

// "Report chat" of a chat menu opens the shared dialog; its "Report" sends the chat's report, which the
// statistics then count.
TEST_F(AccountFeaturesAgainstStandin, ReportingAChatFromItsMenuAndTheStatisticsCountIt) {
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  open(page, "/chats");
  std::string lobby;
  test_page::eventually([&] {
    for (const auto& [key, row] : rowsOf(page, "Chats", "public")) {
      if (row.at("name") == "velmora lobby") lobby = key;
    }
    return !lobby.empty();
  });
  ASSERT_FALSE(lobby.empty());
  page.forget();
  // The chat's menu action carries the chat key after the colon.
  page.act("Chats", "report:" + lobby);
  const auto alert = page.waitFor([](const json::object& e) { return e.at("event") == "ui.alert"; }).at("data").as_object();
  EXPECT_EQ(alert.at("screen"), "ReportDialog");
  EXPECT_EQ(alert.at("header"), "components.reportcontent.report_this_content");
  EXPECT_EQ(alert.at("input").at("max_length"), 240);
  std::string send_action;
  // The send action's name is read from the dialog's button instead of being assumed.
  for (const auto& button : alert.at("buttons").as_array()) {
    if (button.at("text") == "components.reportcontent.report") send_action = std::string(button.at("action").as_string());
  }
  ASSERT_FALSE(send_action.empty());
  // Earlier requests are cleared so only the report's request is found below.
  standin_.clearRequests();
  page.act("ReportDialog", send_action, {{"text", "spam in the lobby"}});
  json::object sent;
  test_page::eventually([&] {
    for (const auto& r : standin_.requests()) {
      if (r.at("path") == "/api-general/utils/v1/report-content/") sent = r.as_object();
    }
    return !sent.empty();
  });
  ASSERT_FALSE(sent.empty());
  const auto body = json::parse(sent.at("body").as_string()).as_object();
  EXPECT_EQ(body.at("type"), "chat");
  EXPECT_EQ(body.at("instance"), json::value(settings_.web_host + "/chats/chat/" + lobby));
  // The comment is the typed text, two line breaks, then a JSON object.
  EXPECT_TRUE(std::string(body.at("comment").as_string()).starts_with("spam in the lobby\n\n{"));
  // The same answer twice sends nothing more: the dialog is closed.
  EXPECT_EQ(page.act("ReportDialog", send_action, {{"text", "again"}}).at("sent"), false);

  open(page, "/account/stats");
  // The statistics are waited on until the public-chat complaints row counts the one report.
  const auto stats = page.waitForState("Stats", [](const json::object& s) {
    for (const auto& row : s.at("rows").as_array()) {
      if (row.at("label") == "stats.stats.complaints_about_public_chats_were_sent") return row.at("score") == 1;
    }
    return false;
  });
  const auto& frames = stats.at("frames").as_array();
  ASSERT_FALSE(frames.empty());
  // The last animation frame settles on the total.
  EXPECT_EQ(frames.back().at("shown"), stats.at("total"));
  EXPECT_EQ(stats.at("rows").as_array().size(), 35u);
  // What the stand-in kept: a chat report with the lobby's address.
  const auto achievements = standin_.request("GET", api("/utils/v1/achievements-info/"), nullptr, token());
  // The standin counted one chat complaint for Ann.
  EXPECT_EQ(achievements.json.at("points_json").at("send_complaint_chat"), 1);
}

// Feedback with an attachment goes as one text: the text, two line breaks, the attachment's link.
TEST_F(AccountFeaturesAgainstStandin, FeedbackCarriesItsAttachmentsLink) {
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  open(page, "/feedback");
  page.waitForState("Feedback", [](const json::object& s) { return s.contains("serial"); });
  // Sending with no text and no attachment sends nothing; the serial checked below stays at 1
  // because of it.
  page.act("Feedback", "send");  // nothing to say, nothing sent
  sendFile(page, "Feedback", "screen.txt", "what I saw");
  const auto attached = page.waitForState("Feedback", [](const json::object& s) {
    // The attachment is ready only once its upload has returned a non-empty link.
    return s.at("attachment").is_object() && !s.at("attachment").at("link").as_string().empty();
  });
  const std::string link(attached.at("attachment").at("link").as_string());
  page.act("Feedback", "text", {{"text", "Lovely app"}});
  // Earlier requests are cleared so the feedback request is the one found below.
  standin_.clearRequests();
  page.act("Feedback", "send");
  page.waitFor([](const json::object& e) {
    return e.at("event") == "ui.toast" && e.at("data").at("message") == "feedback.feedback.thank_you_feedback_sent_successfully";
  });
  // A successful send bumps the serial and empties the text and attachment.
  const auto after = page.waitForState("Feedback", [](const json::object& s) { return s.at("serial") == 1; });
  EXPECT_EQ(after.at("text"), "");
  EXPECT_TRUE(after.at("attachment").is_null());
  json::value body;
  for (const auto& r : standin_.requests()) {
    if (r.at("path") == "/api-general/utils/v1/send-feedback/") body = json::parse(r.at("body").as_string());
  }
  ASSERT_TRUE(body.is_object());
  // The body joins the text and the attachment's link with two line breaks.
  EXPECT_EQ(body.at("data"), json::value("Lovely app\n\n" + link));
  const auto achievements = standin_.request("GET", api("/utils/v1/achievements-info/"), nullptr, token());
  EXPECT_EQ(achievements.json.at("points_json").at("send_feedback"), 1);
}

}  // namespace
}  // namespace velmora::client
