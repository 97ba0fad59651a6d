// The tag subscription and named timeline screens of a real client against a real velmora-standin with the
// demo data: subscribing to a typed tag and unsubscribing again, the search of my tags, "Show tag timeline";
// creating, editing (with "Update" only for a change), opening combined, searching and deleting named
// timelines; and a stand-in that goes away keeps what the screens show.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>

#include "client/tests/test_page.h"
#include "core/context.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::Page;

using test_page::rowsOf;

// Names in a screen list, ordered by each row's "order" field: rows with order 2 "b" and order 1
// "a" give ["a", "b"].
std::vector<std::string> namesOf(Page& page, const std::string& screen, const std::string& list) {
  std::vector<std::pair<std::int64_t, std::string>> ordered;
  for (const auto& [key, row] : rowsOf(page, screen, list))
    ordered.emplace_back(row.at("order").to_number<std::int64_t>(), std::string(row.at("name").as_string()));
  // Pairs sort by order first, then by name.
  std::sort(ordered.begin(), ordered.end());
  std::vector<std::string> names;
  for (auto& [order, name] : ordered) names.push_back(std::move(name));
  return names;
}

// Whether `names` contains `name`.
bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Waits through test_page::eventually, then evaluates `ready` once more so the caller's ASSERT
// gets the final answer as a bool.
template <typename F>
bool waitUntil(F ready) {
  test_page::eventually(ready);
  return ready();
}

// The buttons of the last sheet a screen asked for.
json::array lastSheet(Page& page) {
  // Each ui.sheet replaces the last one kept, so the newest wins; without a sheet the result is
  // empty.
  json::array buttons;
  for (const auto& e : page.events()) {
    if (e.at("event") == "ui.sheet") buttons = e.at("data").at("buttons").as_array();
  }
  return buttons;
}

class TagScreensAgainstStandin : public ::testing::Test {
 protected:
  // The demo seed gives the account its tags and named timelines.
  TagScreensAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {
    auto tokens = test_page::signInByEmail(standin_, "ann@velmora.test");
    token_ = std::string(tokens.at("access").as_string());
    // The store is seeded in the constructor, so each test's client starts signed in.
    test_page::seedStore(settings_, dir_.path(),
                         json::object{{"stored_system_are_default_settings_applied", true},
                                      {"stored_system_backend_ip", ""},
                                      {"stored_account_access_token", tokens.at("access")},
                                      {"stored_account_refresh_token", tokens.at("refresh")},
                                      {"stored_account_username", "ann_lee"},
                                      {"stored_account_do_not_show_autosubscribe_modal", true},
                                      {"stored_account_profile", json::object{{"username", "ann_lee"}}}});
  }

  // The server's own list of followed tags, apart from what any screen shows.
  std::vector<std::string> followed() {
    std::vector<std::string> names;
    const auto answer = standin_.request("GET", api("/tags/v1/all/"), nullptr, token_);
    for (const auto& t : answer.json.as_array()) names.emplace_back(t.at("tag_name").as_string());
    return names;
  }

  StandinProcess standin_;
  core::BuildSettings settings_;
  core::testing::TempDir dir_;
  std::string token_;
};

// Subscribing, unsubscribing, searching followed tags, and opening one tag's timeline.
TEST_F(TagScreensAgainstStandin, SubscribeSearchShowAndUnsubscribeTags) {
  Client client(settings_, ClientOptions{.data_dir = dir_.path()});
  Page page(client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline/tag-subscriptions"}, {"replace", true}});
  page.waitForPath("/timeline/tag-subscriptions");
  // Waits for the demo list; the demo account follows seven tags.
  ASSERT_TRUE(waitUntil([&] { return has(namesOf(page, "TagSubscriptions", "tags"), "woodworking"); }));
  EXPECT_EQ(namesOf(page, "TagSubscriptions", "tags").size(), 7u);

  // The screen menu offers the search and a new subscription.
  page.act("TagSubscriptions", "screen_menu");
  const auto menu = lastSheet(page);
  // The screen menu has three buttons; the second opens the entry dialog.
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[1].at("action"), "enter_open");

  // An empty input sends nothing; "#Lighthouse" subscribes to "lighthouse".
  page.act("TagSubscriptions", "enter_open");
  // A hash between blanks counts as empty, so the dialog cannot submit.
  page.act("TagSubscriptions", "enter_input", {{"text", "  #  "}});
  page.waitForState("TagSubscriptions", [](const json::object& s) {
    return s.at("enter").is_object() && s.at("enter").at("can_submit") == false;
  });
  page.act("TagSubscriptions", "enter_submit");
  // Submitting anyway sends nothing: still seven tags on the server.
  EXPECT_EQ(followed().size(), 7u);
  // Subscribed as "lighthouse": the hash is dropped and the name lower-cased.
  page.act("TagSubscriptions", "enter_input", {{"text", "#Lighthouse"}});
  page.act("TagSubscriptions", "enter_submit");
  // A successful subscription closes the dialog.
  page.waitForState("TagSubscriptions", [](const json::object& s) { return s.at("enter").is_null(); });
  ASSERT_TRUE(waitUntil([&] { return has(namesOf(page, "TagSubscriptions", "tags"), "lighthouse"); }));
  EXPECT_TRUE(has(followed(), "lighthouse"));
  // The list the screen showed is stored for the next visit.
  EXPECT_EQ(test_page::readLive(client, "stored_timeline_tags").as_array().size(), 8u);

  // A tag's menu: unsubscribing reloads the list.
  page.act("TagSubscriptions", "tag_menu", {{"tag", "lighthouse"}});
  // A tag's menu has unsubscribe as its first button.
  EXPECT_EQ(lastSheet(page)[0].at("action"), "tag:unsubscribe:lighthouse");
  page.act("TagSubscriptions", "tag:unsubscribe:lighthouse");
  ASSERT_TRUE(waitUntil([&] { return !has(namesOf(page, "TagSubscriptions", "tags"), "lighthouse"); }));
  EXPECT_FALSE(has(followed(), "lighthouse"));

  // The search finds my tags by a part of their name, once typing pauses.
  page.act("TagSubscriptions", "go:search");
  page.waitForPath("/timeline/tag-subscriptions/search");
  page.waitForState("TagSubscriptionsSearch", [](const json::object& s) { return s.at("loaded") == true; });
  // Two terms typed in a row; only the result for the second must show.
  page.act("TagSubscriptionsSearch", "term", {{"text", "ph"}});
  page.act("TagSubscriptionsSearch", "term", {{"text", "photo"}});
  ASSERT_TRUE(waitUntil([&] { return namesOf(page, "TagSubscriptionsSearch", "tags") == std::vector<std::string>{"photography"}; }));

  // "Show tag timeline" opens the tag timeline of that single tag.
  page.act("TagSubscriptionsSearch", "tag:timeline:photography");
  // The tag timeline opens on the custom path, and the stored list holds that one tag.
  page.waitForPath("/timeline/custom");
  EXPECT_EQ(test_page::readLive(client, "stored_timeline_current_custom_tag_list"), (json::array{"photography"}));
}

TEST_F(TagScreensAgainstStandin, CreateEditCombineSearchAndDeleteNamedTimelines) {
  Client client(settings_, ClientOptions{.data_dir = dir_.path()});
  Page page(client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline/named"}, {"replace", true}});
  page.waitForPath("/timeline/named");
  // The demo account has two named timelines.
  ASSERT_TRUE(waitUntil([&] {
    return namesOf(page, "NamedTimelines", "timelines") == std::vector<std::string>{"Outdoors", "Reading and talk"};
  }));

  // Create: "Create" needs a name and a tag.
  page.act("NamedTimelines", "screen_menu");
  EXPECT_EQ(lastSheet(page)[0].at("action"), "go:create");
  page.act("NamedTimelines", "go:create");
  page.waitForPath("/timeline/named/create");
  page.act("CreateNamedTimeline", "picker_open");
  // The upper-case term finds the lower-case tag: one match.
  page.act("CreateNamedTimeline", "picker_term", {{"text", "WOOD"}});
  const auto picker = page.waitForState("CreateNamedTimeline", [](const json::object& s) {
    const auto& p = s.at("form").at("picker");
    return p.is_object() && p.at("tags").as_array().size() == 1;
  });
  // The picker toggles tags by key.
  const auto wood = std::string(picker.at("form").at("picker").at("tags").at(0).at("key").as_string());
  page.act("CreateNamedTimeline", "picker_toggle", {{"id", wood}});
  page.act("CreateNamedTimeline", "picker_close");
  page.waitForState("CreateNamedTimeline", [](const json::object& s) {
    // A tag but no name: Create stays off.
    return s.at("form").at("tags").as_array().size() == 1 && s.at("form").at("can_submit") == false;
  });
  // Blanks around the name; the list below shows it as "Workshop".
  page.act("CreateNamedTimeline", "name", {{"text", "  Workshop  "}});
  page.waitForState("CreateNamedTimeline", [](const json::object& s) { return s.at("form").at("can_submit") == true; });
  page.act("CreateNamedTimeline", "submit");
  page.waitForPath("/timeline/named");
  ASSERT_TRUE(waitUntil([&] { return has(namesOf(page, "NamedTimelines", "timelines"), "Workshop"); }));

  // Finds the row keys of two timelines by name.
  std::string outdoors, workshop;
  for (const auto& [key, row] : rowsOf(page, "NamedTimelines", "timelines")) {
    if (row.at("name") == "Outdoors") outdoors = key;
    if (row.at("name") == "Workshop") workshop = key;
  }
  EXPECT_EQ(rowsOf(page, "NamedTimelines", "timelines").at(workshop).at("tags"), (json::array{"woodworking"}));

  // Selecting two opens them combined, in the order chosen.
  page.act("NamedTimelines", "select", {{"id", workshop}});
  page.act("NamedTimelines", "select", {{"id", outdoors}});
  page.act("NamedTimelines", "open_selected");
  page.waitForPath("/timeline/categories/" + workshop + "," + outdoors);

  // Edit: "Update" stays off until something changes.
  page.call("nav.go", {{"path", "/timeline/named/" + workshop + "/edit"}, {"replace", false}});
  page.waitForState("EditNamedTimeline", [](const json::object& s) {
    return s.at("loaded") == true && s.at("form").at("name") == "Workshop";
  });
  // Loaded unchanged, Update is off.
  EXPECT_FALSE(page.waitForState("EditNamedTimeline", [](const json::object& s) {
                     return s.at("loaded") == true;
                   }).at("form").at("can_submit").as_bool());
  // A change turns Update on; typing the old name back turns it off again.
  page.act("EditNamedTimeline", "name", {{"text", "Workbench"}});
  page.waitForState("EditNamedTimeline", [](const json::object& s) { return s.at("form").at("can_submit") == true; });
  page.act("EditNamedTimeline", "name", {{"text", "Workshop"}});
  page.waitForState("EditNamedTimeline", [](const json::object& s) {
    return s.at("form").at("name") == "Workshop" && s.at("form").at("can_submit") == false;
  });
  page.act("EditNamedTimeline", "name", {{"text", "Workbench"}});
  page.act("EditNamedTimeline", "submit");
  // The rename reaches the server.
  ASSERT_TRUE(waitUntil([&] {
    const auto record =
        standin_.request("GET", api("/tags/v1/tag-directory/get/" + workshop + "/"), nullptr, token_);
    return record.status == 200 && record.json.at("name") == "Workbench";
  }));

  // The search finds it by a part of its name; its menu leads to the delete question.
  page.call("nav.go", {{"path", "/timeline/named/search"}, {"replace", false}});
  page.waitForPath("/timeline/named/search");
  page.act("SearchNamedTimeline", "term", {{"text", "bench"}});
  ASSERT_TRUE(waitUntil([&] { return namesOf(page, "SearchNamedTimeline", "timelines") == std::vector<std::string>{"Workbench"}; }));
  page.act("SearchNamedTimeline", "menu", {{"id", workshop}});
  // The second button of the timeline's menu deletes it.
  EXPECT_EQ(std::string(lastSheet(page)[1].at("action").as_string()), "named:delete:" + workshop);
  page.act("SearchNamedTimeline", "named:delete:" + workshop);
  page.waitForPath("/timeline/named/" + workshop + "/delete");
  // The delete question shows the timeline with its tag.
  page.waitForState("DeleteNamedTimeline", [](const json::object& s) {
    return s.at("named").is_object() && s.at("named").at("tags") == json::array{"woodworking"};
  });
  page.act("DeleteNamedTimeline", "yes");
  page.waitForPath("/timeline/named");
  // Once deleted, the server answers 404 for it.
  EXPECT_EQ(standin_.request("GET", api("/tags/v1/tag-directory/get/" + workshop + "/"), nullptr, token_).status, 404);
  ASSERT_TRUE(waitUntil([&] { return !has(namesOf(page, "NamedTimelines", "timelines"), "Workbench"); }));
}

TEST_F(TagScreensAgainstStandin, FailuresLeaveTheListsAsShownAndTheStoredListsShowWithoutAServer) {
  Client client(settings_, ClientOptions{.data_dir = dir_.path()});
  Page page(client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline/tag-subscriptions"}, {"replace", true}});
  ASSERT_TRUE(waitUntil([&] { return namesOf(page, "TagSubscriptions", "tags").size() == 7; }));

  // An error answer to a subscription keeps the dialog with what was typed and the list as it was.
  standin_.addFault(json::object{{"method", "GET"}, {"path", ".*/tags/v1/tag/.*/add/"}, {"count", 5}, {"status", 400}});
  page.act("TagSubscriptions", "enter_open");
  page.act("TagSubscriptions", "enter_input", {{"text", "lighthouse"}});
  page.act("TagSubscriptions", "enter_submit");
  // The dialog stays open, no longer busy, with the typed text.
  const auto kept = page.waitForState("TagSubscriptions", [](const json::object& s) {
    return s.at("enter").is_object() && s.at("enter").at("busy") == false && s.at("enter").at("input") == "lighthouse";
  });
  // The echo shows the name with a hash.
  EXPECT_EQ(kept.at("enter").at("echo"), "#lighthouse");
  EXPECT_EQ(namesOf(page, "TagSubscriptions", "tags").size(), 7u);
  EXPECT_FALSE(has(followed(), "lighthouse"));
  standin_.clearFaults();

  page.call("nav.go", {{"path", "/timeline/named"}, {"replace", false}});
  ASSERT_TRUE(waitUntil([&] { return namesOf(page, "NamedTimelines", "timelines").size() == 2; }));
  // A refused deletion keeps the list.
  standin_.addFault(
      json::object{{"method", "DELETE"}, {"path", ".*/tags/v1/tag-directory/delete/all/"}, {"count", 5}, {"status", 400}});
  page.act("NamedTimelines", "delete_all");
  // Checked right after the action: both timelines are still listed.
  EXPECT_EQ(namesOf(page, "NamedTimelines", "timelines").size(), 2u);
  standin_.clearFaults();
  // With faults cleared, the server still holds both timelines.
  EXPECT_EQ(standin_.request("GET", api("/tags/v1/tag-directory/list/"), nullptr, token_).json.as_array().size(), 2u);

  // Without a server the next visits show the stored lists at once.
  standin_.stop();
  page.forget();
  page.call("nav.go", {{"path", "/timeline/tag-subscriptions"}, {"replace", false}});
  ASSERT_TRUE(waitUntil([&] { return namesOf(page, "TagSubscriptions", "tags").size() == 7; }));
  page.forget();
  page.call("nav.go", {{"path", "/timeline/named"}, {"replace", false}});
  ASSERT_TRUE(waitUntil([&] { return namesOf(page, "NamedTimelines", "timelines").size() == 2; }));
}

}  // namespace
}  // namespace velmora::client
