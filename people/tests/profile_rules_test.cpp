// What another user's profile shows and offers.
#include "people/profile_rules.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "i18n/catalogue.h"
#include "i18n/dates.h"

namespace velmora::people {
namespace {

namespace json = boost::json;

// Builds the facts from JSON text. The digital id defaults to the text "null", which parses to a
// JSON null, so the profile has no digital id unless one is given.
ProfileFacts facts(const char* profile, const char* did = "null") {
  ProfileFacts out;
  out.profile = json::parse(profile).as_object();
  out.digital_id = json::parse(did);
  return out;
}

// Reduces the entries to their action names so that the order of offered actions can be compared
// as a whole.
std::vector<std::string> actionsOf(const std::vector<ProfileAction>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.action);
  return out;
}

// With a verified profile and a digital id, the names and the real photo come from the digital id,
// including its third name.
TEST(ProfileRules, PictureAndNamesPreferTheDigitalId) {
  const auto verified = facts(
      R"({"username":"bob","first_name":"Bobby","last_name":"S","avatar":"https://a/b.png","is_verified":true})",
      R"({"first_name":"Robert","last_name":"Stone","third_name":"J","real_photo":"https://a/real.png"})");
  EXPECT_EQ(profileNames(verified), (std::vector<std::string>{"Robert", "Stone", "J"}));
  EXPECT_EQ(profilePicture(verified, "https://res"), "https://a/real.png");
  EXPECT_EQ(displayName(verified), "Robert Stone J");

  // Without a digital id the profile's own names are used. The empty last name is dropped rather
  // than kept as an empty entry.
  const auto plain =
      facts(R"({"username":"bob","first_name":"Bob","last_name":"","avatar":"https://a/b.png"})");
  EXPECT_EQ(profileNames(plain), std::vector<std::string>{"Bob"});
  EXPECT_EQ(profilePicture(plain, "https://res"), "https://a/b.png");
  // Verified without a photo, or neither verified nor with an avatar: the default picture.
  EXPECT_EQ(profilePicture(facts(R"({"is_verified":true,"avatar":"https://a/b.png"})", "{}"), "https://res"),
            "https://res/avatars/default-avatar-150.webp");
  // An empty avatar string counts as no avatar, so the default picture under the resource base is
  // used.
  EXPECT_EQ(profilePicture(facts(R"({"avatar":""})"), "https://res"),
            "https://res/avatars/default-avatar-150.webp");
  // With no names at all, the display name falls back to the username with an "@" in front.
  EXPECT_EQ(displayName(facts(R"({"username":"bob"})")), "@bob");
}

TEST(ProfileRules, APrivateProfileShowsNoContactPointsAndOffersNoAdding) {
  i18n::MessageCatalogue catalogue;
  i18n::DateFormatter dates(catalogue);
  // Fixes the zone so that the formatted last-online time below does not depend on the machine
  // running the test.
  dates.setDeviceZone("UTC");
  const auto closed =
      facts(R"({"username":"carla","main_email":"c@x.org","main_phone":"+3","is_public_account":false})");
  const auto part = profilePart(closed, "https://res", dates);
  EXPECT_TRUE(part.at("email").is_null());
  EXPECT_TRUE(part.at("phone").is_null());
  // A private profile offers no "add_contact", and its profile part shows neither email nor phone
  // even though both are set.
  EXPECT_EQ(actionsOf(profileButtons(closed)), (std::vector<std::string>{"share", "report", "block"}));
  EXPECT_EQ(actionsOf(profileMenu(closed)),
            (std::vector<std::string>{"call", "chat", "share", "report", "cancel", "block"}));

  auto open = facts(R"({"username":"bob","main_email":"b@x.org","main_phone":"","is_public_account":true,
                        "is_specialist":true,"last_online":1700000000})");
  const auto shown = profilePart(open, "https://res", dates);
  EXPECT_EQ(shown.at("email"), "b@x.org");
  // An empty phone string is published as null, the same as a hidden one.
  EXPECT_TRUE(shown.at("phone").is_null());
  EXPECT_EQ(shown.at("last_online"), "14.11.2023 22:13:20");
  // The specialist flag adds "specialist" at the end of the buttons.
  EXPECT_EQ(actionsOf(profileButtons(open)),
            (std::vector<std::string>{"add_contact", "share", "report", "block", "specialist"}));
  // Being a contact removes "add_contact", and being blocked turns "block" into "unblock", in both
  // the buttons and the menu.
  open.blocked = true;
  open.contact = true;
  EXPECT_EQ(actionsOf(profileButtons(open)),
            (std::vector<std::string>{"share", "report", "unblock", "specialist"}));
  EXPECT_EQ(actionsOf(profileMenu(open)),
            (std::vector<std::string>{"call", "chat", "share", "report", "cancel", "unblock"}));
  // The store key under which a user's digital id is kept is derived from the username.
  EXPECT_EQ(userDigitalIdKey("bob"), "stored_account_user_bob_digital_id");
}

}  // namespace
}  // namespace velmora::people
