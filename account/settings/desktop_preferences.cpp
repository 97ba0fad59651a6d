/*
 * Fills a DesktopPreferences from the store: language is passed through, and each of the four
 * desktop booleans is read in turn through a member pointer, taking the stored boolean or else the
 * table's default_on, which is true only for spell checking.
 */
#include "account/settings/desktop_preferences.h"

#include "account/settings/settings_table.h"

namespace velmora::account {

core::Task<core::DesktopPreferences> readDesktopPreferences(core::Context& ctx, std::string language) {
  core::DesktopPreferences preferences;
  preferences.language = std::move(language);
  const std::pair<const char*, bool core::DesktopPreferences::*> kKeys[] = {
      {kSpellCheckingKey, &core::DesktopPreferences::spell_checking},
      {kKeepRunningKey, &core::DesktopPreferences::keep_running},
      {kStartAtLoginKey, &core::DesktopPreferences::start_at_login},
      {kStartHiddenKey, &core::DesktopPreferences::start_hidden},
  };
  for (const auto& [key, member] : kKeys) {
    const auto* entry = settingNamed(key);
    const boost::json::value stored = co_await ctx.store.read(key);
    preferences.*member = stored.is_bool() ? stored.as_bool() : entry != nullptr && entry->default_on;
  }
  co_return preferences;
}

}  // namespace velmora::account
