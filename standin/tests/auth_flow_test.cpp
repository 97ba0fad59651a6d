// Sign-in, registration, tokens and account routes of the stand-in, against the real process.
#include <gtest/gtest.h>

#include "standin/testing/standin_process.h"

namespace velmora::standin::testing {
namespace {

namespace json = boost::json;

// Reads a string member of a JSON answer; a missing member or a non-string value makes boost::json
// throw, which fails the test at that point instead of comparing against an empty string.
std::string text(const json::value& value, std::string_view member) {
  return std::string(value.at(member).as_string());
}

class StandinAuthTest : public ::testing::Test {
 protected:
  // Asks for a sign-in code and returns {verify_id, code}.
  std::pair<std::string, std::string> requestCode(const std::string& kind, const std::string& address) {
    // The sign-in route is picked by kind, so "email" posts to login-email and "phone" to
    // login-phone, with the typed address under "data".
    auto answer =
        standin.request("POST", api("/auth/v1/login-" + kind + "/"), json::object{{"data", address}});
    // EXPECT rather than ASSERT because a helper that returns a value cannot use ASSERT; if the
    // request failed, text() or latestCode() throws next, which still stops the test.
    EXPECT_EQ(answer.status, 200) << answer.body;
    return {text(answer.json, "verify_id"), standin.latestCode(address)};
  }

  // The default session name follows the "<milliseconds>_<device>" shape the tests pass; tests
  // that look up a session by name pass their own.
  HttpResult confirm(const std::string& kind, const std::string& verify_id, const std::string& code,
                     const std::string& session_name = "1700000000000_web_linux") {
    return standin.request("POST", api("/auth/v1/login-" + kind + "/confirm/"),
                           json::object{{"verify_id", verify_id},
                                        {"verify_token", code},
                                        {"session_name", session_name},
                                        {"device_id", "web_linux"},
                                        {"is_safe_login", false}});
  }

  // Returns only the status of token validation: 200 for a live token, 401 once it has expired or
  // its session ended.
  int validate(const std::string& access) {
    return standin.request("GET", api("/auth/v1/token/validate/"), nullptr, access).status;
  }

  StandinProcess standin;
};

// Both sign-in kinds run through the same steps against one account created with an email and a
// phone; SCOPED_TRACE tags each failure with the kind that produced it.
TEST_F(StandinAuthTest, SignInByEmailAndPhoneIssuesTokensForANamedSession) {
  standin.createUser("ann_lee", "ann@example.test", "+34612345001");
  struct Case {
    std::string kind;
    std::string typed;    // as the user typed it
    std::string mailbox;  // where the code goes
  };
  for (const Case& c : {Case{"email", "ann@example.test", "ann@example.test"},
                        Case{"phone", "+34612345001", "+34612345001"}}) {
    SCOPED_TRACE(c.kind);
    auto [verify_id, code] = requestCode(c.kind, c.typed);
    // The session name carries the kind so the session list check below can tell the email session
    // from the phone session created in the loop.
    auto tokens = confirm(c.kind, verify_id, code, "1700000000000_" + c.kind);
    ASSERT_EQ(tokens.status, 200) << tokens.body;
    for (const char* member : {"access", "refresh", "enterprise_token"}) {
      EXPECT_FALSE(tokens.json.at(member).as_string().empty()) << member;
    }
    const std::string access = text(tokens.json, "access");
    EXPECT_EQ(validate(access), 200);
    // The enterprise token is checked too, so it passes the same validation route as the access
    // token.
    EXPECT_EQ(validate(text(tokens.json, "enterprise_token")), 200);
    auto sessions = standin.request("GET", api("/sessions/v1/all/"), nullptr, access);
    ASSERT_EQ(sessions.status, 200);
    // Counts the sessions marked current for this access token; the first pass sees one session
    // from createUser plus the new one, the second pass three, and in each exactly one may be
    // current and carry this pass's name.
    int current = 0;
    for (const auto& s : sessions.json.as_array()) {
      if (s.at("current_session").as_bool()) {
        ++current;
        EXPECT_EQ(text(s, "name"), "1700000000000_" + c.kind);
      }
    }
    EXPECT_EQ(current, 1);
    // The code is spent.
    EXPECT_EQ(confirm(c.kind, verify_id, code).status, 400);
  }
}

// Each refusal must name an error member and hold an array there: unknown addresses report under
// non_field_errors, malformed ones under the field's own name ("email" or "phone").
TEST_F(StandinAuthTest, SignInRefusalsUseTheFieldsTheClientReads) {
  standin.createUser("ann_lee", "ann@example.test", "+34612345001");
  struct Case {
    std::string kind, data, member;
  };
  for (const Case& c :
       {Case{"email", "nobody@example.test", "non_field_errors"}, Case{"email", "not-an-address", "email"},
        Case{"phone", "+34699999999", "non_field_errors"}, Case{"phone", "+123", "phone"}}) {
    SCOPED_TRACE(c.data);
    auto answer =
        standin.request("POST", api("/auth/v1/login-" + c.kind + "/"), json::object{{"data", c.data}});
    EXPECT_EQ(answer.status, 400);
    ASSERT_TRUE(answer.json.as_object().contains(c.member)) << answer.body;
    EXPECT_TRUE(answer.json.at(c.member).is_array());
  }
  // An address typed with capitals is the same account.
  auto [verify_id, code] = requestCode("email", "ann@example.test");
  // Picks a wrong code that can never equal the real one: if the mailed code happens to be
  // "AAAAAA", "BBBBBB" is sent instead.
  auto wrong = confirm("email", verify_id, code == "AAAAAA" ? "BBBBBB" : "AAAAAA");
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.json.at("non_field_errors").at(0), "Incorrect validation code.");
  // The mixed-case address still gets 200, so lookups ignore case rather than treating it as an
  // unknown address.
  EXPECT_EQ(standin.request("POST", api("/auth/v1/login-email/"), json::object{{"data", "ANN@Example.test"}})
                .status,
            200);
}

TEST_F(StandinAuthTest, CodesExpireWithTheServerClockAndBurnAfterRepeatedMistakes) {
  standin.createUser("ann_lee", "ann@example.test");
  standin.configure({{"code_lifetime_s", 60}});
  auto [verify_id, code] = requestCode("email", "ann@example.test");
  standin.advanceClock(61);
  auto expired = confirm("email", verify_id, code);
  EXPECT_EQ(expired.status, 400);
  EXPECT_EQ(expired.json.at("ERR_CODE"), "BODY_NOT_VALID");

  auto [second_id, second_code] = requestCode("email", "ann@example.test");
  // Five wrong tries on one verify_id; afterwards even the correct code for that id is refused, so
  // the code is burned rather than merely rate limited.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(confirm("email", second_id, "WRONG1").status, 400);
  EXPECT_EQ(confirm("email", second_id, second_code).status, 400);

  // Typed in lower case with blanks around it, a fresh code still works.
  auto [third_id, third_code] = requestCode("email", "ann@example.test");
  std::string typed = " " + third_code + " ";
  // The cast to unsigned char keeps std::tolower defined for bytes above 127; together with the
  // added blanks this checks that confirmation trims and ignores case.
  for (auto& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(confirm("email", third_id, typed).status, 200);
}

TEST_F(StandinAuthTest, RegistrationCreatesTheAccountAndSignsIn) {
  // Registration takes a username plus one contact point and answers with a verify_id, like
  // sign-in.
  auto sent = standin.request("POST", api("/auth/v1/register/"),
                              json::object{{"username", "new_user"}, {"main_email", "new@example.test"}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  const std::string first_id = text(sent.json, "verify_id");
  // Resending issues a new verify_id; the code that counts afterwards is the newest one in the
  // mailbox.
  auto resent =
      standin.request("POST", api("/auth/v1/register/resend/"), json::object{{"verify_id", first_id}});
  ASSERT_EQ(resent.status, 200);
  const std::string verify_id = text(resent.json, "verify_id");
  EXPECT_NE(verify_id, first_id);
  const std::string code = standin.latestCode("new@example.test");
  // Registration confirm names the session field "session" where sign-in confirm uses
  // "session_name"; both are sent as the client sends them.
  auto confirm_with = [&](const std::string& id) {
    return standin.request("POST", api("/auth/v1/register/confirm/"),
                           json::object{{"verify_id", id},
                                        {"verify_token", code},
                                        {"session", "1700000000000_web_Linux x86_64"},
                                        {"device_id", "web_Linux x86_64"}});
  };
  // The first verify_id was replaced by the resend, so the current code does not confirm it.
  auto old = confirm_with(first_id);
  EXPECT_EQ(old.status, 400);
  EXPECT_EQ(old.json.at("ERR_CODE"), "BODY_NOT_VALID");
  auto tokens = confirm_with(verify_id);
  ASSERT_EQ(tokens.status, 200) << tokens.body;
  auto info = standin.request("GET", api("/account/v1/info/"), nullptr, text(tokens.json, "access"));
  ASSERT_EQ(info.status, 200);
  EXPECT_EQ(info.json.at("data").at("username"), "new_user");
  EXPECT_EQ(info.json.at("data").at("main_email"), "new@example.test");
  EXPECT_EQ(info.json.at("data").at("showed_onboarding"), false);

  // An unknown verify_id gets the same BODY_NOT_VALID answer as an expired or replaced one.
  auto resend_unknown =
      standin.request("POST", api("/auth/v1/register/resend/"), json::object{{"verify_id", "nope"}});
  EXPECT_EQ(resend_unknown.status, 400);
  EXPECT_EQ(resend_unknown.json.at("ERR_CODE"), "BODY_NOT_VALID");
}

TEST_F(StandinAuthTest, RegistrationRefusesTakenNamesAndShortNamesWithoutInvitation) {
  standin.createUser("taken", "taken@example.test");
  // Registers invitation code "INVITE1" with a single use through test control.
  standin.control("POST", "/__standin/control/access-codes", json::object{{"code", "INVITE1"}, {"uses", 1}});
  struct Case {
    json::object body;
    int status;
    std::string member;
  };
  // Case order matters: the refused "ab" attempt with INVITE1 comes before the accepted "abc"
  // attempt, so the 200 there also shows that a refused registration did not spend the code's only
  // use. "abc" is refused without a code or with a wrong one, while "fresh_name" fails only on its
  // taken email.
  const Case cases[] = {
      {{{"username", "taken"}, {"main_email", "other@example.test"}}, 400, "non_field_errors"},
      {{{"username", "fresh_name"}, {"main_email", "taken@example.test"}}, 400, "email"},
      {{{"username", "abc"}, {"main_email", "abc@example.test"}}, 400, "non_field_errors"},
      {{{"username", "abc"}, {"main_email", "abc@example.test"}, {"access_code", "WRONG"}},
       400,
       "non_field_errors"},
      {{{"username", "ab"}, {"main_email", "ab@example.test"}, {"access_code", "INVITE1"}},
       400,
       "non_field_errors"},
      {{{"username", "Bad Name"}, {"main_email", "bad@example.test"}}, 400, "non_field_errors"},
      {{{"username", "both"}, {"main_email", "b@example.test"}, {"main_phone", "+34612345009"}},
       400,
       "non_field_errors"},
      {{{"username", "abc"}, {"main_email", "abc@example.test"}, {"access_code", "INVITE1"}},
       200,
       "verify_id"},
      {{{"username", "by_phone"}, {"main_phone", "+34612345010"}}, 200, "verify_id"},
  };
  // Each case names the member that must be present: the error field for refusals, verify_id for
  // acceptances.
  for (const auto& c : cases) {
    SCOPED_TRACE(json::serialize(c.body));
    auto answer = standin.request("POST", api("/auth/v1/register/"), c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_TRUE(answer.json.as_object().contains(c.member)) << answer.body;
  }
}

TEST_F(StandinAuthTest, AccessTokensExpireAndRefreshRotatesThePair) {
  // Lifetimes are set before the user is created so its first token pair gets them: access ends at
  // 60 s, refresh at 600 s.
  standin.configure({{"access_lifetime_s", 60}, {"refresh_lifetime_s", 600}});
  const auto user = standin.createUser("ann_lee", "ann@example.test");
  const std::string access = text(user, "access");
  const std::string refresh = text(user, "refresh");
  EXPECT_EQ(validate(access), 200);
  standin.advanceClock(61);
  auto expired = standin.request("GET", api("/auth/v1/token/validate/"), nullptr, access);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.json.at("code"), "token_not_valid");

  // The client sends its stale access token along with the refresh request; that must not matter.
  auto renewed =
      standin.request("POST", api("/auth/v1/token/refresh/"), json::object{{"refresh", refresh}}, access);
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  const std::string access2 = text(renewed.json, "access");
  const std::string refresh2 = text(renewed.json, "refresh");
  EXPECT_NE(access2, access);
  EXPECT_NE(refresh2, refresh);
  EXPECT_EQ(validate(access2), 200);

  // Rotation: the refresh token just used is dead, and an access token is not accepted in its
  // place.
  auto reused = standin.request("POST", api("/auth/v1/token/refresh/"), json::object{{"refresh", refresh}});
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(
      standin.request("POST", api("/auth/v1/token/refresh/"), json::object{{"refresh", access2}}).status,
      401);

  // refresh2 was issued at clock 61 and lives 600 s, so it ends at 661; after this step the clock
  // reads 662 and the refresh is refused.
  standin.advanceClock(601);
  EXPECT_EQ(
      standin.request("POST", api("/auth/v1/token/refresh/"), json::object{{"refresh", refresh2}}).status,
      401);
}

// Ann ends up with two sessions: the one createUser made and the one opened by signing in as
// "second_device".
TEST_F(StandinAuthTest, LogoutAndClosedSessionsEndTheirTokens) {
  const auto user = standin.createUser("ann_lee", "ann@example.test");
  auto [verify_id, code] = requestCode("email", "ann@example.test");
  auto second = confirm("email", verify_id, code, "second_device");
  ASSERT_EQ(second.status, 200);
  const std::string access = text(user, "access");
  const std::string access2 = text(second.json, "access");

  auto sessions = standin.request("GET", api("/sessions/v1/all/"), nullptr, access).json.as_array();
  ASSERT_EQ(sessions.size(), 2u);
  std::int64_t other = 0;
  // Viewed with the first session's token, the session not marked current is the second device's;
  // its id is used for rename and delete.
  for (const auto& s : sessions) {
    if (!s.at("current_session").as_bool()) other = s.at("session_id").as_int64();
  }
  auto renamed = standin.request("PUT", api("/sessions/v1/" + std::to_string(other) + "/rename/"),
                                 json::object{{"name", "Laptop"}}, access);
  EXPECT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.json.at("name"), "Laptop");

  // Another account cannot touch these sessions.
  const auto mallory = standin.createUser("mallory", "mallory@example.test");
  // A different account deleting Ann's session gets 404, not 403, and the session stays alive as
  // the next check shows.
  EXPECT_EQ(standin
                .request("DELETE", api("/sessions/v1/" + std::to_string(other) + "/delete/"), nullptr,
                         text(mallory, "access"))
                .status,
            404);
  EXPECT_EQ(validate(access2), 200);

  // Clearing all sessions ends every other session's token but keeps the caller's own.
  EXPECT_EQ(standin.request("DELETE", api("/sessions/v1/all/clear/"), nullptr, access).status, 200);
  EXPECT_EQ(validate(access2), 401);
  EXPECT_EQ(validate(access), 200);

  // Logout ends the caller's session: its access token and the refresh token issued with it both
  // stop working.
  EXPECT_EQ(standin.request("DELETE", api("/auth/v1/logout/"), nullptr, access).status, 200);
  EXPECT_EQ(validate(access), 401);
  EXPECT_EQ(
      standin
          .request("POST", api("/auth/v1/token/refresh/"), json::object{{"refresh", text(user, "refresh")}})
          .status,
      401);
}

TEST_F(StandinAuthTest, AccountEditsAndContactPointsNeedTheOwnersCode) {
  const std::string ann = text(standin.createUser("ann_lee", "ann@example.test"), "access");
  const std::string bob = text(standin.createUser("bob", "bob@example.test"), "access");

  // Week start 7 and a "UTC +HH:MM" timezone are accepted; the answer echoes the stored values
  // under "data".
  auto edited = standin.request(
      "PATCH", api("/account/v1/info/edit/"),
      json::object{{"week_start", 7}, {"first_name", "Ann"}, {"timezone", "UTC +02:00"}}, ann);
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.json.at("data").at("week_start"), 7);
  EXPECT_EQ(edited.json.at("data").at("timezone"), "UTC +02:00");
  // Both bad fields are reported in one answer, each under its own name.
  auto bad = standin.request("PATCH", api("/account/v1/info/edit/"),
                             json::object{{"week_start", 9}, {"timezone", "Mars"}}, ann);
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.json.as_object().contains("week_start"));
  EXPECT_TRUE(bad.json.as_object().contains("timezone"));

  // An extra email already used as another account's main email is refused under "email".
  auto taken = standin.request("POST", api("/account/v1/add-extra-email/"),
                               json::object{{"email", "bob@example.test"}}, ann);
  EXPECT_EQ(taken.status, 400);
  EXPECT_EQ(taken.json.at("email").at(0), "Email already taken.");

  auto added = standin.request("POST", api("/account/v1/add-extra-email/"),
                               json::object{{"email", "work@example.test"}}, ann);
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(added.json.at("is_verified"), false);
  const json::object confirmation{{"verify_id", added.json.at("verify_id")},
                                  {"verify_token", standin.latestCode("work@example.test")}};
  // Bob holding Ann's code still cannot confirm it for his account or hers.
  EXPECT_EQ(standin.request("POST", api("/account/v1/add-extra-email/confirm/"), confirmation, bob).status,
            400);
  // The first extra email (work@) stays unverified; a second one is added and confirmed with its
  // own code, so the list holds two entries in the order they were added.
  auto again = standin.request("POST", api("/account/v1/add-extra-email/"),
                               json::object{{"email", "work2@example.test"}}, ann);
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(standin
                .request("POST", api("/account/v1/add-extra-email/confirm/"),
                         json::object{{"verify_id", again.json.at("verify_id")},
                                      {"verify_token", standin.latestCode("work2@example.test")}},
                         ann)
                .status,
            200);
  auto list = standin.request("GET", api("/account/v1/extra-emails/"), nullptr, ann).json.as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].at("email"), "work2@example.test");
  EXPECT_EQ(list[1].at("is_verified"), true);

  // Changing the main email needs a code too; with a wrong one the main email is left as it was.
  auto main = standin.request("POST", api("/account/v1/add-email/"),
                              json::object{{"main_email", "ann2@example.test"}}, ann);
  ASSERT_EQ(main.status, 200);
  EXPECT_EQ(
      standin
          .request("POST", api("/account/v1/add-email/confirm/"),
                   json::object{{"verify_id", main.json.at("verify_id")}, {"verify_token", "WRONG1"}}, ann)
          .status,
      400);
  auto info = standin.request("GET", api("/account/v1/info/"), nullptr, ann);
  EXPECT_EQ(info.json.at("data").at("main_email"), "ann@example.test");
}

// Bob never saves a key, so he stays out of the public key listing; "ghost" is not an account at
// all and is left out as well.
TEST_F(StandinAuthTest, KeyDirectoryKeepsOneEntryPerAccountAndHidesPrivateHalves) {
  const std::string ann = text(standin.createUser("ann_lee", "ann@example.test"), "access");
  const std::string bob = text(standin.createUser("bob", "bob@example.test"), "access");
  EXPECT_TRUE(standin.request("GET", api("/key/v1/get/"), nullptr, ann).json.as_array().empty());
  ASSERT_EQ(standin
                .request("POST", api("/key/v1/save/"),
                         json::object{
                             {"data", {{"public_key", "{\"n\":\"a\"}"}, {"private_key", "{\"d\":\"x\"}"}}}},
                         ann)
                .status,
            201);
  auto entries = standin.request("GET", api("/key/v1/get/"), nullptr, ann).json.as_array();
  ASSERT_EQ(entries.size(), 1u);
  // The owner's own listing returns the private half as it was saved.
  EXPECT_EQ(entries[0].at("data").at("private_key"), "{\"d\":\"x\"}");
  const auto key_id = entries[0].at("key_id").as_int64();

  auto listed = standin.request("POST", api("/key/v1/public/list/users/"),
                                json::object{{"users_list", {"ann_lee", "bob", "ghost"}}}, bob);
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(listed.json.at("ann_lee").at(0), "{\"n\":\"a\"}");
  EXPECT_FALSE(listed.json.as_object().contains("bob"));
  // No trace of the private half may appear anywhere in the public listing body.
  EXPECT_EQ(listed.body.find("\"d\""), std::string::npos);

  // Removing the private half goes through a GET on a path holding the key id; only the key's
  // owner may do it, others get 404.
  const std::string delete_path = api("/key/v1/delete-private-key/" + std::to_string(key_id) + "/");
  EXPECT_EQ(standin.request("GET", delete_path, nullptr, bob).status, 404);
  EXPECT_EQ(standin.request("GET", delete_path, nullptr, ann).status, 200);
  entries = standin.request("GET", api("/key/v1/get/"), nullptr, ann).json.as_array();
  // The entry itself remains after removal; only its private half is gone.
  EXPECT_FALSE(entries[0].at("data").as_object().contains("private_key"));
}

TEST_F(StandinAuthTest, StartupProfileLoadSucceedsForAFreshAccount) {
  const std::string access = text(standin.createUser("ann_lee", "ann@example.test"), "access");
  // Routes a client loads right after sign-in; each must answer 200 for an account that has done
  // nothing yet.
  for (const char* path : {"/account/v1/info/", "/account/v1/extra-emails/", "/account/v1/extra-phones/",
                           "/account/v1/did/", "/enterprise/v1/list/", "/specialists/v1/specialist/ann_lee/",
                           "/counters/v1/get/all/", "/utils/v1/achievements-info/"}) {
    auto answer = standin.request("GET", api(path), nullptr, access);
    EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
  }
  auto card = standin.request("GET", api("/specialists/v1/specialist/ann_lee/"), nullptr, access);
  // A user who never became a specialist still gets a card, with a null status.
  EXPECT_TRUE(card.json.at("specialist_status").is_null());
  // Profiles are read without a bearer token.
  auto profile = standin.request("GET", api("/user/v1/ann_lee/profile/"));
  EXPECT_EQ(profile.status, 200);
  EXPECT_EQ(profile.json.at("username"), "ann_lee");
  EXPECT_EQ(standin.request("GET", api("/user/v1/ghost/profile/")).status, 404);
}

TEST_F(StandinAuthTest, DeactivationEndsTheAccountButKeepsItsName) {
  const auto user = standin.createUser("ann_lee", "ann@example.test");
  const std::string access = text(user, "access");
  // Deactivation is a GET; it ends the current access token and refresh token at once.
  EXPECT_EQ(standin.request("GET", api("/account/v1/deactivate/"), nullptr, access).status, 200);
  EXPECT_EQ(validate(access), 401);
  EXPECT_EQ(
      standin.request("POST", api("/auth/v1/token/refresh/"), json::object{{"refresh", user.at("refresh")}})
          .status,
      401);
  // The deactivated email can no longer be used to sign in, and the username stays taken for new
  // registrations.
  EXPECT_EQ(standin.request("POST", api("/auth/v1/login-email/"), json::object{{"data", "ann@example.test"}})
                .status,
            400);
  auto again = standin.request("POST", api("/auth/v1/register/"),
                               json::object{{"username", "ann_lee"}, {"main_email", "ann@example.test"}});
  EXPECT_EQ(again.status, 400);
  EXPECT_TRUE(again.json.as_object().contains("non_field_errors"));
}

TEST_F(StandinAuthTest, ProfilesAndSearchShowContactPointsOfPublicAccountsOnly) {
  // Only Ann turns her account public; annika keeps the default.
  const std::string ann = text(standin.createUser("ann_lee", "ann@example.test", "+34612345001"), "access");
  standin.createUser("annika", "annika@example.test");
  ASSERT_EQ(
      standin.request("PATCH", api("/account/v1/info/edit/"), json::object{{"is_public_account", true}}, ann)
          .status,
      200);
  auto open = standin.request("GET", api("/user/v1/ann_lee/profile/"));
  EXPECT_EQ(open.json.at("main_email"), "ann@example.test");
  auto closed = standin.request("GET", api("/user/v1/annika/profile/"));
  // A closed account's profile still answers but with an empty email.
  EXPECT_EQ(closed.json.at("main_email"), "");
  EXPECT_EQ(closed.json.at("is_public_account"), false);

  // "ann" matches both usernames; results come back with ann_lee first, and annika's email is
  // blanked as on her profile.
  auto found = standin.request("GET", api("/user/v1/global-search/?search_term=ann"), nullptr, ann);
  ASSERT_EQ(found.status, 200);
  const auto& data = found.json.at("data").as_array();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].at("username"), "ann_lee");
  EXPECT_EQ(data[1].at("main_email"), "");
  auto by_mail =
      standin.request("GET", api("/user/v1/global-search/?search_term=annika%40example.test"), nullptr, ann);
  ASSERT_EQ(by_mail.json.at("data").as_array().size(), 1u);
  // Wildcards in the term are plain characters.
  EXPECT_TRUE(standin.request("GET", api("/user/v1/global-search/?search_term=%25"), nullptr, ann)
                  .json.at("data")
                  .as_array()
                  .empty());
}

}  // namespace
}  // namespace velmora::standin::testing
