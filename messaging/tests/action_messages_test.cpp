// The content of action messages.
#include "messaging/action_messages.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace velmora::messaging {
namespace {

namespace json = boost::json;

TEST(ActionMessagesTest, ContentNamesTheUserAndTheTimeAsText) {
  const auto content =
      actionContent("join_chat", ContentUser{"ann", "Ann Lee", "https://a/ann.webp"}, 1700000000);
  // The user is stored under username, fullname and avatar, and the timestamp is expected as a
  // string of seconds, not as a number.
  EXPECT_EQ(
      content,
      json::parse(R"({"user": {"username": "ann", "fullname": "Ann Lee", "avatar": "https://a/ann.webp"},
                                      "action": "join_chat", "timestamp": "1700000000"})"));
  const auto read = MessageContent::fromJson(content);
  EXPECT_TRUE(read.isAction());
  // Read back, the content counts as an action but has nothing displayable of its own.
  EXPECT_FALSE(read.hasDisplayable());

  struct Case {
    std::initializer_list<std::string_view> parts;
    const char* joined;
  };
  // Empty parts are skipped without leaving extra spaces, and all-empty parts give an empty name.
  const Case cases[] = {{{"Ann", "", "Lee"}, "Ann Lee"}, {{"", "", ""}, ""}, {{"", "Maria", ""}, "Maria"}};
  for (const auto& c : cases) EXPECT_EQ(joinedName(c.parts), c.joined);

  // A removed user keeps the blanks of empty name parts.
  const auto removed = removedUser(json::object{{"username", "bob"},
                                                {"first_name", "Bob"},
                                                {"third_name", ""},
                                                {"last_name", "Stone"},
                                                {"avatar", nullptr}});
  EXPECT_EQ(removed.username, "bob");
  // There are two spaces because the empty third name keeps its place between the first and last
  // names, unlike joinedName. The null avatar reads as empty.
  EXPECT_EQ(removed.fullname, "Bob  Stone");
  EXPECT_EQ(removed.avatar, "");
}

}  // namespace
}  // namespace velmora::messaging
