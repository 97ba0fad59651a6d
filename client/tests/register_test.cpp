// Registration, the session list and the onboarding tour: the whole client against a real velmora-standin,
// driven over the bridge the way the page drives it.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "client/client.h"
#include "client/runtime.h"
#include "client/tests/test_page.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::isText;
using test_page::onLoop;
using test_page::Page;
using test_page::readLive;

// Items of the last "reset" of a screen list, in order.
json::array lastListReset(Page& page, const std::string& screen, const std::string& list,
                          const std::function<bool(const json::array&)>& match) {
  // The predicate accepts only screen.list events for this screen and list whose op is "reset" and
  // whose items pass `match`, so a caller names the reset it waits for (one item, an empty list, a
  // renamed row) instead of taking the first reset that arrives; the items array of the accepted
  // event is returned.
  return page
      .waitFor([&](const json::object& e) {
        // Other event kinds are turned away before their data is read, since only screen.list
        // events carry screen, list, op and items.
        if (e.at("event") != "screen.list") return false;
        const auto& data = e.at("data").as_object();
        return isText(data.at("screen"), screen) && isText(data.at("list"), list) &&
               data.at("op") == "reset" && match(data.at("items").as_array());
      })
      .at("data")
      .at("items")
      .as_array();
}

class AuthScreensAgainstStandin : public ::testing::Test {
 protected:
  // The initializer reads standin_.port(), which works because standin_ is declared before
  // settings_ and so is already running when settings_ is built.
  AuthScreensAgainstStandin() : settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  // Entries go straight into the store in dir_; each test calls this before start(), so the client
  // reads them as left by an earlier run.
  void seed(const json::object& entries) {
    test_page::seedStore(settings_, dir_.path(), entries);
  }

  // Reads the store on disk; the tests call it only after client.reset(), once the client has
  // ended.
  json::value read(const std::string& key) {
    return test_page::readStored(settings_, dir_.path(), key);
  }

  json::object signedInEntries(const json::object& user) {
    return json::object{{"stored_system_are_default_settings_applied", true},
                        {"stored_system_backend_ip", ""},
                        {"stored_account_access_token", user.at("access")},
                        {"stored_account_refresh_token", user.at("refresh")},
                        {"stored_account_username", user.at("username")},
                        {"stored_account_profile", json::object{{"username", user.at("username")}}}};
  }

  // Returned as a unique_ptr so a test can end the client with reset() before it reads the store,
  // while the fixture's directory stays in place.
  std::unique_ptr<Client> start() {
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir_.path()});
  }

  // Lets the client finish what it started (a run that just booted signs in to push, loads the profile...)
  // before a test ends it: the stand-in has seen no new request for a while. A guard, not a timing assertion.
  void settle() {
    std::size_t seen = standin_.requests().size();
    // At most 50 rounds of 300 ms, about 15 s; returning after the loop without quiet is not an
    // error.
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(300ms);
      const std::size_t now = standin_.requests().size();
      // Returns on the first quiet round. Example: counts 4, then 6, then 6 return after the
      // second round, about 600 ms in.
      if (now == seen) return;
      seen = now;
    }
  }

  // Request bodies the stand-in received on `path` (under /api-general), oldest first.
  std::vector<json::object> bodiesSentTo(const std::string& method, const std::string& path) {
    std::vector<json::object> bodies;
    for (const auto& request : standin_.requests()) {
      // Both method and path must match; the path is compared in the form api() gives it.
      if (!isText(request.at("method"), method) || !isText(request.at("path"), api(path))) continue;
      // The error_code overload keeps a bad body from throwing.
      boost::system::error_code ec;
      auto body = json::parse(request.at("body").as_string(), ec);
      // A body that does not parse to an object is kept as an empty object, so the request still
      // counts.
      bodies.push_back(body.is_object() ? body.as_object() : json::object{});
    }
    return bodies;
  }

  // Only the edits that carry showed_onboarding; other edits to the same endpoint, such as the one
  // registration setup makes, are dropped.
  std::vector<json::object> onboardingPatches() {
    std::vector<json::object> found;
    // Taken by value, so each body can be moved into the result.
    for (auto& body : bodiesSentTo("PATCH", "/account/v1/info/edit/")) {
      if (body.contains("showed_onboarding")) found.push_back(std::move(body));
    }
    return found;
  }

  // Signs the account of `email` in on another device named `session_name`; returns the tokens.
  standin::testing::HttpResult signIn(const std::string& email, const std::string& session_name) {
    const auto code_request =
        standin_.request("POST", api("/auth/v1/login-email/"), json::object{{"data", email}});
    // EXPECT, not ASSERT, since the function returns a value; a failure still lets the test go on
    // and report.
    EXPECT_EQ(code_request.status, 200) << code_request.body;
    // The confirm step takes the verify_id and the latest mailed code; the device id is the
    // session name, so each call makes a separate session.
    auto answer = standin_.request("POST", api("/auth/v1/login-email/confirm/"),
                                   json::object{{"verify_id", code_request.json.at("verify_id")},
                                                {"verify_token", standin_.latestCode(email)},
                                                {"session_name", session_name},
                                                {"device_id", session_name},
                                                {"is_safe_login", false}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer;
  }

  // Registers through the screen: fields, code from the mailbox, "Register"; returns the restart path.
  std::string registerThroughScreen(Page& page, const std::string& username, const std::string& email,
                                    const std::string& invitation) {
    // The username goes in first, as on the screen; the invitation field is revealed and filled
    // only for a non-empty invitation.
    page.act("Register", "username", {{"text", username}});
    if (!invitation.empty()) {
      page.act("Register", "reveal_invitation");
      page.act("Register", "invitation", {{"text", invitation}});
    }
    page.act("Register", "contact", {{"text", email}});
    EXPECT_EQ(page.act("Register", "send").at("ok"), true);
    // The code is typed with a blank on each side; register must still succeed with it.
    page.act("Register", "code", {{"text", " " + standin_.latestCode(email) + " "}});
    EXPECT_EQ(page.act("Register", "register").at("ok"), true);
    // The restart event's path is what a test compares, e.g. "/onboarding" after a registration.
    const auto restart = page.waitFor([](const json::object& e) { return e.at("event") == "app.restart"; });
    return std::string(restart.at("data").at("path").as_string());
  }

  // Declared first: built before settings_, which needs its port, and destroyed after the other
  // members.
  StandinProcess standin_;
  core::testing::TempDir dir_;
  core::BuildSettings settings_;
};

// Full registration path: the screen's username formatting, the register and confirm request
// bodies, the settings edit, stored tokens and a key pair whose public half matches the server's
// key directory.
TEST_F(AuthScreensAgainstStandin, RegistrationSignsInWithNewKeysAndRestartsOnTheTour) {
  // Only the system entries and no account tokens, so the client starts signed out.
  seed(json::object{{"stored_system_are_default_settings_applied", true}, {"stored_system_backend_ip", ""}});
  auto client = start();
  Page page(*client);
  // The page says hello before it navigates.
  page.call("app.hello");
  // replace true leaves no earlier entry in the history.
  page.call("nav.go", {{"path", "/register"}, {"replace", true}});
  page.waitForPath("/register");

  // The field shows the username behind an at sign, lower case, blanks as "_".
  EXPECT_EQ(page.act("Register", "username", {{"text", "Ann Lee"}}).at("value"), "@ann_lee");
  // With no invitation the helper skips the invitation field entirely.
  EXPECT_EQ(registerThroughScreen(page, "Ann Lee", "ann@example.com", ""), "/onboarding");

  const auto sent = bodiesSentTo("POST", "/auth/v1/register/");
  ASSERT_EQ(sent.size(), 1u);
  // The server gets the bare lower-case name, without the at sign the field shows.
  EXPECT_EQ(sent[0].at("username"), "ann_lee");
  EXPECT_EQ(sent[0].at("main_email"), "ann@example.com");
  // With an email contact and no invitation, the body has neither a phone nor an access code.
  EXPECT_FALSE(sent[0].contains("main_phone"));
  EXPECT_FALSE(sent[0].contains("access_code"));
  // Exactly one confirm: the code was spent once.
  const auto confirmed = bodiesSentTo("POST", "/auth/v1/register/confirm/");
  ASSERT_EQ(confirmed.size(), 1u);
  // Unlike the sign-in confirm in signIn(), the register confirm carries neither session_name nor
  // is_safe_login.
  EXPECT_FALSE(confirmed[0].contains("session_name"));
  EXPECT_FALSE(confirmed[0].contains("is_safe_login"));
  // The device id must be present and non-empty; the session value ends with "_" and that id, e.g.
  // id "d1" gives a session ending in "_d1".
  const std::string device_id(confirmed[0].at("device_id").as_string());
  EXPECT_FALSE(device_id.empty());
  EXPECT_TRUE(std::string(confirmed[0].at("session").as_string()).ends_with("_" + device_id));
  // The account is prepared: the week start told to the server.
  EXPECT_EQ(bodiesSentTo("PATCH", "/account/v1/info/edit/").size(), 1u);

  // Lets the requests started after boot finish before the client ends.
  settle();
  // Ending the client first; the store is then read from disk.
  client.reset();
  const auto access = read("stored_account_access_token");
  ASSERT_TRUE(access.is_string());
  EXPECT_TRUE(read("stored_account_refresh_token").is_string());
  EXPECT_EQ(read("stored_account_username"), "ann_lee");
  // A new key pair was made on this device and uploaded to the key directory.
  EXPECT_TRUE(read("stored_account_public_key").is_string());
  // Both halves of the new key pair were stored.
  EXPECT_TRUE(read("stored_account_private_key").is_string());
  // The key directory is read with the stored access token, so the key found belongs to this
  // account.
  const auto keys = standin_.request("GET", api("/key/v1/get/"), nullptr, std::string(access.as_string()));
  ASSERT_EQ(keys.status, 200) << keys.body;
  ASSERT_TRUE(keys.json.is_array() && !keys.json.as_array().empty()) << keys.body;
  // The first entry's public key must equal the stored one.
  EXPECT_EQ(keys.json.as_array().at(0).at("data").at("public_key"), read("stored_account_public_key"));
}

// The code was confirmed (the account exists), then its setup failed: the screen says so and offers to try
// the setup again, never the spent code.
TEST_F(AuthScreensAgainstStandin, ARegistrationWhoseSetupFailsIsToldAndFinishedWithoutTheCode) {
  // Signed-out start, as in the test above.
  seed(json::object{{"stored_system_are_default_settings_applied", true}, {"stored_system_backend_ip", ""}});
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/register"}, {"replace", true}});
  page.waitForPath("/register");
  page.act("Register", "username", {{"text", "hal_jordan"}});
  page.act("Register", "contact", {{"text", "hal@example.com"}});
  ASSERT_EQ(page.act("Register", "send").at("ok"), true);
  page.act("Register", "code", {{"text", standin_.latestCode("hal@example.com")}});
  // The next PATCH to the account edit fails once with 400; count 1 leaves later ones alone, so
  // the setup step after the confirm fails only on its first try.
  standin_.addFault(
      json::object{{"method", "PATCH"}, {"path", ".*/account/v1/info/edit/"}, {"count", 1}, {"status", 400}});
  // The confirm itself succeeds, but register reports false because the setup after it failed.
  EXPECT_EQ(page.act("Register", "register").at("ok"), false);
  // The screen moves to the "unfinished" stage and carries the message shown in it.
  const auto told =
      page.waitForState("Register", [](const json::object& s) { return s.at("stage") == "unfinished"; });
  EXPECT_EQ(told.at("unfinished").at("message"),
            "register.register.registration_could_not_be_finished_check_your_connection_and_try_again");
  // Pressing register again still fails: the spent code is not sent again.
  EXPECT_EQ(page.act("Register", "register").at("ok"), false);
  // finish repeats only the setup; the fault is used up, so it succeeds and the client restarts.
  EXPECT_EQ(page.act("Register", "finish").at("ok"), true);
  page.waitFor([](const json::object& e) { return e.at("event") == "app.restart"; });
  // Still one confirm in all, so finish did not confirm again.
  EXPECT_EQ(bodiesSentTo("POST", "/auth/v1/register/confirm/").size(), 1u);
  settle();
  client.reset();
  // The account ends stored as after a registration that went through at once.
  EXPECT_EQ(read("stored_account_username"), "hal_jordan");
  EXPECT_TRUE(read("stored_account_private_key").is_string());
}

// Two characters are refused by the client; three characters without a valid invitation go to the
// server, which refuses; a valid invitation then lets the three-character name register.
TEST_F(AuthScreensAgainstStandin, ShortUsernamesNeedThreeCharactersAndAnInvitationCode) {
  // Creates an invitation code that can be used once.
  standin_.control("POST", "/__standin/control/access-codes", json::object{{"code", "VIP7"}, {"uses", 1}});
  seed(json::object{{"stored_system_are_default_settings_applied", true}, {"stored_system_backend_ip", ""}});
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/register"}, {"replace", true}});
  page.waitForPath("/register");

  // Two characters: refused by the client itself, invitation code or not.
  page.act("Register", "username", {{"text", "al"}});
  page.act("Register", "reveal_invitation");
  // The field shows the invitation upper-cased: "vip7" becomes "VIP7".
  EXPECT_EQ(page.act("Register", "invitation", {{"text", "vip7"}}).at("value"), "VIP7");
  page.act("Register", "contact", {{"text", "al@example.com"}});
  EXPECT_EQ(page.act("Register", "send").at("ok"), false);
  EXPECT_TRUE(page.sawToast("register.error.username_must_be_at_least_3_characters"));
  EXPECT_TRUE(bodiesSentTo("POST", "/auth/v1/register/").empty());

  // Three characters without a code: the client sends, the server refuses in its own words; the notice
  // offers the invitation field meanwhile.
  page.act("Register", "invitation", {{"text", "v"}});
  page.act("Register", "username", {{"text", "ali"}});
  // A three-character name raises the notice that points to the invitation field.
  page.waitForState("Register", [](const json::object& s) { return s.at("short_notice") == true; });
  EXPECT_EQ(page.act("Register", "send").at("ok"), false);
  // The toast carries the server's own words.
  EXPECT_TRUE(page.sawToast("Short usernames need a valid invitation code."));
  // The first register request, the refused one, had no access code.
  EXPECT_FALSE(bodiesSentTo("POST", "/auth/v1/register/").at(0).contains("access_code"));
  // The countdown restarted after the failure too.
  page.waitForState("Register", [](const json::object& s) { return s.at("resend_label") != ""; });

  // Third try with the valid code; the helper fills the invitation field again.
  EXPECT_EQ(registerThroughScreen(page, "ali", "al@example.com", "vip7"), "/onboarding");
  // The last register request carried the upper-cased code.
  EXPECT_EQ(bodiesSentTo("POST", "/auth/v1/register/").back().at("access_code"), "VIP7");
  settle();
  client.reset();
  // Stored as typed, since "ali" is already lower case.
  EXPECT_EQ(read("stored_account_username"), "ali");
}

TEST_F(AuthScreensAgainstStandin, SessionListRenamesAndClosesSessions) {
  // The account's first session; its tokens are seeded as this device's.
  const auto user = standin_.createUser("bea", "bea@example.com");
  // A second session of the same account, as another device's sign-in leaves it.
  const auto other = signIn("bea@example.com", "phone");
  seed(signedInEntries(user));

  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/account/session-management"}, {"replace", true}});
  // Waits until the list is loaded and the current session is known.
  const auto shown = page.waitForState("SessionManagement", [](const json::object& s) {
    return s.at("loaded") == true && s.at("current").is_object();
  });
  // Kept to prove below that the rename leaves the current session's name alone.
  const std::string current_name(shown.at("current").at("name").as_string());
  // The list holds only the other sessions; the current one is shown apart, so one item is
  // expected.
  const auto others = lastListReset(page, "SessionManagement", "sessions",
                                    [](const json::array& items) { return items.size() == 1; });
  EXPECT_EQ(others.at(0).at("name"), "phone");
  EXPECT_EQ(others.at(0).at("online"), true);
  // The row key is the session id the menu and close actions take.
  const std::string other_id(others.at(0).at("key").as_string());
  // readLive reads the running client's store: the session list is cached.
  EXPECT_TRUE(readLive(*client, "stored_account_sessions").is_array());

  // Rename through the session's menu and the dialog.
  page.act("SessionManagement", "session_menu", {{"session_id", other_id}});
  page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; });
  page.act("SessionManagement", "rename");
  page.waitForState("SessionManagement", [](const json::object& s) { return s.at("rename").is_object(); });
  // The new name is confirmed in the dialog.
  EXPECT_EQ(page.act("SessionManagement", "rename_confirm", {{"name", "Laptop"}}).at("ok"), true);
  // Waits for the reset that shows the new name, not an earlier one.
  lastListReset(page, "SessionManagement", "sessions", [](const json::array& items) {
    return items.size() == 1 && items.at(0).at("name") == "Laptop";
  });
  // The dialog has closed and the current block is back.
  const auto after_rename = page.waitForState("SessionManagement", [](const json::object& s) {
    return s.at("rename").is_null() && s.at("current").is_object();
  });
  EXPECT_EQ(after_rename.at("current").at("name"), json::value(current_name));

  // Close the other session: it leaves the list and the server.
  page.forget();
  page.act("SessionManagement", "session_menu", {{"session_id", other_id}});
  EXPECT_EQ(page.act("SessionManagement", "close").at("ok"), true);
  lastListReset(page, "SessionManagement", "sessions",
                [](const json::array& items) { return items.empty(); });
  // The closed session's access token is refused with 401.
  EXPECT_EQ(standin_
                .request("GET", api("/auth/v1/token/validate/"), nullptr,
                         std::string(other.json.at("access").as_string()))
                .status,
            401);

  // "Close all sessions except the current one" from the screen's menu.
  signIn("bea@example.com", "tablet");
  signIn("bea@example.com", "desktop");
  page.act("SessionManagement", "refresh");
  lastListReset(page, "SessionManagement", "sessions",
                [](const json::array& items) { return items.size() == 2; });
  page.forget();
  // The screen's own menu, not a session's.
  page.act("SessionManagement", "menu");
  page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; });
  // Closes every session but this device's.
  EXPECT_EQ(page.act("SessionManagement", "close_all").at("ok"), true);
  lastListReset(page, "SessionManagement", "sessions",
                [](const json::array& items) { return items.empty(); });
  const auto on_server =
      standin_.request("GET", api("/sessions/v1/all/"), nullptr, std::string(user.at("access").as_string()));
  EXPECT_EQ(on_server.json.as_array().size(), 1u) << on_server.body;
  const auto left = readLive(*client, "stored_account_sessions");
  // The cached list holds one entry, marked current.
  ASSERT_EQ(left.as_array().size(), 1u);
  EXPECT_EQ(left.as_array().at(0).at("current_session"), true);

  // Closing this device's own session ends on the screen that says it was terminated.
  EXPECT_EQ(page.act("SessionManagement", "close_current").at("ok"), true);
  page.waitForPath("/out");
  settle();
}

// A cached list without a current session is shown first with no current block; the server's list
// then brings the current one.
TEST_F(AuthScreensAgainstStandin, CachedSessionsWithoutACurrentOneShowNoCurrentBlock) {
  const auto user = standin_.createUser("cid", "cid@example.com");
  auto entries = signedInEntries(user);
  // One cached session, offline and not current.
  entries["stored_account_sessions"] = json::array{json::object{{"session_id", 7},
                                                                {"name", "tablet"},
                                                                {"ip", "10.0.0.7"},
                                                                {"is_online", false},
                                                                {"last_online", "2026-01-02T03:04:05Z"},
                                                                {"current_session", false}}};
  seed(entries);
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/account/session-management"}, {"replace", true}});
  // The cached copy comes first; the server's list follows on the next reload.
  const auto items = lastListReset(page, "SessionManagement", "sessions",
                                   [](const json::array& items) { return items.size() == 1; });
  EXPECT_EQ(items.at(0).at("name"), "tablet");
  EXPECT_EQ(items.at(0).at("online"), false);
  // The cached last_online is shown as non-empty text.
  EXPECT_FALSE(items.at(0).at("last_online").as_string().empty());
  const auto state =
      page.waitForState("SessionManagement", [](const json::object& s) { return s.at("loaded") == true; });
  // Loaded from the cache, with no current session to show.
  EXPECT_TRUE(state.at("current").is_null());
  // The reload replaces it with the server's list, where this device's session is current.
  page.waitForState("SessionManagement", [](const json::object& s) { return s.at("current").is_object(); });
  // Leave the screen before the client ends, so that no reload is under way.
  page.call("nav.go", {{"path", "/settings"}, {"replace", false}});
  settle();
}

// The tour's pages replace each other in the history, so back leaves the tour; only "go" on the
// last page sends showed_onboarding and stores the finished flag.
TEST_F(AuthScreensAgainstStandin, TourMovesOnWithoutBackEntriesAndGoToAppTellsTheServer) {
  const auto user = standin_.createUser("dan", "dan@example.com");
  seed(signedInEntries(user));
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  // /timeline becomes the entry that back is expected to return to.
  page.call("nav.go", {{"path", "/timeline"}, {"replace", true}});
  page.waitForPath("/timeline");
  // A push, not a replace, so /timeline stays behind the tour.
  page.call("nav.go", {{"path", "/onboarding"}, {"replace", false}});
  // /onboarding opens on its welcome page.
  page.waitForPath("/onboarding/welcome");

  page.act("OnbWelcome", "start");
  page.waitForPath("/onboarding/did");
  // Each pair is a tour screen and the path its "next" leads to, in tour order.
  const std::vector<std::pair<std::string, std::string>> tour = {
      {"OnbDid", "/onboarding/notifications"}, {"OnbNotifications", "/onboarding/tags"},
      {"OnbTags", "/onboarding/events"},       {"OnbEvents", "/onboarding/chats"},
      {"OnbChats", "/onboarding/blogs"},       {"OnbBlogs", "/onboarding/congratulations"}};
  for (const auto& [screen, next] : tour) {
    // Each page must show a paragraph and a video before it moves on.
    const auto state =
        page.waitForState(screen, [](const json::object& s) { return s.contains("paragraph"); });
    EXPECT_TRUE(state.at("paragraph").is_string()) << screen;
    EXPECT_EQ(state.at("video"), true) << screen;
    page.act(screen, "next");
    page.waitForPath(next);
  }
  // Back leaves the tour for the screen before it, never an earlier tour page.
  EXPECT_EQ(page.call("nav.back").at("path"), "/timeline");
  page.call("nav.go", {{"path", "/onboarding/congratulations"}, {"replace", false}});
  page.waitForPath("/onboarding/congratulations");
  // Moving through the tour has told the server nothing.
  EXPECT_TRUE(onboardingPatches().empty());

  // Clears the record before "go".
  page.forget();
  EXPECT_EQ(page.act("OnbCongratulations", "go").at("ok"), true);
  page.waitForPath("/timeline");
  const auto patches = onboardingPatches();
  ASSERT_EQ(patches.size(), 1u);
  // The body is exactly this one field.
  EXPECT_EQ(patches[0], (json::object{{"showed_onboarding", true}}));
  // The flag is stored in the running client.
  EXPECT_EQ(readLive(*client, "stored_account_finished_onboarding"), true);
  const auto info =
      standin_.request("GET", api("/account/v1/info/"), nullptr, std::string(user.at("access").as_string()));
  // The server's account record has the flag too.
  EXPECT_EQ(info.json.at("data").at("showed_onboarding"), true);
  settle();
}

// Playing the presentation video and skipping the tour, with no onboarding edit sent and no flag
// stored.
TEST_F(AuthScreensAgainstStandin, SkippingTheTourTellsTheServerNothing) {
  const auto user = standin_.createUser("eve", "eve@example.com");
  seed(signedInEntries(user));
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/onboarding"}, {"replace", true}});
  page.waitForPath("/onboarding/welcome");
  // The presentation shown is the video URL from the build settings.
  page.act("OnbWelcome", "play_video");
  const auto state =
      page.waitForState("OnbWelcome", [](const json::object& s) { return s.at("presentation").is_string(); });
  EXPECT_EQ(state.at("presentation"), json::value(settings_.presentation_video_url));
  // Skip leaves the tour for /timeline.
  page.act("OnbWelcome", "skip");
  page.waitForPath("/timeline");
  EXPECT_TRUE(onboardingPatches().empty());
  // Skipping leaves the finished flag unset.
  EXPECT_TRUE(readLive(*client, "stored_account_finished_onboarding").is_null());
  settle();
}

}  // namespace
}  // namespace velmora::client
