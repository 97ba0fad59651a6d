// The contact rules as tables: cleaning phones, addresses and entries, merging into one entry per person,
// taking in the detection answer, the duplicate rule and the case-sensitive search.
#include "people/contact_rules.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace velmora::people {
namespace {

namespace json = boost::json;
using Strings = std::vector<std::string>;

TEST(ContactCleaning, Phones) {
  struct Case {
    const char* number;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      // A national number with a leading 0 and blanks: the blanks go and "+" comes in front of the 0.
      {"0612 345 678", "+0612345678"},
      // An international number keeps its "+" and loses the blanks.
      {"+34 612 345 678", "+34612345678"},
      {"+1 (555) 123-4567", std::nullopt},  // a parenthesis after the first digits
      {"1 (555) 123-4567", std::nullopt},
      {"(555) 123-4567", "+5551234567"},      // the area code in parentheses at the start is allowed
      {"+(34) 612.345/678", "+34612345678"},  // points and slashes go too
      {"(12345) 678", std::nullopt},          // at most four digits inside the parentheses
      {"612-345-678", "+612345678"},
      {"no digits", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"612 345 678 ext 9", std::nullopt},      // a letter
      {"612\u00a0345\u2009678", "+612345678"},  // no-break and thin spaces are white space
      {"++34 612", std::nullopt},
      {"34 612+1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPhone(c.number), c.kept) << c.number;
}

TEST(ContactCleaning, Emails) {
  const std::string local64(64, 'a');
  const std::string label64(64, 'b');
  struct Case {
    std::string address;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"Ann.Lee@Example.ORG", "ann.lee@example.org"},  // kept in lower case
      {local64 + "@example.org", local64 + "@example.org"},
      {local64 + "a@example.org", std::nullopt},  // a 65-character local part
      {"ann@" + label64 + ".org", std::nullopt},  // a domain label of 64 characters
      {"ann@" + std::string(63, 'c') + ".org", "ann@" + std::string(63, 'c') + ".org"},
      {"ann@example", std::nullopt},
      {"ann@example.o", std::nullopt},  // the last label needs two characters
      {".ann@example.org", std::nullopt},
      {"ann..lee@example.org", std::nullopt},
      {"ann.@example.org", std::nullopt},
      {"a`nn@example.org", "a`nn@example.org"},
      {"`ann@example.org", std::nullopt},
      {"ann+tag@mail.example-site.org", "ann+tag@mail.example-site.org"},
      {"ann@-example.org", std::nullopt},
      {"ann@example.-org", std::nullopt},
      {"ann@ex--ample.org", "ann@ex--ample.org"},
      {"ann@exa_mple.org", std::nullopt},
      {"ann@@example.org", std::nullopt},
      {"ann example@example.org", std::nullopt},
      {"", std::nullopt},
      {std::string(250, 'a') + "@x.org", std::nullopt},  // longer than 254 characters
  };
  for (const auto& c : cases) EXPECT_EQ(cleanEmail(c.address), c.kept) << c.address;
}

TEST(ContactCleaning, Entries) {
  const auto entry = [](std::optional<std::string> name, Strings numbers, Strings addresses) {
    return AddressBookEntry{"1", std::move(name), std::move(numbers), std::move(addresses)};
  };
  // A name with neither a valid phone nor a valid address is dropped, and so is an entry without a name.
  EXPECT_FALSE(cleanEntry(entry("Ann", {"call me"}, {"not an address"})));
  EXPECT_FALSE(cleanEntry(entry(std::nullopt, {"+34612345001"}, {})));
  EXPECT_FALSE(cleanEntry(entry("", {"+34612345001"}, {})));
  const auto kept = cleanEntry(entry("Ann", {"bad", "0612 345 678"}, {"ANN@EXAMPLE.ORG", "x"}));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (SystemContact{std::nullopt, "Ann", {"+0612345678"}, {"ann@example.org"}}));
  // The stored form leaves out empty lists and carries no id until numbered.
  EXPECT_EQ(SystemContact({std::nullopt, "Bob", {"+1"}, {}}).toJson(),
            (json::object{{"name", "Bob"}, {"phones", json::array{json::object{{"phone", "+1"}}}}}));
}

SystemContact contact(std::int64_t id, std::string name, Strings phones, Strings emails) {
  return SystemContact{id, std::move(name), std::move(phones), std::move(emails)};
}

TEST(ContactMerging, GroupsEntriesThatShareAValueDirectlyOrThroughOthers) {
  struct Case {
    const char* what;
    std::vector<SystemContact> list;
    std::vector<SystemContact> merged;
  };
  const Case cases[] = {
      {"phone P links the first two, address E the second and third",
       {contact(1, "Ann", {"+1"}, {}), contact(2, "Ann L.", {"+1"}, {"e@x.org"}),
        contact(3, "A. Lee", {}, {"e@x.org"})},
       {contact(3, "Ann", {"+1"}, {"e@x.org"})}},
      {"the same name with different numbers",
       {contact(1, "Bob", {"+1"}, {}), contact(2, "Bob", {"+2"}, {})},
       {contact(2, "Bob", {"+1", "+2"}, {})}},
      {"nothing shared keeps entries apart, in their order",
       {contact(2, "Carla", {"+3"}, {}), contact(1, "Dmitri", {"+4"}, {})},
       {contact(2, "Carla", {"+3"}, {}), contact(1, "Dmitri", {"+4"}, {})}},
      {"groups keep the order of their first entries; values in placing order, each once",
       {contact(1, "Eve", {"+5"}, {}), contact(2, "Finn", {"+6"}, {}),
        contact(3, "Eve", {"+5", "+7"}, {"e@y.org"})},
       {contact(3, "Eve", {"+5", "+7"}, {"e@y.org"}), contact(2, "Finn", {"+6"}, {})}},
      {"a chain through a name that equals a number",
       {contact(1, "+9", {}, {"a@x.org"}), contact(2, "Gus", {"+9"}, {})},
       {contact(2, "+9", {"+9"}, {"a@x.org"})}},
      {"an empty list", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(mergeContacts(c.list), c.merged) << c.what;
}

TEST(ContactMerging, PlacesEntriesDepthFirstFromTheLastPushed) {
  // Ann shares a phone with Bob and an address with Carla; Carla shares a phone with Dan. Walking from Ann,
  // Carla (pushed last) is placed before Bob, and Dan right after Carla: the values follow that order.
  const std::vector<SystemContact> list{
      contact(1, "Ann", {"+1"}, {"c@x.org"}), contact(2, "Bob", {"+1", "+2"}, {}),
      contact(3, "Carla", {"+3"}, {"c@x.org"}), contact(4, "Dan", {"+3", "+4"}, {})};
  EXPECT_EQ(mergeContacts(list),
            (std::vector<SystemContact>{contact(4, "Ann", {"+1", "+3", "+4", "+2"}, {"c@x.org"})}));
}

TEST(ContactMatching, DetectionAnswerAddsToTheVelmoraList) {
  std::vector<VelmoraContact> list{{"carla", "carla", {"+3"}, {}}};
  const auto answer = json::parse(R"({
    "phones": {"+1": "ann", "+2": null, "+3": "carla"},
    "emails": {"ann@x.org": "ann", "bob@x.org": "bob", "c2@x.org": "carla"}})");
  applyDetection(list, answer);
  // A phone and an address of the same user make one entry carrying both; nothing is removed or doubled.
  EXPECT_EQ(list, (std::vector<VelmoraContact>{{"carla", "carla", {"+3"}, {"c2@x.org"}},
                                               {"ann", "ann", {"+1"}, {"ann@x.org"}},
                                               {"bob", "bob", {}, {"bob@x.org"}}}));
  applyDetection(list, answer);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].phones, Strings{"+1"});
  // Distinct values in list order go to the server.
  const auto request =
      detectionRequest({contact(1, "A", {"+1", "+2"}, {"a@x.org"}), contact(2, "B", {"+2"}, {"a@x.org"})});
  EXPECT_EQ(request.phones, (Strings{"+1", "+2"}));
  EXPECT_EQ(request.emails, (Strings{"a@x.org"}));
}

TEST(ContactAdding, DuplicateRule) {
  const FoundUser ann{"ann_lee", "Ann", "Lee", "+34612345001", "ann@velmora.test"};
  struct Case {
    const char* what;
    const char* list;
    bool present;
  };
  const Case cases[] = {
      {"a system contact with the main e-mail",
       R"([{"name":"Work","emails":[{"email":"ann@velmora.test"}]}])", true},
      {"a system contact with the main phone", R"([{"name":"Work","phones":[{"phone":"+34612345001"}]}])",
       true},
      {"a name equal to the username", R"([{"name":"ann_lee"}])", true},
      {"a velmora entry of the username", R"([{"username":"ann_lee","name":"x","phones":[],"emails":[]}])",
       true},
      {"an entry carrying main_email", R"([{"main_email":"ann@velmora.test"}])", true},
      {"nothing in common", R"([{"name":"Ann Lee","phones":[{"phone":"+1"}]}])", false},
      {"an empty list", "[]", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isAlreadyIn(json::parse(c.list).as_array(), ann), c.present) << c.what;
  // Empty contact points of a private profile never match an entry whose own are empty.
  const FoundUser hidden{"carla_diaz", "Carla", "Diaz", "", ""};
  EXPECT_FALSE(isAlreadyIn(
      json::parse(R"([{"name":"x","phones":[{"phone":""}],"emails":[{"email":""}]}])").as_array(), hidden));
  EXPECT_EQ(systemEntryFor(hidden), (SystemContact{std::nullopt, "Carla Diaz", {}, {}}));
  EXPECT_EQ(systemEntryFor(FoundUser{"dmitri", "Dmitri", "", "+4", "d@x.org"}).name, "dmitri");
  EXPECT_EQ(velmoraEntryFor(ann),
            (VelmoraContact{"ann_lee", "ann_lee", {"+34612345001"}, {"ann@velmora.test"}}));
}

TEST(ContactSearch, IsACaseSensitiveSubstringSearch) {
  const SystemContact anna{1, "Anna", {"+34612"}, {"anna@x.org"}};
  EXPECT_TRUE(matches(anna, "Ann"));
  EXPECT_TRUE(matches(anna, "anna@"));  // the address matches, not the name
  EXPECT_TRUE(matches(anna, "4612"));
  EXPECT_FALSE(matches(anna, ""));
  const SystemContact only_name{2, "Anna", {}, {}};
  EXPECT_FALSE(matches(only_name, "ann"));  // searching for ann does not find Anna
  const VelmoraContact bob{"bob_stone", "bob_stone", {"+2"}, {"bob@x.org"}};
  EXPECT_TRUE(matches(bob, "stone"));
  EXPECT_FALSE(matches(bob, "Stone"));
}

}  // namespace
}  // namespace velmora::people
