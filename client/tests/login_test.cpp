// Sign-in end to end: the whole client against a real velmora-standin, driven over the bridge the way the
// page drives the "Login" and "ScanQR" screens.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "auth/qr_code.h"
#include "auth/screens/scan_qr.h"
#include "client/bridge_platform.h"
#include "client/client.h"
#include "client/runtime.h"
#include "client/tests/test_page.h"
#include "core/store/cipher_envelope.h"
#include "core/tests/core_test_support.h"
#include "realtime/push/push_service.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using standin::testing::api;
using standin::testing::StandinProcess;
using standin::testing::WebSocketClient;
using test_page::Match;
using test_page::onLoop;
using test_page::Page;

std::string text(const json::value& v) { return v.is_string() ? std::string(v.as_string()) : std::string(); }

Match event(const char* name, std::string_view member = {}, std::string_view value = {}) {
  return [name, member = std::string(member), value = std::string(value)](const json::object& e) {
    if (e.at("event") != name) return false;
    if (member.empty()) return true;
    const auto* found = e.at("data").as_object().if_contains(member);
    return found && found->is_string() && found->as_string() == value;
  };
}

class SignIn : public ::testing::Test {
 protected:
  SignIn() : settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  void seed(const core::testing::TempDir& dir, json::object entries) {
    entries.emplace("stored_system_are_default_settings_applied", true);
    entries.emplace("stored_system_backend_ip", "");
    test_page::seedStore(settings_, dir.path(), entries);
  }

  json::value read(const core::testing::TempDir& dir, const std::string& key) {
    return test_page::readStored(settings_, dir.path(), key);
  }

  std::unique_ptr<Client> start(const core::testing::TempDir& dir) {
    // The page's platform, so that pushed notifications reach the page as requests.
    return std::make_unique<Client>(
        settings_,
        ClientOptions{.data_dir = dir.path(), .make_platform = [](core::Bridge& bridge) {
                        return std::unique_ptr<core::Platform>(std::make_unique<BridgePlatform>(bridge));
                      }});
  }

  void open(Page& page, const std::string& path) {
    page.call("app.hello");
    page.call("nav.go", {{"path", path}, {"replace", true}});
  }

  // The restarted run registers the signed-in user with the push stand-in; a client torn down in the middle
  // of that registration trips over it (a fault of the push service, not of sign-in), so the tests wait
  // until a pushed notification reaches the page.
  bool waitForPushRegistration(Page& page, const std::string& username) {
    const Match notified = [](const json::object& e) {
      return e.at("event") == "platform.request" && e.at("data").at("kind") == "notify";
    };
    for (int i = 0; i < 300 && !page.seen(notified); ++i) {
      standin_.control("POST", "/__standin/control/push",
                       json::object{{"external_id", username}, {"additionalData", json::object{}}});
      std::this_thread::sleep_for(100ms);
    }
    return page.seen(notified);
  }

  // Follows a restart the way the page does (it reloads on the path), then waits until the new signed-in run
  // has settled: its session start ends with the counters, and the push registration with a delivered push.
  // Tearing a client down in the middle of either trips over work that outlives its owner.
  std::string followRestart(Client& client, Page& page, const std::string& username) {
    const std::string path = page.waitForRestart();
    page.call("nav.go", {{"path", path}, {"replace", true}});
    settle(client, page, username);
    return path;
  }

  void settle(Client& client, Page& page, const std::string& username) {
    auto* store = onLoop(client, [&] { return &client.runtime().context().store; });
    for (int i = 0; i < 300; ++i) {
      if (!core::testing::runOn(client.loop(), store->read("stored_account_counters")).is_null()) break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(waitForPushRegistration(page, username));
  }

  // Requests the stand-in answered since the last clearRequests(), as "METHOD path".
  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const auto& r : standin_.requests())
      lines.push_back(text(r.at("method")) + " " + text(r.at("path")));
    return lines;
  }
  json::object bodyOf(const std::string& path) const {
    for (const auto& r : standin_.requests()) {
      if (text(r.at("path")) == path) return json::parse(text(r.at("body"))).as_object();
    }
    throw std::runtime_error("no request to " + path);
  }

  StandinProcess standin_;
  core::BuildSettings settings_;
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(SignIn, ByCodeLandsOnOnboardingOrTimelineAndKeepsTheSafeLoginChoice) {
  standin_.control("POST", "/__standin/control/users",
                   json::object{{"username", "ann"}, {"email", "ann@example.com"}});
  standin_.control("POST", "/__standin/control/users",
                   json::object{{"username", "bo"},
                                {"email", "bo@example.com"},
                                {"profile", json::object{{"showed_onboarding", true}}}});
  standin_.control("POST", "/__standin/control/users",
                   json::object{{"username", "cy"}, {"phone", "+34612345009"}, {"email", "cy@example.com"}});
  struct Case {
    const char* username;
    const char* typed;
    const char* mailbox;
    bool safe;
    const char* landing;
  };
  const Case cases[] = {
      // Typed in capitals: the request goes out in lower case, so the mailbox has it under that address.
      {"ann", "Ann@Example.COM", "ann@example.com", false, "/onboarding"},
      {"bo", "bo@example.com", "bo@example.com", true, "/timeline"},
      {"cy", "+34612345009", "+34612345009", false, "/onboarding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    core::testing::TempDir dir;
    seed(dir, {});
    standin_.clearRequests();
    {
      auto client = start(dir);
      Page page(*client);
      open(page, "/login");
      page.waitForState("Login", [](const json::object& s) { return s.at("stage") == "entry"; });

      // A valid number of a country that gets no SMS: warning with its code, no sending.
      page.act("Login", "contact", {{"text", "+4915112345678"}});
      const auto warned =
          page.waitForState("Login", [](const json::object& s) { return s.at("send_enabled") == false; });
      EXPECT_EQ(warned.at("warning").at(1).at("text"), " (DE). ");
      EXPECT_EQ(page.act("Login", "send").at("ok"), false);

      page.act("Login", "contact", {{"text", c.typed}});
      page.waitForState("Login", [](const json::object& s) { return s.at("warning").is_null(); });
      if (c.safe) page.act("Login", "safe_login");
      ASSERT_EQ(page.act("Login", "send").at("ok"), true);
      page.waitForState("Login", [](const json::object& s) { return s.at("stage") == "code"; });
      // Only e-mail shows the delivery hint, with its "OK" button.
      EXPECT_EQ(page.seen([](const json::object& e) {
        return e.at("event") == "ui.toast" && e.at("data").as_object().contains("button");
      }),
                std::string_view(c.typed).find('@') != std::string_view::npos);
      // The countdown has just restarted.
      EXPECT_EQ(page.act("Login", "resend").at("ok"), false);

      std::string code = standin_.latestCode(c.mailbox);
      std::string typed = code;
      std::transform(typed.begin(), typed.end(), typed.begin(),
                     [](unsigned char ch) { return std::tolower(ch); });
      page.act("Login", "code", {{"text", " " + typed + " "}});
      page.waitForState("Login",
                        [&](const json::object& s) { return text(s.at("code")) == " " + code + " "; });
      page.act("Login", "log_in");
      EXPECT_EQ(followRestart(*client, page, c.username), c.landing);
    }
    const bool email = std::string_view(c.typed).find('@') != std::string_view::npos;
    EXPECT_EQ(bodyOf(api(email ? "/auth/v1/login-email/" : "/auth/v1/login-phone/")).at("data"), c.mailbox);
    const auto confirm =
        bodyOf(api(email ? "/auth/v1/login-email/confirm/" : "/auth/v1/login-phone/confirm/"));
    EXPECT_EQ(confirm.at("is_safe_login"), c.safe);
    EXPECT_EQ(text(confirm.at("session_name")).substr(text(confirm.at("session_name")).find('_') + 1),
              text(confirm.at("device_id")));
    EXPECT_EQ(text(confirm.at("verify_token")).size(), 6u);
    const auto lines = requestLines();
    EXPECT_TRUE(contains(lines, "GET " + api("/key/v1/get/")));
    EXPECT_TRUE(contains(lines, "PATCH " + api("/account/v1/info/edit/")));
    EXPECT_TRUE(read(dir, "stored_account_access_token").is_string());
    EXPECT_TRUE(read(dir, "stored_account_refresh_token").is_string());
    EXPECT_EQ(read(dir, "stored_account_is_safe_login"), c.safe);
    EXPECT_TRUE(read(dir, "stored_account_public_key").is_string());
  }
}

TEST_F(SignIn, WrongCodeShowsTheMessageAndKeepsTheScreenUsable) {
  standin_.createUser("dee", "dee@example.com");
  core::testing::TempDir dir;
  // The user of an earlier session stays registered with the push service on the sign-in screen.
  seed(dir, {{"stored_account_username", "dee"}});
  auto client = start(dir);
  Page page(*client);
  open(page, "/login");
  page.waitForState("Login", [](const json::object& s) { return s.at("stage") == "entry"; });
  page.act("Login", "send");
  page.waitFor(event("ui.toast", "message", "login.error.enter_your_e_mail_or_phone_number"));
  page.act("Login", "contact", {{"text", "nobody@example.com"}});
  page.act("Login", "send");
  page.waitFor(event("ui.toast", "message", "login.error.there_are_no_users_with_that_e_mail_address"));

  page.act("Login", "contact", {{"text", "dee@example.com"}});
  ASSERT_EQ(page.act("Login", "send").at("ok"), true);
  page.act("Login", "code", {{"text", "WRONG1"}});
  EXPECT_EQ(page.act("Login", "log_in").at("ok"), false);
  page.waitFor(event("ui.toast", "message", "login.error.incorrect_validation_code"));
  page.waitForState("Login",
                    [](const json::object& s) { return s.at("stage") == "code" && s.at("busy") == false; });
  // "Back to login" returns to the entry of the address.
  page.act("Login", "back");
  page.waitForState("Login", [](const json::object& s) { return s.at("stage") == "entry"; });
  EXPECT_TRUE(waitForPushRegistration(page, "dee"));
  client.reset();
  EXPECT_TRUE(read(dir, "stored_account_access_token").is_null());
}

// A build without a push provider that works (the desktop has no web push): its sign-in and sign-out do
// not depend on push, and new in-app notifications reach the desktop through the platform, opening their
// screens on a click.
TEST_F(SignIn, WithoutAPushProviderSignInWorksAndNotificationsReachTheDesktop) {
  standin_.control("POST", "/__standin/control/users",
                   json::object{{"username", "fay"},
                                {"email", "fay@example.com"},
                                {"profile", json::object{{"showed_onboarding", true}}}});
  core::testing::TempDir dir;
  seed(dir, {});
  test_page::RecordingPlatform* desktop = nullptr;
  auto client = std::make_unique<Client>(
      settings_, ClientOptions{.data_dir = dir.path(),
                               .make_platform =
                                   [&desktop](core::Bridge&) {
                                     auto platform = std::make_unique<test_page::RecordingPlatform>();
                                     desktop = platform.get();
                                     return std::unique_ptr<core::Platform>(std::move(platform));
                                   },
                               .make_push_provider =
                                   [](core::Context&) {
                                     return std::unique_ptr<realtime::PushProvider>(
                                         std::make_unique<realtime::UnavailablePushProvider>());
                                   }});
  Page page(*client);
  open(page, "/login");
  page.act("Login", "contact", {{"text", "fay@example.com"}});
  ASSERT_EQ(page.act("Login", "send").at("ok"), true);
  page.act("Login", "code", {{"text", standin_.latestCode("fay@example.com")}});
  EXPECT_EQ(page.act("Login", "log_in").at("ok"), true);
  const std::string path = page.waitForRestart();
  EXPECT_EQ(path, "/timeline");
  page.call("nav.go", {{"path", path}, {"replace", true}});
  EXPECT_TRUE(read(dir, "stored_account_public_key").is_string());

  // Once the run knows what the server holds, a new notification shows on the desktop.
  test_page::eventually([&] {
    return onLoop(*client, [&] {
      const auto* watcher = client->runtime().notificationWatcher();
      return watcher != nullptr && watcher->following();
    });
  });
  ASSERT_EQ(desktop->shownCount(), 0u);
  standin_.control(
      "POST", "/__standin/control/notifications",
      json::object{
          {"username", "fay"},
          {"record", json::object{{"chat_message",
                                   json::object{{"chat_id", 7},
                                                {"message_id", 31},
                                                {"content", json::object{{"text", "<b>Hi</b> fay"}}}}}}}});
  const auto shown = desktop->waitForShown(0);
  EXPECT_EQ(shown.title, "New chat message");
  EXPECT_EQ(shown.body, "Hi fay");
  desktop->click(shown);
  page.waitForPath("/chats/chat/7");
  EXPECT_EQ(desktop->shownCount(), 1u);
}

// The code was confirmed, then making the account ready failed: the screen says so and offers to try the
// setup again, which never sends the spent code a second time.
TEST_F(SignIn, AFailureAfterTheConfirmedCodeIsToldAndRetriedWithoutTheCode) {
  standin_.control("POST", "/__standin/control/users",
                   json::object{{"username", "gil"},
                                {"email", "gil@example.com"},
                                {"profile", json::object{{"showed_onboarding", true}}}});
  core::testing::TempDir dir;
  seed(dir, {});
  auto client = start(dir);
  Page page(*client);
  open(page, "/login");
  page.act("Login", "contact", {{"text", "gil@example.com"}});
  ASSERT_EQ(page.act("Login", "send").at("ok"), true);
  page.act("Login", "code", {{"text", standin_.latestCode("gil@example.com")}});
  standin_.addFault(
      json::object{{"method", "GET"}, {"path", ".*/account/v1/info/"}, {"count", 1}, {"status", 400}});
  standin_.clearRequests();
  EXPECT_EQ(page.act("Login", "log_in").at("ok"), false);
  const auto told =
      page.waitForState("Login", [](const json::object& s) { return s.at("stage") == "unfinished"; });
  EXPECT_EQ(told.at("unfinished").at("message"),
            "login.login.signing_in_could_not_be_finished_check_your_connection_and_try_again");
  EXPECT_EQ(told.at("busy"), false);
  // "Log in" has nothing to send any more; "Try again" runs the setup alone.
  EXPECT_EQ(page.act("Login", "log_in").at("ok"), false);
  EXPECT_EQ(page.act("Login", "finish").at("ok"), true);
  EXPECT_EQ(followRestart(*client, page, "gil"), "/timeline");
  client.reset();
  std::size_t confirmations = 0;
  for (const auto& line : requestLines())
    confirmations += line == "POST " + api("/auth/v1/login-email/confirm/");
  EXPECT_EQ(confirmations, 1u);
  EXPECT_TRUE(read(dir, "stored_account_public_key").is_string());
}

TEST_F(SignIn, QrApprovalSignsInWithoutCodePushKeysOrWeekStartAndWinsOverATypedCode) {
  const auto bob = standin_.createUser("bob", "bob@example.com");
  core::testing::TempDir dir;
  seed(dir, {});
  auto client = start(dir);
  Page page(*client);
  open(page, "/login");
  page.act("Login", "open_qr");
  const auto shown = page.waitForState(
      "Login", [](const json::object& s) { return s.at("qr_dialog") == true && s.at("qr").is_object(); });
  const std::string qr_text = text(shown.at("qr").at("text"));
  const auto request = auth::parseQrSignIn(qr_text);
  ASSERT_TRUE(request.has_value()) << qr_text;
  EXPECT_EQ(request->session_name.substr(request->session_name.find('_') + 1), request->device_id);
  // The code drawn is the text.
  auto matrix = auth::encodeQr(qr_text);
  EXPECT_EQ(shown.at("qr").at("size"), matrix.size + 8);
  EXPECT_EQ(text(shown.at("qr").at("path")), auth::qrPathData(matrix, 4));

  // The user starts typing a code meanwhile.
  page.act("Login", "close_qr");
  page.act("Login", "contact", {{"text", "bob@example.com"}});
  ASSERT_EQ(page.act("Login", "send").at("ok"), true);
  page.act("Login", "code", {{"text", "ABC"}});

  standin_.clearRequests();
  const auto approved = standin_.request("POST", api("/auth/v1/login-qr/"),
                                         json::object{{"client_id", request->client_id},
                                                      {"device_id", request->device_id},
                                                      {"session_name", request->session_name}},
                                         text(bob.at("access")));
  ASSERT_EQ(approved.status, 200) << approved.body;
  EXPECT_EQ(followRestart(*client, page, "bob"), "/");
  client.reset();

  const auto lines = requestLines();
  EXPECT_TRUE(contains(lines, "GET " + api("/account/v1/info/")));
  for (const auto& skipped : {"GET " + api("/key/v1/get/"), "PATCH " + api("/account/v1/info/edit/"),
                              "POST " + api("/auth/v1/login-email/confirm/")}) {
    EXPECT_FALSE(contains(lines, skipped)) << skipped;
  }
  const auto access = read(dir, "stored_account_access_token");
  ASSERT_TRUE(access.is_string());
  EXPECT_NE(access, bob.at("access"));
  EXPECT_EQ(read(dir, "stored_account_username"), "bob");
  EXPECT_TRUE(read(dir, "stored_account_public_key").is_null());
  EXPECT_TRUE(read(dir, "stored_account_is_safe_login").is_null());
}

TEST_F(SignIn, SignedInStartSkipsTheSignInScreen) {
  const auto eve = standin_.createUser("eve", "eve@example.com");
  core::testing::TempDir dir;
  seed(dir, {{"stored_account_access_token", eve.at("access")},
             {"stored_account_refresh_token", eve.at("refresh")},
             {"stored_account_username", "eve"},
             {"stored_account_profile", json::object{{"username", "eve"}}}});
  auto client = start(dir);
  Page page(*client);
  open(page, "/login");
  page.waitFor([](const json::object& e) {
    return e.at("event") == "nav.changed" && e.at("data").at("path") == "/timeline";
  });
  settle(*client, page, "eve");
}

TEST_F(SignIn, ScannerApprovesCodesFromCameraFramesAndIgnoresIncompleteOnes) {
  const auto carl = standin_.createUser("carl", "carl@example.com");
  core::testing::TempDir dir;
  seed(dir, {{"stored_account_access_token", carl.at("access")},
             {"stored_account_refresh_token", carl.at("refresh")},
             {"stored_account_username", "carl"},
             {"stored_account_profile", json::object{{"username", "carl"}}}});
  auto client = start(dir);
  Page page(*client);
  open(page, "/scan-qr");
  page.waitForState("ScanQR", [](const json::object& s) { return s.at("scanning") == true; });
  const auto qr_posts = [&] {
    const auto lines = requestLines();
    return std::count(lines.begin(), lines.end(), "POST " + api("/auth/v1/login-qr/"));
  };

  // A part missing: ignored until "Rescan"; a digital-ID card is only logged and scanning goes on.
  standin_.clearRequests();
  EXPECT_EQ(page.act("ScanQR", "paste", {{"text", "a$b$"}}).at("ok"), true);
  EXPECT_EQ(page.act("ScanQR", "paste", {{"text", "a$b$c"}}).at("ok"), false);  // paused
  page.act("ScanQR", "rescan");
  page.act("ScanQR", "paste", {{"text", "U2FsdGVkX19zb21lIGNhcmQ="}});
  page.waitForState("ScanQR", [](const json::object& s) { return s.at("scanning") == true; });
  EXPECT_EQ(qr_posts(), 0);

  // All three parts but no waiting device: the server refuses, the error alert resumes scanning.
  page.act("ScanQR", "paste", {{"text", "a$b$c"}});
  const auto error = page.waitFor(event("ui.alert", "header", "scanqr.error.error"));
  EXPECT_EQ(error.at("data").at("message"), "scanqr.error.there_was_an_error_please_try_again_later");
  EXPECT_EQ(bodyOf(api("/auth/v1/login-qr/")),
            (json::object{{"client_id", "a"}, {"device_id", "b"}, {"session_name", "c"}}));
  page.act("ScanQR", "resume");

  // A camera frame showing a waiting device's code: decoded, outlined and approved.
  WebSocketClient waiting(standin_.port(), "/ws/qr-login/");
  const auto token = waiting.receive();
  ASSERT_TRUE(token.has_value());
  const std::string qr_text = *token + "$laptop_1$1765800000000_laptop_1";
  const auto frame = auth::renderQr(auth::encodeQr(qr_text), 3);
  const auto found = page.act(
      "ScanQR", "frame",
      {{"width", frame.width}, {"height", frame.height}, {"data", core::base64Encode(frame.pixels)}});
  EXPECT_EQ(found.at("found"), true);
  page.waitFor(event("ui.alert", "header", "scanqr.scanqr.success"));
  const auto outlined =
      page.waitForState("ScanQR", [](const json::object& s) { return s.at("outline").is_object(); });
  EXPECT_EQ(outlined.at("outline").at("codes").at(0).as_array().size(), 4u);
  const auto session = waiting.receive();
  ASSERT_TRUE(session.has_value());
  EXPECT_TRUE(json::parse(*session).as_object().contains("refresh"));

  // Frames that do not match their size are refused.
  page.act("ScanQR", "resume");
  EXPECT_THROW(page.act("ScanQR", "frame", {{"width", 10}, {"height", 10}, {"data", "AAAA"}}),
               std::runtime_error);
  settle(*client, page, "carl");
}

}  // namespace
}  // namespace velmora::client
