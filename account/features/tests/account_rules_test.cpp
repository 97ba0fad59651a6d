// The pure rules of the file, settings, feedback, about and statistics screens.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "account/about/about_screens.h"
#include "account/about/stats_rules.h"
#include "account/files/file_rules.h"
#include "account/settings/account_customization_screen.h"
#include "account/settings/settings_table.h"

namespace velmora::account {
namespace {

namespace json = boost::json;
using namespace std::chrono;

// Each case pairs a byte count with the value text and catalogue key that sizeText returns. Zero
// and negative counts both fall to the "0 bytes" key. For example 1536 is divided once by 1024,
// giving 1.5 kb, and the value is written with three decimals.
TEST(FileRules, SizeTexts) {
  struct Case {
    std::int64_t bytes;
    std::string value, unit;
  };
  const std::vector<Case> cases{
      {0, "0", "files.files.0_bytes"},
      {-5, "0", "files.files.0_bytes"},
      {1, "1.000", "files.files.bytes"},
      {1023, "1023.000", "files.files.bytes"},
      {1024, "1.000", "files.files.kb"},
      {1536, "1.500", "files.files.kb"},
      {1048576, "1.000", "files.files.mb"},
      {5LL << 30, "5.000", "files.files.gb"},
      {2LL << 40, "2048.000", "files.files.gb"},  // no larger unit than GB
  };
  // The byte count is streamed after each expectation so that a failing case names its input.
  for (const auto& c : cases) {
    const auto text = sizeText(c.bytes);
    EXPECT_EQ(text.value, c.value) << c.bytes;
    EXPECT_EQ(text.unit, c.unit) << c.bytes;
  }
}

// Instants at or after 9998-12-31T23:59:59Z give kForever, and one second earlier gives a written
// date. The checks look for parts of the text rather than a whole string because the locale
// decides the layout.
TEST(FileRules, ExpiryTexts) {
  EXPECT_EQ(expiryText("9999-12-31T23:59:59Z", "en"), kForever);
  EXPECT_EQ(expiryText("9999-01-01T00:00:00Z", "en"), kForever);
  EXPECT_EQ(expiryText("9998-12-31T23:59:59Z", "en"), kForever);  // exactly a year before
  EXPECT_NE(expiryText("9998-12-31T23:59:58Z", "en"), kForever);
  const auto english = expiryText("2026-03-05T14:07:09Z", "en");
  EXPECT_NE(english.find("March"), std::string::npos) << english;
  EXPECT_NE(english.find("05"), std::string::npos) << english;
  EXPECT_NE(english.find("2026"), std::string::npos) << english;
  EXPECT_NE(english.find("14:07:09"), std::string::npos) << english;
  const auto german = expiryText("2026-03-05T14:07:09+01:00", "de");
  EXPECT_NE(german.find("März"), std::string::npos) << german;
  EXPECT_NE(german.find("13:07:09"), std::string::npos) << german;  // the instant, written in UTC
  // A text that cannot be parsed gives an empty text rather than an error.
  EXPECT_EQ(expiryText("not a date", "en"), "");
}

// localeTag maps "pt" to pt-PT, and the month name follows that locale. "xx" and "zh" have no
// mapping and fall back to en-US, so the month is written in English.
TEST(FileRules, LocaleDatesFollowTheLanguage) {
  const sys_seconds day = sys_days{year{2026} / March / 5};
  EXPECT_NE(localeDate(day, "pt", "MMMMdy").find("março"), std::string::npos) << localeDate(day, "pt", "MMMMdy");
  EXPECT_NE(localeDate(day, "ru", "MMMMdy").find("марта"), std::string::npos) << localeDate(day, "ru", "MMMMdy");
  EXPECT_NE(localeDate(day, "xx", "MMMMdy").find("March"), std::string::npos);
  EXPECT_EQ(localeTag("pt"), "pt-PT");
  EXPECT_EQ(localeTag("zh"), "en-US");
}

// Builds a file from a minimal record in the given store. The optional is dereferenced without a
// check, so every record built here must carry an id; a record without one is refused, as the last
// check of the next test shows.
StoredFile file(std::string name, std::string created, Storage storage, std::string id = "1") {
  auto made = StoredFile::fromJson(json::object{{"id", id}, {"filename", name}, {"creation_date", created}}, storage);
  return *made;
}

// After sorting, March (b) comes before February (d) and January (a). c's creation date cannot be
// parsed, so it sorts after every dated file.
TEST(FileRules, NewestFirstTabsAndSearches) {
  std::vector<StoredFile> files{file("a.txt", "2026-01-01T00:00:00Z", Storage::kSfs, "1"),
                                file("b.txt", "2026-03-01T00:00:00Z", Storage::kDfs, "2"),
                                file("c.txt", "garbage", Storage::kDfs, "3"),
                                file("d.txt", "2026-02-01T00:00:00Z", Storage::kSfs, "4")};
  sortNewestFirst(files);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.filename);
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "d.txt", "a.txt", "c.txt"}));
  // id_array joins the store name and the id ("DFS:2"), and fromJson also writes type_storage into
  // the kept record.
  EXPECT_EQ(files[0].id_array, "DFS:2");
  EXPECT_EQ(files[0].json.at("type_storage"), "DFS");
  // A DFS file shows in the all and DFS tabs only.
  EXPECT_TRUE(inTab(files[0], FilesTab::kAll));
  EXPECT_TRUE(inTab(files[0], FilesTab::kDfs));
  EXPECT_FALSE(inTab(files[0], FilesTab::kSfs));
  // The bin's search ignores case, the search screen's does not.
  EXPECT_TRUE(matchesIgnoringCase("report.pdf", "Report"));
  EXPECT_FALSE(matchesExactly("report.pdf", "Report"));
  EXPECT_TRUE(matchesExactly("Report.pdf", "Report"));
  EXPECT_FALSE(StoredFile::fromJson(json::object{{"filename", "no id"}}, Storage::kSfs));
}

// The language setting stores "auto" as "en", keeps a known code and refuses an unknown code or a
// non-text value. The preview setting accepts only a real boolean, not the text "false".
TEST(SettingsTable, ValuesAndOffers) {
  const auto* language = settingNamed("stored_settings_language");
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(storedValue(*language, "auto"), json::value("en")) << "Use system language is stored as en";
  EXPECT_EQ(storedValue(*language, "pt"), json::value("pt"));
  EXPECT_FALSE(storedValue(*language, "xx"));
  EXPECT_FALSE(storedValue(*language, true));
  const auto* theme = settingNamed("stored_settings_theme");
  ASSERT_NE(theme, nullptr);
  EXPECT_TRUE(theme->applies_at_once);
  const auto* preview = settingNamed("stored_settings_enable_preview");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(storedValue(*preview, false), json::value(false));
  EXPECT_FALSE(storedValue(*preview, "false"));
  // The desktop is no mobile platform; debug mode only in test builds.
  EXPECT_FALSE(offered(*settingNamed("stored_settings_fingerprintFaceIdProtection"), true));
  EXPECT_FALSE(offered(*settingNamed("stored_settings_preventScreenshots"), true));
  EXPECT_TRUE(offered(*settingNamed("stored_settings_enableDebugMode"), true));
  EXPECT_FALSE(offered(*settingNamed("stored_settings_enableDebugMode"), false));
  // Account values are not settings, so settingNamed gives null for them.
  EXPECT_EQ(settingNamed("stored_account_username"), nullptr);
  // The counts and the first and last keys pin the table's size and order, so adding or moving an
  // entry shows up here.
  EXPECT_EQ(settingsTable().size(), 32u);
  // The desktop preferences apply at once; spelling is checked unless turned off.
  for (const char* key : {kSpellCheckingKey, kKeepRunningKey, kStartAtLoginKey, kStartHiddenKey}) {
    ASSERT_NE(settingNamed(key), nullptr) << key;
    EXPECT_TRUE(settingNamed(key)->applies_at_once) << key;
    EXPECT_TRUE(isDesktopPreference(key)) << key;
    // default_on is true only for the spell-checking key among these four.
    EXPECT_EQ(settingNamed(key)->default_on, std::string_view(key) == kSpellCheckingKey) << key;
  }
  EXPECT_FALSE(isDesktopPreference("stored_settings_theme"));
  EXPECT_EQ(settingsTable().front().key, "stored_settings_theme");
  EXPECT_EQ(settingsTable().back().key, "stored_settings_enableDebugMode");
  EXPECT_EQ(applicationCacheGroups().size(), 15u);
}

// Only '#' followed by six hex digits is accepted, and the digits come back lowercased. A missing
// '#', five digits, a non-hex letter or any other text gives nothing.
TEST(AccountCustomization, ColoursAreSixHexDigits) {
  EXPECT_EQ(normalColor("#A0b1C2"), "#a0b1c2");
  EXPECT_FALSE(normalColor("a0b1c2"));
  EXPECT_FALSE(normalColor("#a0b1c"));
  EXPECT_FALSE(normalColor("#a0b1cg"));
  EXPECT_FALSE(normalColor("red; background:url(x)"));
}

// With an empty link the text is returned unchanged; otherwise a blank line separates the text
// from the link.
TEST(Feedback, TheAttachmentsLinkFollowsTwoLineBreaks) {
  EXPECT_EQ(feedbackText("Great app", ""), "Great app");
  EXPECT_EQ(feedbackText("Great app", "https://s/x.png"), "Great app\n\nhttps://s/x.png");
}

// countUp(250) steps by ceil(250/100) = 3 (0, 3, 6, …), clamps the last step at 249 and ends on
// exactly 250. The percent expectations fit a full bar at 1000: 250 gives 25%, 4000 and 1234 cap
// at 100%, and 5 gives 0.5%, which is rounded up to 1%. countUp(4000) gives 0 and then 100 steps
// of 40, which makes 101 frames.
TEST(Stats, CountUpAndBar) {
  const auto frames = countUp(250);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.front().shown, 0);
  EXPECT_EQ(frames[1].shown, 3) << "ceil(250 / 100) per frame";
  EXPECT_EQ(frames.back().shown, 250);
  EXPECT_EQ(frames[frames.size() - 2].shown, 249);
  EXPECT_EQ(frames.back().percent, "25%");
  EXPECT_DOUBLE_EQ(frames.back().fill, 0.25);
  EXPECT_EQ(countUp(4000).back().percent, "100%");
  EXPECT_DOUBLE_EQ(countUp(4000).back().fill, 1.0);
  EXPECT_EQ(countUp(4000).size(), 101u);
  EXPECT_EQ(countUp(0).size(), 1u);
  EXPECT_EQ(countUp(1).back().shown, 1);
  EXPECT_EQ(frameFor(1234).percent, "100%");
  EXPECT_EQ(frameFor(5).percent, "1%");  // 0.5 % rounds up

  // A record without scores shows 0 everywhere; scores may come as texts.
  const json::object none;
  for (const auto& row : statsRows()) EXPECT_EQ(scoreOf(none, row.member), 0) << row.member;
  const json::object scores{{"send_feedback", 3}, {"create_post", "12"}, {"viewed_post", "x"}};
  EXPECT_EQ(scoreOf(scores, "send_feedback"), 3);
  EXPECT_EQ(scoreOf(scores, "create_post"), 12);
  EXPECT_EQ(scoreOf(scores, "viewed_post"), 0);
  // There are 35 rows; the first and last members pin their order.
  EXPECT_EQ(statsRows().size(), 35u);
  EXPECT_STREQ(statsRows().front().member, "create_public_event");
  EXPECT_STREQ(statsRows().back().member, "receive_complaint_message");
}

}  // namespace
}  // namespace velmora::account
