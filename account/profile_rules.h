#pragma once

// The account's own rules that need no server: the time-zone and week-day choices, the full name and the
// shown avatar every screen draws, where the specialist-card entry leads, and the account's store keys.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::account {

// Store keys of the account that several screens read ("storedAccount").
namespace keys {
inline constexpr const char* kUsername = "stored_account_username";
inline constexpr const char* kFirstName = "stored_account_first_name";
inline constexpr const char* kLastName = "stored_account_last_name";
inline constexpr const char* kThirdName = "stored_account_third_name";
inline constexpr const char* kAvatar = "stored_account_avatar";
inline constexpr const char* kBackground = "stored_account_background";
inline constexpr const char* kMainEmail = "stored_account_main_email";
inline constexpr const char* kMainPhone = "stored_account_main_phone";
inline constexpr const char* kTimezone = "stored_account_timezone";
inline constexpr const char* kWeekStart = "stored_account_week_start";
inline constexpr const char* kIsPublic = "stored_account_is_public_account";
inline constexpr const char* kAllowsDirectChats = "stored_account_is_allowed_direct_chats";
inline constexpr const char* kExtraEmails = "stored_account_extra_emails";
inline constexpr const char* kExtraPhones = "stored_account_extra_phones";
inline constexpr const char* kHasDigitalId = "stored_account_has_digital_id";
inline constexpr const char* kDigitalId = "stored_account_digital_id";
inline constexpr const char* kRealPhoto = "stored_account_real_photo";
inline constexpr const char* kRealFirstName = "stored_account_real_first_name";
inline constexpr const char* kRealLastName = "stored_account_real_last_name";
inline constexpr const char* kRealThirdName = "stored_account_real_third_name";
inline constexpr const char* kDigitalIdBackground = "stored_account_did_background";
inline constexpr const char* kIsSpecialist = "stored_account_is_specialist";
inline constexpr const char* kIsSpecialistApproved = "stored_account_is_specialist_approved";
inline constexpr const char* kSpecialistCard = "stored_account_specialist_card";
inline constexpr const char* kHiddenSpecialists = "stored_account_hidden_specialists";
inline constexpr const char* kIsEnterprise = "stored_account_is_enterprise";
inline constexpr const char* kAccessToken = "stored_account_access_token";
inline constexpr const char* kRefreshToken = "stored_account_refresh_token";
inline constexpr const char* kShowRealPhoto = "stored_settings_showRealPhoto";
inline constexpr const char* kBackendHost = "stored_system_backend_ip";
inline constexpr const char* kVelmoraContacts = "stored_contacts_velmora";
}  // namespace keys

inline constexpr const char* kDefaultAvatarPath = "/avatars/default-avatar-45.webp";

// "UTC -12:00" … "UTC +12:00" in whole hours, in that order (zero is "UTC +00:00").
const std::vector<std::string>& timezoneChoices();
bool isTimezoneChoice(std::string_view text);

// Catalogue keys of "Monday" (1) … "Sunday" (7).
const std::vector<std::string>& weekdayKeys();

// The non-empty names joined by single blanks, in the order given (first, third, last).
std::string joinNames(std::initializer_list<std::string_view> names);

// The digital-ID photo when the setting asks for it and one is stored, else the avatar, else the default
// avatar of the resource server.
std::string shownAvatar(bool show_real_photo, std::string_view real_photo, std::string_view avatar,
                        std::string_view resources_host);

// Where the specialist-card entry of the profile leads: the form for a user with a digital ID and no approved
// card, the own card for a user with both, nothing (a notice instead) without a digital ID.
std::optional<std::string> specialistEntryPath(bool has_digital_id, bool approved_specialist);

// The address of a public profile on the share server.
std::string profileShareUrl(std::string_view share_host, std::string_view username);

// An e-mail address or phone number typed into a contact field, trimmed; whether it can be sent at all.
std::string trimmed(std::string_view text);

}  // namespace velmora::account
