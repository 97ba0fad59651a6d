// The whole client (core loop, bridge, runtime) against a real velmora-standin, driven over the bridge the
// way the page drives it.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "client/client.h"
#include "client/runtime.h"
#include "client/tests/test_page.h"
#include "core/tests/core_test_support.h"
#include "realtime/channel.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using standin::testing::StandinProcess;
using test_page::eventually;
using test_page::onLoop;
using test_page::Page;
using test_page::readLive;

class ClientAgainstStandin : public ::testing::Test {
 protected:
  ClientAgainstStandin() : settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  // Writes store entries the way an earlier run left them.
  void seed(const json::object& entries) { test_page::seedStore(settings_, dir_.path(), entries); }

  // Reads one entry straight from the files in the directory, not through a live client. The tests
  // destroy their client before calling it, so what it sees is what that run left on disk.
  json::value read(const std::string& key) { return test_page::readStored(settings_, dir_.path(), key); }

  // Creates one when the plain area holds none.
  std::string installationId() {
    // A short-lived loop and service set over the fixture's directory exist only to reach the
    // plain store; the string callback does nothing. Calling this before any client has run
    // therefore writes the id that the next client start will find.
    core::CoreLoop loop;
    core::CoreServices services(
        loop.executor(), settings_, core::SecureStoreOptions{.directory = dir_.path()},
        [](const std::string&) {}, nullptr);
    return services.store().plain().installationId();
  }

  json::object signedInEntries(const json::object& user) {
    return json::object{{"stored_system_are_default_settings_applied", true},
                        {"stored_system_backend_ip", ""},
                        {"stored_account_access_token", user.at("access")},
                        {"stored_account_refresh_token", user.at("refresh")},
                        {"stored_account_username", user.at("username")},
                        {"stored_account_profile", json::object{{"username", user.at("username")}}}};
  }

  // Each call builds a new client over the same settings and directory. Resetting the pointer and
  // calling this again restarts the client over what the last run stored.
  std::unique_ptr<Client> start() {
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir_.path()});
  }

  StandinProcess standin_;
  core::testing::TempDir dir_;
  core::BuildSettings settings_;
};

// With an empty directory there is no user, so sending the page to "/" has to end on the login
// screen.
TEST_F(ClientAgainstStandin, FirstStartWritesDefaultsRestartsOnceAndOpensLogin) {
  auto client = start();
  Page page(*client);
  // The first run writes the defaults and asks the page to reload; the second greets it.
  page.waitFor([](const json::object& e) { return e.at("event") == "app.restart"; });
  // The greeting is sent only after the restart event has been seen, so it reaches the second run,
  // which finds the defaults in place; "auto" is the default theme.
  const auto hello = page.call("app.hello");
  EXPECT_EQ(hello.at("theme"), "auto");
  // restarts() is read on the client's loop thread through onLoop. A count of 1 shows the
  // first-start reload happened exactly once.
  EXPECT_EQ(onLoop(*client, [&] { return client->restarts(); }), 1);
  page.call("nav.go", {{"path", "/"}, {"replace", true}});
  page.waitForPath("/login");
  EXPECT_EQ(page.paths().front(), "/splash");
  // Checked again after navigating, to show that reaching login did not cause another restart.
  EXPECT_EQ(onLoop(*client, [&] { return client->restarts(); }), 1);
  // Destroying the client first means the reads below see the files it left behind.
  client.reset();
  EXPECT_EQ(read("stored_system_are_default_settings_applied"), true);
  EXPECT_EQ(read("stored_system_backend_ip"), "");
  EXPECT_EQ(read("stored_settings_restoreApplicationState"), true);
}

TEST_F(ClientAgainstStandin, SignedInStartRestoresTheLastScreenOrOpensTheTimeline) {
  const auto user = standin_.createUser("ann", "ann@example.com");
  auto entries = signedInEntries(user);
  // With restore on and a saved last address, "/" should lead to that address and not to the
  // timeline.
  entries["stored_settings_restoreApplicationState"] = true;
  entries["stored_account_session_last_url"] = "/chats/chat/12";
  seed(entries);
  {
    auto client = start();
    Page page(*client);
    page.call("app.hello");
    page.call("nav.go", {{"path", "/"}, {"replace", true}});
    page.waitForPath("/chats/chat/12");
    // The start-up paths are never remembered; the screen shown is.
    page.call("nav.go", {{"path", "/splash"}, {"replace", false}});
  }
  // The /splash visit at the end of the first run did not overwrite the remembered address.
  EXPECT_EQ(read("stored_account_session_last_url"), "/chats/chat/12");

  // Only one entry is seeded here. The second run still lands on the signed-in timeline, so the
  // tokens from the first seed must have survived.
  seed(json::object{{"stored_settings_restoreApplicationState", false}});
  {
    auto client = start();
    Page page(*client);
    page.call("app.hello");
    page.call("nav.go", {{"path", "/"}, {"replace", true}});
    page.waitForPath("/timeline");
    page.call("nav.go", {{"path", "/chats"}, {"replace", false}});
    page.waitForPath("/chats");
  }
  // With restore off, visiting /chats records nothing, and no last address is left after the run.
  EXPECT_TRUE(read("stored_account_session_last_url").is_null());
}

TEST_F(ClientAgainstStandin, PendingPushLinkOpensAfterTheTimeline) {
  const auto user = standin_.createUser("bea", "bea@example.com");
  seed(signedInEntries(user));
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  // The push link is set on the loop thread, before "/" is requested, so it is already pending
  // when start-up navigation runs; the 0 is discarded.
  onLoop(*client, [&] {
    client->runtime().setPnLink("/chats/chat/7");
    return 0;
  });
  page.call("nav.go", {{"path", "/"}, {"replace", true}});
  page.waitForPath("/chats/chat/7");
  const auto paths = page.paths();
  // At least three entries are needed: splash, then timeline, then the link opened after it.
  ASSERT_GE(paths.size(), 3u);
  EXPECT_EQ(paths[0], "/splash");
  EXPECT_EQ(paths[1], "/timeline");
  // Opening the link uses it up, so no link is left pending.
  EXPECT_EQ(onLoop(*client, [&] { return client->runtime().pnLink().has_value(); }), false);
}

TEST_F(ClientAgainstStandin, SignedInRunLoadsTheProfileAndTheCounters) {
  const auto user = standin_.createUser("cid", "cid@example.com");
  seed(signedInEntries(user));
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline"}, {"replace", true}});
  // The bottom menu of a section screen carries the counters the stand-in keeps.
  page.waitFor([](const json::object& e) {
    if (e.at("event") != "screen.state") return false;
    const auto& data = e.at("data").as_object();
    // Waits for the bottom menu to report itself shown, which tells us a section screen is up.
    return data.at("screen") == "BottomMenu" && data.at("state").as_object().at("shown") == true;
  });
  // The last step of the profile is the specialist record; the counters come after it.
  eventually([&] { return !readLive(*client, "stored_account_counters").is_null(); });
  const auto counters = onLoop(*client, [&] { return client->runtime().shell().counters; });
  EXPECT_TRUE(counters.contains("notifications"));
  // readLive reads the running client's store, unlike read, which needs the client gone.
  EXPECT_EQ(readLive(*client, "stored_account_is_specialist_approved"), false);
  client.reset();
  EXPECT_EQ(read("stored_account_username"), user.at("username"));
  EXPECT_TRUE(read("stored_account_counters").is_object());
  EXPECT_EQ(read("stored_account_is_enterprise"), false);
  EXPECT_EQ(read("stored_account_has_digital_id"), false);
  EXPECT_TRUE(read("stored_account_extra_emails").is_array());
}

TEST_F(ClientAgainstStandin, EveryJsonValueOnTheCountersChannelRefreshesTheCounters) {
  const auto user = standin_.createUser("ida", "ida@example.com");
  seed(signedInEntries(user));
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline"}, {"replace", true}});
  // The channel must be open before anything is published, or the messages below would reach no
  // listener.
  eventually([&] {
    return onLoop(*client, [&] {
      const auto& channel = client->runtime().countersChannel();
      return channel && channel->isOpen();
    });
  });
  // The counters loaded at start-up must arrive first, so that the requests counted later come
  // from channel messages.
  eventually([&] { return !readLive(*client, "stored_account_counters").is_null(); });
  // Hidden, the client refreshes the counters only when the channel says so.
  page.call("app.visibility", {{"visible", false}});
  const auto refreshes = [&] {
    std::size_t n = 0;
    for (const auto& r : standin_.requests())
      n += r.at("method") == "GET" && r.at("path") == "/api-general/counters/v1/get/all/";
    return n;
  };
  // Five messages of different JSON kinds: null, false, zero, an object, and a string whose text
  // is a quoted word. Each one alone must trigger a refresh, whatever its content.
  for (const json::value& message : {json::value(nullptr), json::value(false), json::value(0),
                                     json::value(json::object{{"chats", 1}}), json::value("\"changed\"")}) {
    SCOPED_TRACE(json::serialize(message));
    // The log is cleared for each message, so every refresh counted belongs to that message.
    standin_.clearRequests();
    standin_.control("POST", "/__standin/control/publish",
                     json::object{{"topic", "counters"}, {"username", "ida"}, {"message", message}});
    eventually([&] { return refreshes() > 0; });
    EXPECT_GT(refreshes(), 0u);
  }
}

TEST_F(ClientAgainstStandin, HideShowCyclesKeepOneCountersAndOneSignalsChannel) {
  const auto user = standin_.createUser("dan", "dan@example.com");
  seed(signedInEntries(user));
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline"}, {"replace", true}});
  std::vector<std::shared_ptr<realtime::Channel>> seen;
  // Eight hide/show cycles, each followed by a fresh session start that replaces both channels.
  for (int i = 0; i < 8; ++i) {
    page.call("app.visibility", {{"visible", false}});
    page.call("app.visibility", {{"visible", true}});
  }
  // Each show runs the session start again: the channels of the run before are closed and replaced.
  eventually([&] {
    return onLoop(*client, [&] {
      auto& run = client->runtime();
      return run.countersChannel() && run.signalsChannel() && run.countersChannel()->isOpen() &&
             run.signalsChannel()->isOpen();
    });
  });
  // The server sees old connections end a moment after the client closed them.
  const auto counted = [&](const char* topic) {
    const auto live = standin_.control("GET", "/__standin/control/channels");
    return live.as_object().contains(topic) ? live.at(topic).as_int64() : 0;
  };
  // Waits until the old connections are gone on the server, leaving exactly one per topic.
  eventually([&] { return counted("counters") == 1 && counted("signals") == 1; });
  const auto live = standin_.control("GET", "/__standin/control/channels");
  // Checked again after the wait so a failure prints the whole channel map.
  EXPECT_EQ(live.at("counters"), 1) << json::serialize(live);
  EXPECT_EQ(live.at("signals"), 1) << json::serialize(live);
}

TEST_F(ClientAgainstStandin, LogoutEndsTheSessionAndOutWipesEverything) {
  const auto user = standin_.createUser("eve", "eve@example.com");
  auto entries = signedInEntries(user);
  // A private key is seeded so the test can check that the wipe removes it too.
  entries["stored_account_private_key"] = "{\"kty\":\"RSA\"}";
  seed(entries);
  // Taken before the client starts; the helper creates an id if none exists, and that id is the
  // one the client then finds.
  const auto old_installation = installationId();
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline"}, {"replace", true}});
  page.call("nav.go", {{"path", "/logout"}, {"replace", false}});
  page.waitForPath("/logout");
  page.call("screen.act", {{"screen", "Logout"}, {"action", "confirm"}, {"args", json::object{}}});
  // The client boots again on "/out", which wipes what the logout left.
  page.waitFor([](const json::object& e) {
    return e.at("event") == "app.restart" && e.at("data").as_object().at("path") == "/out";
  });
  // The wiped store needs its first-start defaults again: one more restart, still on "/out". A greeting
  // sent to a run that restarts is refused; the page reloads and greets the next one.
  for (int attempt = 0;; ++attempt) {
    try {
      page.call("app.hello");
      break;
    } catch (const std::exception&) {
      if (attempt == 5) throw;
    }
  }
  page.call("nav.go", {{"path", "/out"}, {"replace", true}});
  page.waitFor([](const json::object& e) {
    if (e.at("event") != "screen.state") return false;
    const auto& data = e.at("data").as_object();
    return data.at("screen") == "Out" && data.at("state").as_object().at("wiped") == true;
  });
  // Going back finds nothing signed in to return to.
  page.call("nav.back");
  // Back has nothing signed in to return to, so the page stays on /out.
  EXPECT_EQ(page.paths().back(), "/out");
  client.reset();
  // The token, the private key and even the defaults flag are gone: the wipe clears the whole
  // store, not only the account.
  EXPECT_TRUE(read("stored_account_access_token").is_null());
  EXPECT_TRUE(read("stored_account_private_key").is_null());
  EXPECT_TRUE(read("stored_system_are_default_settings_applied").is_null());
  // A new installation, and so a new device storage key, at the next start.
  EXPECT_NE(installationId(), old_installation);
  // The server ended the session: its token no longer opens anything.
  const auto info = standin_.request("GET", "/api-general/account/v1/info/", nullptr,
                                     std::string(user.at("access").as_string()));
  EXPECT_EQ(info.status, 401);
}

TEST_F(ClientAgainstStandin, LogoutsBackLeavesItAlsoWhenItIsTheFirstScreen) {
  const auto user = standin_.createUser("hana", "hana@example.com");
  seed(signedInEntries(user));
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  // Opened first (restored as the last address): nothing behind it, so back goes home.
  page.call("nav.go", {{"path", "/logout"}, {"replace", true}});
  page.waitForPath("/logout");
  // Back is sent as a screen action, not as nav.back, so it is Logout's own back handling being
  // tested.
  page.call("screen.act", {{"screen", "Logout"}, {"action", "back"}, {"args", json::object{}}});
  page.waitForPath("/timeline");
  // Opened from another screen, back returns there.
  page.call("nav.go", {{"path", "/chats"}, {"replace", false}});
  page.call("nav.go", {{"path", "/logout"}, {"replace", false}});
  page.call("screen.act", {{"screen", "Logout"}, {"action", "back"}, {"args", json::object{}}});
  // Opened from /chats, back returns there and does not go home.
  EXPECT_EQ(page.paths().back(), "/chats");
  client.reset();
  // Leaving the logout screen through back never signs out: the token is still stored.
  EXPECT_EQ(read("stored_account_access_token"), user.at("access"));
}

TEST_F(ClientAgainstStandin, RefusedLogoutKeepsTheUserSignedIn) {
  const auto user = standin_.createUser("gus", "gus@example.com");
  seed(signedInEntries(user));
  standin_.addFault(json::object{{"method", "DELETE"}, {"path", ".*/auth/v1/logout/"}, {"status", 500}});
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/logout"}, {"replace", true}});
  page.waitForPath("/logout");
  const auto answer =
      page.call("screen.act", {{"screen", "Logout"}, {"action", "confirm"}, {"args", json::object{}}});
  // The refusal comes back to the page as ok false, and the page stays on /logout.
  EXPECT_EQ(answer.at("ok"), false);
  EXPECT_EQ(page.paths().back(), "/logout");
  client.reset();
  // After a refused logout the token is still in the store, so the user stays signed in.
  EXPECT_EQ(read("stored_account_access_token"), user.at("access"));
}

// The same wipe as after a logout, but reached by going straight to /out while signed in.
TEST_F(ClientAgainstStandin, OpeningOutDirectlyWipesTheStore) {
  const auto user = standin_.createUser("fay", "fay@example.com");
  seed(signedInEntries(user));
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/out"}, {"replace", true}});
  page.waitFor([](const json::object& e) {
    if (e.at("event") != "screen.state") return false;
    const auto& data = e.at("data").as_object();
    return data.at("screen") == "Out" && data.at("state").as_object().at("wiped") == true;
  });
  client.reset();
  EXPECT_TRUE(read("stored_account_access_token").is_null());
  EXPECT_TRUE(read("stored_account_username").is_null());
}

// Defaults are present but there are no tokens, so a visit to a signed-in screen is redirected to
// /out.
TEST_F(ClientAgainstStandin, SignInGuardSendsASignedOutVisitToOut) {
  seed(json::object{{"stored_system_are_default_settings_applied", true}});
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats"}, {"replace", true}});
  page.waitForPath("/out");
}

}  // namespace
}  // namespace velmora::client

namespace velmora::client {
namespace {

using test_page::isText;

// A start over damaged files: the client still reaches its screens, and says once what it did.
TEST(ClientOverDamagedFiles, StartsSaysWhatHappenedOnceAndKeepsTheSession) {
  // Not a fixture test: it runs two clients, one after the other, over a single directory of its
  // own.
  StandinProcess standin;
  const auto settings = core::BuildSettings::compiled().withLocalPort(standin.port());
  core::testing::TempDir dir;
  const auto user = standin.createUser("dee", "dee@example.com");
  test_page::seedStore(
      settings, dir.path(),
      json::object{{"stored_system_are_default_settings_applied", true},
                   {"stored_system_backend_ip", ""},
                   {"stored_account_access_token", user.at("access")},
                   {"stored_account_refresh_token", user.at("refresh")},
                   {"stored_account_username", user.at("username")},
                   {"stored_account_profile", json::object{{"username", user.at("username")}}}});
  // The settings file was cut short in the middle of a write; the installation id in it is still whole.
  const auto plain = dir.path() / "plain_settings.json";
  // getline with a NUL delimiter reads the whole text file in one go.
  std::string text;
  {
    std::ifstream in(plain);
    std::getline(in, text, '\0');
  }
  // Drops the last character and appends an unfinished key, so the file no longer parses as JSON
  // but still holds the installation id earlier in the text.
  std::ofstream(plain, std::ios::trunc) << text.substr(0, text.size() - 1) << ",\"selected_ch";

  // Matches only the alert that carries the damaged-data message key.
  const auto notice = [](const json::object& e) {
    return e.at("event") == "ui.alert" &&
           isText(e.at("data").at("message"),
                  "app.storage.some_saved_data_was_damaged_it_was_set_aside_and_the_rest_was_kept");
  };
  {
    Client client(settings, ClientOptions{.data_dir = dir.path()});
    Page page(client);
    page.call("app.hello");
    page.call("nav.go", {{"path", "/"}, {"replace", true}});
    page.waitForPath("/timeline");  // still signed in: the store it keys was read
    page.waitFor(notice);
  }
  // A second start over the directory the first run left behind: it must still reach the timeline
  // and must not repeat the alert.
  Client again(settings, ClientOptions{.data_dir = dir.path()});
  Page page(again);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/"}, {"replace", true}});
  page.waitForPath("/timeline");
  EXPECT_FALSE(page.seen(notice)) << "said once, not at every start";
}

}  // namespace
}  // namespace velmora::client
