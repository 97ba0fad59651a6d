/*
 * Checks the client route table that addClientRoutes fills into a Router. Sample paths must open
 * the expected screen names with the expected sign-in flag, and the two redirect entries must
 * point at real screens. The last test walks router.routes() and replaces each :parameter with 42.
 * It then expects the match to be that very entry, which catches any pattern shadowed by another.
 * It also pins the table at 126 entries, so adding or removing a route means updating that count.
 */
#include "core/router/route_table.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace velmora::core {
namespace {

// Builds a fresh Router for each test, so no test sees routes added by another.
Router clientRouter() {
  Router router;
  addClientRoutes(router);
  return router;
}

TEST(RouteTable, SamplePathsOpenTheirScreens) {
  const Router router = clientRouter();
  struct Case {
    std::string path, name;
    bool requires_sign_in;
  };
  const std::vector<Case> cases = {
      {"/splash", "Splash", false},
      {"/login", "Login", false},
      {"/register", "Register", false},
      {"/out", "Out", false},
      {"/logout", "Logout", true},
      {"/onboarding/key-backup", "OnbSave-an-encryption-key-backup", true},
      {"/timeline/named/create", "CreateNamedTimeline", true},
      {"/timeline/named/5/edit", "EditNamedTimeline", true},
      {"/timeline/named/search", "SearchNamedTimeline", true},
      {"/events/event/create/public", "CreateEvent", true},
      {"/events/event/9/participants", "EventParticipants", true},
      {"/events/search/private", "EventsSearch", true},
      {"/chats/chat/create", "CreateChat", true},
      {"/chats/chat/12", "Chat", true},
      {"/chats/chat/12/statistic", "ChatStatistics", true},
      {"/chats/search", "ChatsSearch", true},
      {"/blogs/moments", "Moments", true},
      {"/blogs/blog/create", "CreateBlog", true},
      {"/blogs/blog/3", "Blog", true},
      {"/blogs/blog/3/post/create", "CreatePost", true},
      {"/blogs/blog/3/post/8", "BlogPost", true},
      {"/blogs/blog/3/post/8/delete", "DeletePost", true},
      {"/blogs/categories/create", "CreateFeedCategory", true},
      {"/blogs/categories/search", "FeedCategoriesSearch", true},
      {"/blogs/categories/4", "BlogCategory", true},
      {"/blogs/categories/4/delete", "DeleteFeedCategory", true},
      {"/calls/call", "Call", true},
      {"/account/enterprise/create", "CreateEnterprise", true},
      {"/account/enterprise/test", "EnterpriseTest", true},
      {"/account/enterprise/77", "EnterpriseDetails", true},
      {"/account/wallet/transactions", "WalletTransactions", true},
      {"/account/contacts/search/global", "GlobalUserSearch", true},
      {"/marketplace/specialists/search/lawyers", "SpecialistsCategorySearch", true},
      {"/marketplace/specialists/lawyers", "Specialists", true},
      {"/marketplace/products/product/create", "CreateProduct", true},
      {"/marketplace/products/product/5/edit", "EditProduct", true},
      {"/user/anna", "User", true},
      {"/user/anna/specialist", "UserSpecialist", true},
      {"/test", "Test", true},
  };
  // Each assertion streams the path, so a failing case names itself.
  for (const auto& c : cases) {
    auto match = router.match(c.path);
    // ASSERT_TRUE returns from the test on a miss, so the lines below never dereference an empty
    // match.
    ASSERT_TRUE(match) << c.path;
    EXPECT_EQ(match->route->name, c.name) << c.path;
    EXPECT_EQ(match->route->requires_sign_in, c.requires_sign_in) << c.path;
    // None of these sample paths is a redirect entry.
    EXPECT_TRUE(match->route->redirect_to.empty()) << c.path;
  }
  // Parameters are keyed by their name in the pattern and come back as strings: the segment after
  // /post/ yields "8".
  EXPECT_EQ(router.match("/blogs/blog/3/post/8")->params.at("post_id"), "8");
  EXPECT_EQ(router.match("/marketplace/specialists/search/lawyers")->params.at("category"), "lawyers");
  // An extra trailing segment, or an unknown first segment, gives no match rather than a partial
  // one.
  EXPECT_FALSE(router.match("/chats/chat/12/unknown"));
  EXPECT_FALSE(router.match("/nowhere"));
}

TEST(RouteTable, TheTwoRedirects) {
  const Router router = clientRouter();
  auto root = router.match("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->route->redirect_to, "/splash");
  // The root redirect is open to everyone, while /onboarding needs a signed-in session.
  EXPECT_FALSE(root->route->requires_sign_in);
  auto onboarding = router.match("/onboarding");
  ASSERT_TRUE(onboarding);
  EXPECT_EQ(onboarding->route->redirect_to, "/onboarding/welcome");
  EXPECT_TRUE(onboarding->route->requires_sign_in);
  // Both targets are real screens, so a redirect never chains.
  EXPECT_EQ(router.match("/splash")->route->name, "Splash");
  EXPECT_EQ(router.match("/onboarding/welcome")->route->name, "OnbWelcome");
}

// Every screen must be reachable by its own pattern: no other entry may shadow it, and names are unique
// because the router builds screens by name.
TEST(RouteTable, EveryRouteIsReachableAndUniquelyNamed) {
  const Router router = clientRouter();
  std::set<std::string> names, patterns;
  // Finds :name placeholders; a parameter name outside lowercase letters and underscores would not
  // be replaced and its sample path would not match.
  const std::regex parameter(":[a-z_]+");
  for (const auto& route : router.routes()) {
    // set::insert reports false in .second for a repeat, which flags a duplicate pattern.
    EXPECT_TRUE(patterns.insert(route.pattern).second) << "duplicate pattern " << route.pattern;
    // Only non-redirect entries must carry a unique, non-empty name; redirect entries are exempt.
    if (route.redirect_to.empty()) {
      EXPECT_TRUE(names.insert(route.name).second) << "duplicate name " << route.name;
      EXPECT_FALSE(route.name.empty()) << route.pattern;
    }
    // Example: /chats/chat/:chat_id becomes /chats/chat/42, while a static pattern passes through
    // unchanged.
    const std::string sample = std::regex_replace(route.pattern, parameter, "42");
    auto match = router.match(sample);
    ASSERT_TRUE(match) << sample;
    // Comparing addresses, not names, proves this exact entry won; an overlapping entry that
    // matched first would fail here.
    EXPECT_EQ(match->route, &route) << sample << " opened " << match->route->pattern;
    // Only the start-up, sign-in, registration and session-ended screens are open to everyone.
    const bool open = route.pattern == "/" || route.pattern == "/splash" || route.pattern == "/login" ||
                      route.pattern == "/out" || route.pattern == "/register";
    EXPECT_EQ(route.requires_sign_in, !open) << route.pattern;
  }
  // Any route added or dropped changes this count, so it must move with the table.
  EXPECT_EQ(router.routes().size(), 126u);
}

}  // namespace
}  // namespace velmora::core
