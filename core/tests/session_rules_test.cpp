// Rules of the signed-in run that need no server: when incoming-call polling pauses, which answer opens the
// call screen, and how a local build follows a stand-in on another port.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/app/build_settings.h"
#include "core/router/call_polling.h"

namespace velmora::core {
namespace {

namespace json = boost::json;

// The table pairs each path with whether polling pauses. The call path carries a query string, so
// it must still count as the call screen, while "/calls" alone keeps polling.
TEST(IncomingCallPolling, PausesOnStartSignInOnboardingAndCallScreens) {
  const struct {
    const char* path;
    bool paused;
  } cases[] = {
      {"/splash", true},          {"/login", true},   {"/register", true}, {"/onboarding/welcome", true},
      {"/calls/call?from=a", true}, {"/calls", false},  {"/timeline", false}, {"/chats/chat/3", false},
      {"/account/settings", false}, {"/out", false},
  };
  // The path is streamed into each failure message, so a failing row names its own route.
  for (const auto& c : cases) EXPECT_EQ(IncomingCallPoller::pausedOn(c.path), c.paused) << c.path;
}

TEST(IncomingCallPolling, OpensTheCallOfAnotherCallerOnly) {
  // Builds an answer whose "data" array holds one call record whose only participant is the given
  // caller.
  const auto answer = [](const char* caller) {
    return json::value{
        {"data", json::array{json::object{{"call_record_name", "call_1_ann_x"},
                                          {"participants_users_data", json::array{{{"username", caller}}}}}}}};
  };
  // A caller other than the signed-in "bob" yields the call screen path, with the caller as from
  // and the record name as crn.
  EXPECT_EQ(IncomingCallPoller::callScreenFor(answer("ann"), "bob"), "/calls/call?from=ann&crn=call_1_ann_x");
  // The user's own call opens nothing, shown by the empty string.
  EXPECT_EQ(IncomingCallPoller::callScreenFor(answer("bob"), "bob"), "");
  // An empty data array, a record without fields and a null body also give the empty string
  // instead of failing.
  EXPECT_EQ(IncomingCallPoller::callScreenFor(json::value{{"data", json::array{}}}, "bob"), "");
  EXPECT_EQ(IncomingCallPoller::callScreenFor(json::value{{"data", json::array{json::object{}}}}, "bob"), "");
  EXPECT_EQ(IncomingCallPoller::callScreenFor(json::value(nullptr), "bob"), "");
}

TEST(BuildSettingsForTests, MovesEveryLocalAddressToTheGivenPort) {
  BuildSettings s;
  s.profile = "local";
  s.api_candidates = {"http://lb.test-api.localhost:8731", "http://test-api.localhost:8731"};
  s.storage_url = "http://test-api.localhost:8731/api-sfs";
  s.help_url = "http://test-api.localhost:8731/__standin/help";
  // withLocalPort swaps port 8731 for 40123 in every address while keeping host and path, so
  // "/api-sfs" and "/__standin/help" stay after the new port.
  const auto moved = s.withLocalPort(40123);
  EXPECT_EQ(moved.api_candidates[0], "http://lb.test-api.localhost:40123");
  EXPECT_EQ(moved.api_candidates[1], "http://test-api.localhost:40123");
  EXPECT_EQ(moved.storage_url, "http://test-api.localhost:40123/api-sfs");
  EXPECT_EQ(moved.help_url, "http://test-api.localhost:40123/__standin/help");
  // Under the production profile the same call leaves storage_url unchanged, so only the local
  // profile is moved.
  s.profile = "production";
  EXPECT_EQ(s.withLocalPort(40123).storage_url, s.storage_url);
}

}  // namespace
}  // namespace velmora::core
