/*
 * Builds the settings table once and answers questions about it: which entry a stored key names,
 * whether a build offers an entry, which value a choice stores and which keys are desktop
 * preferences. Entries are plain data, built by toggle or written out in full. The table's order
 * is the screen's order, and each section's entries are kept together because the screen opens a
 * new section whenever the title changes.
 */
#include "account/settings/settings_table.h"

namespace velmora::account {

namespace {

// Shared with the screen, which strips it from section titles to find the maintenance actions of a
// section.
constexpr const char* kGroup = "appsettings.appsettings.";

std::string label(std::string_view name) { return std::string(kGroup) + std::string(name); }

// A boolean entry with every flag off: toggle("security", "preventScreenshots", ...) gives section
// "appsettings.appsettings.security" and stored key "stored_settings_preventScreenshots".
SettingEntry toggle(std::string_view section, std::string_view key, std::string_view name) {
  return SettingEntry{label(section), "stored_settings_" + std::string(key), label(name), {}, false, false, false,
                      false};
}

std::vector<SettingEntry> buildTable() {
  std::vector<SettingEntry> t;
  // The unnamed flags follow the field order: mobile_only, test_builds_only, applies_at_once,
  // default_on. The theme is applied at once; the language is not, so changing it restarts the
  // client.
  t.push_back(SettingEntry{label("appearance"),
                           "stored_settings_theme",
                           label("select_color_theme"),
                           {{"auto", label("use_system_theme")}, {"light", label("light")}, {"dark", label("dark")}},
                           false,
                           false,
                           true,
                           false});
  t.push_back(SettingEntry{label("language"),
                           "stored_settings_language",
                           label("select_app_language"),
                           {{"auto", label("use_system_language")},
                            {"de", label("deutsch")},
                            {"en", label("english")},
                            {"es", label("espanol")},
                            {"fr", label("francais")},
                            {"pt", label("portugues")},
                            {"ru", label("russkiy")}},
                           false,
                           false,
                           false,
                           false});
  // The mobile-only entries stay in the table, but offered never accepts them, so this build
  // neither shows nor stores them.
  auto fingerprint = toggle("security", "fingerprintFaceIdProtection", "enable_fingerprint_face_id_protection");
  fingerprint.mobile_only = true;
  t.push_back(fingerprint);
  auto screenshots = toggle("security", "preventScreenshots", "prevent_screenshots_if_possible");
  screenshots.mobile_only = true;
  t.push_back(screenshots);
  t.push_back(toggle("security", "createP2PChats", "create_p2p_chats_instead_of_stored_chats_by_default"));
  t.push_back(toggle("push_notifications", "pushNotifications", "enable_push_notifications"));
  for (const auto& [key, name] : std::initializer_list<std::pair<const char*, const char*>>{
           {"chatInvitationNotifications", "enable_chat_invitation_notifications"},
           {"blogInvitationNotifications", "enable_blog_invitation_notifications"},
           {"eventInvitationNotifications", "enable_event_invitation_notifications"},
           {"notificationsWhenReply", "disable_notifications_when_you_get_a_reply"},
           {"notificationsWhenQuoted", "enable_notifications_when_you_are_quoted"},
           {"notificationsWhenMentioned", "enable_notifications_when_you_are_mentioned"},
           {"notificationsOfNewMessages", "enable_notifications_of_new_messages_in_chats"},
           {"notificationsOnEventStart", "enable_notifications_on_the_start_of_events"},
           {"missedCallNotifications", "enable_missed_call_notifications"}}) {
    t.push_back(toggle("in_app_notifications", key, name));
  }
  // How the client lives on the desktop: applied at once by the host, no restart.
  for (const auto& [key, name] : std::initializer_list<std::pair<const char*, const char*>>{
           {"spellChecking", "check_spelling_while_typing"},
           {"keepRunningInBackground", "keep_running_in_the_background_when_the_window_is_closed"},
           {"startAtLogin", "start_velmora_when_you_log_in"},
           {"startHidden", "start_in_the_background_without_showing_the_window"}}) {
    auto entry = toggle("desktop", key, name);
    entry.applies_at_once = true;
    // Only spell checking defaults to on: "spellChecking" becomes "stored_settings_spellChecking",
    // which equals kSpellCheckingKey.
    entry.default_on = entry.key == kSpellCheckingKey;
    t.push_back(entry);
  }
  for (const auto& [key, name] : std::initializer_list<std::pair<const char*, const char*>>{
           {"enable_preview", "link_preveiw"},
           {"restoreApplicationState", "restore_application_state_after_startup"},
           {"useCustomTimezone", "use_custom_timezone"},
           {"useFirstDayOfTheWeekBasedOnCurrentLocation",
            "use_the_first_day_of_the_week_depending_on_the_current_location"},
           {"replaceFavoriteWithChats", "place_the_favorite_tab_first_in_the_chats_section"},
           {"replaceMomentsWithBlogs", "place_the_moments_tab_first_in_the_blogs_section"},
           {"replaceCallsWithContacts", "replace_calls_with_contacts_in_the_bottom_menu"},
           {"showSearchBar", "always_show_the_search_bar_if_possible"},
           {"showRealPhoto", "always_show_real_photo_instead_of_avatar"},
           {"subscribedBlogsMoments", "show_moments_only_from_blogs_i_m_subscribed_to"}}) {
    t.push_back(toggle("other_settings", key, name));
  }
  t.push_back(toggle("assistance", "collectStatistics",
                     "allow_velmora_to_receive_and_collect_statistics_about_application_usage"));
  t.push_back(toggle("assistance", "collectReports",
                     "allow_velmora_to_receive_and_collect_automatic_reports_on_application_failures"));
  // Debug mode is the last entry, so in a test build the maintenance section ends the list and
  // receives its actions at the screen's final flush.
  auto debug = toggle("maintenance", "enableDebugMode", "enable_debug_mode");
  debug.test_builds_only = true;
  t.push_back(debug);
  return t;
}

}  // namespace

// Built on first use and kept for the program's life, so pointers returned by settingNamed stay
// valid.
const std::vector<SettingEntry>& settingsTable() {
  static const std::vector<SettingEntry> table = buildTable();
  return table;
}

// Linear search; null for a key the table lacks.
const SettingEntry* settingNamed(std::string_view key) {
  for (const auto& entry : settingsTable()) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

bool isDesktopPreference(std::string_view key) {
  return key == kSpellCheckingKey || key == kKeepRunningKey || key == kStartAtLoginKey || key == kStartHiddenKey;
}

// Mobile-only entries are never offered here; test-build entries only when test_build is true.
bool offered(const SettingEntry& entry, bool test_build) {
  return !entry.mobile_only && (!entry.test_builds_only || test_build);
}

// Booleans accept only JSON true or false; choices accept only a string equal to one of their
// values, case included, so "EN" for the language is refused. Choosing "auto" for the theme stores
// "auto", but for the language it stores "en".
std::optional<boost::json::value> storedValue(const SettingEntry& entry, const boost::json::value& chosen) {
  if (entry.choices.empty()) {
    if (!chosen.is_bool()) return std::nullopt;
    return chosen;
  }
  if (!chosen.is_string()) return std::nullopt;
  for (const auto& choice : entry.choices) {
    if (choice.value != chosen.as_string()) continue;
    if (entry.key == "stored_settings_language" && choice.value == "auto") return boost::json::value("en");
    return chosen;
  }
  return std::nullopt;
}

// Dropped in this order by the clear_app_cache action.
const std::vector<std::string>& applicationCacheGroups() {
  static const std::vector<std::string> groups{
      "storedAttachments", "storedBlogs",   "storedBookmarks",     "storedCalls",  "storedChats",
      "storedContacts",    "storedApiServer", "storedEvents",      "storedFiles",  "storedMarket",
      "storedNotifications", "storedSettings", "storedSystemData", "storedTimeline", "storedWallet"};
  return groups;
}

}  // namespace velmora::account
