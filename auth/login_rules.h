#pragma once

// The sign-in screen's rules, free of any screen or request so that they can be checked as tables: what the
// entered text is, whether codes may go to its country by SMS, the resend countdown, the code field, and
// which message a failed request shows. Registration builds on the same rules (register_rules.h).

#include <boost/json/value.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::auth {

// ---- The entered e-mail address or phone number ----

enum class ContactKind { kInvalid, kEmail, kPhone };

// An at sign anywhere makes an e-mail address; "+" followed only by digits, at least 10 of them, a phone
// number.
ContactKind classifyContact(std::string_view text);

// The e-mail address as the code request sends it: in lower case (full Unicode case mapping).
std::string loginEmailData(std::string_view text);

// Code request and confirmation endpoints of a kind (kEmail or kPhone; throws std::invalid_argument
// otherwise). The confirmation goes through the same kind as the code request, so an address like "+1@x" is
// confirmed where its code was requested.
std::string_view loginCodeRequestPath(ContactKind kind);
std::string_view loginConfirmPath(ContactKind kind);

// ---- Countries that get no codes by SMS ----

// ISO 3166 two-letter codes.
inline constexpr std::string_view kSmsRestrictedRegions[] = {"AU", "US", "CA", "CN", "DE", "IN", "JP",
                                                             "MY", "NZ", "NG", "NO", "RO", "RU", "SG",
                                                             "ZA", "TR", "AE", "GB", "FR"};
bool isSmsRestrictedRegion(std::string_view region);

// The region of `text` read as an international phone number, when it is a valid number of one region.
std::optional<std::string> phoneRegion(std::string_view text);

// What the contact field shows while the user types: the region when the text is a valid number of an
// SMS-restricted country (the warning is shown and "Send code" is disabled), else nothing.
struct ContactCheck {
  ContactKind kind = ContactKind::kInvalid;
  std::optional<std::string> sms_restricted_region;
  bool sendCodeEnabled() const { return !sms_restricted_region; }
};
ContactCheck checkContact(std::string_view text);

// The warning: the apology, " (", the region, "). ", the advice; both texts come from the catalogue.
std::string smsWarningText(std::string_view apology, std::string_view region, std::string_view advice);
inline constexpr std::string_view kLoginSmsApologyKey =
    "login.login.we_are_sorry_but_we_are_temporarily_unable_to_send_sms_to_your_country";
inline constexpr std::string_view kLoginSmsAdviceKey = "login.login.please_use_email_instead";

// ---- Resend countdown ----

inline constexpr std::chrono::seconds kResendCountdown{90};

// Counts down from its start (construction or restart) to 0 on the given clock. The screen re-publishes the
// label when untilNextChange() has passed; nothing here waits.
class ResendCountdown {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit ResendCountdown(Clock clock = &std::chrono::steady_clock::now,
                           std::chrono::seconds length = kResendCountdown);

  void restart();
  // Whole seconds left, rounded up: the full length right after a start, 0 once it has run out.
  std::chrono::seconds remaining() const;
  bool canResend() const { return remaining().count() == 0; }
  // "(45s)" beside "Resend code" while counting, empty once it has run out.
  std::string label() const;
  // Time until remaining() changes next; nothing once it has run out.
  std::optional<std::chrono::steady_clock::duration> untilNextChange() const;

 private:
  Clock clock_;
  std::chrono::seconds length_;
  std::chrono::steady_clock::time_point started_;
};

// ---- Code field ----

// Upper case (full Unicode case mapping, so "ß" becomes "SS"): applied on every keystroke.
std::string upperCaseField(std::string_view text);
// The one-time code as sent: upper case, white space trimmed at both ends.
std::string loginCodeToSend(std::string_view text);

// ---- Messages of failed requests ----

// A toast text: a catalogue key, or the server's own words (already written for the user).
struct Message {
  enum class Source { kCatalogue, kServer };
  Source source = Source::kCatalogue;
  std::string text;

  static Message catalogue(std::string_view key) { return {Source::kCatalogue, std::string(key)}; }
  static Message server(std::string text) { return {Source::kServer, std::move(text)}; }
  bool operator==(const Message&) const = default;
};

inline constexpr std::string_view kLoginEnterContactKey = "login.error.enter_your_e_mail_or_phone_number";
inline constexpr std::string_view kLoginNoUserWithEmailKey =
    "login.error.there_are_no_users_with_that_e_mail_address";
inline constexpr std::string_view kLoginNoUserWithPhoneKey =
    "login.error.there_are_no_users_with_that_phone_number";
inline constexpr std::string_view kLoginIncorrectCodeKey = "login.error.incorrect_validation_code";
inline constexpr std::string_view kLoginServerErrorKey =
    "login.error.internal_server_error_please_try_again_later";

// The first text of an error answer's member: the text itself, or the first text of a list. Nothing when the
// member is absent or carries no text.
std::optional<std::string> firstErrorText(const boost::json::value& body, std::string_view member);
bool carriesMember(const boost::json::value& body, std::string_view member);

// An error answer (status and body) to the message the toast shows; nothing when no rule matches (the screen
// then stays as it is without a message, as for a request that got no answer at all).
std::optional<Message> loginEmailCodeError(unsigned status, const boost::json::value& body);
std::optional<Message> loginPhoneCodeError(unsigned status, const boost::json::value& body);
std::optional<Message> loginConfirmError(unsigned status, const boost::json::value& body);

}  // namespace velmora::auth
