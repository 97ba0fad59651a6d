/*
 * Checks how the router seeds stored settings on first start. guessWeekStart is tested with a
 * table of language tags. The fixture gives each store test a fresh SecureStore in its own
 * temporary directory, driven by a real CoreLoop. Those tests check that applyDefaultSettings
 * writes everything firstStartDefaults lists on an empty store, and that it keeps values already
 * stored. The default avatar URL is checked to be built from the resources host.
 */
#include "core/router/default_settings.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <sstream>

#include "core/log/diagnostic_log.h"
#include "core/store/secure_store.h"
#include "core/tests/core_test_support.h"

namespace velmora::core {
namespace {

namespace json = boost::json;
using testing::runOn;

// A region subtag wins over the language: "en" gives 7 but "en-GB" and "en-IE" give 1. A bare
// language such as "sv" or "ru" decides alone. The region matches in lower case ("en-gb" gives 1)
// and after a script subtag ("zh-Hant-TW" gives 7). The empty tag falls back to 7.
TEST(GuessWeekStart, RegionOrLanguageDecides) {
  struct Case {
    std::string tag;
    int expected;
  };
  const std::vector<Case> cases = {
      {"de-AT", 1}, {"en-GB", 1}, {"en-US", 7}, {"ja-JP", 7}, {"", 7},      {"en-gb", 1},
      {"sv", 1},    {"pt-BR", 1}, {"ru", 1},    {"en", 7},    {"es-MX", 1}, {"zh-Hant-TW", 7},
      {"en-IE", 1}, {"ar-SA", 7}, {"el-GR", 1}, {"fr-CA", 1},
  };
  // Streaming the tag into the failure message names the failing row, since every row runs in one
  // test.
  for (const auto& c : cases) EXPECT_EQ(guessWeekStart(c.tag), c.expected) << c.tag;
}

class DefaultSettingsTest : public ::testing::Test {
 protected:
  DefaultSettingsTest() {
    SecureStoreOptions options;
    options.directory = dir_.path();
    options.os_version = "6.1.0";
    store_ = std::make_unique<SecureStore>(loop_.executor(), std::move(options));
  }
  // A key that was never written reads back as JSON null, which the signed-out checks below rely
  // on.
  json::value read(const std::string& key) { return runOn(loop_, store_->read(key)); }

  // loop_ and dir_ are declared before store_, so they exist when the constructor builds the store
  // and are destroyed after it.
  CoreLoop loop_;
  testing::TempDir dir_;
  std::unique_ptr<SecureStore> store_;
};

TEST_F(DefaultSettingsTest, FirstStartOnAnEmptyStoreWritesEveryDefault) {
  FirstStartEnvironment env{.language_setting = "de",
                            .system_language_tag = "de-AT",
                            .default_avatar_url = "http://res.localhost/avatars/default-avatar-150.webp"};
  runOn(loop_, applyDefaultSettings(*store_, env));

  // Every pair firstStartDefaults returns must be stored as is. The explicit reads that follow pin
  // the values that matter, so a wrong default is caught even if the list agrees with itself.
  for (const auto& [key, value] : firstStartDefaults(env)) EXPECT_EQ(read(key), value) << key;
  EXPECT_EQ(read("stored_settings_theme"), "auto");
  EXPECT_EQ(read("stored_settings_language"), "de");
  EXPECT_EQ(read("stored_settings_restoreApplicationState"), true);
  EXPECT_EQ(read("stored_account_week_start"), 1);
  EXPECT_EQ(read("stored_account_timezone"), "UTC +00:00");
  EXPECT_EQ(read("stored_account_extra_emails"), json::array());
  EXPECT_EQ(read("stored_account_avatar"), "http://res.localhost/avatars/default-avatar-150.webp");
  EXPECT_EQ(read("stored_system_backend_ip"), "");
  EXPECT_EQ(read("stored_system_are_default_settings_applied"), true);
  // Keys without a default stay absent: a signed-out first start must still look signed out.
  EXPECT_TRUE(read("stored_account_username").is_null());
  EXPECT_TRUE(read("stored_account_access_token").is_null());
  // Pinning the count catches a default that is added or dropped without the test being updated.
  EXPECT_EQ(firstStartDefaults(env).size(), 52u);  // 28 settings and 24 account values
}

TEST_F(DefaultSettingsTest, ValuesAlreadyStoredAreKept) {
  runOn(loop_, store_->write("stored_settings_theme", "dark"));
  runOn(loop_, store_->write("stored_settings_restoreApplicationState", false));
  runOn(loop_, store_->write("stored_account_week_start", 7));
  runOn(loop_, store_->write("stored_system_backend_ip", "10.0.0.5"));
  // Only the system tag is given: "de-AT" would guess a week start of 1, yet the stored 7 must
  // survive, and the unset language setting must be stored as "auto".
  runOn(loop_, applyDefaultSettings(*store_, FirstStartEnvironment{.system_language_tag = "de-AT"}));

  EXPECT_EQ(read("stored_settings_theme"), "dark");
  EXPECT_EQ(read("stored_settings_restoreApplicationState"), false);
  EXPECT_EQ(read("stored_account_week_start"), 7);
  EXPECT_EQ(read("stored_system_backend_ip"), "10.0.0.5");
  EXPECT_EQ(read("stored_settings_language"), "auto");
  EXPECT_EQ(read("stored_settings_pushNotifications"), true);
  EXPECT_EQ(read("stored_system_are_default_settings_applied"), true);
}

TEST(DefaultAvatar, LivesOnTheResourcesHost) {
  BuildSettings settings;
  settings.resources_host = "https://res.example.localhost";
  // The host is joined with "/avatars/default-avatar-150.webp" and no separator is doubled.
  EXPECT_EQ(defaultAvatarUrl(settings), "https://res.example.localhost/avatars/default-avatar-150.webp");
}

}  // namespace
}  // namespace velmora::core
