// What a report says about the reported item: its kind, its address and the bodies sent.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "reports/report_rules.h"

namespace velmora::reports {
namespace {

namespace json = boost::json;

// Each case names the members of a record and the kind, path and id expected from them. A message
// wins over its chat members and a comment wins over its post, so the most specific id decides.
// The id is kept as given, number or text. The message path takes its chat from the "chat" member,
// and the comment path takes blog_id and post.
TEST(ReportRules, KindsAndPathsInTheirOrder) {
  struct Case {
    std::string name;
    json::object item;
    std::string type, path;
    json::value id;
  };
  const std::vector<Case> cases{
      // A message also carries its chat: it is still a message.
      {"message", {{"message_id", 345}, {"chat", 12}, {"chat_id", 12}}, "message", "/chats/chat/12/#345", 345},
      {"message with text ids", {{"message_id", "345"}, {"chat", "12"}}, "message", "/chats/chat/12/#345", "345"},
      {"comment", {{"comment_id", 7}, {"post", 5}, {"blog_id", 3}, {"post_id", 5}}, "comment",
       "/blogs/blog/3/post/5/#7", 7},
      {"post", {{"post_id", 5}, {"blog", 3}, {"blog_id", 3}}, "post", "/blogs/blog/3/post/5", 5},
      {"event", {{"event_id", 9}, {"chat_id", 4}}, "event", "/events/event/9", 9},
      {"blog", {{"blog_id", 3}}, "blog", "/blogs/blog/3", 3},
      {"chat", {{"chat_id", 4}, {"chat_name", "x"}}, "chat", "/chats/chat/4", 4},
      {"a null member does not decide", {{"message_id", nullptr}, {"chat_id", 4}}, "chat", "/chats/chat/4", 4},
  };
  for (const auto& c : cases) {
    const auto target = reportTargetOf(c.item);
    ASSERT_TRUE(target) << c.name;
    EXPECT_EQ(target->type, c.type) << c.name;
    EXPECT_EQ(target->path, c.path) << c.name;
    EXPECT_EQ(target->id, c.id) << c.name;
  }
  // A record with none of these ids gives no target.
  EXPECT_FALSE(reportTargetOf(json::object{{"username", "ann"}}));
  // "Report chat" of an event chat reports the chat, though its record names the event.
  const auto chat = reportTargetOf(json::object{{"chat_id", 4}, {"event_id", 9}}, ReportKind::kChat);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->type, "chat");
  EXPECT_EQ(chat->path, "/chats/chat/4");
}

// Post and event records give tag targets, while records with only blog_id or chat_id give none.
TEST(ReportRules, TagReportsKnowOnlyTheFirstFourKinds) {
  EXPECT_EQ(tagReportTargetOf(json::object{{"post_id", 5}, {"blog", 3}})->type, "post");
  EXPECT_EQ(tagReportTargetOf(json::object{{"event_id", 9}, {"blog_id", 3}})->type, "event");
  EXPECT_FALSE(tagReportTargetOf(json::object{{"blog_id", 3}}));
  EXPECT_FALSE(tagReportTargetOf(json::object{{"chat_id", 4}}));
}

// The instance is the base address followed by the target's path. The comment is the reason, a
// blank line and the serialized item. The tag body puts "#tag" and a blank line before the reason
// and keeps the target's type.
TEST(ReportRules, Bodies) {
  const json::object item{{"message_id", 345}, {"chat", 12}};
  const auto target = *reportTargetOf(item);
  const auto content = contentReportBody(target, "https://web.velmora.app", "spam", item);
  EXPECT_EQ(content.at("type"), "message");
  EXPECT_EQ(content.at("instance"), "https://web.velmora.app/chats/chat/12/#345");
  EXPECT_EQ(content.at("id"), 345);
  EXPECT_EQ(content.at("comment"), json::value("spam\n\n" + json::serialize(item)));

  const auto tag = tagReportBody(target, "https://web.velmora.app", "news", "not news", item);
  EXPECT_EQ(tag.at("tag"), "news");
  EXPECT_EQ(tag.at("comment"), json::value("#news\n\nnot news\n\n" + json::serialize(item)));
  EXPECT_EQ(tag.at("type"), "message");

  const auto user = userReportBody("ann", "bob", "rude");
  EXPECT_EQ(user, (json::object{{"by", "ann"}, {"subject", "bob"}, {"reason", "rude"}}));
}

// The limit counts characters, not bytes: 300 ASCII letters keep 240 bytes, and 250 two-byte "я"
// keep 240 characters, which are 480 bytes ending on a whole character.
TEST(ReportRules, ReasonsStopAt240Characters) {
  EXPECT_EQ(limitReason(std::string(300, 'a')).size(), 240u);
  std::string cyrillic;
  for (int i = 0; i < 250; ++i) cyrillic += "я";  // two bytes each
  const auto cut = limitReason(cyrillic);
  EXPECT_EQ(cut.size(), 480u);
  EXPECT_EQ(cut.substr(cut.size() - 2), "я");
  EXPECT_EQ(limitReason("short"), "short");
}

}  // namespace
}  // namespace velmora::reports
