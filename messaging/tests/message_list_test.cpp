// The "messages" channel rules of an open conversation.
#include "messaging/message_list.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace velmora::messaging {
namespace {

namespace json = boost::json;

std::string frame(json::value id, json::value chat, json::value content, bool deleted = false) {
  json::object record{{"message_id", id}, {"chat", chat}, {"author", "bob"}, {"is_deleted", deleted}};
  if (!content.is_null()) record["content"] = content;
  return json::serialize(record);
}

std::vector<std::string> ids(const MessageList& list) {
  std::vector<std::string> out;
  for (const auto& m : list.messages()) out.push_back(m.message_id);
  return out;
}

MessageList listOf(std::initializer_list<int> ids) {
  std::vector<MessageRecord> messages;
  for (int id : ids) {
    messages.push_back(MessageRecord::fromJson(
        json::object{{"message_id", id}, {"chat", "7"}, {"content", {{"text", "m" + std::to_string(id)}}}}));
  }
  return MessageList(std::move(messages));
}

TEST(MessagesChannelTest, FramesChangeOnlyTheOpenChatsList) {
  struct Case {
    const char* what;
    std::string text;
    FrameEffect effect;
    std::vector<std::string> ids_after;
  };
  const json::object hello{{"text", "hello"}};
  const Case cases[] = {
      {"control text", "Authentication successful.", FrameEffect::kIgnore, {"5", "9"}},
      {"empty update", "[]", FrameEffect::kIgnore, {"5", "9"}},
      {"not JSON", "{oops", FrameEffect::kIgnore, {"5", "9"}},
      {"no content", frame(12, "7", nullptr), FrameEffect::kIgnore, {"5", "9"}},
      {"another chat", frame(12, "8", hello), FrameEffect::kIgnore, {"5", "9"}},
      {"another chat's deletion notice",
       frame(0, 8, {{"action", "deleted chat"}}),
       FrameEffect::kIgnore,
       {"5", "9"}},
      {"a new message goes last", frame(12, "7", hello), FrameEffect::kInserted, {"5", "9", "12"}},
      {"chat id as a number", frame("12", 7, hello), FrameEffect::kInserted, {"5", "9", "12"}},
      {"a late older message goes to its place",
       frame(7, "7", hello),
       FrameEffect::kInserted,
       {"5", "7", "9"}},
      {"the same id replaces", frame("9", "7", {{"text", "edited"}}), FrameEffect::kReplaced, {"5", "9"}},
      {"nothing to show", frame(12, "7", json::object{{"text", ""}}), FrameEffect::kIgnore, {"5", "9"}},
      {"a forward alone",
       frame(12, "7", json::object{{"forward", {{"chat", {{"message_id", 3}}}}}}),
       FrameEffect::kInserted,
       {"5", "9", "12"}},
      {"a listed message deleted", frame(9, "7", json::object{}, true), FrameEffect::kReplaced, {"5", "9"}},
      {"an unknown message deleted", frame(10, "7", json::object{}, true), FrameEffect::kIgnore, {"5", "9"}},
      {"the chat was deleted",
       frame(0, "7", {{"action", "deleted chat"}}),
       FrameEffect::kLeaveChat,
       {"5", "9"}},
      {"another action reloads and adds nothing",
       frame(13, "7", {{"action", "join_chat"}, {"user", {{"username", "bob"}}}}),
       FrameEffect::kReloadChat,
       {"5", "9"}},
      {"a record without an id",
       R"({"chat": "7", "content": {"text": "x"}})",
       FrameEffect::kIgnore,
       {"5", "9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MessageList list = listOf({5, 9});
    EXPECT_EQ(handleMessagesFrame(list, c.text, "7", {}, nullptr), c.effect);
    EXPECT_EQ(ids(list), c.ids_after);
  }
}

TEST(MessagesChannelTest, ReplacementKeepsOneCopyWithTheNewContent) {
  MessageList list = listOf({5, 9});
  handleMessagesFrame(list, frame(9, "7", {{"text", "edited"}}), "7", {}, nullptr);
  handleMessagesFrame(list, frame("9", "7", {{"text", "edited twice"}}), "7", {}, nullptr);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.find("9")->content.text, "edited twice");
  EXPECT_EQ(list.find("9")->json.at("content").at("text"), json::value("edited twice"));
}

TEST(MessagesChannelTest, EncryptedContentIsDecryptedOnlyForTheOpenChat) {
  int decrypted = 0;
  auto decrypt = [&](const json::value&) {
    ++decrypted;
    return json::value(json::object{{"action", "deleted chat"}});
  };
  const json::object sealed{{"encrypt_data", "00112233445566778899aabbccddeeffAAAA"}};
  MessageList list = listOf({5});
  EXPECT_EQ(handleMessagesFrame(list, frame(0, "8", sealed), "7", decrypt, nullptr), FrameEffect::kIgnore);
  EXPECT_EQ(decrypted, 0);
  // The action is only known once decrypted.
  EXPECT_EQ(handleMessagesFrame(list, frame(0, "7", sealed), "7", decrypt, nullptr), FrameEffect::kLeaveChat);
  EXPECT_EQ(decrypted, 1);
  // Content that stays sealed (no key) has nothing to show.
  EXPECT_EQ(handleMessagesFrame(list, frame(6, "7", sealed), "7", {}, nullptr), FrameEffect::kIgnore);
}

}  // namespace
}  // namespace velmora::messaging
