/*
 * Exercises Router precedence and parseLocation splitting. Where static and parameter segments
 * compete at one position, the static one wins regardless of the order routes were added:
 * /chats/search picks ChatsSearch although /chats/:tab was added first. /blogs/search falls to
 * /:anything/search because nothing more specific fits. Captured parameters are percent-decoded,
 * and extra trailing segments or the bare root give no match.
 */
#include <gtest/gtest.h>

#include "core/router/router.h"

namespace velmora::core {
namespace {

TEST(Router, StaticSegmentsBeatParametersAtTheSamePosition) {
  Router router;
  router.add({"/chats/chat/:chat_id", "Chat"});
  router.add({"/chats/:tab", "ChatsTab"});
  router.add({"/chats/search", "ChatsSearch"});
  router.add({"/user/:username/specialist", "UserSpecialist"});
  router.add({"/:anything/search", "AnySearch"});

  struct Case {
    std::string path, name;
  };
  for (const auto& c : std::vector<Case>{{"/chats/search", "ChatsSearch"},
                                         {"/chats/favourites", "ChatsTab"},
                                         {"/chats/chat/42", "Chat"},
                                         {"/user/anna/specialist", "UserSpecialist"},
                                         {"/blogs/search", "AnySearch"}}) {
    auto match = router.match(c.path);
    ASSERT_TRUE(match) << c.path;
    EXPECT_EQ(match->route->name, c.name) << c.path;
  }
  // %20 becomes a space in the captured value.
  EXPECT_EQ(router.match("/chats/chat/a%20b")->params.at("chat_id"), "a b");
  EXPECT_FALSE(router.match("/chats/chat/42/extra"));
  EXPECT_FALSE(router.match("/"));
}

TEST(Location, SplitsPathQueryAndFragment) {
  // Query values are decoded (room%2F1 becomes room/1), and a key without = maps to an empty
  // string. full() rebuilds the original encoded text.
  auto loc = parseLocation("/calls/call?from=anna&crn=room%2F1&flag#part");
  EXPECT_EQ(loc.path, "/calls/call");
  EXPECT_EQ(loc.query.at("from"), "anna");
  EXPECT_EQ(loc.query.at("crn"), "room/1");
  EXPECT_EQ(loc.query.at("flag"), "");
  EXPECT_EQ(loc.fragment, "part");
  EXPECT_EQ(loc.full(), "/calls/call?from=anna&crn=room%2F1&flag#part");
  EXPECT_EQ(parseLocation("").path, "/");
  // An invalid escape such as %zz is kept literally rather than rejected.
  EXPECT_EQ(parseLocation("?a=%zz").query.at("a"), "%zz");
}

}  // namespace
}  // namespace velmora::core
