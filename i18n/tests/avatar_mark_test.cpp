#include "i18n/avatar_mark.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmora::i18n {
namespace {

TEST(i18nAvatarMark, InitialsAreTheFirstGraphemesOfTheFirstTwoWords) {
  struct Case {
    std::string name;
    std::string language;
    std::string expected;
  };
  const Case cases[] = {
      {"Ann Lee", "en", "AL"},
      {"ann lee smith", "en", "AL"},          // two words at most
      {"  carla   \t mendes ", "en", "CM"},   // blanks of any kind and length
      {"bob", "en", "B"},                     // one word, one letter
      {"@bob_stone", "en", "B"},              // a user name's "@" is no letter
      {"@ann_lee, @bob_stone", "en", "AB"},   // a chat named after its members
      {"", "en", ""},                         // nothing to show: the view shows its blank avatar
      {"   ", "en", ""},
      {"Юлия Петрова", "ru", "ЮП"},           // Cyrillic
      {"ёлка", "ru", "Ё"},
      {"élodie durand", "fr", "ÉD"},          // precomposed accent
      {"e\u0301lodie", "fr", "E\u0301"},       // a combining accent stays with its letter
      {"王 小明", "en", "王小"},              // scripts without case keep their letters
      {"محمد علي", "en", "مع"},               // right-to-left
      {"😀 party", "en", "😀P"},               // an emoji is a grapheme of its own
      {"👩‍👩‍👧 family", "en", "👩‍👩‍👧F"},        // a joined emoji stays whole
      {"🇩🇪 team", "de", "🇩🇪T"},               // so does a flag
      {"ßtraße x", "de", "SSX"},             // upper-casing may lengthen a letter
      {"istanbul ekibi", "tr", "İE"},          // the language's own upper case
      {"istanbul ekibi", "en", "IE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(avatarInitials(c.name, c.language), c.expected) << c.name << " / " << c.language;
  }
}

TEST(i18nAvatarMark, ColourIsStableAndSpreadOverThePalette) {
  // Fixed values: a colour must not change between runs, builds or machines.
  EXPECT_EQ(avatarColor("42"), 3);
  EXPECT_EQ(avatarColor("ann_lee"), 5);
  EXPECT_EQ(avatarColor(""), 5);
  std::set<int> seen;
  for (int id = 1; id <= 64; ++id) {
    const int color = avatarColor(std::to_string(id));
    EXPECT_GE(color, 0);
    EXPECT_LT(color, kAvatarColors);
    seen.insert(color);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kAvatarColors)) << "64 ids used only some colours";

  const auto mark = avatarMark("Ann Lee", "", "en");
  EXPECT_EQ(mark.at("initials"), "AL");
  EXPECT_EQ(mark.at("color").as_int64(), avatarColor("Ann Lee"));  // no id: the name chooses
  EXPECT_EQ(avatarMark("Ann Lee", "17", "en").at("color").as_int64(), avatarColor("17"));
}

}  // namespace
}  // namespace velmora::i18n
