/*
 * Screen-independent sign-in rules built on ICU and libphonenumber. They classify the entered
 * contact, case-map text in the root locale, and find a phone number's region. They run a resend
 * countdown on an injectable clock and map error answers to toast messages. Text crosses into ICU
 * as UTF-8 through fromUtf8 and comes back through toUtf8. ResendCountdown derives every value
 * from its clock and its start time, so it needs no timer of its own.
 */
#include "auth/login_rules.h"

#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <stdexcept>

namespace velmora::auth {
namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// White space as a browser's trim() sees it: the Unicode White_Space property plus the byte-order mark.
bool isBlank(UChar32 c) { return u_isUWhiteSpace(c) || c == 0xFEFF; }

}  // namespace

ContactKind classifyContact(std::string_view text) {
  // The at sign is checked first, so "+1@x" counts as an e-mail address even though it starts with
  // "+".
  if (text.find('@') != std::string_view::npos) return ContactKind::kEmail;
  // At least 11 bytes means "+" plus at least 10 ASCII digits: "+4915112345" (11 bytes) is a phone
  // number, while "+491511234" (10 bytes) is invalid.
  if (text.size() >= 11 && text.front() == '+' && std::all_of(text.begin() + 1, text.end(), isAsciiDigit))
    return ContactKind::kPhone;
  return ContactKind::kInvalid;
}

std::string loginEmailData(std::string_view text) {
  auto s = fromUtf8(text);
  // The root locale applies no language-specific rules, such as the Turkish dotted i.
  return toUtf8(s.toLower(icu::Locale::getRoot()));
}

std::string_view loginCodeRequestPath(ContactKind kind) {
  switch (kind) {
    case ContactKind::kEmail:
      return "/auth/v1/login-email/";
    case ContactKind::kPhone:
      return "/auth/v1/login-phone/";
    case ContactKind::kInvalid:
      break;
  }
  // kInvalid, and any value outside the enum, falls through to this throw.
  throw std::invalid_argument("neither an e-mail address nor a phone number");
}

std::string_view loginConfirmPath(ContactKind kind) {
  switch (kind) {
    case ContactKind::kEmail:
      return "/auth/v1/login-email/confirm/";
    case ContactKind::kPhone:
      return "/auth/v1/login-phone/confirm/";
    case ContactKind::kInvalid:
      break;
  }
  throw std::invalid_argument("neither an e-mail address nor a phone number");
}

bool isSmsRestrictedRegion(std::string_view region) {
  // This is an exact, case-sensitive comparison, which matches the upper-case region codes that
  // libphonenumber returns.
  return std::find(std::begin(kSmsRestrictedRegions), std::end(kSmsRestrictedRegions), region) !=
         std::end(kSmsRestrictedRegions);
}

std::optional<std::string> phoneRegion(std::string_view text) {
  using i18n::phonenumbers::PhoneNumber;
  using i18n::phonenumbers::PhoneNumberUtil;
  const auto& util = *PhoneNumberUtil::GetInstance();
  PhoneNumber number;
  // "ZZ": no default region, so only numbers written with their country calling code are read.
  if (util.Parse(std::string(text), "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) return std::nullopt;
  // A number can parse and still be rejected here when it is not a valid number of any region.
  if (!util.IsValidNumber(number)) return std::nullopt;
  std::string region;
  util.GetRegionCodeForNumber(number, &region);
  if (region.empty() || region == "ZZ" || region == "001") return std::nullopt;  // not one country
  return region;
}

ContactCheck checkContact(std::string_view text) {
  ContactCheck check{classifyContact(text), std::nullopt};
  // The kind and the region are computed independently; a region is kept only when it is
  // SMS-restricted.
  if (auto region = phoneRegion(text); region && isSmsRestrictedRegion(*region))
    check.sms_restricted_region = std::move(region);
  return check;
}

std::string smsWarningText(std::string_view apology, std::string_view region, std::string_view advice) {
  std::string out(apology);
  // For example, apology "Sorry", region "RU" and advice "Use e-mail." give "Sorry (RU). Use
  // e-mail."
  out.append(" (").append(region).append("). ").append(advice);
  return out;
}

// `started_` reads `clock_`, which is declared before it and is therefore already set.
ResendCountdown::ResendCountdown(Clock clock, std::chrono::seconds length)
    : clock_(std::move(clock)), length_(length), started_(clock_()) {}

void ResendCountdown::restart() { started_ = clock_(); }

std::chrono::seconds ResendCountdown::remaining() const {
  // For example, with a length of 90 s and 44.2 s elapsed, `left` is 45.8 s and the function
  // returns 46 s.
  const auto left = length_ - (clock_() - started_);
  if (left <= std::chrono::steady_clock::duration::zero()) return std::chrono::seconds{0};
  // A clock that went backwards must not stretch the wait beyond its length.
  return std::min(length_, std::chrono::ceil<std::chrono::seconds>(left));
}

std::string ResendCountdown::label() const {
  const auto left = remaining().count();
  // For example, 46 seconds left gives "(46s)".
  return left == 0 ? std::string() : "(" + std::to_string(left) + "s)";
}

std::optional<std::chrono::steady_clock::duration> ResendCountdown::untilNextChange() const {
  const auto left = length_ - (clock_() - started_);
  if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
  // The shown value drops when `left` reaches the whole second below it.
  const auto shown = std::min(length_, std::chrono::ceil<std::chrono::seconds>(left));
  // For example, 45.8 s left shows 46, and 46 becomes 45 once `left` reaches 45 s, so this returns
  // 0.8 s; exactly 45 s left returns a full second.
  return left -
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(shown - std::chrono::seconds{1});
}

std::string upperCaseField(std::string_view text) {
  auto s = fromUtf8(text);
  return toUtf8(s.toUpper(icu::Locale::getRoot()));
}

// Trims code point by code point using moveIndex32, so a surrogate pair is never split, and then
// upper-cases the remaining text.
std::string loginCodeToSend(std::string_view text) {
  const auto s = fromUtf8(text);
  int32_t begin = 0;
  int32_t end = s.length();
  while (begin < end && isBlank(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
  while (end > begin && isBlank(s.char32At(s.moveIndex32(end, -1)))) end = s.moveIndex32(end, -1);
  icu::UnicodeString trimmed(s, begin, end - begin);
  return toUtf8(trimmed.toUpper(icu::Locale::getRoot()));
}

bool carriesMember(const boost::json::value& body, std::string_view member) {
  const auto* object = body.if_object();
  return object && object->contains(member);
}

// A string member is returned as it is; a list returns its first string item and skips
// non-strings, so {"email": [1, "Taken"]} gives "Taken". Any other type gives nothing.
std::optional<std::string> firstErrorText(const boost::json::value& body, std::string_view member) {
  const auto* object = body.if_object();
  if (!object) return std::nullopt;
  const auto* value = object->if_contains(member);
  if (!value) return std::nullopt;
  if (const auto* text = value->if_string()) return std::string(*text);
  if (const auto* list = value->if_array()) {
    for (const auto& item : *list)
      if (const auto* text = item.if_string()) return std::string(*text);
  }
  return std::nullopt;
}

// Because non_field_errors is checked first, a 500 answer that carries that member shows the
// no-user message rather than the server error.
std::optional<Message> loginEmailCodeError(unsigned status, const boost::json::value& body) {
  // The first matching row wins.
  if (carriesMember(body, "non_field_errors")) return Message::catalogue(kLoginNoUserWithEmailKey);
  if (status == 500) return Message::catalogue(kLoginServerErrorKey);
  if (auto text = firstErrorText(body, "email")) return Message::server(std::move(*text));
  return std::nullopt;
}

// For example, status 500 with a "phone" text shows the server's text, while status 500 with only
// non_field_errors shows the server-error key.
std::optional<Message> loginPhoneCodeError(unsigned status, const boost::json::value& body) {
  // Every matching row is applied in turn; the last one is what stays on screen.
  std::optional<Message> message;
  if (carriesMember(body, "non_field_errors")) message = Message::catalogue(kLoginNoUserWithPhoneKey);
  if (status == 500) message = Message::catalogue(kLoginServerErrorKey);
  if (auto text = firstErrorText(body, "phone")) message = Message::server(std::move(*text));
  return message;
}

// Here status 500 comes first, so it outranks a non_field_errors member.
std::optional<Message> loginConfirmError(unsigned status, const boost::json::value& body) {
  if (status == 500) return Message::catalogue(kLoginServerErrorKey);
  if (carriesMember(body, "non_field_errors")) return Message::catalogue(kLoginIncorrectCodeKey);
  return std::nullopt;
}

}  // namespace velmora::auth
