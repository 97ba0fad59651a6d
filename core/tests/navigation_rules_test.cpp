/*
 * Checks the navigation rules. signInCheck decides from a route, a parsed location and whether a
 * token exists. lastUrlFor chooses which locations are worth remembering, and activityReport turns
 * a location into a report type and id. The store-backed tests then run rememberLastUrl and
 * checkSignIn against a real SecureStore. A final test drives afterNavigation through
 * CoreServices, capturing each path the services replace the current location with.
 */
#include "core/router/navigation_rules.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <sstream>

#include "core/context.h"
#include "core/router/route_table.h"
#include "core/store/secure_store.h"
#include "core/tests/core_test_support.h"

namespace velmora::core {
namespace {

namespace json = boost::json;
using testing::runOn;

// Throws rather than dereferencing an empty match, so a path missing from the route table fails
// the test with that path in the message.
const Route& routeFor(const Router& router, std::string_view path) {
  auto match = router.match(path);
  if (!match) throw std::invalid_argument("no route for " + std::string(path));
  return *match->route;
}

TEST(SignInGuard, SignedOutVisitsEndOnOutButOutNeverLoops) {
  Router router;
  addClientRoutes(router);
  struct Case {
    std::string target;
    bool has_token;
    SignInCheck expected;
  };
  // A guarded route yields kRedirectOut without a token and kValidateToken with one; "/login",
  // "/out" and "/splash" yield kNone either way.
  const std::vector<Case> cases = {
      {"/chats/chat/12", false, SignInCheck::kRedirectOut},
      {"/chats/chat/12", true, SignInCheck::kValidateToken},
      {"/logout", false, SignInCheck::kRedirectOut},
      {"/login", false, SignInCheck::kNone},
      {"/login", true, SignInCheck::kNone},
      {"/out", false, SignInCheck::kNone},
      {"/splash", false, SignInCheck::kNone},
  };
  for (const auto& c : cases) {
    const auto location = parseLocation(c.target);
    EXPECT_EQ(signInCheck(routeFor(router, location.path), location, c.has_token), c.expected)
        << c.target << " token=" << c.has_token;
  }
  // Even a table that marked "/out" as needing sign-in must not send "/out" to "/out" again.
  const Route guarded_out{"/out", "Out", true, ""};
  const auto out = parseLocation("/out?reason=expired");
  // The query string does not matter: "/out?reason=expired" is still treated as "/out".
  EXPECT_EQ(signInCheck(guarded_out, out, false), SignInCheck::kNone);
}

TEST(LastUrl, StartUpPathsAreNeverRemembered) {
  struct Case {
    std::string target;
    std::optional<std::string> expected;
  };
  // "/" and "/splash" are skipped even with a query. Other locations are kept whole, fragment and
  // query included.
  const std::vector<Case> cases = {
      {"/", std::nullopt},
      {"/splash", std::nullopt},
      {"/splash?next=1", std::nullopt},
      {"/chats/chat/12", "/chats/chat/12"},
      {"/chats/chat/12#345", "/chats/chat/12#345"},
      {"/calls/call?from=ann&crn=a_b_c_d", "/calls/call?from=ann&crn=a_b_c_d"},
  };
  for (const auto& c : cases) EXPECT_EQ(lastUrlFor(parseLocation(c.target)), c.expected) << c.target;
}

TEST(ActivityReport, TypeAndIdComeFromTheFullPath) {
  struct Case {
    std::string target;
    json::value expected;
  };
  // Ids come from the deepest typed segment: "/blogs/blog/7/post/9" reports post 9, and a trailing
  // "/details" or "/edit" keeps the parent id. A "create" segment reports "all". For calls,
  // call_user is the third "_"-separated part of crn, for example "c" from "a_b_c_d" and "anna"
  // from "call_1718000000000_anna_k3x9q". A crn with fewer parts, such as "short_name", gives no
  // call_user. The from and to parameters are not used.
  const std::vector<Case> cases = {
      {"/chats/chat/12#345", {{"type", "chat"}, {"type_id", 12}}},
      {"/chats/chat/12/details", {{"type", "chat"}, {"type_id", 12}}},
      {"/chats/chat/create", {{"type", "all"}}},
      {"/chats", {{"type", "all"}}},
      {"/blogs/blog/7", {{"type", "blog"}, {"type_id", 7}}},
      {"/blogs/blog/7/participants", {{"type", "blog"}, {"type_id", 7}}},
      {"/blogs/blog/create", {{"type", "all"}}},
      {"/blogs/blog/7/post/9", {{"type", "post"}, {"type_id", 9}}},
      {"/blogs/blog/7/post/9/edit", {{"type", "post"}, {"type_id", 9}}},
      {"/blogs/blog/7/post/create", {{"type", "all"}}},
      {"/calls/call?from=ann&crn=a_b_c_d", {{"type", "call"}, {"call_user", "c"}}},
      {"/calls/call?to=bob&crn=call_1718000000000_anna_k3x9q", {{"type", "call"}, {"call_user", "anna"}}},
      {"/calls/call?crn=short_name", {{"type", "call"}}},
      {"/calls/call", {{"type", "call"}}},
      {"/calls", {{"type", "all"}}},
      {"/timeline", {{"type", "all"}}},
      {"/", {{"type", "all"}}},
      // An id that is no number is left out rather than sent as garbage.
      {"/chats/chat/abc", {{"type", "chat"}}},
  };
  for (const auto& c : cases) {
    // activityReport's result is wrapped in json::value so it compares with the expected object
    // member by member.
    EXPECT_EQ(json::value(activityReport(parseLocation(c.target))), c.expected) << c.target;
  }
}

class NavigationStoreTest : public ::testing::Test {
 protected:
  NavigationStoreTest() {
    SecureStoreOptions options;
    options.directory = dir_.path();
    options.os_version = "6.1.0";
    store_ = std::make_unique<SecureStore>(loop_.executor(), std::move(options));
  }
  json::value read(const std::string& key) { return runOn(loop_, store_->read(key)); }
  void write(const std::string& key, json::value value) {
    runOn(loop_, store_->write(key, std::move(value)));
  }
  void remember(const std::string& target) { runOn(loop_, rememberLastUrl(*store_, parseLocation(target))); }

  CoreLoop loop_;
  testing::TempDir dir_;
  std::unique_ptr<SecureStore> store_;
};

TEST_F(NavigationStoreTest, LastUrlFollowsTheRestoreSetting) {
  // Not set at all: nothing is written or removed.
  remember("/chats/chat/12");
  EXPECT_TRUE(read("stored_account_session_last_url").is_null());

  write("stored_settings_restoreApplicationState", true);
  remember("/chats/chat/12#345");
  EXPECT_EQ(read("stored_account_session_last_url"), "/chats/chat/12#345");
  // With restore on, start-up paths neither overwrite nor clear the remembered URL.
  remember("/");
  remember("/splash");
  EXPECT_EQ(read("stored_account_session_last_url"), "/chats/chat/12#345");

  write("stored_settings_restoreApplicationState", false);
  // Turning restore off makes the next visit remove the stored URL, even though "/timeline" itself
  // would be remembered.
  remember("/timeline");
  EXPECT_TRUE(read("stored_account_session_last_url").is_null());
}

TEST_F(NavigationStoreTest, SignInCheckReadsTheStoredToken) {
  Router router;
  addClientRoutes(router);
  auto check = [&](const std::string& target) {
    const auto location = parseLocation(target);
    return runOn(loop_, checkSignIn(*store_, routeFor(router, location.path), location));
  };
  // checkSignIn reads stored_account_access_token itself, so writing the token flips "/chats" from
  // kRedirectOut to kValidateToken.
  EXPECT_EQ(check("/chats"), SignInCheck::kRedirectOut);
  EXPECT_EQ(check("/out"), SignInCheck::kNone);
  write("stored_account_access_token", "token-value");
  EXPECT_EQ(check("/chats"), SignInCheck::kValidateToken);
  EXPECT_EQ(check("/login"), SignInCheck::kNone);
}

// Without a token the guard sends the user to "/out", the visited path is still remembered, and the report
// is silently skipped (there is nobody to report for).
TEST(AfterNavigation, SignedOutVisitEndsOnOutWithoutRaising) {
  CoreLoop loop;
  testing::TempDir dir;
  BuildSettings settings;
  SecureStoreOptions options;
  options.directory = dir.path();
  options.os_version = "6.1.0";
  std::vector<std::string> replaced;
  std::ostringstream console;
  auto services = std::make_unique<CoreServices>(
      loop.executor(), settings, std::move(options),
      [&replaced](const std::string& path) { replaced.push_back(path); }, &console);
  Context& ctx = services->context();
  // Restore is switched on so that afterNavigation stores the visited path.
  runOn(loop, ctx.store.write("stored_settings_restoreApplicationState", true));

  Router router;
  addClientRoutes(router);
  AbortSignal signal;
  auto visit = [&](const std::string& target) {
    const auto location = parseLocation(target);
    // The match is dereferenced unchecked; every target visited here exists in the client routes.
    runOn(loop, afterNavigation(ctx, *router.match(location.path)->route, location, signal));
  };
  visit("/chats/chat/12");
  visit("/out");
  // Exactly one replacement: the guarded chat visit redirects to "/out", and visiting "/out" does
  // not redirect again.
  EXPECT_EQ(replaced, std::vector<std::string>{"/out"});
  // "/out" is remembered because it is not a start-up path.
  EXPECT_EQ(runOn(loop, ctx.store.read("stored_account_session_last_url")), "/out");
  // Resetting destroys the services inside the test body. Otherwise they would outlive signal,
  // router and visit, which are declared after them and so destroyed first.
  services.reset();
}

}  // namespace
}  // namespace velmora::core
