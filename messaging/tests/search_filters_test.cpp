// What each filter of the in-chat search keeps of the messages found, and which participants match.
#include "messaging/search_filters.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace velmora::messaging {
namespace {

namespace json = boost::json;

// Every message has the same id and author, and no media unless given. The deleted flag and the
// text's HTML decide what the link filter sees.
MessageRecord messageWith(const char* text, json::array media = {}, bool deleted = false) {
  return MessageRecord::fromJson(json::object{{"message_id", 1},
                                              {"author", "ann_lee"},
                                              {"is_deleted", deleted},
                                              {"content", {{"text", text}, {"media", std::move(media)}}}});
}

// A single media item marked uploaded; its url may be empty, as for a file still uploading.
json::array oneItem(const char* type, const char* url) {
  return json::array{json::object{{"id", "a"}, {"type", type}, {"url", url}, {"status", "uploaded"}}};
}

TEST(SearchFilters, EachFilterKeepsTheMessagesOfItsKind) {
  struct Case {
    const char* name;
    MessageRecord message;
    bool messages, files, links, users, all;
  };
  // Per case, the columns are the expected results of the messages, files, links, users and
  // show-all filters. "All" and "messages" keep every case, deleted ones included; "users" keeps
  // none.
  const Case cases[] = {
      {"plain text", messageWith("See you at the lake"), true, false, false, false, true},
      {"a picture", messageWith("", oneItem("image", "https://x.test/files/a.jpg")), true, true, false, false, true},
      {"a sound", messageWith("", oneItem("audio", "https://x.test/files/a.mp3")), true, true, false, false, true},
      {"a file still uploading", messageWith("", oneItem("file", "")), true, false, false, false, true},
      {"a written link", messageWith("<a href=\"https://maps.test/lake\">map</a>"), true, false, true, false, true},
      {"a plain address", messageWith("map at www.maps.test/lake"), true, false, true, false, true},
      {"a script address is no link", messageWith("<a href=\"javascript:alert(1)\">x</a>"), true, false, false,
       false, true},
      {"a mail address is no web link", messageWith("<a href=\"mailto:a@b.test\">mail</a>"), true, false, false,
       false, true},
      {"a deleted message with a link", messageWith("https://maps.test", {}, true), true, false, false, false,
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(searchShowsMessage(SearchFilter::kMessages, c.message), c.messages) << c.name;
    EXPECT_EQ(searchShowsMessage(SearchFilter::kFiles, c.message), c.files) << c.name;
    EXPECT_EQ(searchShowsMessage(SearchFilter::kLinks, c.message), c.links) << c.name;
    EXPECT_EQ(searchShowsMessage(SearchFilter::kUsers, c.message), c.users) << c.name;
    EXPECT_EQ(searchShowsMessage(SearchFilter::kAll, c.message), c.all) << c.name;
  }
  // Participants are shown only for the users and show-all filters.
  EXPECT_TRUE(searchShowsUsers(SearchFilter::kUsers));
  EXPECT_TRUE(searchShowsUsers(SearchFilter::kAll));
  EXPECT_FALSE(searchShowsUsers(SearchFilter::kMessages));
  EXPECT_FALSE(searchShowsUsers(SearchFilter::kFiles));
}

TEST(SearchFilters, ParticipantsMatchByUsernameOrNameIgnoringCase) {
  const json::object ann{{"username", "ann_lee"}, {"first_name", "Ann"}, {"last_name", "Lee"}};
  struct Case {
    const char* term;
    bool match;
  };
  // Matching finds a term inside a name, "n_l" even across the underscore, and ignores case, as
  // "LEE" shows. An empty term matches no one.
  const Case cases[] = {{"ann", true}, {"LEE", true}, {"n_l", true}, {"bob", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(participantMatches(ann, c.term), c.match) << c.term;
  // A username that is not a string is never matched, even by its digits.
  EXPECT_FALSE(participantMatches(json::object{{"username", 7}}, "7"));
}

TEST(SearchFilters, NamesGoBothWays) {
  for (const char* name : {"messages", "files", "links", "users", "show_all"})
    EXPECT_EQ(searchFilterName(*searchFilterNamed(name)), name);
  // An unknown name gives no filter rather than a default.
  EXPECT_FALSE(searchFilterNamed("noop").has_value());
}

}  // namespace
}  // namespace velmora::messaging
