/*
 * Derives the digital ID's status from the server's record list, builds the QR card from a record
 * plus the own contact points, and turns the card into passphrase-encrypted QR text and back.
 * encryptCard cuts the store envelope's fixed prefix and decryptCard puts a placeholder prefix
 * back, so both rest on kEnvelopePrefix. The request form rules chain maskDate into isCompleteDate
 * into requestComplete, and requestBody shapes the create request.
 */
#include "account/digital_id.h"

#include <boost/json.hpp>

#include "core/store/cipher_envelope.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

// The store's passphrase envelopes carry 32 characters of prefix before OpenSSL's Base64 text; a card is
// that text alone.
constexpr std::size_t kEnvelopePrefix = 32;

// A missing or null member yields fallback, so every card field is present even when the record
// lacks it.
json::value memberOr(const json::object& record, std::string_view name, json::value fallback) {
  const auto* v = record.if_contains(name);
  return v && !v->is_null() ? *v : fallback;
}

}  // namespace

int digitalIdStatus(const json::value& records) {
  // Only the last record counts; a non-array, an empty list, a non-object last record or a
  // non-numeric status all give kNoDigitalId.
  if (!records.is_array() || records.as_array().empty()) return kNoDigitalId;
  const auto& last = records.as_array().back();
  const auto* status = last.is_object() ? last.as_object().if_contains("status") : nullptr;
  if (status == nullptr || !status->is_number()) return kNoDigitalId;
  return status->to_number<int>();
}

json::object buildCard(const json::object& record, std::string_view main_email, std::string_view main_phone,
                       bool allows_direct_chats) {
  json::object real;
  for (const char* name :
       {"id", "username", "first_name", "last_name", "third_name", "date_of_birth", "gender", "nationality"}) {
    real[name] = memberOr(record, name, "");
  }
  json::object contact;
  if (!main_email.empty()) contact["main_email"] = main_email;
  if (!main_phone.empty()) contact["main_phone"] = main_phone;
  json::object chat;
  // Without direct chats the chat part is an empty object rather than absent.
  if (allows_direct_chats) chat = json::object{{"is_allowed_direct_chats", true}, {"data", ""}};
  return json::object{{"qr_code_data_real", std::move(real)},
                      {"qr_code_data_contact", std::move(contact)},
                      {"qr_code_data_chat", std::move(chat)},
                      {"qr_code_data_events", json::array{}},
                      {"qr_code_data_work", json::array{}}};
}

std::string encryptCard(const json::object& card, std::string_view card_key) {
  // The card's JSON is encrypted under the card key and the first 32 characters of the envelope
  // are cut, leaving only the Base64 text for the QR code.
  return core::encryptWithPassphrase(json::serialize(card), card_key).substr(kEnvelopePrefix);
}

std::optional<json::object> decryptCard(std::string_view qr_text, std::string_view card_key) {
  // Text without the salted format's fixed start, or an empty key, is rejected before any
  // decryption.
  if (!qr_text.starts_with("U2FsdGVkX1") || card_key.empty()) return std::nullopt;
  std::string plain;
  try {
    // Puts 32 '0' characters in front to restore the prefix slot encryptCard cut off; a
    // CipherError, such as from a wrong key, means no card.
    plain = core::decryptWithPassphrase(std::string(kEnvelopePrefix, '0') + std::string(qr_text), card_key);
  } catch (const core::CipherError&) {
    return std::nullopt;
  }
  boost::system::error_code ec;
  auto card = json::parse(plain, ec);
  // The decrypted plaintext is wiped after parsing, whether parsing succeeded or not.
  core::wipe(plain.data(), plain.size());
  if (ec || !card.is_object()) return std::nullopt;
  const auto* real = card.as_object().if_contains("qr_code_data_real");
  const auto* username = real && real->is_object() ? real->as_object().if_contains("username") : nullptr;
  // A card counts only when it carries a non-empty username under qr_code_data_real.
  if (username == nullptr || !username->is_string() || username->as_string().empty()) return std::nullopt;
  return std::move(card.as_object());
}

std::string cardShareUrl(std::string_view share_host, std::string_view username, std::int64_t timestamp_end) {
  return std::string(share_host) + "/user/" + std::string(username) + "/digital-id/" +
         std::to_string(timestamp_end);
}

std::string maskDate(std::string_view typed) {
  std::string digits;
  for (char c : typed) {
    // Keeps the first eight digits and drops everything else.
    if (c >= '0' && c <= '9' && digits.size() < 8) digits.push_back(c);
  }
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Dashes go before the fifth and seventh digits: "20240315" becomes "2024-03-15", and "2024/3"
    // becomes "2024-3".
    if (i == 4 || i == 6) out.push_back('-');
    out.push_back(digits[i]);
  }
  return out;
}

bool isCompleteDate(std::string_view text) {
  // Round-tripping through maskDate guarantees the exact digit-dash layout, so the stoi calls
  // below always see digits.
  if (text.size() != 10 || maskDate(text) != text) return false;
  const int year = std::stoi(std::string(text.substr(0, 4)));
  const int month = std::stoi(std::string(text.substr(5, 2)));
  const int day = std::stoi(std::string(text.substr(8, 2)));
  // February allows 29 here; the leap test below then rejects 29 February of common years, so
  // 2023-02-29 and 1900-02-29 fail while 2024-02-29 and 2000-02-29 pass.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1000 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day != 29 || leap;
}

bool requestComplete(const DigitalIdRequest& request) {
  for (const std::string* field : {&request.first_name, &request.last_name, &request.gender,
                                   &request.place_of_birth, &request.nationality, &request.date_of_birth,
                                   &request.address, &request.document_number}) {
    // A field of only spaces, tabs or line breaks counts as empty; gender defaults to "none",
    // which passes.
    if (field->find_first_not_of(" \t\r\n") == std::string::npos) return false;
  }
  return request.has_photo && isCompleteDate(request.date_of_birth);
}

json::object requestBody(const DigitalIdRequest& request, std::string_view photo_url, const json::array& files) {
  json::object body{{"first_name", request.first_name},
                    {"last_name", request.last_name},
                    {"gender", request.gender},
                    {"place_of_birth", request.place_of_birth},
                    {"nationality", request.nationality},
                    {"date_of_birth", request.date_of_birth},
                    {"address", request.address},
                    {"real_photo", photo_url},
                    {"document_number", request.document_number},
                    {"third_name", request.third_name}};
  // The files member appears only when attachments were uploaded.
  if (!files.empty()) body["files"] = json::object{{"imgs", files}};
  return body;
}

}  // namespace velmora::account
