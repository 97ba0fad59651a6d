/*
 * Account rules that need no server, written as free functions. The time-zone and week-day lists
 * are built once, on first use, as function-local statics that later calls reuse. The remaining
 * helpers compose display strings from the values they are given.
 */
#include "account/profile_rules.h"

#include <algorithm>
#include <cstdio>

namespace velmora::account {

const std::vector<std::string>& timezoneChoices() {
  static const std::vector<std::string> kChoices = [] {
    std::vector<std::string> out;
    for (int hours = -12; hours <= 12; ++hours) {
      char text[16];
      // Whole hours from -12 to +12 give 25 entries, each with a sign and two digits: -5 gives
      // "UTC -05:00", and 0 gives "UTC +00:00".
      std::snprintf(text, sizeof text, "UTC %c%02d:00", hours < 0 ? '-' : '+', hours < 0 ? -hours : hours);
      out.emplace_back(text);
    }
    return out;
  }();
  return kChoices;
}

bool isTimezoneChoice(std::string_view text) {
  const auto& choices = timezoneChoices();
  // Only an exact match counts, so "UTC +1:00" or "UTC+01:00" is rejected.
  return std::find(choices.begin(), choices.end(), text) != choices.end();
}

const std::vector<std::string>& weekdayKeys() {
  static const std::vector<std::string> kKeys = [] {
    std::vector<std::string> out;
    for (const char* day : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"}) {
      out.push_back(std::string("accountsettings.accountsettings.") + day);
    }
    return out;
  }();
  return kKeys;
}

std::string joinNames(std::initializer_list<std::string_view> names) {
  std::string out;
  for (auto name : names) {
    // Empty parts are skipped, so {"Ann", "", "Lee"} gives "Ann Lee" with no double blank.
    if (name.empty()) continue;
    if (!out.empty()) out += ' ';
    out += name;
  }
  return out;
}

std::string shownAvatar(bool show_real_photo, std::string_view real_photo, std::string_view avatar,
                        std::string_view resources_host) {
  // The real photo wins only when the setting is on and a photo is stored; otherwise it falls back
  // to the avatar, then to the host plus kDefaultAvatarPath.
  if (show_real_photo && !real_photo.empty()) return std::string(real_photo);
  if (!avatar.empty()) return std::string(avatar);
  return std::string(resources_host) + kDefaultAvatarPath;
}

std::optional<std::string> specialistEntryPath(bool has_digital_id, bool approved_specialist) {
  if (!has_digital_id) return std::nullopt;
  return approved_specialist ? "/account/specialist" : "/account/specialist/create";
}

std::string profileShareUrl(std::string_view share_host, std::string_view username) {
  return std::string(share_host) + "/user/" + std::string(username);
}

std::string trimmed(std::string_view text) {
  // Only space, tab, LF and CR are stripped; a string of blanks alone becomes empty.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace velmora::account
