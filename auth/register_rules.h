#pragma once

// The registration screen's rules: the username field, the invitation code, the checks before a code is
// requested, the request body, and the messages of failed requests. The contact field, the SMS-country
// warning and the resend countdown are the sign-in screen's (login_rules.h).

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/login_rules.h"

namespace velmora::auth {

// ---- Username field ----

// The field after every change: an at sign put in front when the text does not begin with one, every white
// space character replaced by "_", all in lower case (full Unicode case mapping). "Ann Lee" shows "@ann_lee".
std::string usernameField(std::string_view text);
// The username sent: the field without its leading at sign.
std::string usernameFromField(std::string_view field);
// Length in characters (code points), as the minimum-length rules count it.
std::size_t characterCount(std::string_view text);

inline constexpr std::size_t kMinUsernameLength = 3;
// Usernames of 1 to 3 characters are short for the server; the screen then offers the invitation field.
bool showsShortUsernameNotice(std::string_view username);
inline constexpr std::string_view kShortUsernameNoticeKey =
    "register.register.the_username_is_required_to_be_at_least_3_characters_or";
inline constexpr std::string_view kUseInvitationKeyKey = "register.register.use_your_invitation_key";
inline constexpr std::string_view kAvoidRestrictionKey = "register.register.to_avoid_restriction";
inline constexpr std::string_view kInvitationCodeKey = "register.register.invitation_code";

// The invitation code and the one-time code are shown in upper case on every change (upperCaseField). The
// invitation code is sent as `access_code` only from 3 characters on.
inline constexpr std::size_t kMinAccessCodeLength = 3;
std::optional<std::string> accessCodeToSend(std::string_view invitation_field);

// ---- Requesting a code ----

inline constexpr std::string_view kRegisterInvalidContactKey = "register.error.invalid_phone_or_e_mail";
inline constexpr std::string_view kRegisterShortUsernameKey =
    "register.error.username_must_be_at_least_3_characters";
inline constexpr std::string_view kRegisterServerErrorKey =
    "register.error.internal_server_error_please_try_again_later";
inline constexpr std::string_view kRegisterIncorrectCodeKey = "register.error.incorrect_validation_code";
inline constexpr std::string_view kRegisterInvalidCodeKey = "register.error.invalid_code_please_try_again";
inline constexpr std::string_view kRegisterSmsApologyKey =
    "register.register.we_are_sorry_but_we_are_temporarily_unable_to_send_sms_to_your_country";
inline constexpr std::string_view kRegisterSmsAdviceKey = "register.register.please_use_email_instead";

// The message that stops "Send code" before any request (the contact first, then the username; an invitation
// code does not lift the client's minimum), or nothing when the request may go.
std::optional<Message> registerSendCodeCheck(std::string_view contact, std::string_view username);

// Body of POST "/auth/v1/register/": `username`, `main_email` or `main_phone` (the contact as typed) and
// `access_code` when accessCodeToSend() gives one. Throws std::invalid_argument for an invalid contact.
boost::json::object registerRequestBody(std::string_view username, std::string_view contact,
                                        std::string_view invitation_field);

// `session` of the confirmation: the time in milliseconds, "_", the device id.
std::string registerSession(std::int64_t now_ms, std::string_view device_id);

// ---- Messages of failed requests ----

// Code request: status 500, else the server's `email` text, else the first `non_field_errors` text.
std::optional<Message> registerSendCodeError(unsigned status, const boost::json::value& body);
// Resend and confirmation apply their rows in turn, a later match replacing an earlier one.
std::optional<Message> registerResendError(unsigned status, const boost::json::value& body);
std::optional<Message> registerConfirmError(unsigned status, const boost::json::value& body);

}  // namespace velmora::auth
