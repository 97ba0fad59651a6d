// The records of a chat's messages read for a whole list at once against a real SQLite file: each the same,
// byte for byte, as the record of that message read alone, for every viewer, across chats, with readers,
// reactions (one outside the catalogue), bookmarks, a poll, a quote, an edited and a deleted message.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include "core/tests/core_test_support.h"
#include "standin/backend.h"
#include "standin/channels.h"
#include "standin/chat_model.h"

namespace velmora::standin {
namespace {

namespace json = boost::json;

// What a viewer should see of one message.
struct Expected {
  // Key into the fixture's ids map, so the message is named as the constructor named it.
  const char* message;
  // Usernames in the order the record's "readed_by" array lists them.
  std::vector<std::string> readers;
  std::vector<std::tuple<std::string, std::int64_t, bool>> reactions;  // id, count, is_my
  // Whether this viewer has the message in their bookmarks: bookmarks are per user, so ann and bob
  // see different flags on the same message.
  bool bookmarked;
  // True only for the message the polls row points at through message_id.
  bool poll;
};

class MessageRecordsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order (dir, db, hub, backend), so the temp directory exists
  // before the SQLite file opens in it, and db and hub exist before backend takes them.
  MessageRecordsTest() : db((dir.path() / "standin.sqlite3").string()), backend(db, hub) {
    // The chat tables must exist before createChat and the raw INSERTs below.
    chats::ensureSchema(db);
    ann = backend.createUser("ann", "ann@example.test", "",
                             json::object{{"avatar", "https://media.test/ann.png"}});
    bob = backend.createUser("bob", "bob@example.test", "");
    carla = backend.createUser("carla", "carla@example.test", "",
                               json::object{{"avatar", "https://media.test/carla.png"}});
    dan = backend.createUser("dan", "dan@example.test", "");
    eve = backend.createUser("eve", "eve@example.test", "");

    // Eve is not a member of Hike; she only sees it through the shared list of all seven messages.
    hike = chats::createChat(backend, chats::Chat{.name = "Hike", .creator_id = ann}, {ann, bob, carla, dan});
    ids["hello"] = add(hike, ann, json::object{{"text", "Hello <b>all</b>"}});
    // The quote points at "hello" by its id, written as a string inside the message content.
    ids["quote"] =
        add(hike, bob, json::object{{"text", "Yes"}, {"message_id", std::to_string(ids["hello"])}});
    ids["poll"] = add(hike, carla, json::object{{"text", "Which day?"}});
    ids["edited"] = add(hike, ann, json::object{{"text", "Saturday, 9 am"}});
    // The edit and delete flags are set straight in SQL, so no edit path of the backend runs.
    db.exec("UPDATE chat_messages SET is_edited = 1 WHERE id = ?", {ids["edited"]});
    // The deleted message has empty content, so its record must still build without a text.
    ids["deleted"] = add(hike, bob, json::object{});
    db.exec("UPDATE chat_messages SET is_deleted = 1 WHERE id = ?", {ids["deleted"]});
    ids["last"] = add(hike, bob, json::object{{"text", "See you"}});
    // Dan read everything, then left: someone who left reads nothing any more.
    setRead(hike, ann, ids["edited"]);
    // last_read holds a message id: a member counts as a reader of every message up to it. For
    // example, ann at "edited" has read hello, quote and poll, but not deleted or last.
    setRead(hike, bob, ids["last"]);
    setRead(hike, carla, ids["quote"]);
    setRead(hike, dan, ids["last"]);
    // Dan keeps his last_read, but is_subscribed = 0 must drop him from every readers list.
    db.exec("UPDATE chat_members SET is_subscribed = 0 WHERE chat_id = ? AND user_id = ?", {hike, dan});

    react(ids["hello"], bob, "10");
    react(ids["hello"], carla, "1");
    // Bob and ann both react "10" on hello, so that reaction counts 2, with is_my set only for
    // them.
    react(ids["hello"], ann, "10");
    react(ids["hello"], dan, "99");  // not in the catalogue: never shown
    react(ids["quote"], ann, "2");
    react(ids["last"], carla, "1");

    bookmark(ann, ids["quote"]);
    bookmark(ann, ids["last"]);
    bookmark(bob, ids["hello"]);

    // The poll is tied to the "poll" message through message_id; only that record should carry a
    // "poll" member.
    db.exec(
        "INSERT INTO polls(chat_id, creator_id, name, description, is_anonymous, is_multiple, created_at, "
        "message_id) VALUES (?, ?, 'Day', '', 0, 0, 100, ?)",
        {hike, carla, ids["poll"]});
    const auto poll = db.lastInsertId();
    db.exec("INSERT INTO poll_options(poll_id, name) VALUES (?, 'Saturday')", {poll});
    const auto saturday = db.lastInsertId();
    db.exec("INSERT INTO poll_options(poll_id, name) VALUES (?, 'Sunday')", {poll});
    // Bob votes once for Saturday, so the poll holds a vote as well as its options.
    db.exec("INSERT INTO poll_votes(poll_id, option_id, user_id, voted_at) VALUES (?, ?, ?, 100)",
            {poll, saturday, bob});

    // The Flat chat has only eve and ann, so bob, carla and dan see its message without being
    // members.
    flat = chats::createChat(backend, chats::Chat{.name = "Flat", .creator_id = eve}, {eve, ann});
    ids["flat"] = add(flat, eve, json::object{{"text", "Keys are under the mat"}});
    setRead(flat, ann, ids["flat"]);
    react(ids["flat"], ann, "5");
    bookmark(ann, ids["flat"]);
  }

  // Stamps created_at with the backend's clock, stores the content as serialized JSON and returns
  // the new row id.
  std::int64_t add(std::int64_t chat, std::int64_t author, const json::object& content) {
    db.exec("INSERT INTO chat_messages(chat_id, author_id, created_at, content) VALUES (?, ?, ?, ?)",
            {chat, author, backend.now(), json::serialize(content)});
    return db.lastInsertId();
  }
  void setRead(std::int64_t chat, std::int64_t user, std::int64_t message) {
    db.exec("UPDATE chat_members SET last_read = ? WHERE chat_id = ? AND user_id = ?", {message, chat, user});
  }
  void react(std::int64_t message, std::int64_t user, const char* reaction) {
    db.exec("INSERT INTO message_reactions(message_id, user_id, reaction) VALUES (?, ?, ?)",
            {message, user, reaction});
  }
  void bookmark(std::int64_t user, std::int64_t message) {
    db.exec("INSERT INTO message_bookmarks(user_id, message_id, created_at) VALUES (?, ?, 100)",
            {user, message});
  }
  // Hike's six messages come first and Flat's one last, so index 6 of the result is always the
  // Flat message.
  std::vector<chats::StoredMessage> everything() {
    auto list = chats::messagesOf(backend, hike);
    for (auto& message : chats::messagesOf(backend, flat)) list.push_back(std::move(message));
    return list;
  }
  // Reverse lookup through ids for failure messages; an id not in the map prints "?".
  std::string nameOf(std::int64_t message_id) const {
    for (const auto& [name, id] : ids)
      if (id == message_id) return name;
    return "?";
  }

  core::testing::TempDir dir;
  Database db;
  ChannelHub hub;
  Backend backend;
  // Zero until the constructor fills them with the created rows' ids.
  std::int64_t ann = 0, bob = 0, carla = 0, dan = 0, eve = 0, hike = 0, flat = 0;
  std::map<std::string, std::int64_t> ids;
};

TEST_F(MessageRecordsTest, AListReadsAsEachMessageAlone) {
  const auto messages = everything();
  // Six Hike messages plus one Flat message.
  ASSERT_EQ(messages.size(), 7u);
  for (const auto viewer : {ann, bob, carla, dan, eve}) {
    const auto records = chats::messageRecords(backend, messages, viewer);
    ASSERT_EQ(records.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
      // Serialized strings are compared, so member order and number formatting must match too, not
      // only the values.
      EXPECT_EQ(json::serialize(records[i]),
                json::serialize(chats::messageRecord(backend, messages[i], viewer)))
          << nameOf(messages[i].id) << " seen by user " << viewer;
    }
  }
  // In any order and any part: nothing of one message leaks into its neighbour's record.
  const std::vector<chats::StoredMessage> some{messages[5], messages[0], messages[6]};
  const auto records = chats::messageRecords(backend, some, ann);
  for (std::size_t i = 0; i < some.size(); ++i)
    EXPECT_EQ(json::serialize(records[i]), json::serialize(chats::messageRecord(backend, some[i], ann)));
  // An empty input must give an empty result, not an error.
  EXPECT_TRUE(chats::messageRecords(backend, {}, ann).empty());
}

TEST_F(MessageRecordsTest, RecordsCarryWhatEachViewerSees) {
  // Readers: members other than the author whose read position reached the message (Dan left the chat).
  const std::vector<std::pair<std::int64_t, std::vector<Expected>>> cases{
      {ann,
       {{"hello", {"bob", "carla"}, {{"10", 2, true}, {"1", 1, false}}, false, false},
        {"quote", {"ann", "carla"}, {{"2", 1, true}}, true, false},
        {"poll", {"ann", "bob"}, {}, false, true},
        {"edited", {"bob"}, {}, false, false},
        {"deleted", {}, {}, false, false},
        {"last", {}, {{"1", 1, false}}, true, false},
        {"flat", {"ann"}, {{"5", 1, true}}, true, false}}},
      {bob,
       {{"hello", {"bob", "carla"}, {{"10", 2, true}, {"1", 1, false}}, true, false},
        {"quote", {"ann", "carla"}, {{"2", 1, false}}, false, false},
        {"poll", {"ann", "bob"}, {}, false, true},
        {"last", {}, {{"1", 1, false}}, false, false}}},
      {carla,
       {{"hello", {"bob", "carla"}, {{"10", 2, false}, {"1", 1, true}}, false, false},
        {"last", {}, {{"1", 1, true}}, false, false}}},
  };
  for (const auto& [viewer, expectations] : cases) {
    std::map<std::string, json::object> by_name;
    // The full list is read again for each viewer and keyed by name, so the checks below do not
    // depend on list order.
    for (auto& record : chats::messageRecords(backend, everything(), viewer))
      by_name[nameOf(record.at("message_id").as_int64())] = std::move(record);
    for (const auto& expected : expectations) {
      SCOPED_TRACE(std::string(expected.message) + " seen by user " + std::to_string(viewer));
      // at() throws if the batch left a message out.
      const auto& record = by_name.at(expected.message);
      std::vector<std::string> readers;
      // "readed_by" is the member name the record uses.
      for (const auto& reader : record.at("readed_by").as_array())
        readers.emplace_back(reader.at("username").as_string());
      EXPECT_EQ(readers, expected.readers);
      std::vector<std::tuple<std::string, std::int64_t, bool>> reactions;
      for (const auto& reaction : record.at("reactions").as_array())
        reactions.emplace_back(std::string(reaction.at("reaction_id").as_string()),
                               reaction.at("count").as_int64(), reaction.at("is_my").as_bool());
      EXPECT_EQ(reactions, expected.reactions);
      EXPECT_EQ(record.at("is_bookmarked").as_bool(), expected.bookmarked);
      EXPECT_EQ(record.contains("poll"), expected.poll);
    }
  }
}

}  // namespace
}  // namespace velmora::standin
