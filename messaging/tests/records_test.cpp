// Reading chat and message records from whatever the server sends.
#include "messaging/records.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <sstream>

#include "core/log/diagnostic_log.h"

namespace velmora::messaging {
namespace {

namespace json = boost::json;

// A chat id is accepted as a non-negative integer or as a string of decimal digits, and is always
// stored as a string. Anything else, including a non-object record, throws RecordError. Zero is
// accepted in both forms.
TEST(ChatRecordTest, IdsAndMembersAreReadWhateverTheirWireForm) {
  struct Case {
    const char* json;
    std::optional<std::string> chat_id;  // nothing: refused
  };
  const Case cases[] = {
      {R"({"chat_id": "12"})", "12"},
      {R"({"chat_id": 12})", "12"},
      {R"({"chat_id": 0, "is_invite": true})", "0"},
      {R"({"chat_id": "0"})", "0"},
      {R"({"chat_id": "12a"})", std::nullopt},
      {R"({"chat_id": ""})", std::nullopt},
      {R"({"chat_id": -3})", std::nullopt},
      {R"({"chat_id": 1.5})", std::nullopt},
      {R"({"chat_id": null})", std::nullopt},
      {R"({"chat_name": "no id"})", std::nullopt},
      {R"([1, 2])", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // An empty expected id marks a case that must be refused.
    if (c.chat_id) {
      EXPECT_EQ(ChatRecord::fromJson(json::parse(c.json)).chat_id, *c.chat_id);
    } else {
      EXPECT_THROW(ChatRecord::fromJson(json::parse(c.json)), RecordError);
    }
  }

  // Members of the wrong type read as absent instead of failing the record.
  const auto odd = ChatRecord::fromJson(json::parse(
      R"({"chat_id": 4, "chat_name": 7, "is_public": "yes", "unread_messages": "3",
          "additional_data": {"is_subscribed": true, "last_message_id": 99, "subscribers_count": 2.0,
                              "event": {"event_id": 5, "event_type": "past"},
                              "most_recent_message": {"creation_datetime": "1700000000", "status": "read",
                                                      "content": {"text": "hi", "media": "bad"}}}})"));
  EXPECT_EQ(odd.chat_name, "");
  EXPECT_FALSE(odd.is_public);
  EXPECT_EQ(odd.unread_messages, 3);
  EXPECT_TRUE(odd.is_subscribed);
  EXPECT_EQ(odd.last_message_id, "99");
  EXPECT_EQ(odd.subscribers_count, 2);
  EXPECT_EQ(odd.event_id, "5");
  EXPECT_EQ(odd.event_type, "past");
  ASSERT_TRUE(odd.most_recent_message.has_value());
  // The last activity time is taken from the most recent message's creation_datetime, read from
  // text here.
  EXPECT_EQ(odd.lastActivity(), 1700000000);
  EXPECT_EQ(odd.most_recent_message->content.text, "hi");
  EXPECT_TRUE(odd.most_recent_message->content.media.empty());

  const auto saved = ChatRecord::fromJson(json::parse(R"({"chat_id": "3", "chat_name": "vm_sm_title"})"));
  EXPECT_TRUE(saved.isSavedMessages());
  EXPECT_FALSE(saved.isInvitationPlaceholder());
  // Chat id 0 reads as an invitation placeholder, whether or not is_invite is set.
  EXPECT_TRUE(ChatRecord::fromJson(json::parse(R"({"chat_id": 0})")).isInvitationPlaceholder());
}

TEST(MessageRecordTest, ContentMembersDecideWhatAMessageShows) {
  const auto message = MessageRecord::fromJson(json::parse(
      R"({"message_id": "41", "chat": 7, "author": "ann", "creation_datetime": 1700000000,
          "content": {"text": "look", "media": [{"id": "u1", "type": "image", "url": "https://x/1.png",
                                                   "status": "uploaded"},
                                                  {"id": "u2", "type": "video", "status": "uploading"}, 5],
                      "user": {"username": "@bob", "fullname": "@bob Bob Stone", "avatar": ""},
                      "message_id": 40, "quote": {"message_id": 40, "content": {"text": "q"}}},
          "is_edited": true, "readed_by": [{"username": "bob", "user_avatar": "a"}, "junk"]})"));
  EXPECT_EQ(message.message_id, "41");
  EXPECT_EQ(message.idNumber(), 41);
  EXPECT_EQ(message.chat, "7");
  // The third media entry, the number 5, is dropped, leaving two. A numeric quote id 40 becomes
  // "40". The "junk" entry of readed_by is skipped the same way.
  ASSERT_EQ(message.content.media.size(), 2u);
  EXPECT_TRUE(message.content.media[0].isUploaded());
  EXPECT_FALSE(message.content.media[1].isUploaded());
  EXPECT_EQ(message.content.message_id, "40");
  EXPECT_TRUE(message.content.hasQuote());
  EXPECT_TRUE(message.is_edited);
  ASSERT_EQ(message.readed_by.size(), 1u);

  struct Case {
    const char* content;
    bool displayable;
    bool action;
    bool encrypted;
  };
  // Non-empty text, any media or a quote makes content displayable; empty text alone does not. An
  // action member marks an action and encrypt_data marks encryption. Content that is not an object
  // reads as empty.
  const Case cases[] = {
      {R"({"text": "hi"})", true, false, false},
      {R"({"text": "", "media": [{"type": "file"}]})", true, false, false},
      {R"({"quote": {"message_id": 1}})", true, false, false},
      {R"({})", false, false, false},
      {R"({"text": ""})", false, false, false},
      {R"({"action": "join_chat", "user": {"username": "ann"}, "timestamp": "1700000000"})", false, true,
       false},
      {R"({"encrypt_data": "00112233445566778899aabbccddeeffAAAA"})", false, false, true},
      {R"("not an object")", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const auto content = MessageContent::fromJson(json::parse(c.content));
    EXPECT_EQ(content.hasDisplayable(), c.displayable);
    EXPECT_EQ(content.isAction(), c.action);
    EXPECT_EQ(content.isEncrypted(), c.encrypted);
  }
  // A message without message_id throws, unlike mistyped members, which are read as absent.
  EXPECT_THROW(MessageRecord::fromJson(json::parse(R"({"content": {"text": "no id"}})")), RecordError);
}

TEST(RecordListTest, UnusableEntriesAreLoggedAndSkippedNeverFatal) {
  std::ostringstream console;
  core::DiagnosticLog log(true, &console);
  const auto chats = chatRecordsFrom(
      json::parse(R"([{"chat_id": 1}, {"chat_name": "no id"}, 17, null, {"chat_id": "2"}])"), &log);
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[1].chat_id, "2");
  EXPECT_EQ(log.records(), 3u);

  // Lists arrive as the body or as its `data`; anything else gives nothing.
  EXPECT_EQ(chatRecordsFrom(json::parse(R"({"data": [{"chat_id": 5}]})"), &log).size(), 1u);
  // An object without a data array yields an empty list instead of an error.
  EXPECT_TRUE(chatRecordsFrom(json::parse(R"({"detail": "oops"})"), &log).empty());
  const auto messages = messageRecordsFrom(
      json::parse(R"({"data": [{"message_id": 1}, {"message_id": "x"}], "unread": 0})"), nullptr);
  EXPECT_EQ(messages.size(), 1u);
  // Whatever was read round-trips through the cache form unchanged.
  EXPECT_EQ(toJsonArray(chats), json::parse(R"([{"chat_id": 1}, {"chat_id": "2"}])"));
}

}  // namespace
}  // namespace velmora::messaging
