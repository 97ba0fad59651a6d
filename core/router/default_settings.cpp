/*
 * Builds the key/value defaults for a first start and writes them into the secure store.
 * guessWeekStart derives the week start from the system language tag. firstStartDefaults lists
 * every default, taking the language and avatar from the environment. applyDefaultSettings writes
 * each default only where the store holds nothing and then sets the applied marker. Values already
 * stored are never overwritten, and one failing key does not stop the rest.
 */
#include "core/router/default_settings.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <cctype>
#include <exception>

#include "core/log/diagnostic_log.h"
#include "core/store/secure_store.h"

namespace velmora::core {

namespace {

namespace json = boost::json;

// Regions whose calendars start the week on Monday.
constexpr std::array<std::string_view, 48> kMondayRegions = {
    "AD", "AL", "AM", "AT", "BA", "BE", "BG", "BY", "CH", "CY", "CZ", "DE", "DK", "EE", "ES", "FI",
    "FO", "FR", "GB", "GE", "GI", "GR", "HR", "HU", "IE", "IS", "IT", "LI", "LT", "LU", "LV", "MC",
    "MD", "MK", "MT", "NL", "NO", "PL", "PT", "RO", "RS", "SE", "SI", "SK", "SM", "TR", "UA", "VA"};

// Languages that start the week on Monday whatever region follows them.
constexpr std::array<std::string_view, 14> kMondayLanguages = {"DE", "FR", "RU", "IT", "ES", "PT", "NL",
                                                               "SV", "FI", "PL", "CS", "SK", "HU", "EL"};

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

}  // namespace

std::string defaultAvatarUrl(const BuildSettings& settings) {
  return settings.resources_host + "/avatars/default-avatar-150.webp";
}

int guessWeekStart(std::string_view system_language_tag) {
  // An empty tag is treated as en-US, which ends as 7.
  const std::string tag =
      upper(system_language_tag.empty() ? std::string_view("en-US") : system_language_tag);
  if (auto dash = tag.find('-'); dash != std::string::npos) {
    // The region is the segment after the first dash, up to the next one: EN-GB gives GB, and
    // ZH-HANT-TW gives HANT.
    auto region = std::string_view(tag).substr(dash + 1);
    region = region.substr(0, region.find('-'));
    // For example, en-GB returns 1 here; en-US does not match and falls through.
    if (std::find(kMondayRegions.begin(), kMondayRegions.end(), region) != kMondayRegions.end()) return 1;
  }
  for (auto language : kMondayLanguages) {
    // A plain prefix test: RU and RU-KZ both return 1, whatever the region.
    if (tag.starts_with(language)) return 1;
  }
  // Anything else, en-US included, gets 7.
  return 7;
}

std::vector<std::pair<std::string, json::value>> firstStartDefaults(const FirstStartEnvironment& env) {
  // The week start is computed from the tag on every call; the rest are fixed, except the language
  // and avatar taken from env.
  return {
      {"stored_settings_theme", "auto"},
      {"stored_settings_language", json::value(env.language_setting)},
      {"stored_settings_fingerprintFaceIdProtection", false},
      {"stored_settings_preventScreenshots", false},
      {"stored_settings_createP2PChats", false},
      {"stored_settings_pushNotifications", true},
      {"stored_settings_chatInvitationNotifications", true},
      {"stored_settings_blogInvitationNotifications", true},
      {"stored_settings_eventInvitationNotifications", true},
      {"stored_settings_notificationsWhenReply", true},
      {"stored_settings_notificationsWhenQuoted", true},
      {"stored_settings_notificationsWhenMentioned", true},
      {"stored_settings_notificationsOfNewMessages", true},
      {"stored_settings_notificationsOnEventStart", true},
      {"stored_settings_missedCallNotifications", true},
      {"stored_settings_enable_preview", true},
      {"stored_settings_restoreApplicationState", true},
      {"stored_settings_useCustomTimezone", false},
      {"stored_settings_useFirstDayOfTheWeekBasedOnCurrentLocation", true},
      {"stored_settings_replaceFavoriteWithChats", false},
      {"stored_settings_replaceMomentsWithBlogs", false},
      {"stored_settings_showSearchBar", false},
      {"stored_settings_replaceCallsWithContacts", false},
      {"stored_settings_showRealPhoto", false},
      {"stored_settings_subscribedBlogsMoments", false},
      {"stored_settings_collectStatistics", true},
      {"stored_settings_collectReports", true},
      {"stored_settings_enableDebugMode", false},
      {"stored_account_first_name", ""},
      {"stored_account_last_name", ""},
      {"stored_account_third_name", ""},
      {"stored_account_main_email", ""},
      {"stored_account_extra_emails", json::array()},
      {"stored_account_main_phone", ""},
      {"stored_account_extra_phones", json::array()},
      {"stored_account_timezone", "UTC +00:00"},
      {"stored_account_week_start", guessWeekStart(env.system_language_tag)},
      {"stored_account_avatar", json::value(env.default_avatar_url)},
      {"stored_account_is_enterprise", false},
      {"stored_account_has_digital_id", false},
      {"stored_account_is_specialist", false},
      {"stored_account_is_specialist_approved", false},
      {"stored_account_finished_onboarding", false},
      {"stored_account_showed_onboarding", true},
      {"stored_account_do_not_show_autosubscribe_modal", false},
      {"stored_account_is_public_account", false},
      {"stored_account_is_allowed_direct_chats", false},
      {"stored_account_background", ""},
      {"stored_account_store_key_backup_on_server", true},
      {"stored_account_type", ""},
      {"stored_account_custom_status", ""},
      {"stored_account_date_joined", ""},
  };
}

Task<void> applyDefaultSettings(SecureStore& store, FirstStartEnvironment env, DiagnosticLog* log) {
  auto defaults = firstStartDefaults(env);
  // The backend address is added here, so it is not part of the list firstStartDefaults returns.
  defaults.emplace_back("stored_system_backend_ip", "");
  for (auto& [key, value] : defaults) {
    try {
      auto current = co_await store.read(key);
      // Only a missing or null value is replaced, so calling this again leaves earlier and
      // user-set values alone.
      if (current.is_null()) co_await store.write(key, std::move(value));
    } catch (...) {
      auto error = std::current_exception();
      // A cancellation is raised on so the whole run stops, rather than being logged as one failed
      // key.
      if (detail::isCancellation(error)) throw;
      // One value that cannot be written must not keep the others from being written.
      if (log) {
        try {
          // Rethrown only to reach its message; a failure that is not a std::exception is logged
          // with its key alone.
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          json::value details = {{"key", key}, {"error", e.what()}};
          (*log)(details, "could not write a first-start default");
        } catch (...) {
          json::value details = {{"key", key}};
          (*log)(details, "could not write a first-start default");
        }
      }
    }
  }
  json::value applied(true);
  // The marker is written after the loop even when some keys failed, and a failure here is raised.
  co_await store.write("stored_system_are_default_settings_applied", std::move(applied));
}

}  // namespace velmora::core
