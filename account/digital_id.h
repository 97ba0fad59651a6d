#pragma once

// The digital ID: its status from the records the server keeps, the card (`DigitalIDCard`) built from the
// first record and the own contact points, and the card's QR text: the card's JSON encrypted with the card
// key as a passphrase in OpenSSL's salted format (Base64 of "Salted__", the salt and the ciphertext), so it
// always begins "U2FsdGVkX1" and is different at every encryption. Also the rules of the request form.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::account {

inline constexpr int kNoDigitalId = -1;
inline constexpr int kDigitalIdWaiting = 0;
inline constexpr int kDigitalIdApproved = 1;
inline constexpr int kDigitalIdRejected = 2;

// The `status` of the last record of the list; -1 for an empty list (or one whose last record has none).
int digitalIdStatus(const boost::json::value& records);

// The card of the QR code. `record` is the first digital-ID record; contact points are left out when empty.
boost::json::object buildCard(const boost::json::object& record, std::string_view main_email,
                              std::string_view main_phone, bool allows_direct_chats);

// The QR text of a card under a card key. The key never leaves memory.
std::string encryptCard(const boost::json::object& card, std::string_view card_key);
// The card read from a QR text; nothing when the text is not a card under this key (wrong or expired key, a
// foreign code, a card that is not JSON of the expected shape).
std::optional<boost::json::object> decryptCard(std::string_view qr_text, std::string_view card_key);

// The share address of a card: the share server's "/user/<username>/digital-id/<timestamp_end>".
std::string cardShareUrl(std::string_view share_host, std::string_view username, std::int64_t timestamp_end);

// The request form.
struct DigitalIdRequest {
  std::string first_name, last_name, third_name, gender = "none", place_of_birth, nationality, date_of_birth,
      address, document_number;
  bool has_photo = false;
};
// Typed text through the mask 9999-99-99 (year-month-day): digits only, dashes put in, at most 10 characters.
std::string maskDate(std::string_view typed);
// A complete date of the mask whose month and day exist.
bool isCompleteDate(std::string_view text);
// True when every required member is filled (the third name is optional) and the date is complete.
bool requestComplete(const DigitalIdRequest& request);
inline const std::vector<std::string>& genderChoices() {
  static const std::vector<std::string> kChoices{"none", "male", "female"};
  return kChoices;
}
// The body of the create request; the photo link and the uploaded attachments {type, url} are given.
boost::json::object requestBody(const DigitalIdRequest& request, std::string_view photo_url,
                                const boost::json::array& files);

}  // namespace velmora::account
