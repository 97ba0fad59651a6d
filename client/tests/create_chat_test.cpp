// The chat search and the chat creation screens of a real client against a real velmora-standin with the
// demo chats, driven over the bridge the way the page drives them.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/context.h"
#include "core/tests/core_test_support.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/rsa_keys.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::isText;
using test_page::Page;

// JSON text pulled in at compile time from the included file; demoKeysOf parses it once and reads
// each user's RSA key pair from its "users" object.
constexpr const char* kDemoSecureChat =
#include "standin/demo_secure_chat.inc"
    ;

// The parsed value lives in a function-local static, so the parse runs once and the returned
// reference stays valid for the whole run; an unknown username makes at() throw instead of
// returning an empty object.
const json::object& demoKeysOf(const std::string& username) {
  static const json::value fixture = json::parse(kDemoSecureChat);
  return fixture.at("users").at(username).as_object();
}

// Each test gets its own server process seeded with "demo", its own temporary data directory, and
// settings aimed at that process's port, so no test sees another's chats, requests or store.
class ChatCreationAgainstStandin : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, and standin_ is declared before settings_, so
  // standin_.port() is already known when settings_ is built.
  ChatCreationAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {
    // Ann's tokens come from a real sign-in against this server, so the access token seeded below
    // is one the server accepts; the client then starts already signed in as ann_lee.
    ann_ = signIn("ann@velmora.test");
    // The contacts are stored in the order bob_stone, carla_diaz, ann_lee; the creation tests
    // count three rows and expect bob_stone first.
    seed(json::object{{"stored_system_are_default_settings_applied", true},
                      {"stored_system_backend_ip", ""},
                      {"stored_account_access_token", ann_.at("access")},
                      {"stored_account_refresh_token", ann_.at("refresh")},
                      {"stored_account_username", "ann_lee"},
                      {"stored_account_profile",
                       json::object{{"username", "ann_lee"}, {"first_name", "Ann"}, {"last_name", "Lee"}}},
                      {"stored_contacts_velmora",
                       json::array{contact("bob_stone"), contact("carla_diaz"), contact("ann_lee")}}});
  }

  // A minimal contact row whose display name is the username itself, with no phones or emails.
  static json::object contact(const std::string& username) {
    return json::object{
        {"username", username}, {"name", username}, {"phones", json::array{}}, {"emails", json::array{}}};
  }

  // Tokens of a demo user, signed in the way the sign-in screen does it.
  json::object signIn(const std::string& email) { return test_page::signInByEmail(standin_, email); }

  // Entries of the store an earlier run left.
  void seed(const json::object& entries) {
    test_page::seedStore(settings_, dir_.path(), entries);
  }

  // Each call builds a new Client over the same data directory and settings, so it sees whatever
  // seed() wrote before it.
  std::unique_ptr<Client> start() {
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir_.path()});
  }

  // Talks to the server directly with the given user's access token, bypassing the client; a
  // status of 300 or more is recorded as a non-fatal failure, but the body is still returned, so a
  // caller's at() may then throw.
  json::value asUser(const json::object& tokens, const std::string& method, const std::string& path) {
    auto answer = standin_.request(method, api(path), nullptr, std::string(tokens.at("access").as_string()));
    EXPECT_LT(answer.status, 300) << path << ": " << answer.body;
    return answer.json;
  }

  // The requests the client sent so far to paths containing `part`.
  std::vector<json::object> sent(const std::string& method, const std::string& part) {
    std::vector<json::object> out;
    // The server's log holds every request since the last clearRequests(); the method must match
    // exactly, but `part` is a substring, so "/create/" matches both chat creation and message
    // creation paths.
    for (const auto& r : standin_.requests()) {
      const auto& o = r.as_object();
      if (isText(o.at("method"), method) &&
          std::string(o.at("path").as_string()).find(part) != std::string::npos) {
        out.push_back(o);
      }
    }
    return out;
  }

  // The chat's messages as the server keeps them, oldest first.
  json::array messagesOf(const std::string& chat_id) {
    // Read as Ann; the list may come wrapped in a "data" object or as a bare array, and both
    // shapes are accepted.
    auto answer = asUser(ann_, "GET", "/messages/v1/" + chat_id + "/all/");
    return answer.is_object() ? answer.at("data").as_array() : answer.as_array();
  }

  StandinProcess standin_;
  core::testing::TempDir dir_;
  core::BuildSettings settings_;
  json::object ann_;
};

// The latest full content of a list of a screen, once `match` holds for its rows.
json::array waitForRows(Page& page, const std::string& screen, const std::string& list,
                        const std::function<bool(const json::array&)>& match) {
  // Only "reset" events carry a list's full content, so incremental list events are ignored;
  // `match` lets a caller wait past earlier resets until the rows it expects appear, and the items
  // of the first matching event are returned.
  return page
      .waitFor([&](const json::object& e) {
        if (e.at("event") != "screen.list") return false;
        const auto& data = e.at("data").as_object();
        return isText(data.at("screen"), screen) && isText(data.at("list"), list) &&
               isText(data.at("op"), "reset") && match(data.at("items").as_array());
      })
      .at("data")
      .at("items")
      .as_array();
}

// The pointer points into `rows` and is only valid while that array lives; the first row with the
// name wins, and nullptr means none matched.
const json::object* rowNamed(const json::array& rows, const std::string& name) {
  for (const auto& row : rows) {
    if (isText(row.at("name"), name)) return &row.as_object();
  }
  return nullptr;
}

// Buttons without an "action" key are skipped, so a sheet may hold more buttons than hasButton can
// find.
bool hasButton(const json::object& sheet, const std::string& action) {
  for (const auto& b : sheet.at("buttons").as_array()) {
    if (const auto* a = b.as_object().if_contains("action"); a && isText(*a, action)) return true;
  }
  return false;
}

TEST_F(ChatCreationAgainstStandin, SearchSplitsResultsAndJoinsAndOpensAPublicChat) {
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats/search"}, {"replace", false}});
  page.waitForState("ChatsSearch", [](const json::object& s) { return s.contains("tab"); });
  // Cleared only after the screen is ready, so the counts at 144 and 154 cover only the requests
  // the query actions caused.
  standin_.clearRequests();

  page.act("ChatsSearch", "query", {{"text", "club"}});
  auto found = waitForRows(page, "ChatsSearch", "public",
                           [](const json::array& rows) { return rowNamed(rows, "Book club") != nullptr; });
  // A row's "key" is the chat id, which the menu actions below carry after a colon.
  const std::string id(rowNamed(found, "Book club")->at("key").as_string());
  EXPECT_FALSE(rowNamed(found, "Book club")->at("joined").as_bool());
  // One query of "club" gives exactly one search request.
  ASSERT_EQ(sent("GET", "/chats/v1/search/").size(), 1u);

  // Clearing the field empties both result lists and asks the server nothing.
  page.forget();
  // With the empty query, the count at 154 ends at 2, one request for each "club" query, which
  // shows the clearing sent none.
  page.act("ChatsSearch", "query", {{"text", ""}});
  waitForRows(page, "ChatsSearch", "public", [](const json::array& rows) { return rows.empty(); });
  waitForRows(page, "ChatsSearch", "personal", [](const json::array& rows) { return rows.empty(); });
  page.act("ChatsSearch", "query", {{"text", "club"}});
  found = waitForRows(page, "ChatsSearch", "public",
                      [](const json::array& rows) { return rowNamed(rows, "Book club") != nullptr; });
  EXPECT_EQ(sent("GET", "/chats/v1/search/").size(), 2u);

  // Ann is no member: the menu offers joining, and no deletion of a chat she did not create.
  page.act("ChatsSearch", "menu", {{"chat_id", id}});
  // The menu answers with a ui.sheet event rather than a list; its data holds the buttons checked
  // below.
  const auto sheet =
      page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; }).at("data").as_object();
  EXPECT_TRUE(hasButton(sheet, "open:" + id));
  EXPECT_TRUE(hasButton(sheet, "join:" + id));
  EXPECT_FALSE(hasButton(sheet, "delete:" + id));

  // The sheet's action string is sent as the action itself, with no arguments.
  page.act("ChatsSearch", "join:" + id);
  waitForRows(page, "ChatsSearch", "public", [](const json::array& rows) {
    const auto* row = rowNamed(rows, "Book club");
    return row && row->at("joined").as_bool();
  });
  // Checked on the server as Ann, not from the client's rows, so the join really reached the
  // server.
  EXPECT_TRUE(asUser(ann_, "GET", "/chats/v1/chat/" + id + "/info/")
                  .at("additional_data")
                  .at("is_subscribed")
                  .as_bool());
  // Joining from the search results leaves no note in the chat.
  EXPECT_TRUE(sent("POST", "/create/").empty());

  // The saved-messages chat is a personal result whose menu only jumps to it.
  page.act("ChatsSearch", "query", {{"text", "saved"}});
  // The saved-messages row is named by an untranslated text key, not a display name.
  const auto personal = waitForRows(page, "ChatsSearch", "personal", [](const json::array& rows) {
    return rowNamed(rows, "chatssearch.chatssearch.saved_messages") != nullptr;
  });
  const std::string saved(
      rowNamed(personal, "chatssearch.chatssearch.saved_messages")->at("key").as_string());
  page.forget();
  page.act("ChatsSearch", "menu", {{"chat_id", saved}});
  const auto saved_sheet =
      page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; }).at("data").as_object();
  // Exactly two buttons, one of them open:<id>; with no join or delete among them, the menu can
  // only jump to the chat.
  ASSERT_EQ(saved_sheet.at("buttons").as_array().size(), 2u);
  EXPECT_TRUE(hasButton(saved_sheet, "open:" + saved));

  page.act("ChatsSearch", "open", {{"chat_id", saved}});
  // Opening a result navigates to the chat's own path.
  page.waitForPath("/chats/chat/" + saved);
  page.call("nav.back");
  // Back on the search screen, the query is entered again and the rows awaited before the public
  // chat is opened by its id.
  page.waitForState("ChatsSearch", [](const json::object& s) { return s.contains("tab"); });
  page.act("ChatsSearch", "query", {{"text", "club"}});
  waitForRows(page, "ChatsSearch", "public",
              [](const json::array& rows) { return rowNamed(rows, "Book club") != nullptr; });
  page.act("ChatsSearch", "open", {{"chat_id", id}});
  page.waitForPath("/chats/chat/" + id);
}

TEST_F(ChatCreationAgainstStandin, RefusesAnIncompleteFormAndSendsNothing) {
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats/chat/create"}, {"replace", false}});
  // has_contacts turns true once the seeded contacts are loaded, before any step acts on them.
  page.waitForState("CreateChat", [](const json::object& s) { return s.at("has_contacts") == true; });
  // The saved contacts are offered, Ann herself among them.
  const auto contacts =
      waitForRows(page, "CreateChat", "contacts", [](const json::array& rows) { return rows.size() == 3; });
  EXPECT_EQ(contacts.at(0).at("username"), "bob_stone");

  // One form action and the hint the form must then show; a null hint means the form is complete
  // and creation is allowed.
  struct Step {
    const char* action;
    json::object args;
    const char* hint;  // null: the create button is enabled
  };
  // Traced: personal with nobody needs a participant; adding Ann asks to remove herself; adding
  // Bob still does, since Ann is still in the list; removing Ann leaves a valid personal chat with
  // Bob; turning personal off then needs a name and a description; a name alone is not enough, and
  // a description of only spaces counts as empty.
  const Step steps[] = {
      {"toggle",
       {{"name", "personal"}, {"value", true}},
       "createchat.createchat.add_at_least_one_participant"},
      {"add", {{"username", "ann_lee"}}, "createchat.createchat.remove_yourself_from_the_participants"},
      {"add", {{"username", "bob_stone"}}, "createchat.createchat.remove_yourself_from_the_participants"},
      {"remove", {{"username", "ann_lee"}}, nullptr},
      {"toggle",
       {{"name", "personal"}, {"value", false}},
       "createchat.createchat.fill_in_the_chat_name_and_description"},
      {"set",
       {{"field", "name"}, {"value", "Runners"}},
       "createchat.createchat.fill_in_the_chat_name_and_description"},
      {"set",
       {{"field", "description"}, {"value", "   "}},
       "createchat.createchat.fill_in_the_chat_name_and_description"},
  };
  standin_.clearRequests();
  for (const auto& step : steps) {
    page.forget();
    page.act("CreateChat", step.action, step.args);
    const auto state = page.waitForState("CreateChat", [&](const json::object& s) {
      // Waits for the exact hint of this step, so a state left over from the step before cannot
      // satisfy it.
      return step.hint ? isText(s.at("hint"), step.hint) : s.at("hint").is_null();
    });
    // can_create must agree with the hint: true exactly when no hint is shown.
    EXPECT_EQ(state.at("can_create").as_bool(), step.hint == nullptr) << step.action;
    if (step.hint) {
      // create answers null while the form is incomplete.
      EXPECT_TRUE(page.act("CreateChat", "create").is_null()) << step.action;
    }
  }
  // A user is added once; the peer-to-peer switch turns on and off.
  EXPECT_EQ(page.act("CreateChat", "add", {{"username", "bob_stone"}}), false);
  EXPECT_EQ(page.act("CreateChat", "add", {{"username", "somebody_else"}}), false);
  EXPECT_EQ(page.act("CreateChat", "toggle", {{"name", "p2p"}, {"value", true}}), true);
  EXPECT_EQ(page.act("CreateChat", "toggle", {{"name", "p2p"}, {"value", false}}), true);

  // A personal chat of Ann alone is never created.
  page.act("CreateChat", "remove", {{"username", "bob_stone"}});
  page.act("CreateChat", "toggle", {{"name", "personal"}, {"value", true}});
  page.act("CreateChat", "add", {{"username", "ann_lee"}});
  EXPECT_TRUE(page.act("CreateChat", "create").is_null());
  EXPECT_TRUE(sent("POST", "/chats/v1/chat/create/").empty());
}

TEST_F(ChatCreationAgainstStandin, CreatesAGroupChatPostsTheNoteAndReplacesTheForm) {
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  // Visiting /chats first puts it under the form in the history, which the back navigation at 299
  // returns to.
  page.call("nav.go", {{"path", "/chats"}, {"replace", false}});
  page.waitForPath("/chats");
  // The personal=true query sets the form's personal switch, which the wait checks.
  page.call("nav.go", {{"path", "/chats/chat/create?personal=true"}, {"replace", false}});
  page.waitForState("CreateChat", [](const json::object& s) {
    return s.at("has_contacts") == true && s.at("personal") == true;
  });
  page.act("CreateChat", "set", {{"field", "name"}, {"value", "Hike crew"}});
  page.act("CreateChat", "set", {{"field", "description"}, {"value", "Saturday hikes"}});
  page.act("CreateChat", "add", {{"username", "bob_stone"}});
  standin_.clearRequests();
  // A successful create answers with the new chat's id as a string and navigates to that chat.
  const auto id = page.act("CreateChat", "create");
  ASSERT_TRUE(id.is_string());
  const std::string chat_id(id.as_string());
  page.waitForPath("/chats/chat/" + chat_id);

  const auto created = sent("POST", "/chats/v1/chat/create/");
  ASSERT_EQ(created.size(), 1u);
  // Compared as parsed JSON, so key order and spacing do not matter; in this plain group chat the
  // participants are only those added, without Ann.
  EXPECT_EQ(json::parse(created[0].at("body").as_string()),
            json::parse(R"({"chat_name":"Hike crew","chat_description":"Saturday hikes","chat_avatar":"",)"
                        R"("participants":["bob_stone"],"is_public":false,"is_p2p":false})"));

  const auto messages = messagesOf(chat_id);
  // The only message in the new chat is the creation note.
  ASSERT_EQ(messages.size(), 1u);
  const auto& content = messages[0].at("content").as_object();
  EXPECT_EQ(content.at("action"), "created_chat");
  EXPECT_EQ(content.at("user").at("username"), "ann_lee");
  // The fullname is the seeded profile's first_name and last_name joined by a space.
  EXPECT_EQ(content.at("user").at("fullname"), "Ann Lee");
  EXPECT_TRUE(content.at("timestamp").is_string());

  // Bob is a member of the new chat; the form is gone from the history.
  const auto bob = signIn("bob@velmora.test");
  EXPECT_TRUE(asUser(bob, "GET", "/chats/v1/chat/" + chat_id + "/info/")
                  .at("additional_data")
                  .at("is_subscribed")
                  .as_bool());
  // Back lands on /chats, not the form, because the form's entry in the history was replaced by
  // the chat's path.
  page.call("nav.back");
  page.waitFor([](const json::object& e) {
    return e.at("event") == "nav.changed" && isText(e.at("data").at("path"), "/chats") &&
           isText(e.at("data").at("name"), "Chats");
  });
  const auto paths = page.paths();
  EXPECT_EQ(paths.back(), "/chats");
}

TEST_F(ChatCreationAgainstStandin, APictureBecomesTheChatAvatar) {
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats/chat/create"}, {"replace", false}});
  page.waitForState("CreateChat", [](const json::object& s) { return s.at("has_contacts") == true; });
  // Pictures only: an SVG (text that can carry script) is refused before anything is uploaded.
  EXPECT_THROW(page.act("CreateChat", "avatar", {{"name", "a.svg"}, {"type", "image/svg+xml"}, {"data", "PHN2Zy8+"}}),
               std::runtime_error);
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  // The picture is passed as base64 text with its name and MIME type.
  page.act("CreateChat", "avatar", {{"name", "dot.png"}, {"type", "image/png"}, {"data", png}});
  const auto state = page.waitForState("CreateChat", [](const json::object& s) {
    // The avatar field turns into a non-empty link once the upload finishes.
    return s.at("avatar").is_string() && !s.at("avatar").as_string().empty();
  });
  const std::string link(state.at("avatar").as_string());
  EXPECT_NE(link.find("/files/"), std::string::npos);
  page.act("CreateChat", "set", {{"field", "name"}, {"value", "Dots"}});
  page.act("CreateChat", "set", {{"field", "description"}, {"value", "Round things"}});
  standin_.clearRequests();
  ASSERT_TRUE(page.act("CreateChat", "create").is_string());
  const auto created = sent("POST", "/chats/v1/chat/create/");
  ASSERT_EQ(created.size(), 1u);
  // The creation request carries exactly the link the upload produced.
  EXPECT_EQ(json::parse(created[0].at("body").as_string()).at("chat_avatar"), json::value(link));
}

TEST_F(ChatCreationAgainstStandin, SecureChatWrapsTheKeyForEveryMemberAndSealsTheNote) {
  // Seeded before start() so the client begins with Ann's key pair, which a secure chat needs.
  seed(json::object{{"stored_account_public_key", demoKeysOf("ann_lee").at("public_key")},
                    {"stored_account_private_key", demoKeysOf("ann_lee").at("private_key")}});
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats/chat/create?personal=true"}, {"replace", false}});
  page.waitForState("CreateChat", [](const json::object& s) { return s.at("has_contacts") == true; });
  page.act("CreateChat", "add", {{"username", "bob_stone"}});
  page.act("CreateChat", "toggle", {{"name", "secure"}, {"value", true}});
  standin_.clearRequests();
  const auto id = page.act("CreateChat", "create");
  ASSERT_TRUE(id.is_string());
  const std::string chat_id(id.as_string());
  page.waitForPath("/chats/chat/" + chat_id);

  // The creator is a participant, and every member got the key under the fingerprint of each of its keys.
  const auto created = sent("POST", "/chats/v1/chat/create/");
  ASSERT_EQ(created.size(), 1u);
  const auto body = json::parse(created[0].at("body").as_string()).as_object();
  EXPECT_EQ(body.at("is_secure"), true);
  // The creator is appended after the chosen members, so the order is bob_stone, then ann_lee.
  EXPECT_EQ(body.at("participants"), (json::array{"bob_stone", "ann_lee"}));
  // Keyed by username, and under each user by key fingerprint, one wrapped copy of the chat key
  // per public key.
  const auto& keys = body.at("participants_keys").as_object();
  ASSERT_EQ(keys.size(), 2u);
  // Each user's fingerprint is computed from the fixture's public key and must be a key of that
  // user's map.
  for (const std::string user : {"ann_lee", "bob_stone"}) {
    const auto fingerprint = e2ee::keyFingerprint(demoKeysOf(user).at("public_key"));
    ASSERT_TRUE(keys.at(user).as_object().contains(fingerprint)) << user;
  }

  // The server holds only the envelope; Bob unwraps his copy of the key and reads the note.
  const auto messages = messagesOf(chat_id);
  ASSERT_EQ(messages.size(), 1u);
  const auto& content = messages[0].at("content").as_object();
  // The stored note has no field besides encrypt_data, so the server keeps none of it in plain
  // form.
  ASSERT_EQ(content.size(), 1u);
  ASSERT_TRUE(content.contains("encrypt_data"));
  const auto bob = signIn("bob@velmora.test");
  const auto record = asUser(bob, "GET", "/chats/v1/chat/" + chat_id + "/info/").as_object();
  const auto bob_private = e2ee::RsaKey::importPrivate(demoKeysOf("bob_stone").at("private_key"));
  // specific_key may come as JSON text or as an object; both are read into the same map.
  const json::value bob_map = record.at("specific_key").is_string()
                                  ? json::parse(record.at("specific_key").as_string())
                                  : record.at("specific_key");
  const auto wrapped = bob_map.at(e2ee::keyFingerprint(demoKeysOf("bob_stone").at("public_key")));
  // unwrapKey gives an empty optional when the wrapped key cannot be opened with Bob's private
  // key.
  const auto key = e2ee::unwrapKey(wrapped.as_string(), bob_private);
  ASSERT_TRUE(key.has_value());
  const auto plain = e2ee::decryptContent(content, *key, nullptr);
  EXPECT_EQ(plain.at("action"), "created_chat");
  EXPECT_EQ(plain.at("user").at("username"), "ann_lee");
}

TEST_F(ChatCreationAgainstStandin, SecureCreationFailureKeepsTheFormAndOffersTheButtonAgain) {
  auto client = start();
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats/chat/create"}, {"replace", false}});
  page.waitForState("CreateChat", [](const json::object& s) { return s.at("has_contacts") == true; });
  page.act("CreateChat", "set", {{"field", "name"}, {"value", "Secret club"}});
  page.act("CreateChat", "set", {{"field", "description"}, {"value", "Quiet"}});
  page.act("CreateChat", "toggle", {{"name", "secure"}, {"value", true}});
  // A one-time fault: the next chat creation POST, matched by regular expression, gets a 400 with
  // a field error on chat_name.
  standin_.addFault(json::object{{"method", "POST"},
                                 {"path", ".*/chats/v1/chat/create/"},
                                 {"count", 1},
                                 {"status", 400},
                                 {"body", json::object{{"chat_name", json::array{"Bad."}}}}});
  page.forget();
  // A failed create answers null, as an incomplete form does.
  EXPECT_TRUE(page.act("CreateChat", "create").is_null());
  // Waits for busy to turn false, which marks the end of the failed attempt.
  const auto state =
      page.waitForState("CreateChat", [](const json::object& s) { return s.at("busy") == false; });
  EXPECT_EQ(state.at("name"), "Secret club");
  EXPECT_EQ(state.at("secure"), true);
  // The form keeps its values and offers creation again.
  EXPECT_TRUE(state.at("can_create").as_bool());
  // No message was posted, so no note is sent for a chat that was not created.
  EXPECT_TRUE(sent("POST", "/messages/").empty());
}

}  // namespace
}  // namespace velmora::client
