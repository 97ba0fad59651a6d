// The registration rules as tables: the username and invitation fields, the checks and body of the code
// request, and the messages of failed requests.

#include "auth/register_rules.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "auth/tests/message_printer.h"

namespace velmora::auth {
namespace {

// usernameField strips at most one leading at sign from the typed text and folds the rest to lower
// case. It turns each whitespace character, tab and no-break space included, into one underscore,
// then puts a single at sign in front. usernameFromField drops that at sign again. The short
// notice counts characters, not bytes, and shows only for one to three of them.
TEST(RegisterRules, UsernameFieldKeepsAnAtSignBlanksAsUnderscoresInLowerCase) {
  struct Case {
    const char* typed;
    const char* field;
    const char* username;
    bool notice;
  };
  const Case cases[] = {
      {"Ann Lee", "@ann_lee", "ann_lee", false},
      {"@Ann Lee", "@ann_lee", "ann_lee", false},
      {"@@ann", "@@ann", "@ann", false},  // only the first at sign is the field's
      {"ann\tlee\u00a0x", "@ann_lee_x", "ann_lee_x", false},
      {" ann ", "@_ann_", "_ann_", false},  // each blank becomes one underscore, none is dropped
      {"a  b", "@a__b", "a__b", false},
      {"ÄNN", "@änn", "änn", true},  // three characters, not four bytes
      {"Bo", "@bo", "bo", true},
      {"x", "@x", "x", true},
      {"anna", "@anna", "anna", false},
      {"", "@", "", false},  // nothing typed: no notice yet
      {"@", "@", "", false},
  };
  for (const auto& c : cases) {
    const auto field = usernameField(c.typed);
    EXPECT_EQ(field, c.field) << c.typed;
    EXPECT_EQ(usernameField(field), field) << c.typed;  // applied on every change, so it must be stable
    EXPECT_EQ(usernameFromField(field), c.username) << c.typed;
    EXPECT_EQ(showsShortUsernameNotice(usernameFromField(field)), c.notice) << c.typed;
  }
}

// accessCodeToSend gives the upper-cased code from three characters on and nothing below that,
// counting characters rather than bytes.
TEST(RegisterRules, InvitationCodeIsUpperCaseAndSentFromThreeCharacters) {
  EXPECT_EQ(upperCaseField("inv-7"), "INV-7");
  EXPECT_EQ(accessCodeToSend(""), std::nullopt);
  EXPECT_EQ(accessCodeToSend("AB"), std::nullopt);
  EXPECT_EQ(accessCodeToSend("ÄB"), std::nullopt);  // two characters in three bytes
  EXPECT_EQ(accessCodeToSend("abc"), "ABC");
}

// The contact must classify as e-mail or phone before the username length is checked at all. änn
// passes as three characters, and an empty username fails just like a short one.
TEST(RegisterRules, SendCodeChecksTheContactThenTheUsername) {
  struct Case {
    const char* contact;
    const char* username;
    std::optional<Message> message;
  };
  const Case cases[] = {
      {"ann@example.com", "ann", std::nullopt},
      {"+4915123456789", "änn", std::nullopt},
      {"ann", "ann", Message::catalogue(kRegisterInvalidContactKey)},
      {"+123456789", "an", Message::catalogue(kRegisterInvalidContactKey)},  // the contact is checked first
      {"ann@example.com", "an", Message::catalogue(kRegisterShortUsernameKey)},
      {"ann@example.com", "", Message::catalogue(kRegisterShortUsernameKey)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(registerSendCodeCheck(c.contact, c.username), c.message) << c.contact << " " << c.username;
}

// The body holds the username plus either main_email or main_phone, chosen by the contact's kind.
// The e-mail is kept as typed, unlike at sign-in. access_code is added only when accessCodeToSend
// yields a value, so ab is left out and abc is sent as ABC.
TEST(RegisterRules, CodeRequestBodyCarriesOneContactAndTheAccessCodeWhenLongEnough) {
  struct Case {
    const char* contact;
    const char* invitation;
    const char* body;
  };
  const Case cases[] = {
      {"Ann@Example.com", "", R"({"username":"ann","main_email":"Ann@Example.com"})"},  // e-mail as typed
      {"+4915123456789", "ab", R"({"username":"ann","main_phone":"+4915123456789"})"},
      {"ann@example.com", "abc", R"({"access_code":"ABC","username":"ann","main_email":"ann@example.com"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(registerRequestBody("ann", c.contact, c.invitation), boost::json::parse(c.body).as_object())
        << c.contact;
  // A contact that is neither e-mail nor phone has no field to go in, so building the body throws.
  EXPECT_THROW(registerRequestBody("ann", "+12", ""), std::invalid_argument);
  // The session name is the number and the text joined by one underscore.
  EXPECT_EQ(registerSession(1765790000123, "inst_linux_6.1"), "1765790000123_inst_linux_6.1");
}

TEST(RegisterRules, FailedRequestsShowTheirMessageByPrecedence) {
  using Rule = std::optional<Message> (*)(unsigned, const boost::json::value&);
  const auto key = [](std::string_view k) { return std::optional(Message::catalogue(k)); };
  const auto server = [](const char* t) { return std::optional(Message::server(t)); };
  struct Case {
    const char* name;
    Rule rule;
    unsigned status;
    const char* body;
    std::optional<Message> message;
  };
  // The code request checks in a fixed order and stops at the first match, taking the first item
  // of a list. Resend knows only 500 and the BODY_NOT_VALID code. Confirmation lets later rows
  // win, so BODY_NOT_VALID beats both 500 and non_field_errors.
  const Case cases[] = {
      // Code request: 500, else the e-mail text, else the first non-field text.
      {"send 500", registerSendCodeError, 500, R"({"email":["x"],"non_field_errors":["y"]})",
       key(kRegisterServerErrorKey)},
      {"send email", registerSendCodeError, 400, R"({"email":["Taken."],"non_field_errors":["y"]})",
       server("Taken.")},
      {"send nfe", registerSendCodeError, 400, R"({"non_field_errors":["Username taken.","z"]})",
       server("Username taken.")},
      {"send nothing known", registerSendCodeError, 400, R"({"username":["x"]})", std::nullopt},
      // Resend.
      {"resend 500", registerResendError, 500, "null", key(kRegisterServerErrorKey)},
      {"resend invalid", registerResendError, 400, R"({"ERR_CODE":"BODY_NOT_VALID"})",
       key(kRegisterInvalidCodeKey)},
      {"resend other code", registerResendError, 400, R"({"ERR_CODE":"OTHER"})", std::nullopt},
      // Confirmation: later rows replace earlier ones.
      {"confirm nfe", registerConfirmError, 400, R"({"non_field_errors":["x"]})",
       key(kRegisterIncorrectCodeKey)},
      {"confirm 500 over nfe", registerConfirmError, 500, R"({"non_field_errors":["x"]})",
       key(kRegisterServerErrorKey)},
      {"confirm invalid over all", registerConfirmError, 500,
       R"({"non_field_errors":["x"],"ERR_CODE":"BODY_NOT_VALID"})", key(kRegisterInvalidCodeKey)},
      {"confirm text body", registerConfirmError, 404, R"("Not found")", std::nullopt},
  };
  // Each row runs its own rule on its status and its parsed body, and a mismatch is reported under
  // the row's name.
  for (const auto& c : cases) EXPECT_EQ(c.rule(c.status, boost::json::parse(c.body)), c.message) << c.name;
}

}  // namespace
}  // namespace velmora::auth
