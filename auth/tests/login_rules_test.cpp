// The sign-in rules as tables: the entered text, SMS countries, the resend countdown, the code field and the
// messages of failed requests.

#include "auth/login_rules.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <chrono>

#include "auth/tests/message_printer.h"

namespace velmora::auth {
namespace {

using namespace std::chrono_literals;

TEST(LoginRules, ClassifiesTheEnteredText) {
  struct Case {
    const char* text;
    ContactKind kind;
  };
  const Case cases[] = {
      {"ann@example.com", ContactKind::kEmail},
      {"Ann.Lee@Example.COM", ContactKind::kEmail},
      {"@", ContactKind::kEmail},                 // an at sign is all it takes
      {"+1@x", ContactKind::kEmail},              // the at sign wins over the plus
      {"+1234567890", ContactKind::kPhone},       // ten digits
      {"+123456789012345", ContactKind::kPhone},  // no upper limit here; validity is libphonenumber's
      {"+123456789", ContactKind::kInvalid},      // nine digits
      {"1234567890", ContactKind::kInvalid},      // no plus
      {"+12345 67890", ContactKind::kInvalid},    // only digits may follow the plus
      {"+1-234-567-8901", ContactKind::kInvalid},
      {" +1234567890", ContactKind::kInvalid},
      {"+1234567890 ", ContactKind::kInvalid},
      {"++1234567890", ContactKind::kInvalid},
      {"+１２３４５６７８９０", ContactKind::kInvalid},  // full-width digits are not digits here
      {"", ContactKind::kInvalid},
      {"+", ContactKind::kInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyContact(c.text), c.kind) << c.text;
}

TEST(LoginRules, EmailIsSentInLowerCaseAndConfirmedWhereItsCodeWasRequested) {
  EXPECT_EQ(loginEmailData("Ann.Lee@Example.COM"), "ann.lee@example.com");
  EXPECT_EQ(loginEmailData("ÄNNE@EXAMPLE.DE"), "änne@example.de");

  EXPECT_EQ(loginCodeRequestPath(classifyContact("+1@x")), "/auth/v1/login-email/");
  EXPECT_EQ(loginConfirmPath(classifyContact("+1@x")), "/auth/v1/login-email/confirm/");
  EXPECT_EQ(loginCodeRequestPath(ContactKind::kPhone), "/auth/v1/login-phone/");
  EXPECT_EQ(loginConfirmPath(ContactKind::kPhone), "/auth/v1/login-phone/confirm/");
  EXPECT_THROW(loginConfirmPath(ContactKind::kInvalid), std::invalid_argument);
}

TEST(LoginRules, ValidNumbersOfRestrictedCountriesDisableSendCode) {
  // A mobile number of every restricted country.
  const std::pair<const char*, const char*> restricted[] = {
      {"+61412345678", "AU"},   {"+12015550123", "US"},   {"+15062345678", "CA"},  {"+8613123456789", "CN"},
      {"+4915123456789", "DE"}, {"+918123456789", "IN"},  {"+819012345678", "JP"}, {"+60123456789", "MY"},
      {"+64211234567", "NZ"},   {"+2348021234567", "NG"}, {"+4740612345", "NO"},   {"+40712034567", "RO"},
      {"+79123456789", "RU"},   {"+6581234567", "SG"},    {"+27711234567", "ZA"},  {"+905012345678", "TR"},
      {"+971501234567", "AE"},  {"+447400123456", "GB"},  {"+33612345678", "FR"},
  };
  // A region added to kSmsRestrictedRegions makes this count fail until a row with a mobile number
  // of that region is added here.
  ASSERT_EQ(std::size(restricted), std::size(kSmsRestrictedRegions));
  for (const auto& [number, region] : restricted) {
    // checkContact gives the classified kind and the restricted region together; here the kind is
    // phone and the region is set, and with a region set the send button must be off.
    const auto check = checkContact(number);
    EXPECT_EQ(check.kind, ContactKind::kPhone) << number;
    EXPECT_EQ(check.sms_restricted_region, region) << number;
    EXPECT_FALSE(check.sendCodeEnabled()) << number;
  }
}

// The region comes from libphonenumber. So a number that shares a calling code with a restricted
// country, such as +7 for Kazakhstan or +44 for the Isle of Man, is read as its own region and
// keeps sending on. Invalid numbers, numbers without a plus and texts that are not phones have no
// region at all.
TEST(LoginRules, OtherNumbersAndTextsKeepSendCodeEnabled) {
  struct Case {
    const char* text;
    std::optional<std::string> region;  // libphonenumber's reading
  };
  const Case cases[] = {
      {"+77710009998", "KZ"},   // shares +7 with Russia
      {"+447624123456", "IM"},  // shares +44 with Great Britain
      {"+380501234567", "UA"},
      {"+5511961234567", "BR"},
      {"+393123456789", "IT"},
      {"+351912345678", "PT"},
      {"+821020000000", "KR"},
      {"+15550000000", std::nullopt},  // +1 but not a valid number
      {"+4912", std::nullopt},         // too short for Germany
      {"12015550123", std::nullopt},   // no calling code
      {"ann@example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(phoneRegion(c.text), c.region) << c.text;
    EXPECT_TRUE(checkContact(c.text).sendCodeEnabled()) << c.text;
  }
  // Written with blanks and dashes the number is still German: the warning follows libphonenumber's reading,
  // even while the text is not yet a phone number for sending.
  const auto check = checkContact("+49 151 2345-6789");
  EXPECT_EQ(check.kind, ContactKind::kInvalid);
  EXPECT_EQ(check.sms_restricted_region, "DE");
}

// The region goes in parentheses after the first message, then a full stop, a blank and the second
// sentence.
TEST(LoginRules, WarningNamesTheCountryInParentheses) {
  EXPECT_EQ(smsWarningText("We are sorry, but we are temporarily unable to send SMS to your country", "DE",
                           "Please use email instead."),
            "We are sorry, but we are temporarily unable to send SMS to your country (DE). Please use email "
            "instead.");
}

// The clock starts far from its epoch so the test can step it back. The lambda from fn captures
// this, so the FakeClock must outlive every countdown built from it.
struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  ResendCountdown::Clock fn() {
    return [this] { return now; };
  }
};

// The advances add up to elapsed times of 0, 0.999 s, 1 s, 45 s, 89.5 s, 89.999 s and 90 s, then
// an hour more. Remaining rounds up to whole seconds, so 0.5 s left still shows 1 and 1 ms left
// shows 1 too. Only at exactly 90 s elapsed does it reach 0, where the label turns empty and
// resending opens.
TEST(LoginRules, ResendCountdownRunsNinetySecondsFromEveryStart) {
  FakeClock clock;
  ResendCountdown countdown(clock.fn());
  struct Step {
    std::chrono::milliseconds advance;
    long remaining;
    const char* label;
  };
  const Step steps[] = {
      {0ms, 90, "(90s)"},   {999ms, 90, "(90s)"}, {1ms, 89, "(89s)"}, {44s, 45, "(45s)"},
      {44500ms, 1, "(1s)"}, {499ms, 1, "(1s)"},   {1ms, 0, ""},       {1h, 0, ""},
  };
  for (const auto& s : steps) {
    clock.now += s.advance;
    EXPECT_EQ(countdown.remaining().count(), s.remaining);
    EXPECT_EQ(countdown.label(), s.label);
    EXPECT_EQ(countdown.canResend(), s.remaining == 0);
  }
  // restart begins a new 90 s from the current fake time, even though that is an hour past the end
  // of the last wait.
  countdown.restart();  // after every send, failed ones too
  EXPECT_EQ(countdown.label(), "(90s)");
  EXPECT_FALSE(countdown.canResend());
}

// untilNextChange is the time left until the shown second drops. It is 1 s at the start, 700 ms
// after 300 ms and 1 ms at 89.999 s elapsed, and it has no value once the wait has run out.
TEST(LoginRules, ResendCountdownSaysWhenItsLabelChangesNext) {
  FakeClock clock;
  ResendCountdown countdown(clock.fn());
  EXPECT_EQ(countdown.untilNextChange(), std::chrono::steady_clock::duration(1s));
  clock.now += 300ms;
  EXPECT_EQ(countdown.untilNextChange(), std::chrono::steady_clock::duration(700ms));
  clock.now += 89700ms - 1ms;
  EXPECT_EQ(countdown.untilNextChange(), std::chrono::steady_clock::duration(1ms));
  clock.now += 1ms;
  EXPECT_EQ(countdown.untilNextChange(), std::nullopt);

  // A clock stepping back does not stretch the wait beyond its length.
  countdown.restart();
  // After the restart the clock goes 5 s back. Remaining stays capped at 90, and the next change
  // is 6 s away: the 5 s back to the start plus the first second.
  clock.now -= 5s;
  EXPECT_EQ(countdown.remaining().count(), 90);
  EXPECT_EQ(countdown.untilNextChange(), std::chrono::steady_clock::duration(6s));
}

// upperCaseField uses full Unicode case mapping, so ß becomes SS, and it keeps every blank.
// loginCodeToSend also trims leading and trailing whitespace, including tab, newline and no-break
// space, but keeps the blanks inside.
TEST(LoginRules, CodeFieldIsUpperCaseAndTrimmedForSending) {
  struct Case {
    const char* typed;
    const char* shown;
    const char* sent;
  };
  const Case cases[] = {
      {" ab12 ", " AB12 ", "AB12"},
      {"\tab12\n", "\tAB12\n", "AB12"},
      {"a b", "A B", "A B"},  // inner blanks stay
      {"\u00a0ab\u00a0", "\u00a0AB\u00a0", "AB"},
      {"straße", "STRASSE", "STRASSE"},
      {"", "", ""},
      {"   ", "   ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upperCaseField(c.typed), c.shown) << c.typed;
    EXPECT_EQ(loginCodeToSend(c.typed), c.sent) << c.typed;
  }
}

// Each rule takes the status and the parsed body. key and server wrap a catalogue key or a server
// text into the expected optional.
TEST(LoginRules, FailedRequestsShowTheirMessageByPrecedence) {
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
  // For e-mail, a non_field_errors member outranks 500 even when its list is empty. 500 in turn
  // outranks the email field, whose text is the first list item or the string itself. Other
  // members or a body that is not an object show nothing. For phone the order is reversed: a phone
  // field beats 500, which beats non_field_errors, and an email field is ignored.
  const Case cases[] = {
      // E-mail code request: the first matching row applies.
      {"email nfe", loginEmailCodeError, 400, R"({"non_field_errors":["x"]})", key(kLoginNoUserWithEmailKey)},
      {"email nfe over 500", loginEmailCodeError, 500, R"({"non_field_errors":[]})",
       key(kLoginNoUserWithEmailKey)},
      {"email 500 over field", loginEmailCodeError, 500, R"({"email":["Bad."]})", key(kLoginServerErrorKey)},
      {"email field list", loginEmailCodeError, 400, R"({"email":["Enter a valid email.","2nd"]})",
       server("Enter a valid email.")},
      {"email field text", loginEmailCodeError, 400, R"({"email":"Blocked."})", server("Blocked.")},
      {"email other", loginEmailCodeError, 400, R"({"detail":"x"})", std::nullopt},
      {"email text body", loginEmailCodeError, 502, R"("Bad gateway")", std::nullopt},
      // Phone code request: later rows replace earlier ones.
      {"phone nfe", loginPhoneCodeError, 400, R"({"non_field_errors":["x"]})", key(kLoginNoUserWithPhoneKey)},
      {"phone 500 over nfe", loginPhoneCodeError, 500, R"({"non_field_errors":["x"]})",
       key(kLoginServerErrorKey)},
      {"phone field over all", loginPhoneCodeError, 500, R"({"non_field_errors":["x"],"phone":["Wrong."]})",
       server("Wrong.")},
      {"phone 500", loginPhoneCodeError, 500, "null", key(kLoginServerErrorKey)},
      {"phone email field", loginPhoneCodeError, 400, R"({"email":["x"]})", std::nullopt},
      // Confirmation: 500 replaces the non-field row.
      {"confirm nfe", loginConfirmError, 400, R"({"non_field_errors":["x"]})", key(kLoginIncorrectCodeKey)},
      {"confirm 500 over nfe", loginConfirmError, 500, R"({"non_field_errors":["x"]})",
       key(kLoginServerErrorKey)},
      {"confirm other", loginConfirmError, 403, R"({"detail":"x"})", std::nullopt},
  };
  // The body is parsed for each row, so a string or null body reaches the rule as a JSON value
  // that is not an object.
  for (const auto& c : cases) EXPECT_EQ(c.rule(c.status, boost::json::parse(c.body)), c.message) << c.name;
}

}  // namespace
}  // namespace velmora::auth
