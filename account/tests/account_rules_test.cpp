// The account features' rules as tables: category slugs, locations, the digital-ID status and card, the
// request form, the contact-point lists and the enterprise menus.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "account/contact_points.h"
#include "account/digital_id.h"
#include "account/enterprise.h"
#include "account/profile_rules.h"
#include "account/specialists.h"
#include "auth/qr_code.h"

namespace velmora::account {
namespace {

namespace json = boost::json;

// Each row is checked both ways: the slug is lower case with every run of blanks and tabs folded
// into one hyphen, so "Legal   Advice" becomes "legal-advice". The name read back capitalises each
// word except "and", while "IT" and "UX" come back in capitals, so "UX design" returns as "UX
// Design" and "AND" comes back as "and".
TEST(SpecialistRules, SlugsAndNames) {
  struct Row {
    const char* name;
    const char* slug;
    const char* back;  // the name the slug turns back into
  };
  const Row rows[] = {
      {"IT and Development", "it-and-development", "IT and Development"},
      {"Home Repair", "home-repair", "Home Repair"},
      {"Legal   Advice", "legal-advice", "Legal Advice"},
      {"Health and\tFitness", "health-and-fitness", "Health and Fitness"},
      {"UX design", "ux-design", "UX Design"},
      {"photography", "photography", "Photography"},
      {"AND", "and", "and"},
      {"a", "a", "A"},
  };
  // The streamed name or slug labels a failing row, since the loop gives no other trace.
  for (const auto& row : rows) {
    EXPECT_EQ(categorySlug(row.name), row.slug) << row.name;
    EXPECT_EQ(categoryName(row.slug), row.back) << row.slug;
  }
  // A slug typed by hand in capitals reads the same.
  EXPECT_EQ(categoryName("IT-AND-DEVELOPMENT"), "IT and Development");
}

TEST(SpecialistRules, LocationsAndForm) {
  // The text is split at commas and each part is trimmed; missing or blank parts stay empty, so
  // "Spain" fills only the first member and " , ,Paris" only the third.
  EXPECT_EQ(parseLocation("Spain, Madrid , Alcala"), (Location{"Spain", "Madrid", "Alcala"}));
  EXPECT_EQ(parseLocation("Spain"), (Location{"Spain", "", ""}));
  EXPECT_EQ(parseLocation(" , ,Paris"), (Location{"", "", "Paris"}));
  EXPECT_EQ(parseLocation(""), (Location{"", "", ""}));
  // The text reverses the member order and skips an empty member together with its comma, as the
  // case with an empty middle member shows.
  EXPECT_EQ(locationText({"Spain", "Madrid", "Alcala"}), "Alcala, Madrid, Spain");
  EXPECT_EQ(locationText({"France", "", "Paris"}), "Paris, France");

  // Each refusal leaves out one requirement: a city, a description that is more than blanks, or at
  // least one category. Only the last call has all three.
  const std::vector<std::string> some{"Design"};
  EXPECT_FALSE(canApplyForReview("", "I draw", some));  // no city, even with categories and a description
  EXPECT_FALSE(canApplyForReview("Paris", "  ", some));
  EXPECT_FALSE(canApplyForReview("Paris", "I draw", {}));
  EXPECT_TRUE(canApplyForReview("Paris", "I draw", some));

  // The filter ignores letter case and matches anywhere in the name: "DE" hits the "De" of
  // "Development" and of "Design", misses "Home Repair", and the result keeps the input order.
  EXPECT_EQ(filterCategories({"IT and Development", "Design", "Home Repair"}, "DE"),
            (std::vector<std::string>{"IT and Development", "Design"}));
  // A numeric status picks a translation key, and a null status gives an empty string rather than
  // a key.
  EXPECT_EQ(statusKey(json::value(2)), "specialist.specialist.rejected");
  EXPECT_EQ(statusKey(json::value(0)), "specialist.specialist.processing");
  EXPECT_EQ(statusKey(json::value(nullptr)), "");
}

TEST(ProfileRules, ChoicesNamesAndEntries) {
  // The list runs hour by hour from UTC -12:00 to UTC +12:00, 25 entries, so index 12 is UTC
  // +00:00; a zero offset written with a minus sign is not a choice.
  const auto& zones = timezoneChoices();
  ASSERT_EQ(zones.size(), 25u);
  EXPECT_EQ(zones.front(), "UTC -12:00");
  EXPECT_EQ(zones[12], "UTC +00:00");
  EXPECT_EQ(zones.back(), "UTC +12:00");
  EXPECT_FALSE(isTimezoneChoice("UTC -00:00"));
  // Empty name parts are dropped before joining with single blanks, so no double blank appears.
  EXPECT_EQ(joinNames({"Ann", "", "Lee"}), "Ann Lee");
  // The flag chooses between the second and third arguments; when both pictures are empty, the
  // default avatar path is built under the base URL given last.
  EXPECT_EQ(shownAvatar(true, "real.png", "a.png", "http://r"), "real.png");
  EXPECT_EQ(shownAvatar(false, "real.png", "a.png", "http://r"), "a.png");
  EXPECT_EQ(shownAvatar(true, "", "", "http://r"), "http://r/avatars/default-avatar-45.webp");
  // There is no entry while the first flag is false; once it is set, the second flag chooses
  // between the create page and the specialist page.
  EXPECT_EQ(specialistEntryPath(false, false), std::nullopt);
  EXPECT_EQ(specialistEntryPath(true, false), "/account/specialist/create");
  EXPECT_EQ(specialistEntryPath(true, true), "/account/specialist");
}

TEST(DigitalIdRules, StatusComesFromTheLastRecord) {
  EXPECT_EQ(digitalIdStatus(json::array{}), kNoDigitalId);
  EXPECT_EQ(digitalIdStatus(json::value(nullptr)), kNoDigitalId);
  // Only the last record counts: the first holds status 1 but the last holds 0, which reads as
  // waiting.
  EXPECT_EQ(digitalIdStatus(json::parse(R"([{"status":1},{"status":0}])")), kDigitalIdWaiting);
  EXPECT_EQ(digitalIdStatus(json::parse(R"([{"status":2}])")), kDigitalIdRejected);
  // A record without a status field gives the same result as no record at all.
  EXPECT_EQ(digitalIdStatus(json::parse(R"([{"id":3}])")), kNoDigitalId);
}

TEST(DigitalIdRules, CardTextIsFreshAtEveryEncryptionAndReadsBackUnderTheKey) {
  const json::object record = json::parse(R"({"id":7,"username":"ann_lee","first_name":"Ann","last_name":"Lee",
      "third_name":"","date_of_birth":"1990-01-02","gender":"female","nationality":"ES","real_photo":"x",
      "status":1})").as_object();
  // The card splits the record into QR payloads. The contact part carries only the e-mail given,
  // the chat part carries the direct-chat flag and the data string, and the real-data part leaves
  // the photo out.
  const auto card = buildCard(record, "ann@velmora.test", "", true);
  EXPECT_EQ(card.at("qr_code_data_contact"), json::parse(R"({"main_email":"ann@velmora.test"})"));
  EXPECT_EQ(card.at("qr_code_data_chat"), json::parse(R"({"is_allowed_direct_chats":true,"data":""})"));
  EXPECT_FALSE(card.at("qr_code_data_real").as_object().contains("real_photo"));

  // The same 32-character key must be given again to decrypt.
  const std::string key = "0123456789abcdef0123456789abcdef";
  const auto first = encryptCard(card, key);
  const auto second = encryptCard(card, key);
  // Every encrypted card begins with this fixed prefix.
  EXPECT_TRUE(first.starts_with("U2FsdGVkX1"));
  EXPECT_NE(first, second);  // a fresh salt each time
  EXPECT_EQ(decryptCard(first, key), card);
  EXPECT_EQ(decryptCard(second, key), card);
  // Decryption reports failure as an empty optional rather than an exception. This covers a wrong
  // key, a body after the prefix that does not decrypt, and text without the prefix.
  EXPECT_EQ(decryptCard(first, "another key"), std::nullopt);
  EXPECT_EQ(decryptCard("U2FsdGVkX1nonsense", key), std::nullopt);
  EXPECT_EQ(decryptCard("client$device$session", key), std::nullopt);

  // A user who does not allow direct chats: an empty chat member.
  EXPECT_EQ(buildCard(record, "", "", false).at("qr_code_data_chat"), json::object{});
  // The card fits a level-H QR code.
  EXPECT_NO_THROW(auth::encodeQr(first));
}

TEST(DigitalIdRules, RequestForm) {
  // The mask keeps at most eight digits and puts hyphens after the fourth and sixth. In
  // "1990/01/02 and more 99" the digits are 1990010299, of which 19900102 are kept; a partial
  // entry keeps its partial form.
  EXPECT_EQ(maskDate("19900102"), "1990-01-02");
  EXPECT_EQ(maskDate("1990-0"), "1990-0");
  EXPECT_EQ(maskDate("1990/01/02 and more 99"), "1990-01-02");
  // Leap years follow the Gregorian rule: 2000 is divisible by 400 and has 29 February, while 1900
  // is divisible by 100 but not by 400 and does not. Month 13 and a date without its day are also
  // refused.
  EXPECT_TRUE(isCompleteDate("2000-02-29"));
  EXPECT_FALSE(isCompleteDate("1900-02-29"));
  EXPECT_FALSE(isCompleteDate("1990-13-01"));
  EXPECT_FALSE(isCompleteDate("1990-01"));

  // The third name is left empty and the last flag says a photo is attached; blanking the address
  // or clearing that flag makes the request incomplete.
  DigitalIdRequest request{"Ann", "Lee", "", "female", "Madrid", "ES", "1990-01-02", "Calle 1", "X123", true};
  EXPECT_TRUE(requestComplete(request));  // the third name is optional
  // The optional third name is still sent, as an empty string. "files" appears only for a
  // non-empty file list, which is then wrapped under "imgs", as the last check shows.
  EXPECT_EQ(requestBody(request, "http://p", {}).at("third_name"), "");
  EXPECT_FALSE(requestBody(request, "http://p", {}).contains("files"));
  auto without_photo = request;
  without_photo.has_photo = false;
  EXPECT_FALSE(requestComplete(without_photo));
  auto without_address = request;
  without_address.address = " ";
  EXPECT_FALSE(requestComplete(without_address));
  const json::array files{json::object{{"type", "file"}, {"url", "http://f"}}};
  EXPECT_EQ(requestBody(request, "http://p", files).at("files"), (json::object{{"imgs", files}}));
}

TEST(ContactPointRules, ListsFollowConfirmationsAndDeletions) {
  json::array emails = json::parse(R"([{"email":"a@x.test","id":1,"is_verified":true},
      {"email":"b@x.test","id":2,"is_verified":false,"verify_id":"v2"}])").as_array();
  // Entries are matched by their verify_id. An unknown id and an empty id both match nothing and
  // return false; only the second e-mail, which carries an id, gets marked.
  EXPECT_FALSE(markVerified(emails, "nope"));
  EXPECT_FALSE(markVerified(emails, ""));
  EXPECT_TRUE(markVerified(emails, "v2"));
  EXPECT_EQ(emails[1].at("is_verified"), true);
  // Removal reports whether an entry went away, so removing the same address twice gives true and
  // then false.
  EXPECT_TRUE(removeEntry(emails, ContactPoint::kEmail, "a@x.test"));
  EXPECT_FALSE(removeEntry(emails, ContactPoint::kEmail, "a@x.test"));
  ASSERT_EQ(emails.size(), 1u);

  json::array phones = json::parse(R"([{"phone":"+34612345009","is_verified":false}])").as_array();
  // The verify id is written onto the entry whose phone matches, and findEntry locates that entry
  // again by number.
  setVerifyId(phones, ContactPoint::kPhone, "+34612345009", "v9");
  EXPECT_EQ(findEntry(phones, ContactPoint::kPhone, "+34612345009")->at("verify_id"), "v9");
  // Each row's status key follows is_verified: the unverified phone asks for verification, and the
  // verified e-mail reads as added and verified.
  const auto rows = contactRows(phones, ContactPoint::kPhone);
  EXPECT_EQ(rows[0].at("status"), "accountsettings.accountsettings.verification_required");
  EXPECT_EQ(contactRows(emails, ContactPoint::kEmail)[0].at("status"),
            "accountsettings.accountsettings.added_and_verified_email");

  // An e-mail shape is not accepted as a phone, nor the reverse; a short digit string without the
  // leading plus fails the phone check.
  EXPECT_TRUE(looksLike(ContactPoint::kEmail, "a@b.test"));
  EXPECT_FALSE(looksLike(ContactPoint::kEmail, "+34612345009"));
  EXPECT_TRUE(looksLike(ContactPoint::kPhone, "+34612345009"));
  EXPECT_FALSE(looksLike(ContactPoint::kPhone, "612"));
}

TEST(EnterpriseRules, MenusFollowRights) {
  using V = std::vector<std::string>;
  // The first right adds edit and delete and the second adds participants; switch, details and
  // cancel appear in all three menus.
  EXPECT_EQ(enterpriseMenu({false, false}), (V{"switch", "details", "cancel"}));
  EXPECT_EQ(enterpriseMenu({false, true}), (V{"switch", "details", "participants", "cancel"}));
  EXPECT_EQ(enterpriseMenu({true, true}), (V{"switch", "details", "edit", "delete", "participants", "cancel"}));

  // The creator right comes from comparing the given username with the record's "creator" field;
  // an empty username does not match.
  const auto record = json::parse(R"({"creator":"ann","is_user_admin":false})");
  EXPECT_TRUE(rightsOf(record, "ann").creator);
  EXPECT_FALSE(rightsOf(record, "bob").creator);
  EXPECT_FALSE(rightsOf(record, "").creator);

  struct Row {
    EnterpriseRights viewer;
    Participant participant;
    V menu;
  };
  // Each row gives the viewer's rights, then the participant's name and two flags, then the
  // expected menu. With only the second right, a viewer can remove or promote a plain participant
  // but has no action on an admin. With both rights, an admin can also be demoted and removed. A
  // participant with both flags, and the viewer's own name "me", get only profile and cancel.
  const Row rows[] = {
      {{false, false}, {"bob", false, false}, {"profile", "cancel"}},
      {{false, false}, {"bob", true, false}, {"profile", "cancel"}},
      {{false, true}, {"bob", false, false}, {"profile", "remove", "make_admin", "cancel"}},
      {{false, true}, {"bob", true, false}, {"profile", "cancel"}},
      {{true, true}, {"bob", false, false}, {"profile", "remove", "make_admin", "cancel"}},
      {{true, true}, {"bob", true, false}, {"profile", "remove_admin", "remove", "cancel"}},
      {{true, true}, {"ann", true, true}, {"profile", "cancel"}},    // the creator stays
      {{false, true}, {"me", false, false}, {"profile", "cancel"}},  // nobody removes themselves here
  };
  for (const auto& row : rows) {
    EXPECT_EQ(participantMenu(row.viewer, row.participant, "me"), row.menu) << row.participant.username;
  }
}

TEST(EnterpriseRules, HostsFormAndAge) {
  // An empty host is accepted. Otherwise a host needs an http or https scheme and may carry a
  // path, but a query, a blank or a user part before "@" is refused.
  EXPECT_TRUE(isBackendHost(""));
  EXPECT_TRUE(isBackendHost("https://corp.example.com"));
  EXPECT_TRUE(isBackendHost("http://127.0.0.1:8731"));
  EXPECT_TRUE(isBackendHost("https://corp.example.com/velmora"));
  EXPECT_FALSE(isBackendHost("corp.example.com"));
  EXPECT_FALSE(isBackendHost("ftp://corp.example.com"));
  EXPECT_FALSE(isBackendHost("https://corp.example.com/?x=1"));
  EXPECT_FALSE(isBackendHost("https://corp example.com"));
  EXPECT_FALSE(isBackendHost("https://user@corp.example.com"));
  // Normalising trims the surrounding blanks and the trailing slash.
  EXPECT_EQ(normalizedBackendHost(" https://corp.example.com/ "), "https://corp.example.com");

  // Creation needs a non-blank name, a host that passes isBackendHost with its scheme, and a
  // contact e-mail.
  EXPECT_TRUE(canCreateEnterprise("Corp", "https://corp.example.com", "it@corp.example.com"));
  EXPECT_FALSE(canCreateEnterprise("Corp", "https://corp.example.com", ""));  // no contact e-mail
  EXPECT_FALSE(canCreateEnterprise("Corp", "corp", "it@corp.example.com"));
  EXPECT_FALSE(canCreateEnterprise(" ", "https://corp.example.com", "it@corp.example.com"));

  constexpr std::int64_t kDay = 86400;
  // A zero start gives a count of 0. Starting from day 1, day 4 is 3 days, day 100 is 99 days
  // shown as 3 months, and day 800 is 799 days shown as 2 years.
  EXPECT_EQ(enterpriseAge(0, 10 * kDay).count, 0);
  EXPECT_EQ(enterpriseAge(kDay, 4 * kDay).unit, "days");
  EXPECT_EQ(enterpriseAge(kDay, 4 * kDay).count, 3);
  EXPECT_EQ(enterpriseAge(kDay, 100 * kDay).unit, "months");
  EXPECT_EQ(enterpriseAge(kDay, 100 * kDay).count, 3);
  EXPECT_EQ(enterpriseAge(kDay, 800 * kDay).unit, "years");
  EXPECT_EQ(enterpriseAge(kDay, 800 * kDay).count, 2);
}

}  // namespace
}  // namespace velmora::account
