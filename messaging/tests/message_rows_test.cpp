// The rows of a conversation, built from message records: which kind of row a record becomes and what a
// bubble carries for its reader.
#include "messaging/screens/message_rows.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "i18n/dates.h"
#include "i18n/tests/source_catalogue.h"

namespace velmora::messaging {
namespace {

namespace json = boost::json;

class MessageRows : public ::testing::Test {
 protected:
  // A fixed clock and zone keep formatted dates the same, whatever the machine's zone or the day
  // the test runs.
  MessageRows() : catalogue_(i18n::test_support::loadSourceCatalogue()), dates_(catalogue_) {
    catalogue_.setCurrentLanguage("en");
    dates_.setDeviceZone("Europe/Berlin");
    dates_.setNow([] { return i18n::instantFromUnixSeconds(1765000000); });
  }

  // The picture and media mappers prefix their argument, so a row shows which mapper filled a
  // field and with what. username decides which messages count as own.
  RowContext context(std::string username = "ann") {
    return RowContext{.dates = dates_,
                      .picture = [](std::string_view a) { return "pic:" + std::string(a); },
                      .media = [](std::string_view a) { return "media:" + std::string(a); },
                      .username = std::move(username),
                      .progress = &progress_,
                      .menu = true};
  }

  // emplace leaves existing keys alone, so these lines only fill in the id, chat and time where a
  // case gave none.
  static MessageRecord record(json::object fields) {
    fields.emplace("message_id", "5");
    fields.emplace("chat", "7");
    fields.emplace("creation_datetime", 1764990000);
    return MessageRecord::fromJson(fields);
  }

  i18n::MessageCatalogue catalogue_;
  i18n::DateFormatter dates_;
  // Upload progress by media id, as a (value, buffer) pair.
  std::map<std::string, std::pair<double, double>> progress_;
};

TEST_F(MessageRows, EachRecordBecomesTheRowKindItNeeds) {
  struct Case {
    const char* name;
    json::object fields;
    const char* kind;
  };
  // Actions are recognised in both spellings, and an unknown one gives an empty row. A poll
  // reference whose poll record is missing shows as a deleted poll. Content that is still sealed
  // gives an empty row. Media or a forward alone is enough for a bubble.
  const Case cases[] = {
      {"text", {{"author", "bob"}, {"content", {{"text", "hi"}}}}, "bubble"},
      {"media only",
       {{"author", "bob"}, {"content", {{"media", json::array{{{"type", "image"}, {"url", "u"}}}}}}},
       "bubble"},
      {"known action", {{"content", {{"action", "join_chat"}}}}, "action"},
      {"older action spelling", {{"content", {{"action", "joined chat"}}}}, "action"},
      {"unknown action", {{"content", {{"action", "renamed"}}}}, "empty"},
      {"deleted", {{"is_deleted", true}, {"content", json::object{}}}, "deleted"},
      {"poll without its record",
       {{"content", {{"text", "Please take the poll:"}, {"poll", "3"}}}},
       "deleted_poll"},
      {"poll with its record",
       {{"content", {{"text", "Please take the poll:"}, {"poll", "3"}}}, {"poll", {{"poll_id", 3}}}},
       "bubble"},
      {"undecryptable", {{"content", {{"encrypt_data", "xx"}}}}, "empty"},
      {"forward without text", {{"content", {{"forward", {{"chat", {{"author", "c"}}}}}}}}, "bubble"},
  };
  const auto rc = context();
  for (const auto& c : cases) {
    // The second argument is the row's order in the list.
    EXPECT_EQ(messageRow(record(c.fields), 0, rc).at("kind"), c.kind) << c.name;
  }
}

TEST_F(MessageRows, ActionTextsCoverTheOlderSpellings) {
  const std::pair<const char*, const char*> cases[] = {
      {"created chat", "created_chat"},     {"join_chat", "joined_chat"},
      {"left chat", "left_chat"},           {"start_call", "started_call"},
      {"leave_call", "leaved_call"},        {"removed_user", "removed_from_chat"},
      {"event_time", "changed_event_time"}, {"event_delete", "deleted_event"},
  };
  // STREQ compares the contents of the C strings.
  for (const auto& [action, text] : cases) EXPECT_STREQ(actionText(action), text) << action;
  // An unknown action has no text.
  EXPECT_EQ(actionText("whatever"), nullptr);
}

TEST_F(MessageRows, OthersBubblesNameTheirAuthorAndOwnUploadsShowProgress) {
  progress_["m1"] = {0.5, 0.75};
  const auto rc = context();
  // Order 3 comes back unchanged in the row.
  const auto theirs = messageRow(record({{"author", "bob"}, {"content", {{"text", "hi"}}}}), 3, rc);
  // Others' bubbles name the author with an "@".
  EXPECT_EQ(theirs.at("author"), "@bob");
  EXPECT_EQ(theirs.at("order"), 3);
  EXPECT_EQ(theirs.at("own"), false);
  const auto mine = messageRow(
      record({{"author", "ann"},
              {"content",
               {{"media", json::array{{{"id", "m1"}, {"type", "image"}, {"status", "uploading"}}}}}}}),
      0, rc);
  // The own bubble has no author field.
  EXPECT_FALSE(mine.contains("author"));
  const auto& item = mine.at("media").as_array().at(0).as_object();
  // Media m1 has an entry in the progress map, so its value and buffer come from there.
  EXPECT_EQ(item.at("state"), "progress");
  EXPECT_EQ(item.at("value"), 0.5);
  EXPECT_EQ(item.at("buffer"), 0.75);
  const auto others_upload = messageRow(
      record({{"author", "bob"},
              {"content",
               {{"media", json::array{{{"id", "m1"}, {"type", "video"}, {"status", "uploading"}}}}}}}),
      0, rc);
  // The same uploading item in someone else's message shows a different state.
  EXPECT_EQ(others_upload.at("media").as_array().at(0).at("state"), "others_uploading");
}

TEST_F(MessageRows, OnlyTheOwnLastMessageShowsAtMostThreeReaders) {
  std::vector<MessageRecord> messages;
  json::array readers;
  for (const char* name : {"ann", "bob", "cid", "dan", "eve"})
    readers.emplace_back(json::object{{"username", name}});
  messages.push_back(MessageRecord::fromJson(
      json::object{{"message_id", "1"}, {"author", "ann"}, {"content", {{"text", "a"}}}}));
  messages.push_back(MessageRecord::fromJson(json::object{
      {"message_id", "2"}, {"author", "ann"}, {"readed_by", readers}, {"content", {{"text", "b"}}}}));
  messages.push_back(MessageRecord::fromJson(
      json::object{{"message_id", "3"}, {"author", "bob"}, {"content", {{"text", "c"}}}}));
  const MessageList list(std::move(messages));
  auto rc = context();
  // The caller must set own_last. Message 3 is bob's, so ann's last is "2".
  rc.own_last = ownLastId(list, "ann");
  EXPECT_EQ(rc.own_last, "2");
  const auto row = messageRow(*list.at(1), 1, rc);
  // Of five readers, three are shown, and readers_more marks the rest.
  EXPECT_EQ(row.at("readers").as_array().size(), 3u);
  EXPECT_EQ(row.at("readers_more"), true);
  // Message 1 is ann's too but not her last, so it has no readers.
  EXPECT_FALSE(messageRow(*list.at(0), 0, rc).contains("readers"));
}

TEST_F(MessageRows, QuotesNestAndStopAtTheirDepthLimit) {
  json::value quoted = json::object{{"author", "z"}, {"content", {{"text", "deepest"}}}};
  // 40 wrappers go round the innermost quote, so the outermost author is q39.
  for (int i = 0; i < 40; ++i) {
    quoted =
        json::object{{"author", "q" + std::to_string(i)}, {"content", {{"text", "t"}, {"quote", quoted}}}};
  }
  const auto rc = context();
  auto shown = quoteRow(quoted, rc);
  int depth = 0;
  const json::object* at = &shown;
  // Counts how many nested quote objects hang below the top level.
  while (at->contains("quote")) {
    at = &at->at("quote").as_object();
    ++depth;
  }
  EXPECT_EQ(depth, 33);  // levels 1..32 are shown, the 33rd level is an empty object
  EXPECT_EQ(shown.at("author"), "q39");
  // The quote has no picture field, so the picture mapper got an empty string.
  EXPECT_EQ(shown.at("avatar"), "pic:");
}

TEST_F(MessageRows, TheFloatingDateHidesTimesOfDay) {
  // A date label passes through, while one that is a time of day gives an empty string.
  EXPECT_EQ(floatingDate("Mar 3"), "Mar 3");
  EXPECT_EQ(floatingDate("10:30 AM"), "");
}

}  // namespace
}  // namespace velmora::messaging
