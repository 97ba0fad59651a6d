// Contacts of a real client against a real velmora-standin with the demo network: the first visit
// synchronises and restarts, and a vCard of a thousand people imported twice through the open dialog gives
// the same lists the second time; the backups on the server stay sealed with the account key.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <set>

#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"
#include "people/contact_rules.h"
#include "people/contacts_sync.h"
#include "people/tests/people_test_support.h"

namespace velmora::people {
namespace {

namespace json = boost::json;
using standin::testing::api;
using testing::Page;

// A thousand cards: 998 people of their own, one with Bob's number and one with Dmitri's written the
// national way, which the import reads in Ann's country.
std::string thousandCards() {
  std::string file;
  for (int i = 1; i <= 998; ++i) {
    char phone[32];
    std::snprintf(phone, sizeof phone, "+34 699 %06d", i);
    file += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + std::to_string(i) + "\r\nTEL;TYPE=CELL:" + phone +
            "\r\nEMAIL:Person" + std::to_string(i) + "@Example.test\r\nEND:VCARD\r\n";
  }
  file += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bobby\r\nTEL:+34 612 345 002\r\nEND:VCARD\r\n";
  file += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:O.;Dmitri;;;\r\nTEL:612 345 004\r\nEND:VCARD\r\n";
  return file;
}

// A list's entries without their position numbers, which each synchronisation gives anew.
std::multiset<std::string> withoutIds(const json::value& list) {
  std::multiset<std::string> out;
  for (auto contact : systemContactsFromJson(list)) {
    contact.id.reset();
    out.insert(json::serialize(contact.toJson()));
  }
  return out;
}

class ContactsAgainstStandin : public ::testing::Test {
 protected:
  ContactsAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  std::unique_ptr<client::Client> start() {
    return std::make_unique<client::Client>(
        settings_,
        client::ClientOptions{.data_dir = dir_.path(), .make_platform = [file = file_](core::Bridge&) {
                                return std::make_unique<testing::FilePlatform>(file);
                              }});
  }

  // The server's copy of a backup, opened with Ann's key.
  json::value opened(const std::string& envelope) {
    const auto passphrase =
        core::passphraseFromPrivateJwk(testing::demoKeys("ann_lee").at("private_key").as_string());
    return json::parse(core::decryptWithPassphrase(envelope, passphrase));
  }

  standin::testing::StandinProcess standin_;
  core::BuildSettings settings_;
  core::testing::TempDir dir_;
  std::shared_ptr<std::optional<std::string>> file_ = std::make_shared<std::optional<std::string>>();
};

TEST_F(ContactsAgainstStandin, AThousandCardVCardSynchronisedTwiceAddsNothingTheSecondTime) {
  const auto ann =
      testing::signIn(standin_, settings_, "ann@velmora.test", "ann_lee", dir_,
                      testing::withKeysOf("ann_lee", {{"stored_account_main_phone", "+34612345001"}}));
  auto client = start();
  Page page(*client);
  page.call("app.hello");

  // No stored lists: the first visit synchronises what Ann's phone saved, then starts the client again here.
  page.call("nav.go", {{"path", "/account/contacts"}, {"replace", false}});
  EXPECT_EQ(page.waitForRestart(), "/account/contacts");
  const auto first_system = client::test_page::readLive(*client, kStoredSystemContacts);
  ASSERT_EQ(first_system.as_array().size(), 5u) << first_system;
  EXPECT_EQ(velmoraContactsFromJson(client::test_page::readLive(*client, kStoredVelmoraContacts)).size(), 3u);

  // After the restart the lists show from the store, velmora users first.
  Page after(*client);
  after.call("app.hello");
  after.call("nav.go", {{"path", "/account/contacts"}, {"replace", true}});
  const auto shown =
      after.waitForState("Contacts", [](const json::object& s) { return s.at("loaded") == true; });
  EXPECT_EQ(shown.at("tabs").at(0).at("name"), "velmora");
  EXPECT_EQ(shown.at("tabs").at(0).at("count").to_number<int>(), 3);
  EXPECT_EQ(testing::listOf(after, "Contacts", "system").size(), 5u);

  // "Retrieve contacts from this device" reads a vCard file from the open dialog.
  *file_ = thousandCards();
  after.act("Contacts", "retrieve");
  EXPECT_EQ(after.waitForRestart(), "/account/contacts");
  const auto system = client::test_page::readLive(*client, kStoredSystemContacts);
  const auto velmora = client::test_page::readLive(*client, kStoredVelmoraContacts);
  // 5 from the phone and 998 new people; Bobby merged into Bob Stone, "Dmitri O." into Dmitri Orlov.
  ASSERT_EQ(system.as_array().size(), 1003u);
  const auto list = systemContactsFromJson(system);
  EXPECT_EQ(list.front().name, "Bob Stone");
  EXPECT_EQ(list.front().phones, std::vector<std::string>{"+34612345002"});
  EXPECT_EQ(list[2].name, "Dmitri Orlov");
  const auto people = velmoraContactsFromJson(velmora);
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(people[1], (VelmoraContact{"dmitri", "dmitri", {"+34612345004"}, {"dmitri@velmora.test"}}));
  EXPECT_EQ(list.back().emails, std::vector<std::string>{"person998@example.test"});

  // The server holds sealed backups only: the combined list and this device's list under its own id.
  const auto combined = standin_.request("GET", api("/contacts/v1/combined-contacts/"), nullptr, ann.token());
  ASSERT_EQ(combined.status, 200);
  EXPECT_EQ(combined.body.find("Person 1"), std::string::npos);
  EXPECT_EQ(withoutIds(opened(std::string(combined.json.at("data").as_string()))), withoutIds(system));
  const auto devices = standin_.request("GET", api("/contacts/v1/devices-contacts/"), nullptr, ann.token());
  std::set<std::string> ids;
  for (const auto& d : devices.json.at("data").as_array())
    ids.insert(std::string(d.at("device_id").as_string()));
  EXPECT_TRUE(ids.contains("ann_lee-web-" + core::systemOsVersion()));
  EXPECT_TRUE(ids.contains("ann_lee-ios-17.1"));

  // The same file again adds nothing.
  Page again(*client);
  again.call("app.hello");
  again.call("nav.go", {{"path", "/account/contacts"}, {"replace", true}});
  again.waitForState("Contacts", [](const json::object& s) { return s.at("loaded") == true; });
  again.act("Contacts", "retrieve");
  EXPECT_EQ(again.waitForRestart(), "/account/contacts");
  const auto second_system = client::test_page::readLive(*client, kStoredSystemContacts);
  EXPECT_EQ(second_system.as_array().size(), 1003u);
  EXPECT_EQ(withoutIds(second_system), withoutIds(system));
  EXPECT_EQ(client::test_page::readLive(*client, kStoredVelmoraContacts), velmora);
}

TEST_F(ContactsAgainstStandin, SearchIsCaseSensitiveAndAFoundUserIsAddedOnce) {
  testing::signIn(
      standin_, settings_, "ann@velmora.test", "ann_lee", dir_,
      testing::withKeysOf("ann_lee", {{"stored_contacts_system",
                                       json::parse(R"([{"id":1,"name":"Anna","phones":[{"phone":"+1"}]},
                                                                   {"id":2,"name":"Work","emails":[{"email":"bob@velmora.test"}]}])")},
                                      {"stored_contacts_velmora", json::array{}}}));
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/account/contacts/search"}, {"replace", false}});
  page.waitForState("ContactsSearch", [](const json::object& s) { return s.contains("tabs"); });
  page.act("ContactsSearch", "query", {{"text", "ann"}});
  page.waitForState("ContactsSearch", [](const json::object& s) { return s.at("query") == "ann"; });
  EXPECT_TRUE(testing::waitUntil([&] { return testing::listOf(page, "ContactsSearch", "system").empty(); }));
  page.act("ContactsSearch", "query", {{"text", "Ann"}});
  EXPECT_TRUE(
      testing::waitUntil([&] { return testing::listOf(page, "ContactsSearch", "system").size() == 1; }));

  // Bob's address is already a system contact: the sheet offers no adding, and adding says why not.
  page.call("nav.go", {{"path", "/account/contacts/search/global"}, {"replace", false}});
  page.waitForState("GlobalUserSearch", [](const json::object& s) { return s.contains("query"); });
  page.act("GlobalUserSearch", "query", {{"text", "bob"}});
  ASSERT_TRUE(
      testing::waitUntil([&] { return testing::listOf(page, "GlobalUserSearch", "users").size() == 1; }));
  page.act("GlobalUserSearch", "menu", {{"key", "bob_stone"}});
  ASSERT_TRUE(testing::waitUntil(
      [&] { return testing::lastSheet(page).contains("globalusersearch.globalusersearch.view_profile"); }));
  EXPECT_FALSE(testing::lastSheet(page).contains("globalusersearch.globalusersearch.add_to_contact_list"));
  page.act("GlobalUserSearch", "add:bob_stone");
  page.waitFor([](const json::object& e) {
    return e.at("event") == "ui.alert" && e.at("data").at("header") == "user.user.you_cant_add_this_contact";
  });
  page.forget();
  // Dmitri is added once.
  page.act("GlobalUserSearch", "query", {{"text", "dmitri"}});
  ASSERT_TRUE(testing::waitUntil(
      [&] { return testing::listOf(page, "GlobalUserSearch", "users").contains("dmitri"); }));
  page.act("GlobalUserSearch", "add:dmitri");
  page.waitFor([](const json::object& e) {
    return e.at("event") == "ui.alert" &&
           e.at("data").at("message") == "user.user.user_has_been_added_to_your_contacts";
  });
  const auto velmora = velmoraContactsFromJson(client::test_page::readLive(*client, kStoredVelmoraContacts));
  ASSERT_EQ(velmora.size(), 1u);
  EXPECT_EQ(velmora[0].username, "dmitri");
  page.act("GlobalUserSearch", "add:dmitri");
  page.waitFor([](const json::object& e) {
    return e.at("event") == "ui.alert" && e.at("data").at("header") == "user.user.you_cant_add_this_contact";
  });
  // The found users' pictures come through the client's cache.
  const auto pictures = client::test_page::publishedPictures(page);
  EXPECT_TRUE(pictures.remote.empty()) << client::test_page::listed(pictures.remote);
  EXPECT_FALSE(pictures.cached.empty());
  // The alert's "OK" starts the client again at the search.
  page.act("GlobalUserSearch", "restart");
  EXPECT_EQ(page.waitForRestart(), "/account/contacts/search/global");
}

}  // namespace
}  // namespace velmora::people
