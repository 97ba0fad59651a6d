// The rules of the screens that manage one chat: the details menu, "Apply", the statistics' age, the
// gallery's day groups and the background.
#include "messaging/admin/chat_admin_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>

#include "i18n/dates.h"
#include "i18n/tests/source_catalogue.h"
#include "messaging/admin/chat_customization_screen.h"

namespace velmora::messaging {
namespace {

namespace json = boost::json;

ChatRecord chat(json::object fields) {
  // Every test chat gets the same id. emplace leaves alone any chat_id a case already set.
  fields.emplace("chat_id", "9");
  return ChatRecord::fromJson(fields);
}

std::vector<std::string> keys(const std::vector<std::pair<std::string, std::string>>& menu) {
  std::vector<std::string> out;
  // Only the menu keys are compared; the second member of each pair is dropped.
  for (const auto& [key, verb] : menu) out.push_back(key);
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

TEST(ChatAdminRules, TheDetailsMenuFollowsTheChat) {
  struct Case {
    const char* name;
    json::object fields;
    bool creator;
    std::size_t participants;
    std::vector<std::string> present, absent;
  };
  // Each case checks only the entries it lists as present or absent, so the menu may hold others.
  // The chat named vm_sm_title, used as saved messages, lacks edit, delete, share and report even
  // for its creator, yet offers join. The muted and favourite flags turn those entries into unmute
  // and remove_from_favorites. A non-creator in a secure chat of two gets a call but no search,
  // statistics, edit, delete or share.
  const Case cases[] = {
      {"own public group",
       {{"chat_name", "Lobby"}, {"is_public", true}, {"additional_data", {{"is_subscribed", true}}}},
       true,
       3,
       {"cancel", "chat_customization", "search", "statistics", "add_to_favorites", "mute", "leave",
        "edit_chat", "delete", "report_chat", "share"},
       {"make_a_call", "join"}},
      {"saved messages",
       {{"chat_name", "vm_sm_title"}, {"is_public", true}},
       true,
       1,
       {"statistics", "join"},
       {"edit_chat", "delete", "share", "report_chat"}},
      {"someone else's secure chat of two",
       {{"chat_name", "Flat"},
        {"is_secure", true},
        {"additional_data", {{"is_muted", true}, {"is_favorite", true}}}},
       false,
       2,
       {"make_a_call", "unmute", "remove_from_favorites", "chat_customization"},
       {"search", "statistics", "edit_chat", "delete", "share"}},
      {"peer to peer",
       {{"chat_name", "P"}, {"is_p2p", true}},
       false,
       2,
       {"make_a_call"},
       {"chat_customization", "search"}},
  };
  for (const auto& c : cases) {
    const auto menu = keys(detailsMenu(chat(c.fields), c.creator, c.participants));
    // Whatever the chat, the menu starts with cancel.
    EXPECT_EQ(menu.front(), "cancel") << c.name;
    for (const auto& e : c.present) EXPECT_TRUE(has(menu, e)) << c.name << " lacks " << e;
    for (const auto& e : c.absent) EXPECT_FALSE(has(menu, e)) << c.name << " has " << e;
  }
}

TEST(ChatAdminRules, PollsManagementNeedsMoreThanTwoSubscribersAndTheCreator) {
  // The rule is strictly more than two subscribers: two are not enough, and three still need the
  // creator flag.
  const auto two = chat({{"additional_data", {{"subscribers_count", 2}}}});
  const auto three = chat({{"additional_data", {{"subscribers_count", 3}}}});
  EXPECT_FALSE(offersPollsManagement(two, true));
  EXPECT_TRUE(offersPollsManagement(three, true));
  EXPECT_FALSE(offersPollsManagement(three, false));
}

TEST(ChatAdminRules, ApplyWaitsForAChange) {
  const ChatEditFields loaded{"Hike", "Saturday", "https://x/a.png"};
  // The compared fields are name, description and picture address. Any one differing enables
  // Apply, including a cleared description or a picture address starting with new:.
  EXPECT_FALSE(applyEnabled(loaded, loaded));
  EXPECT_TRUE(applyEnabled(loaded, {"Hike!", "Saturday", "https://x/a.png"}));
  EXPECT_TRUE(applyEnabled(loaded, {"Hike", "", "https://x/a.png"}));
  EXPECT_TRUE(applyEnabled(loaded, {"Hike", "Saturday", "new:/tmp/b.png"}));
}

class DatedRules : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the catalogue exists before the formatter uses it.
  // The clock is pinned to now_, so ages and day groups do not depend on when the test runs.
  DatedRules() : catalogue_(i18n::test_support::loadSourceCatalogue()), dates_(catalogue_) {
    catalogue_.setCurrentLanguage("en");
    // The Berlin zone sets the day boundaries that the gallery test depends on.
    dates_.setDeviceZone("Europe/Berlin");
    dates_.setNow([this] { return i18n::instantFromUnixSeconds(now_); });
  }
  std::int64_t now_ = 1765800000;  // 2025-12-15 12:00 UTC
  i18n::MessageCatalogue catalogue_;
  i18n::DateFormatter dates_;
};

TEST_F(DatedRules, TheAgeCountsDaysMonthsAndYearsEachOnItsOwn) {
  struct Case {
    std::int64_t days_ago;
    const char* age;
  };
  // Days, months and years are each counted from the creation time on their own, not as remainders
  // of each other: 400 days ago reads 400 days, 13 months and 1 year.
  const Case cases[] = {{0, "0/0/0"}, {1, "1/0/0"}, {31, "31/1/0"}, {400, "400/13/1"}, {760, "760/24/2"}};
  for (const auto& c : cases) {
    // An even day count makes the chat public, and the label follows that flag: subscribers for a
    // public chat, participants otherwise.
    const json::object statistics{{"chat_messages", 5},
                                  {"chat_polls", 1},
                                  {"participants", 3},
                                  {"is_public", c.days_ago % 2 == 0},
                                  {"creation_datetime", now_ - c.days_ago * 86400}};
    const auto view = statisticsView(statistics, dates_);
    EXPECT_EQ(view.at("age"), c.age) << c.days_ago << " days";
    EXPECT_EQ(view.at("participants_label"), c.days_ago % 2 == 0
                                                 ? "chatstatistics.chatstatistics.subscribers"
                                                 : "chatstatistics.chatstatistics.participants");
  }
}

TEST_F(DatedRules, TheGalleryGroupsByDayNewestFirst) {
  // 23:30 and 00:30 in Berlin fall on two days although they are an hour apart.
  const json::array entries{
      {{"file", "https://s/files/a.png"}, {"creation_datetime", 1765751400}},      // 2025-12-14 23:30 Berlin
      {{"file", "https://s/files/b.png?v=2"}, {"creation_datetime", 1765755000}},  // 2025-12-15 00:30 Berlin
      {{"file", "https://s/files/c.png"}, {"creation_datetime", 1765790000}},      // 2025-12-15 10:13 Berlin
      {{"poster", "no file"}},
  };
  // The entry without a file is left out, so only the three entries with files are grouped.
  const auto groups = galleryGroups(entries, dates_);
  // The first two entries are an hour apart but fall on different Berlin days. The newest day
  // comes first, with its items also newest first.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].at("day"), "15.12.2025");
  ASSERT_EQ(groups[0].at("items").as_array().size(), 2u);
  EXPECT_EQ(groups[0].at("items").at(0).at("name"), "c.png");
  // The name is the last path segment, with the query string dropped.
  EXPECT_EQ(groups[0].at("items").at(1).at("name"), "b.png");
  EXPECT_EQ(groups[1].at("day"), "14.12.2025");
}

TEST(ChatAdminRules, FileNamesAreTheLastSegmentOfTheAddress) {
  EXPECT_EQ(fileNameOf("https://s/files/report.pdf"), "report.pdf");
  EXPECT_EQ(fileNameOf("https://s/files/report.pdf?x=1#y"), "report.pdf");
  EXPECT_EQ(fileNameOf("https://s/files/dir/"), "dir");
  EXPECT_EQ(fileNameOf("plain"), "plain");
}

TEST(ChatAdminRules, ABackgroundIsAPictureAColourOrNothing) {
  const auto picture = [](std::string_view a) { return "pic:" + std::string(a); };
  // An empty value means the default background and yields null instead of an object.
  EXPECT_TRUE(backgroundView(json::string(""), picture).is_null());  // reset: the default background
  EXPECT_EQ(backgroundView(json::string("#aabbcc"), picture).at("color"), "#aabbcc");
  // A picture address goes through the given picture mapper, as the pic: prefix shows.
  EXPECT_EQ(backgroundView(json::string("https://s/files/bg.png"), picture).at("image"),
            "pic:https://s/files/bg.png");
  EXPECT_TRUE(isColorText("#A1b2C3"));
  EXPECT_FALSE(isColorText("red"));
  // Colour text needs a leading # followed by exactly six hex digits, in either letter case.
  EXPECT_FALSE(isColorText("#12345"));
  EXPECT_FALSE(isColorText("#12345g"));
}

}  // namespace
}  // namespace velmora::messaging
