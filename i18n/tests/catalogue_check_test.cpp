// Checks the shipped catalogue data and every key the C++ sources and the web UI look up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/catalogue.h"
#include "i18n/tests/source_catalogue.h"

namespace velmora::i18n {
namespace {

namespace fs = std::filesystem;

const MessageCatalogue& shipped() {
  static const MessageCatalogue catalogue = test_support::loadSourceCatalogue();
  return catalogue;
}

const Catalogue& english() { return *shipped().language(kSourceLanguage); }

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "  " + line + "\n";
  return out;
}

// Keys are the English text in lower case, words joined by "_", punctuation dropped. Groups are route names
// in lower case (no separator); section names also appear with hyphens ("confirm-action", "toast-share").
TEST(i18nCatalogueData, KeysFollowTheKeyRule) {
  static const std::regex kGroup("[a-z0-9]+");
  static const std::regex kSection("[a-z0-9]+([_-][a-z0-9]+)*");
  static const std::regex kKey("[a-z0-9]+(_[a-z0-9]+)*");
  for (std::string_view language : kCatalogueLanguages) {
    std::vector<std::string> bad;
    for (const std::string& key : shipped().language(language)->keys()) {
      const auto first = key.find('.');
      const auto second = key.find('.', first + 1);
      const std::string group = key.substr(0, first);
      const std::string section = key.substr(first + 1, second - first - 1);
      const std::string name = key.substr(second + 1);
      if (!std::regex_match(group, kGroup) || !std::regex_match(section, kSection) ||
          !std::regex_match(name, kKey)) {
        bad.push_back(key);
      }
    }
    EXPECT_TRUE(bad.empty()) << language << " keys breaking the key rule:\n" << joinLines(bad);
  }
}

TEST(i18nCatalogueData, EveryLanguageHoldsOnlyEnglishKeys) {
  for (std::string_view language : kCatalogueLanguages) {
    if (language == kSourceLanguage) continue;
    const Catalogue& translation = *shipped().language(language);
    std::vector<std::string> extra;
    std::vector<std::string> missing;
    for (const auto& [key, text] : translation.texts()) {
      if (!english().find(key)) extra.push_back(key);
    }
    for (const auto& [key, text] : english().texts()) {
      if (!translation.find(key)) missing.push_back(key);
    }
    EXPECT_TRUE(extra.empty()) << language << " keys that English lacks:\n" << joinLines(extra);
    // A missing text is shown in English, so it is reported, not failed.
    if (!missing.empty()) {
      std::cout << language << " lacks " << missing.size() << " keys (English is shown):\n"
                << joinLines(missing);
    }
  }
}

TEST(i18nCatalogueData, TextsAreStaticAndTranslated) {
  // Variable parts are joined by the code that shows a text, never substituted into it.
  static const std::regex kPlaceholder(R"(\{|\}|%[0-9]*\$?[sdfi@]|\$t\(|\{\{)");
  for (std::string_view language : kCatalogueLanguages) {
    const Catalogue& catalogue = *shipped().language(language);
    std::vector<std::string> with_placeholders;
    std::size_t same_as_english = 0;
    for (const auto& [key, text] : catalogue.texts()) {
      if (text.empty() || std::regex_search(text, kPlaceholder))
        with_placeholders.push_back(key + " = " + text);
      if (language != kSourceLanguage && english().find(key) == text) ++same_as_english;
    }
    EXPECT_TRUE(with_placeholders.empty()) << language << " texts that are empty or hold placeholders:\n"
                                           << joinLines(with_placeholders);
    // Fixed texts (names, the key backup screen) legitimately stay English; a translation that is mostly
    // English is a copy.
    EXPECT_LT(same_as_english * 10, catalogue.size()) << language << " is largely an English copy";
  }
  EXPECT_EQ(english().find("splash.splash.loading"), "Loading...");
}

bool hasCyrillic(std::string_view text) {
  // UTF-8 lead bytes of U+0400 to U+04FF.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0xD0 && byte <= 0xD3;
  });
}

// Every language is written in itself (Russian alone in Cyrillic; a language's own name in the language
// picker excepted), and the English texts carry none of the misspellings once found in them.
TEST(i18nCatalogueData, TextsAreInTheirLanguageAndSpelledRight) {
  const std::set<std::string> own_names = {"appsettings.appsettings.russkiy"};
  for (std::string_view language : kCatalogueLanguages) {
    if (language == "ru") continue;
    std::vector<std::string> foreign;
    for (const auto& [key, text] : shipped().language(language)->texts()) {
      if (hasCyrillic(text) && !own_names.contains(key)) foreign.push_back(key + " = " + text);
    }
    EXPECT_TRUE(foreign.empty()) << language << " texts in another script:\n" << joinLines(foreign);
  }
  static constexpr std::string_view kMisspelled[] = {
      "managment",       "preveiw", "confimation", "realy ",   "blockchaine",
      "somethings went", "leaved",  "qrcode",      "sfs this", "dfs this"};
  std::vector<std::string> misspelled;
  for (const auto& [key, text] : english().texts()) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (auto wrong : kMisspelled) {
      if (lower.find(wrong) != std::string::npos) misspelled.push_back(key + " = " + text);
    }
  }
  EXPECT_TRUE(misspelled.empty()) << "misspelled English texts:\n" << joinLines(misspelled);
  EXPECT_EQ(english().find("chats.chats.ignore"), "Ignore");
  EXPECT_EQ(english().find("chats.chats.view"), "View");
}

// Texts of the views come from the catalogue: no view holds words of its own (the chat list's invitation
// buttons once carried Russian in every language).
TEST(i18nCatalogueData, ViewsHoldNoRussianText) {
  const fs::path views = fs::path(VELMORA_SOURCE_DIR) / "ui" / "src";
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(views)) {
    const auto extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".ts" && extension != ".tsx")) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (hasCyrillic(text.str())) found.push_back(fs::relative(entry.path(), views).string());
  }
  EXPECT_TRUE(found.empty()) << "views with Cyrillic text:\n" << joinLines(found);
}

// Finds "group.section.key" literals passed to translate( or t( in a source text.
std::set<std::string> keysUsedIn(const std::string& source) {
  static const std::regex kKeyShape("[a-z0-9_-]+\\.[a-z0-9_-]+\\.[a-z0-9_-]+");
  std::set<std::string> keys;
  for (std::string_view call : {"translate(", "t("}) {
    for (std::size_t at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
      if (at > 0) {
        const char before = source[at - 1];
        if (std::isalnum(static_cast<unsigned char>(before)) || before == '_') continue;  // e.g. "set("
      }
      std::size_t pos = at + call.size();
      while (pos < source.size() && std::isspace(static_cast<unsigned char>(source[pos]))) ++pos;
      if (pos >= source.size() || (source[pos] != '"' && source[pos] != '\'' && source[pos] != '`')) continue;
      const char quote = source[pos];
      const std::size_t end = source.find(quote, pos + 1);
      if (end == std::string::npos) continue;
      std::string literal = source.substr(pos + 1, end - pos - 1);
      if (std::regex_match(literal, kKeyShape)) keys.insert(std::move(literal));
    }
  }
  return keys;
}

TEST(i18nCatalogueData, FindsKeysInCalls) {
  const std::string sample = R"(t("chats.chats.saved_messages"); translate( 'calls.status.missed' );
      set("not.a.call"); t(variable); t(`components.toast-share.copy_url`); t("two.levels"))";
  EXPECT_EQ(keysUsedIn(sample), (std::set<std::string>{"chats.chats.saved_messages", "calls.status.missed",
                                                       "components.toast-share.copy_url"}));
}

TEST(i18nCatalogueData, EveryKeyUsedInSourcesExistsInEnglish) {
  const fs::path root(VELMORA_SOURCE_DIR);
  // Build trees (build/, build-*), dependencies and generated output are not ours to check.
  const auto skipped = [&root](const fs::path& dir) {
    const std::string name = dir.filename().string();
    return name.rfind('.', 0) == 0 || name.rfind("build", 0) == 0 || name == "node_modules" ||
           name == "dist" || name == "third_party" ||
           dir == root / "i18n" / "tests";  // these tests miss keys on purpose
  };
  const std::set<std::string> extensions = {".cpp", ".cc", ".h", ".hpp", ".ts", ".tsx"};
  std::vector<std::string> unknown;
  std::size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (it->is_directory()) {
      if (skipped(path)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || extensions.count(path.extension().string()) == 0) continue;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    ++files;
    for (const std::string& key : keysUsedIn(text.str())) {
      if (!english().find(key)) unknown.push_back(fs::relative(path, root).string() + ": " + key);
    }
  }
  EXPECT_GT(files, 0u);
  EXPECT_TRUE(unknown.empty()) << "keys missing from the English catalogue:\n" << joinLines(unknown);
}

}  // namespace
}  // namespace velmora::i18n
