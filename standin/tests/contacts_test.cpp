// Contact backups of the stand-in: each device's encrypted list and the combined list, against the real
// process.
#include <gtest/gtest.h>

#include "standin/testing/standin_process.h"

namespace velmora::standin::testing {
namespace {

namespace json = boost::json;

// The server only sees envelopes: 32 hex digits of an IV, then Base64.
std::string envelope(std::string_view base64) {
  return "00112233445566778899aabbccddeeff" + std::string(base64);
}

class StandinContactsTest : public ::testing::Test {
 protected:
  std::string signIn(const std::string& username) {
    return std::string(standin.createUser(username, username + "@example.test").at("access").as_string());
  }
  HttpResult saveDevice(const std::string& token, const json::value& body) {
    return standin.request("POST", api("/contacts/v1/device-contacts/save/"), body, token);
  }
  HttpResult saveCombined(const std::string& token, const json::value& body) {
    return standin.request("POST", api("/contacts/v1/combined-contacts/save/"), body, token);
  }
  json::value devices(const std::string& token) {
    auto answer = standin.request("GET", api("/contacts/v1/devices-contacts/"), nullptr, token);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json.at("data");
  }

  StandinProcess standin;
};

TEST_F(StandinContactsTest, SavedListsReadBackAndASaveOverwritesItsDevice) {
  const auto ann = signIn("ann");
  EXPECT_EQ(devices(ann), json::array{});

  const auto first = envelope("U2FsdGVkX19hYmNkZWZnaA==");
  const auto second = envelope("U2FsdGVkX1+/YWJj");
  const auto third = envelope("U2FsdGVkX18xMjM0NTY3OA==");
  EXPECT_EQ(saveDevice(ann, json::object{{"device_id", "ann-web-10.15.7"}, {"data", first}}).status, 200);
  EXPECT_EQ(saveDevice(ann, json::object{{"device_id", "ann-ios-17.1"}, {"data", second}}).status, 200);
  // Saving again under a known device replaces its list and keeps its place.
  EXPECT_EQ(saveDevice(ann, json::object{{"device_id", "ann-web-10.15.7"}, {"data", third}}).status, 200);
  EXPECT_EQ(devices(ann), (json::array{json::object{{"device_id", "ann-web-10.15.7"}, {"data", third}},
                                       json::object{{"device_id", "ann-ios-17.1"}, {"data", second}}}));

  EXPECT_EQ(standin.request("GET", api("/contacts/v1/combined-contacts/"), nullptr, ann).status, 404);
  for (const auto& data : {first, second}) {
    const auto saved = saveCombined(ann, json::object{{"data", data}});
    EXPECT_EQ(saved.status, 200) << saved.body;
    const auto combined = standin.request("GET", api("/contacts/v1/combined-contacts/"), nullptr, ann);
    ASSERT_EQ(combined.status, 200) << combined.body;
    EXPECT_EQ(combined.json, (json::object{{"data", data}}));
  }

  // Stored state outlives the process.
  standin.restart();
  EXPECT_EQ(devices(ann).as_array().size(), 2u);
}

TEST_F(StandinContactsTest, AUserOnlyEverSeesAndChangesTheirOwnBackups) {
  const auto ann = signIn("ann");
  const auto bob = signIn("bob");
  const auto anns = envelope("QW5uJ3MgbGlzdA==");
  ASSERT_EQ(saveDevice(ann, json::object{{"device_id", "ann-web-1"}, {"data", anns}}).status, 200);
  ASSERT_EQ(saveCombined(ann, json::object{{"data", anns}}).status, 200);

  EXPECT_EQ(devices(bob), json::array{});
  EXPECT_EQ(standin.request("GET", api("/contacts/v1/combined-contacts/"), nullptr, bob).status, 404);
  // The same device name under another account is that account's own entry.
  const auto bobs = envelope("Qm9iJ3MgbGlzdA==");
  ASSERT_EQ(saveDevice(bob, json::object{{"device_id", "ann-web-1"}, {"data", bobs}}).status, 200);
  ASSERT_EQ(saveCombined(bob, json::object{{"data", bobs}}).status, 200);
  EXPECT_EQ(devices(ann), (json::array{json::object{{"device_id", "ann-web-1"}, {"data", anns}}}));
  EXPECT_EQ(standin.request("GET", api("/contacts/v1/combined-contacts/"), nullptr, ann).json.at("data"),
            json::value(anns));
  EXPECT_EQ(devices(bob), (json::array{json::object{{"device_id", "ann-web-1"}, {"data", bobs}}}));
}

TEST_F(StandinContactsTest, MalformedBodiesAreAnsweredWithFieldErrorsAndStoreNothing) {
  const auto ann = signIn("ann");
  const auto good = envelope("U2FsdGVkX19hYmNkZWZnaA==");
  struct Case {
    const char* what;
    bool combined;
    json::value body;
    std::vector<std::string> fields;  // members the error answer must name
  };
  const std::vector<Case> cases{
      {"empty device body", false, json::object{}, {"device_id", "data"}},
      {"blank device id", false, json::object{{"device_id", "  "}, {"data", good}}, {"device_id"}},
      {"numeric device id", false, json::object{{"device_id", 7}, {"data", good}}, {"device_id"}},
      {"long device id",
       false,
       json::object{{"device_id", std::string(256, 'x')}, {"data", good}},
       {"device_id"}},
      {"plain list",
       false,
       json::object{{"device_id", "ann-web-1"}, {"data", R"([{"name":"Eve"}])"}},
       {"data"}},
      {"list as JSON", false, json::object{{"device_id", "ann-web-1"}, {"data", json::array{}}}, {"data"}},
      {"short prefix",
       false,
       json::object{{"device_id", "ann-web-1"}, {"data", "abc" + good.substr(32)}},
       {"data"}},
      {"broken Base64", false, json::object{{"device_id", "ann-web-1"}, {"data", good + "A"}}, {"data"}},
      {"too large",
       false,
       json::object{{"device_id", "ann-web-1"}, {"data", envelope(std::string(16 * 1024 * 1024, 'A'))}},
       {"data"}},
      {"empty combined body", true, json::object{}, {"data"}},
      {"combined plain text", true, json::object{{"data", "hello"}}, {"data"}},
      {"combined null", true, json::object{{"data", nullptr}}, {"data"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = c.combined ? saveCombined(ann, c.body) : saveDevice(ann, c.body);
    ASSERT_EQ(answer.status, 400) << answer.body;
    ASSERT_TRUE(answer.json.is_object()) << answer.body;
    for (const auto& field : c.fields) {
      const auto* messages = answer.json.as_object().if_contains(field);
      ASSERT_NE(messages, nullptr) << field << ": " << answer.body;
      EXPECT_TRUE(messages->is_array() && !messages->as_array().empty()) << answer.body;
    }
  }
  const auto not_json =
      standin.requestRaw("POST", api("/contacts/v1/device-contacts/save/"), "{",
                         {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + ann}});
  EXPECT_EQ(not_json.status, 400);
  EXPECT_EQ(devices(ann), json::array{});
  EXPECT_EQ(standin.request("GET", api("/contacts/v1/combined-contacts/"), nullptr, ann).status, 404);
}

TEST_F(StandinContactsTest, AnAccountHoldsABoundedNumberOfDevices) {
  const auto ann = signIn("ann");
  const auto data = envelope("U2FsdGVkX19hYmNkZWZnaA==");
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(
        saveDevice(ann, json::object{{"device_id", "device-" + std::to_string(i)}, {"data", data}}).status,
        200);
  }
  const auto refused = saveDevice(ann, json::object{{"device_id", "device-100"}, {"data", data}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.json.as_object().contains("device_id")) << refused.body;
  // Known devices can still be updated.
  EXPECT_EQ(saveDevice(ann, json::object{{"device_id", "device-0"}, {"data", data}}).status, 200);
  EXPECT_EQ(devices(ann).as_array().size(), 100u);
}

TEST_F(StandinContactsTest, EveryRouteRefusesCallersWithoutAValidToken) {
  const auto ann = signIn("ann");
  const auto data = envelope("U2FsdGVkX19hYmNkZWZnaA==");
  struct Route {
    const char* method;
    const char* path;
    json::value body;
  };
  const std::vector<Route> routes{
      {"GET", "/contacts/v1/devices-contacts/", nullptr},
      {"POST", "/contacts/v1/device-contacts/save/", json::object{{"device_id", "x"}, {"data", data}}},
      {"GET", "/contacts/v1/combined-contacts/", nullptr},
      {"POST", "/contacts/v1/combined-contacts/save/", json::object{{"data", data}}},
      {"POST", "/contacts/v1/detect-user/", json::object{{"phones", json::array{"+1"}}}},
      {"DELETE", "/contacts/v1/delete-all/", nullptr},
      {"GET", "/blocked-users/v1/all/", nullptr},
      {"POST", "/blocked-users/v1/add/", json::object{{"blocked", "ann"}}},
  };
  for (const auto& route : routes) {
    for (const std::string token : {"", "not-a-token"}) {
      SCOPED_TRACE(std::string(route.method) + " " + route.path + " token '" + token + "'");
      EXPECT_EQ(standin.request(route.method, api(route.path), route.body, token).status, 401);
    }
  }
  // A token that was valid stops working once its session is closed.
  ASSERT_EQ(
      standin.request("POST", api("/contacts/v1/combined-contacts/save/"), json::object{{"data", data}}, ann)
          .status,
      200);
  ASSERT_EQ(standin.request("DELETE", api("/auth/v1/logout/"), nullptr, ann).status, 200);
  EXPECT_EQ(standin.request("GET", api("/contacts/v1/combined-contacts/"), nullptr, ann).status, 401);
}

TEST_F(StandinContactsTest, DetectionNamesTheOwnersAndDeletingAllEmptiesTheBackups) {
  const auto ann = signIn("ann");
  standin.createUser("bob", "bob@example.test", "+34612345002");
  const auto answer = standin.request(
      "POST", api("/contacts/v1/detect-user/"),
      json::object{{"phones", json::array{"+34612345002", "+34600000000"}}, {"emails", json::array{"BOB@example.test"}}},
      ann);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json, (json::object{{"phones", json::object{{"+34612345002", "bob"}, {"+34600000000", nullptr}}},
                                       {"emails", json::object{{"BOB@example.test", "bob"}}}}));
  EXPECT_EQ(standin.request("POST", api("/contacts/v1/detect-user/"), json::object{{"phones", "+1"}}, ann).status, 400);

  const auto data = envelope("U2FsdGVkX19hYmNkZWZnaA==");
  ASSERT_EQ(saveDevice(ann, json::object{{"device_id", "ann-web-1"}, {"data", data}}).status, 200);
  ASSERT_EQ(saveCombined(ann, json::object{{"data", data}}).status, 200);
  EXPECT_EQ(standin.request("DELETE", api("/contacts/v1/delete-all/"), nullptr, ann).status, 200);
  EXPECT_EQ(devices(ann), json::array{});
  EXPECT_EQ(standin.request("GET", api("/contacts/v1/combined-contacts/"), nullptr, ann).status, 404);
}

TEST_F(StandinContactsTest, BlockingIsTheBlockersOwnList) {
  const auto ann = signIn("ann");
  const auto bob = signIn("bob");
  signIn("carla");
  const auto add = [&](const std::string& token, const std::string& who) {
    return standin.request("POST", api("/blocked-users/v1/add/"), json::object{{"blocked", who}}, token).status;
  };
  EXPECT_EQ(add(ann, "bob"), 201);
  EXPECT_EQ(add(ann, "bob"), 201);  // blocking twice keeps one entry
  EXPECT_EQ(add(ann, "carla"), 201);
  EXPECT_EQ(add(ann, "ann"), 400);
  EXPECT_EQ(add(ann, "nobody"), 400);
  const auto list = standin.request("GET", api("/blocked-users/v1/all/"), nullptr, ann).json.as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0).at("blocked"), "carla");
  EXPECT_TRUE(list.at(0).as_object().contains("creation_datetime"));
  EXPECT_EQ(standin.request("GET", api("/blocked-users/v1/search/?search_term=BO"), nullptr, ann).json,
            (json::object{{"data", json::array{list.at(1)}}}));
  EXPECT_EQ(standin.request("GET", api("/blocked-users/v1/is-blocked/bob/"), nullptr, ann).json.at("is_blocked"), true);
  // Bob's own list is his: Ann's block is not in it and he cannot undo it.
  EXPECT_EQ(standin.request("GET", api("/blocked-users/v1/all/"), nullptr, bob).json, json::array{});
  EXPECT_EQ(standin.request("GET", api("/blocked-users/v1/is-blocked/ann/"), nullptr, bob).json.at("is_blocked"), false);
  EXPECT_EQ(standin.request("DELETE", api("/blocked-users/v1/ann/delete/"), nullptr, bob).status, 404);
  EXPECT_EQ(standin.request("DELETE", api("/blocked-users/v1/bob/delete/"), nullptr, ann).status, 200);
  EXPECT_EQ(standin.request("DELETE", api("/blocked-users/v1/delete-all/"), nullptr, ann).status, 200);
  EXPECT_EQ(standin.request("GET", api("/blocked-users/v1/all/"), nullptr, ann).json, json::array{});
}

}  // namespace
}  // namespace velmora::standin::testing
