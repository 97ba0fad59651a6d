// The "messages" channel rules of an open conversation.
#include "messaging/message_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <set>

#include "e2ee/encrypted_content.h"
#include "e2ee/rsa_keys.h"

namespace velmora::messaging {
namespace {

namespace json = boost::json;

// Serialises one message record as a channel frame, with the author always "bob". id and chat are
// JSON values, so a case can give them as strings or numbers. A null content leaves the key out
// entirely.
std::string frame(json::value id, json::value chat, json::value content, bool deleted = false) {
  json::object record{{"message_id", id}, {"chat", chat}, {"author", "bob"}, {"is_deleted", deleted}};
  if (!content.is_null()) record["content"] = content;
  return json::serialize(record);
}

// Reads the ids through at(), which hands back a pointer to each record.
std::vector<std::string> ids(const MessageList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.at(i)->message_id);
  return out;
}

// Builds a list for chat "7" whose messages have the text "m<id>", in the given order.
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
  // The list holds 5 and 9 of open chat "7". Control texts, an empty array, bad JSON, a missing id
  // or content, and frames for another chat change nothing. A new id goes in by id order: 7
  // between 5 and 9, 12 at the end. String and numeric ids or chat ids match. An existing id is
  // replaced. An empty text is not shown, but a forward alone is. A deletion replaces a listed
  // message and ignores an unknown one. "deleted chat" for the open chat leaves it, and any other
  // action asks for a reload without adding a row.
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
    // A fresh list for each case keeps one case's change out of the next.
    MessageList list = listOf({5, 9});
    // The open chat is "7", with no decryptor and no log.
    EXPECT_EQ(handleMessagesFrame(list, c.text, "7", {}, nullptr), c.effect);
    EXPECT_EQ(ids(list), c.ids_after);
  }
}

TEST(MessagesChannelTest, ReplacementKeepsOneCopyWithTheNewContent) {
  MessageList list = listOf({5, 9});
  // A numeric id first, then a string id for the same message; both must hit the one entry.
  handleMessagesFrame(list, frame(9, "7", {{"text", "edited"}}), "7", {}, nullptr);
  handleMessagesFrame(list, frame("9", "7", {{"text", "edited twice"}}), "7", {}, nullptr);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.find("9")->content.text, "edited twice");
  // The cached JSON follows the new content, as well as the parsed field.
  EXPECT_EQ(list.find("9")->json.at("content").at("text"), json::value("edited twice"));
}

TEST(MessagesChannelTest, EncryptedContentIsDecryptedOnlyForTheOpenChat) {
  int decrypted = 0;
  // The decryptor counts its calls and always gives a chat-deletion action, whatever it receives.
  auto decrypt = [&](const json::value&) {
    ++decrypted;
    return json::value(json::object{{"action", "deleted chat"}});
  };
  const json::object sealed{{"encrypt_data", "00112233445566778899aabbccddeeffAAAA"}};
  MessageList list = listOf({5});
  // A sealed frame for chat "8" is dropped before any decryption is tried.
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

// A long conversation's list: the records go to an unnamed file and come back when read; a short one (or any,
// with a high limit) keeps them in memory. Every case runs both ways.
namespace velmora::messaging {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// One message of chat "7" whose creation time grows with its id, so id order and time order agree.
json::object messageJson(int id, const std::string& author, json::object content) {
  return json::object{{"message_id", id},   {"chat", "7"},          {"author", author},
                      {"content", content}, {"is_deleted", false}, {"creation_datetime", 1700000000 + id}};
}

// Messages 10, 20, ... of ann and bob in turn; one of ann's with a file still uploading, one with a client id.
json::array conversation(int count) {
  json::array items;
  // Ids run 10, 20, ..., count*10. Odd i are ann's and even i are bob's, so with 40 messages 390
  // is ann's newest and 400 is bob's.
  for (int i = 1; i <= count; ++i) {
    json::object content{{"text", "message " + std::to_string(i * 10)}};
    // The uploading file sits at i = count/2; for 40 messages that is message 200, which is bob's.
    if (i == count / 2) content["media"] = json::array{{{"id", "f1"}, {"type", "file"}, {"status", "uploading"}}};
    // The client id goes on i = count - 1, which is message 390 for 40 messages.
    if (i == count - 1) content["client_id"] = "client-1";
    items.emplace_back(messageJson(i * 10, i % 2 ? "ann" : "bob", std::move(content)));
  }
  return items;
}

// With the parameter true, every test runs with the list spilling to a file; with false, it is
// kept in memory. Each test gets its own empty directory, which is removed again afterwards.
class SpilledList : public ::testing::TestWithParam<bool> {
 protected:
  SpilledList() {
    // Parameterised test names contain '/', which would make extra path levels, so it is replaced.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    // The process id keeps concurrent runs of the same test from sharing a directory.
    dir_ = fs::temp_directory_path() / ("velmora-spill-test-" + std::to_string(::getpid()) + "-" + name);
    // Clears anything left over from an earlier run with the same pid and name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~SpilledList() override { fs::remove_all(dir_); }

  bool spills() const { return GetParam(); }
  // A resident limit of 0 makes the list spill, while ten times kResidentMessages keeps the test
  // conversations in memory.
  MessageListOptions options(ContentDecrypt decrypt = {}) const {
    return MessageListOptions{.spill_dirs = {dir_},
                              .resident_limit = spills() ? 0 : kResidentMessages * 10,
                              .decrypt = std::move(decrypt),
                              .log = nullptr};
  }
  // The bytes of the list's file, found through this process's open files (it has no name).
  std::string fileBytes() const {
    std::string bytes;
    // Linux lists each open descriptor as a link to its target, and a file without a name still
    // links to a path under the directory it was made in.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = fs::read_symlink(fd.path(), ec);
      // rfind at position 0 is a prefix test. Descriptors that cannot be read as links, or that
      // point elsewhere, are skipped.
      if (ec || target.string().rfind(dir_.string(), 0) != 0) continue;
      // Opening the descriptor's entry reads the file from its start, whatever the list's own file
      // position is.
      std::ifstream in(fd.path(), std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  }

  fs::path dir_;
};

// Reads the ids with idAt instead of at(), so no record has to be read back.
std::vector<std::string> idsOf(const MessageList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.idAt(i));
  return out;
}

TEST_P(SpilledList, RecordsReadBackEqualTheOriginalsInOrder) {
  // More than the records read back and kept, so that some are read twice.
  const auto items = conversation(static_cast<int>(kReadBackRecords) + 300);
  // This answer wraps the array under "data", while the other tests pass the bare array.
  const auto list = MessageList::fromAnswer(json::object{{"data", items}}, options());
  EXPECT_EQ(list.spilled(), spills());
  ASSERT_EQ(list.size(), items.size());
  // The second round reads every record again after the first has gone past the window kept in
  // memory.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Each record read back must equal one parsed straight from the same JSON.
      const auto original = MessageRecord::fromJson(items[i]);
      const auto m = list.at(i);
      ASSERT_EQ(m->message_id, original.message_id);
      EXPECT_EQ(m->json, original.json);
      EXPECT_EQ(m->content.text, original.content.text);
      EXPECT_EQ(m->author, original.author);
      EXPECT_EQ(m->creation_datetime, original.creation_datetime);
    }
  }
  // The file is not readable as it is: no message's text, nor the records' shape.
  const auto bytes = fileBytes();
  // Only the spilling list leaves bytes in a file.
  EXPECT_EQ(bytes.empty(), !spills());
  EXPECT_EQ(bytes.find("message 1"), std::string::npos);
  EXPECT_EQ(bytes.find("message_id"), std::string::npos);
  // Whatever the length, only a bounded number of records is in memory.
  if (spills()) {
    EXPECT_LE(list.recordsInMemory(), kReadBackRecords);
  }
  EXPECT_EQ(list.find("50")->content.text, "message 50");
  // Ids 10, 20, 30, 40, 50 put "50" at index 4. An unknown id gives an empty index and a null
  // pointer.
  EXPECT_EQ(list.indexOf("50"), 4u);
  EXPECT_FALSE(list.indexOf("55"));
  EXPECT_EQ(list.find("55"), nullptr);
}

TEST_P(SpilledList, UpsertsKeepOrderAndContent) {
  // Starts from ids 10 to 400, one message each.
  auto list = MessageList::fromAnswer(conversation(40), options());
  // Inserted in the middle, at the end, replaced (kept and read back), deleted.
  EXPECT_EQ(list.upsert(MessageRecord::fromJson(messageJson(55, "bob", {{"text", "late"}}))),
            MessageList::Change::kInserted);
  // 500 is beyond 400, so it goes last.
  EXPECT_EQ(list.upsert(MessageRecord::fromJson(messageJson(500, "ann", {{"text", "newest"}}))),
            MessageList::Change::kInserted);
  // 30 is already listed, so it is replaced in place at index 2.
  EXPECT_EQ(list.upsert(MessageRecord::fromJson(messageJson(30, "ann", {{"text", "edited"}}))),
            MessageList::Change::kReplaced);
  EXPECT_EQ(list.upsert(MessageRecord::fromJson(messageJson(500, "ann", {{"text", "newest, edited"}}))),
            MessageList::Change::kReplaced);
  auto deleted = messageJson(60, "bob", {});
  deleted["is_deleted"] = true;
  // A deletion arriving as a frame record replaces the listed message rather than removing it.
  EXPECT_EQ(applyFrameRecord(list, MessageRecord::fromJson(deleted)), FrameEffect::kReplaced);

  // 40 messages plus the two inserted ones; the replacements and the deletion add none.
  ASSERT_EQ(list.size(), 42u);
  const auto ids = idsOf(list);
  // Compared as numbers, the ids must still be in order after the changes.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end(),
                             [](const std::string& a, const std::string& b) { return std::stol(a) < std::stol(b); }));
  // No id may appear twice.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(list.idAt(5), "55");
  EXPECT_EQ(list.at(5)->content.text, "late");
  EXPECT_EQ(list.at(2)->content.text, "edited");
  EXPECT_EQ(list.at(41)->content.text, "newest, edited");
  EXPECT_TRUE(list.find("60")->is_deleted);
  EXPECT_EQ(list.at(4)->content.text, "message 50");
  // 55 at index 5 pushes 60 to index 6 and 70 to index 7.
  EXPECT_EQ(list.at(7)->content.text, "message 70");
  EXPECT_EQ(list.at(40)->content.text, "message 400");
}

TEST_P(SpilledList, EntriesAnswerTheRulesWithoutTheRecords) {
  // ownLastId gives the id of the user's newest message, or "" if there is none.
  auto list = MessageList::fromAnswer(conversation(40), options());
  // 400 is bob's, 390 ann's newest.
  EXPECT_EQ(list.ownLastId("ann"), "390");
  EXPECT_EQ(list.ownLastId("bob"), "400");
  EXPECT_EQ(list.ownLastId("nobody"), "");
  // Message 200 is bob's and holds the uploading file.
  EXPECT_EQ(list.uploadingIds("bob"), std::vector<std::string>{"200"});
  EXPECT_TRUE(list.uploadingIds("ann").empty());
  EXPECT_TRUE(list.hasClientId("client-1"));
  EXPECT_FALSE(list.hasClientId("client-2"));
  // An own message deleted last: no own last one; an action does not count.
  auto deleted = messageJson(390, "ann", {});
  deleted["is_deleted"] = true;
  list.upsert(MessageRecord::fromJson(deleted));
  // 390 is still ann's newest message, now deleted, and ownLastId does not fall back to 370.
  EXPECT_EQ(list.ownLastId("ann"), "");
  list.upsert(MessageRecord::fromJson(messageJson(410, "bob", {{"action", "join_chat"}})));
  // 410 is bob's newest message but only an action, so 400 stays.
  EXPECT_EQ(list.ownLastId("bob"), "400");
}

TEST_P(SpilledList, ASecureChatsFileHoldsOnlySealedContent) {
  // A fresh key for this test; each message's content is sealed with it before the list sees it.
  const auto key = e2ee::newChatKey();
  const std::string secret = "the heron leaves at dawn";
  json::array items;
  for (int i = 1; i <= 30; ++i)
    items.emplace_back(messageJson(i, "ann", e2ee::encryptContent(json::object{{"text", secret}}, key)));
  int decrypted = 0;
  // The list reaches the key only through this callback, which counts its calls.
  const auto list = MessageList::fromAnswer(items, options([&](const json::value& content) {
                                              ++decrypted;
                                              return e2ee::decryptContent(content, key);
                                            }));
  ASSERT_EQ(list.size(), 30u);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list.at(i)->content.text, secret);
  // There must be at least one call per message, and more are allowed.
  EXPECT_GE(decrypted, 30);
  const auto bytes = fileBytes();
  EXPECT_EQ(bytes.empty(), !spills());
  // Neither the clear text nor the sealed content's key name may appear in the file.
  EXPECT_EQ(bytes.find(secret), std::string::npos);
  EXPECT_EQ(bytes.find("encrypt_data"), std::string::npos);
}

TEST_P(SpilledList, NoWritableFileKeepsEveryRecordInMemory) {
  // A directory that cannot exist (under a regular file): nothing to write to, nothing lost.
  const auto blocked = dir_ / "file";
  // A regular file named "file" stands where a directory would have to be created.
  std::ofstream(blocked) << "x";
  auto opts = options();
  // The only spill directory lies under that file, so it cannot be made.
  opts.spill_dirs = {blocked / "sub"};
  const auto items = conversation(50);
  const auto list = MessageList::fromAnswer(items, opts);
  ASSERT_EQ(list.size(), items.size());
  // Each record still equals its original.
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(list.at(i)->json, MessageRecord::fromJson(items[i]).json);
  // Nothing was written under the fixture directory.
  EXPECT_TRUE(fileBytes().empty());
}

// Names the two runs Spilled and InMemory.
INSTANTIATE_TEST_SUITE_P(BothWays, SpilledList, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Spilled" : "InMemory"; });

}  // namespace
}  // namespace velmora::messaging
