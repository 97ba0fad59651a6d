#pragma once

// What another user's profile shows and offers, decided from the public profile, the digital-ID record, the
// block state and the contacts: the picture, the names (digital-ID names first), the contact points of a
// public account, the buttons and the screen menu.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <vector>

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::people {

// "stored_account_user_<username>" and "stored_account_user_<username>_digital_id".
std::string userProfileKey(const std::string& username);
std::string userDigitalIdKey(const std::string& username);

struct ProfileFacts {
  boost::json::object profile;
  boost::json::value digital_id;  // the first record, or null
  bool blocked = false;
  bool contact = false;  // a velmora contact already
};

bool isVerified(const ProfileFacts& facts);
bool isPublicAccount(const ProfileFacts& facts);
// The digital-ID photo for a verified user who has one, the avatar otherwise, else the default picture.
std::string profilePicture(const ProfileFacts& facts, const std::string& resources_host);
// First, last and third name, from the digital-ID record when one is loaded, else the profile; empty ones
// left out.
std::vector<std::string> profileNames(const ProfileFacts& facts);
// The name another user is shown by: the names joined, else "@" + username.
std::string displayName(const ProfileFacts& facts);

struct ProfileAction {
  std::string action;  // "add_contact", "share", "report", "block", "unblock", "specialist", "call", "chat"
  std::string text;    // catalogue key
  std::string hint;    // catalogue key, "" for none
};
std::vector<ProfileAction> profileButtons(const ProfileFacts& facts);
// The screen menu in order; "cancel" sits before the block entry.
std::vector<ProfileAction> profileMenu(const ProfileFacts& facts);

// The profile part the view draws.
boost::json::object profilePart(const ProfileFacts& facts, const std::string& resources_host,
                                const i18n::DateFormatter& dates);

}  // namespace velmora::people
