/*
 * Registration rules built on the sign-in rules. usernameField and usernameFromField convert
 * between a typed name and its "@"-prefixed, lower-case field form. Characters are counted by
 * UTF-8 lead bytes, and the length limits decide which notices and checks apply. Valid inputs are
 * assembled into the request body, and error answers are mapped to messages: some functions use
 * the first rule that matches, others the last.
 */
#include "auth/register_rules.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace velmora::auth {
namespace {

// True only when "ERR_CODE" is exactly the string "BODY_NOT_VALID"; any other type or text gives
// false.
bool isBodyNotValid(const boost::json::value& body) {
  const auto* object = body.if_object();
  if (!object) return false;
  const auto* code = object->if_contains("ERR_CODE");
  return code && code->is_string() && code->get_string() == "BODY_NOT_VALID";
}

}  // namespace

std::string usernameField(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The "@" is added only when missing, so a field that already starts with it is not given a
  // second one.
  if (!s.startsWith(icu::UnicodeString(u'@'))) s.insert(0, u'@');
  icu::UnicodeString out;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    const UChar32 c = s.char32At(i);
    // White space and the byte-order mark each become "_", so "Ann Lee" becomes "@ann_lee" after
    // lower-casing.
    if (u_isUWhiteSpace(c) || c == 0xFEFF)
      out.append(u'_');
    else
      out.append(c);
  }
  std::string utf8;
  out.toLower(icu::Locale::getRoot()).toUTF8String(utf8);
  return utf8;
}

std::string usernameFromField(std::string_view field) {
  if (field.empty()) return {};
  if (field.front() == '@') return std::string(field.substr(1));
  // Not a field this screen produced; drop its first character all the same.
  std::size_t next = 1;
  while (next < field.size() && (static_cast<unsigned char>(field[next]) & 0xC0) == 0x80) ++next;
  return std::string(field.substr(next));
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), which for valid UTF-8 is the
  // number of code points: "é" counts as 1.
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

bool showsShortUsernameNotice(std::string_view username) {
  const auto n = characterCount(username);
  // Empty text shows no notice; from 1 up to and including kMinUsernameLength characters, it shows
  // one.
  return n >= 1 && n <= kMinUsernameLength;
}

std::optional<std::string> accessCodeToSend(std::string_view invitation_field) {
  // An invitation shorter than kMinAccessCodeLength is not sent at all, rather than sent empty.
  if (characterCount(invitation_field) < kMinAccessCodeLength) return std::nullopt;
  return upperCaseField(invitation_field);
}

std::optional<Message> registerSendCodeCheck(std::string_view contact, std::string_view username) {
  if (classifyContact(contact) == ContactKind::kInvalid)
    return Message::catalogue(kRegisterInvalidContactKey);
  // The contact is checked first, so its message wins when both the contact and the username fail.
  if (characterCount(username) < kMinUsernameLength) return Message::catalogue(kRegisterShortUsernameKey);
  return std::nullopt;
}

boost::json::object registerRequestBody(std::string_view username, std::string_view contact,
                                        std::string_view invitation_field) {
  boost::json::object body;
  // "access_code" appears only when accessCodeToSend accepts the invitation; the contact goes
  // under "main_email" or "main_phone" according to its kind.
  if (auto code = accessCodeToSend(invitation_field)) body["access_code"] = *code;
  body["username"] = username;
  switch (classifyContact(contact)) {
    case ContactKind::kEmail:
      body["main_email"] = contact;
      break;
    case ContactKind::kPhone:
      body["main_phone"] = contact;
      break;
    case ContactKind::kInvalid:
      throw std::invalid_argument("neither an e-mail address nor a phone number");
  }
  return body;
}

std::string registerSession(std::int64_t now_ms, std::string_view device_id) {
  // For example, 12345 and "dev" give "12345_dev".
  return std::to_string(now_ms) + "_" + std::string(device_id);
}

std::optional<Message> registerSendCodeError(unsigned status, const boost::json::value& body) {
  // The first matching rule wins; unlike sign-in, a non_field_errors text is shown in the server's
  // own words.
  if (status == 500) return Message::catalogue(kRegisterServerErrorKey);
  if (auto text = firstErrorText(body, "email")) return Message::server(std::move(*text));
  if (auto text = firstErrorText(body, "non_field_errors")) return Message::server(std::move(*text));
  return std::nullopt;
}

std::optional<Message> registerResendError(unsigned status, const boost::json::value& body) {
  std::optional<Message> message;
  if (status == 500) message = Message::catalogue(kRegisterServerErrorKey);
  // The last matching rule wins, so "BODY_NOT_VALID" outranks status 500.
  if (isBodyNotValid(body)) message = Message::catalogue(kRegisterInvalidCodeKey);
  return message;
}

std::optional<Message> registerConfirmError(unsigned status, const boost::json::value& body) {
  std::optional<Message> message;
  if (carriesMember(body, "non_field_errors")) message = Message::catalogue(kRegisterIncorrectCodeKey);
  if (status == 500) message = Message::catalogue(kRegisterServerErrorKey);
  // For example, status 500 with non_field_errors gives the server-error key, and "BODY_NOT_VALID"
  // overrides both.
  if (isBodyNotValid(body)) message = Message::catalogue(kRegisterInvalidCodeKey);
  return message;
}

}  // namespace velmora::auth
