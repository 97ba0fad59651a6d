// The tour's table against the shipped catalogue and the client's files: a mistyped key would show as the
// key itself, a missing file as a broken picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "auth/screens/onboarding.h"
#include "i18n/tests/source_catalogue.h"

namespace velmora::auth {
namespace {

TEST(OnboardingPages, FollowTheTourOrderWithTextsAndPicturesThatExist) {
  const auto catalogue = i18n::test_support::loadSourceCatalogue();
  const auto& english = *catalogue.language(i18n::kSourceLanguage);
  const auto& pages = onboardingPages();
  ASSERT_EQ(pages.size(), 8u);

  // Each page leads to the next one's path; the last one has none.
  const std::vector<std::string> paths = {
      "/onboarding/welcome", "/onboarding/did",   "/onboarding/notifications", "/onboarding/tags",
      "/onboarding/events",  "/onboarding/chats", "/onboarding/blogs",         "/onboarding/congratulations"};
  for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
    ASSERT_NE(pages[i].next_path, nullptr) << pages[i].route_name;
    EXPECT_EQ(pages[i].next_path, paths[i + 1]) << pages[i].route_name;
  }
  EXPECT_EQ(pages.back().next_path, nullptr);

  const std::set<std::string> paragraph_prefixes = {"infodid.did.introducing_",
                                                    "infonotifications.notifications_onboarding.welcome_",
                                                    "infotags.tags.welcome_",
                                                    "infoevents.events_onboarding.immerse_",
                                                    "infochats.chats_onboarding.welcome_",
                                                    "infoblogs.blogs_onboarding.welcome_"};
  std::set<std::string> prefixes_used;
  for (const auto& page : pages) {
    for (const char* key : {page.title, page.subtitle, page.paragraph, page.next_text}) {
      if (key == nullptr) continue;
      EXPECT_TRUE(english.find(key).has_value()) << page.route_name << ": " << key;
    }
    if (page.paragraph != nullptr) {
      for (const auto& prefix : paragraph_prefixes) {
        if (std::string_view(page.paragraph).starts_with(prefix)) prefixes_used.insert(prefix);
      }
    }
    if (page.picture != nullptr) {
      EXPECT_TRUE(std::filesystem::exists(std::string(VELMORA_SOURCE_DIR) + "/ui/public" + page.picture))
          << page.picture;
    }
  }
  // The six feature pages, one paragraph each, no more.
  EXPECT_EQ(prefixes_used, paragraph_prefixes);
  EXPECT_EQ(pages.front().paragraph, nullptr);
  EXPECT_EQ(pages.back().paragraph, nullptr);
}

}  // namespace
}  // namespace velmora::auth
