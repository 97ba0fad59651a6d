// The server skeleton and its test-control API, against the real process.
#include <gtest/gtest.h>

#include "standin/testing/standin_process.h"

namespace velmora::standin::testing {
namespace {

namespace json = boost::json;

class StandinControlTest : public ::testing::Test {
 protected:
  StandinProcess standin;
};

// Neither route needs a token. configure() changes the reported server_version while the process
// keeps running, so the second version call reads the new value without a restart.
TEST_F(StandinControlTest, HealthCheckAndVersionAnswerWithoutToken) {
  auto health = standin.request("GET", api("/utils/v1/health-check/"));
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.json, (json::value{{"status", "ok"}}));
  auto version = standin.request("GET", api("/utils/v1/version/"));
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.json.at("version"), "2.10.14");
  standin.configure({{"server_version", "2.11.0"}});
  EXPECT_EQ(standin.request("GET", api("/utils/v1/version/")).json.at("version"), "2.11.0");
}

// The default avatar is served as SVG markup even though its name ends in .webp, so the body is
// checked for a leading "<svg" rather than for image bytes.
TEST_F(StandinControlTest, ServesItsOwnPagesAndDefaultAvatars) {
  auto avatar = standin.request("GET", "/__standin/resources/avatars/default-avatar-45.webp");
  EXPECT_EQ(avatar.status, 200);
  EXPECT_TRUE(avatar.body.starts_with("<svg"));
  for (const char* path : {"/__standin/help", "/__standin/privacy", "/__standin/terms"}) {
    EXPECT_EQ(standin.request("GET", path).status, 200) << path;
  }
}

// An unknown route gives 404 with detail "Not found.". A known route called with an unsupported
// method gives 405, a detail field and an Allow header listing the one permitted method.
TEST_F(StandinControlTest, UnknownPathsAndWrongMethodsGetTheUsualErrorShapes) {
  auto missing = standin.request("GET", api("/nothing/v1/here/"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json.at("detail"), "Not found.");
  auto wrong = standin.request("DELETE", api("/utils/v1/health-check/"));
  EXPECT_EQ(wrong.status, 405);
  EXPECT_TRUE(wrong.json.as_object().contains("detail"));
  bool allow = false;
  // Header order is not fixed, so every header is scanned and |= keeps any earlier match.
  for (const auto& [name, value] : wrong.headers) allow |= name == "Allow" && value == "GET";
  EXPECT_TRUE(allow);
}

// A missing token and an unrecognised one both give 401, but only a token that was sent and
// rejected carries the code token_not_valid.
TEST_F(StandinControlTest, PrivateRoutesRefuseMissingAndUnknownTokens) {
  EXPECT_EQ(standin.request("GET", api("/auth/v1/token/validate/")).status, 401);
  auto bad = standin.request("GET", api("/auth/v1/token/validate/"), nullptr, "not-a-token");
  EXPECT_EQ(bad.status, 401);
  EXPECT_EQ(bad.json.at("code"), "token_not_valid");
}

// Three body failures on one route. Text that does not parse as JSON gives 400 with
// non_field_errors. A parsed object without "data" gives a per-field error list. A body of 2 << 20
// = 2097152 bytes is refused with 413, whatever its content.
TEST_F(StandinControlTest, MalformedAndOversizedBodiesAreRefused) {
  auto broken = standin.requestRaw("POST", api("/auth/v1/login-email/"), "{not json",
                                   {{"Content-Type", "application/json"}});
  EXPECT_EQ(broken.status, 400);
  EXPECT_TRUE(broken.json.as_object().contains("non_field_errors"));
  auto missing = standin.request("POST", api("/auth/v1/login-email/"), json::object{});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json.at("data").as_array().at(0), "This field is required.");
  auto huge = standin.requestRaw("POST", api("/auth/v1/login-email/"), std::string(2 << 20, 'x'),
                                 {{"Content-Type", "application/json"}});
  EXPECT_EQ(huge.status, 413);
}

// The fault path is the full server path including the /api-general prefix that api() adds. A
// count of 2 answers exactly two matching requests with the given status and body, after which the
// route behaves normally.
TEST_F(StandinControlTest, StatusFaultAnswersTheNextMatchingRequestsThenStops) {
  standin.addFault({{"method", "GET"},
                    {"path", "/api-general/utils/v1/health-check/"},
                    {"count", 2},
                    {"status", 503},
                    {"body", {{"status", "error"}}}});
  for (int i = 0; i < 2; ++i) {
    auto faulted = standin.request("GET", api("/utils/v1/health-check/"));
    EXPECT_EQ(faulted.status, 503);
    EXPECT_EQ(faulted.json.at("status"), "error");
  }
  EXPECT_EQ(standin.request("GET", api("/utils/v1/health-check/")).status, 200);
}

TEST_F(StandinControlTest, FaultsMatchMethodAndWholePath) {
  // The fault path is a pattern matched against the whole request path. "/api-general/utils" is
  // only a prefix of the version path, so it misses. "*" as the method matches any method.
  standin.addFault({{"method", "POST"}, {"path", ".*/version/"}, {"status", 500}});
  standin.addFault({{"method", "*"}, {"path", "/api-general/utils"}, {"status", 500}});
  // Neither the method of the first nor the whole path of the second matches.
  EXPECT_EQ(standin.request("GET", api("/utils/v1/version/")).status, 200);
  // clearFaults() removes both earlier faults, so only the catch-all-method fault added next can
  // match.
  standin.clearFaults();
  standin.addFault({{"method", "*"}, {"path", ".*/version/"}, {"status", 502}});
  EXPECT_EQ(standin.request("GET", api("/utils/v1/version/")).status, 502);
}

TEST_F(StandinControlTest, DropClosesTheConnectionWithoutAnswer) {
  // No count is given here, yet the second request succeeds. A fault without a count therefore
  // fires once.
  standin.addFault({{"path", ".*health-check.*"}, {"drop", true}});
  EXPECT_THROW(standin.request("GET", api("/utils/v1/health-check/")), std::runtime_error);
  EXPECT_EQ(standin.request("GET", api("/utils/v1/health-check/")).status, 200);
}

// The version request runs on its own thread and is held for 1500 ms. The health check on the main
// thread must still get its 200 meanwhile.
TEST_F(StandinControlTest, StallDelaysThenAnswersNormallyWhileOthersAreServed) {
  standin.addFault({{"path", ".*/version/"}, {"stall_ms", 1500}});
  std::optional<HttpResult> stalled;
  std::thread slow([&] { stalled = standin.request("GET", api("/utils/v1/version/")); });
  // The stall holds only its own request: the server keeps answering others meanwhile.
  EXPECT_EQ(standin.request("GET", api("/utils/v1/health-check/")).status, 200);
  slow.join();
  ASSERT_TRUE(stalled.has_value());
  EXPECT_EQ(stalled->status, 200);
  const auto log = standin.requests();
  // Both requests, the stalled one and the one served during the stall, end up in the request log.
  ASSERT_GE(log.size(), 2u);
}

// createUser() goes through the control API, and clearRequests() empties the log, so the log
// afterwards holds only the two API calls made below. The control calls that read the log do not
// appear in it.
TEST_F(StandinControlTest, RequestLogRedactsTheTokenAndSkipsControlCalls) {
  const auto user = standin.createUser("logger", "logger@example.test");
  const std::string access(user.at("access").as_string());
  standin.clearRequests();
  standin.request("GET", api("/auth/v1/token/validate/"), nullptr, access);
  standin.request("POST", api("/auth/v1/login-email/"), json::object{{"data", "nobody@example.test"}});
  const auto log = standin.requests();
  ASSERT_EQ(log.size(), 2u);
  const auto& first = log[0].as_object();
  EXPECT_EQ(first.at("method"), "GET");
  EXPECT_EQ(first.at("path"), "/api-general/auth/v1/token/validate/");
  EXPECT_EQ(first.at("headers").at("Authorization"), "<redacted>");
  EXPECT_EQ(log[1].at("body").as_string(), R"({"data":"nobody@example.test"})");
  EXPECT_FALSE(log[1].at("headers").as_object().contains("Authorization"));
  EXPECT_EQ(log[1].at("headers").at("Content-Type"), "application/json");
  // requests(1) caps the returned entries at one.
  EXPECT_EQ(standin.requests(1).size(), 1u);
  EXPECT_EQ(standin.logText().find(access), std::string::npos);
  EXPECT_EQ(standin.stdoutText().find(access), std::string::npos);
}

TEST_F(StandinControlTest, BinaryBodiesStayReadableInTheRequestLog) {
  // The body starts with "café " in UTF-8 (6 bytes) and then every byte value 0..255, for 262
  // bytes in all.
  std::string body = "caf\xC3\xA9 ";
  for (int i = 0; i < 256; ++i) body.push_back(static_cast<char>(i));
  standin.clearRequests();
  standin.requestRaw("POST", "/api-sfs/v1/upload/", body, {{"Content-Type", "application/octet-stream"}});
  const auto log = standin.requests();
  ASSERT_EQ(log.size(), 1u);
  // body_size counts the raw bytes (262). The logged body text must still begin with the valid
  // UTF-8 prefix unchanged.
  EXPECT_EQ(log[0].at("body_size"), body.size());
  EXPECT_TRUE(log[0].at("body").as_string().starts_with("caf\xC3\xA9 "));
}

// With test_control off, the control route is unknown (404). The drop fault is therefore never
// installed, and the health check still answers.
TEST(StandinProcessTest, WithoutTestControlTheControlApiDoesNotExist) {
  StandinProcess standin(StandinOptions{.seed = "", .test_control = false});
  EXPECT_EQ(standin.request("POST", "/__standin/control/faults", json::object{{"path", ".*"}, {"drop", true}})
                .status,
            404);
  EXPECT_EQ(standin.request("GET", api("/utils/v1/health-check/")).status, 200);
}

// stop() must report exit status 0 even while a WebSocket channel to the server is still open.
TEST(StandinProcessTest, StopsCleanlyOnSigterm) {
  StandinProcess standin;
  WebSocketClient channel(standin.port(), "/ws/counters/");
  EXPECT_EQ(standin.stop(), 0);
}

}  // namespace
}  // namespace velmora::standin::testing
