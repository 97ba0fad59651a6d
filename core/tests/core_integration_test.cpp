// The core services against a real velmora-standin process on loopback, with its fault injection.

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/json.hpp>
#include <fstream>
#include <mutex>

#include "core/context.h"
#include "core/net/http_client.h"
#include "core/net/transfers.h"
#include "core/net/websocket_client.h"
#include "core/rest/api_client.h"
#include "core/servers/server_selection.h"
#include "core/tests/core_test_support.h"
#include "core/tokens/token_management.h"
#include "standin/testing/standin_process.h"

namespace velmora::core {
namespace {

namespace json = boost::json;
using standin::testing::StandinProcess;
using namespace std::chrono_literals;

// Relative to a client's base URL; the served path carries the "/api-general" base in front, as
// the constants below show.
constexpr const char* kValidate = "/auth/v1/token/validate/";
constexpr const char* kValidatePattern = "/api-general/auth/v1/token/validate/";
constexpr const char* kRefreshPattern = "/api-general/auth/v1/token/refresh/";
constexpr const char* kHealthPattern = "/api-general/utils/v1/health-check/";

// Each test gets a freshly started server process, a core loop, and a temporary directory that
// serves as the secure store.
class CoreAgainstStandin : public ::testing::Test {
 protected:
  CoreAgainstStandin() { useCandidates("lb.test-api", "test-api"); }

  // (Re)creates the services with candidates on the stand-in's port; the store directory is kept.
  void useCandidates(const std::string& primary, const std::string& fallback) {
    // The old services are destroyed before settings_ is overwritten. dir_ is untouched, so stored
    // values survive a switch of candidates.
    services_.reset();
    settings_ = BuildSettings{};
    settings_.api_candidates = {url(primary), url(fallback)};
    // Hosts starting with "lb." count as the primary: a production build reuses a stored "lb."
    // server without probing.
    settings_.primary_marker = "lb.";
    settings_.storage_url = url("test-api") + "/api-sfs";
    settings_.files_url = url("test-api") + "/api-dfs";
    SecureStoreOptions store;
    store.directory = dir_.path();
    services_ = std::make_unique<CoreServices>(
        loop_.executor(), settings_, store,
        [this](const std::string& path) {
          std::lock_guard lock(mutex_);
          routes_.push_back(path);
        },
        nullptr);
  }

  std::string url(const std::string& host) const {
    // Names like "lb.test-api.localhost" resolve to loopback in the HTTP client, so one process
    // can serve as several hosts told apart by the Host header.
    return "http://" + host + ".localhost:" + std::to_string(standin_.port());
  }
  Context& ctx() { return services_->context(); }
  SecureStore& store() { return services_->store(); }
  template <typename T>
  T run(Task<T> task) {
    return testing::runOn(loop_, std::move(task));
  }
  json::value read(const char* key) { return run(store().read(key)); }
  void write(const char* key, json::value value) { run(store().write(key, std::move(value))); }

  // A signed-in user: tokens in the store, no enterprise back end, the fallback stored as the server (a test
  // build uses a stored test server without probing, which keeps the request logs exact).
  json::object signIn(const std::string& name = "alice") {
    auto triple = standin_.createUser(name, name + "@example.com");
    write("stored_account_access_token", triple.at("access"));
    write("stored_account_refresh_token", triple.at("refresh"));
    write("stored_account_enterprise_token", triple.at("enterprise_token"));
    write("stored_system_backend_ip", "");
    write("stored_api_server", json::string(url("test-api")));
    // Clearing here makes later request logs start after the sign-in writes.
    standin_.clearRequests();
    return triple;
  }

  // The requests the stand-in served since the last clearRequests(), without its own control calls.
  std::vector<json::object> served() {
    std::vector<json::object> out;
    for (auto& item : standin_.requests()) {
      auto& r = item.as_object();
      if (r.at("path").as_string().starts_with("/__standin")) continue;
      out.push_back(r);
    }
    return out;
  }
  static std::string pathOf(const json::object& r) { return std::string(r.at("path").as_string()); }
  // Header names are matched case-insensitively; an absent header gives "".
  static std::string headerOf(const json::object& r, std::string_view name) {
    for (const auto& [key, value] : r.at("headers").as_object()) {
      if (boost::algorithm::iequals(key, name)) return std::string(value.as_string());
    }
    return "";
  }
  static std::string hostOf(const json::object& r) { return headerOf(r, "host"); }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : served()) out.push_back(pathOf(r));
    return out;
  }
  std::vector<std::string> routes() {
    std::lock_guard lock(mutex_);
    return routes_;
  }
  // An HTTP 200 whose body reports "error" is accepted by one selection and refused by the other,
  // as the test below shows.
  static json::object errorHealth() {
    json::object fault{{"status", 200}};
    fault["body"] = json::object{{"status", "error"}};
    return fault;
  }
  // path may be a pattern such as "/ws/.*". count is how many matching requests get the injected
  // answer; later ones are served normally.
  void fault(const std::string& method, const std::string& path, int count, json::object what) {
    what["method"] = method;
    what["path"] = path;
    what["count"] = count;
    standin_.addFault(what);
  }

  // Declared first, so the server starts before and is destroyed after everything that talks to
  // it.
  StandinProcess standin_;
  CoreLoop loop_;
  testing::TempDir dir_;
  BuildSettings settings_;
  std::unique_ptr<CoreServices> services_;
  std::mutex mutex_;
  std::vector<std::string> routes_;
};

// ---- HTTP client ------------------------------------------------------------------------------------------

TEST_F(CoreAgainstStandin, HttpKeepsConnectionsAliveAndResolvesLocalhostNames) {
  HttpClient& http = services_->http();
  for (int i = 0; i < 3; ++i) {
    HttpRequest request;
    request.url = url("lb.test-api") + kHealthPattern;
    auto response = run(http.send(request));
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(json::parse(response.body).at("status"), "ok");
  }
  // All three requests reused one keep-alive connection, which is back in the pool now.
  EXPECT_EQ(http.idleConnections(), 1u);  // one connection served all three
  const auto log = served();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(hostOf(log[0]), "lb.test-api.localhost:" + std::to_string(standin_.port()));
}

TEST_F(CoreAgainstStandin, HttpTimeOutDropAndCancellation) {
  HttpClient& http = services_->http();
  HttpRequest request;
  request.url = url("test-api") + kHealthPattern;

  fault("GET", kHealthPattern, 1, {{"stall_ms", 3000}});
  auto timed = request;
  timed.timeout = 300ms;
  try {
    run(http.send(timed));
    ADD_FAILURE() << "no time-out";
  } catch (const std::system_error& e) {
    // A timeout surfaces as std::system_error with timed_out, while cancellation below surfaces as
    // boost's operation_aborted: two different exception types.
    EXPECT_EQ(e.code(), std::errc::timed_out);
  }

  fault("GET", kHealthPattern, 1, {{"drop", true}});
  EXPECT_THROW(run(http.send(request)), std::system_error);

  // Firing the signal interrupts a request in flight; the failure is the silent cancellation.
  fault("GET", kHealthPattern, 1, {{"stall_ms", 3000}});
  AbortSignal signal;
  AbortSignal timer_scope;
  auto cancelled = [&]() -> Task<bool> {
    after(
        loop_.executor(), 100ms, [&signal] { signal.abort(); }, timer_scope);
    try {
      co_await http.send(request, &signal);
    } catch (const boost::system::system_error& e) {
      co_return e.code() == boost::asio::error::operation_aborted;
    }
    co_return false;
  };
  EXPECT_TRUE(run(cancelled()));
  // And the client is fine afterwards.
  EXPECT_EQ(run(http.send(request)).status, 200u);
}

TEST_F(CoreAgainstStandin, MultipartBodyStreamsFilesWithTheDeclaredLength) {
  const auto file = dir_.path() / "upload.bin";
  std::string content;
  for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>('a' + i % 26));
  std::ofstream(file, std::ios::binary) << content;
  HttpRequest request;
  request.method = "POST";
  request.url = url("test-api") + "/api-sfs/v1/echo/";
  request.multipart = {MultipartPart{.name = "chat_id", .value = "42"},
                       MultipartPart{.name = "file", .file = file, .content_type = "image/png"}};
  // While the body goes out the upload counts as a running transfer (the window asks before quitting).
  std::size_t counted = 0;
  request.upload_progress = [&counted](std::uint64_t, std::uint64_t) {
    // Records the highest count seen while the body is sent: 1 during the upload, and 0 again once
    // the response has arrived.
    counted = std::max(counted, runningTransfers());
  };
  auto response = run(services_->http().send(request));
  EXPECT_NE(response.status, 0u);
  EXPECT_EQ(counted, 1u);
  EXPECT_EQ(runningTransfers(), 0u);
  const auto log = served();
  ASSERT_EQ(log.size(), 1u);
  const std::string body(log[0].at("body").as_string());
  const std::string type = headerOf(log[0], "content-type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
  const auto boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(std::to_string(body.size()), headerOf(log[0], "content-length"));
  // The length declared in Content-Length must equal what multipartLength computes for the same
  // parts and boundary, or a streamed body would not match its header.
  EXPECT_EQ(body.size(), multipartLength(request.multipart, boundary));
  EXPECT_NE(body.find("Content-Disposition: form-data; name=\"chat_id\"\r\n\r\n42\r\n"), std::string::npos);
  EXPECT_NE(body.find("name=\"file\"; filename=\"upload.bin\"\r\nContent-Type: image/png\r\n\r\n" + content +
                      "\r\n--" + boundary + "--\r\n"),
            std::string::npos);
}

TEST_F(CoreAgainstStandin, WebSocketHandshakeAndRefusal) {
  const auto triple = signIn();
  WebSocketClient socket(services_->http());
  run(socket.connect(url("test-api") + "/ws/counters/"));
  EXPECT_TRUE(socket.isOpen());
  run(socket.write(json::serialize(json::object{{"token", "not-a-token"}})));
  const auto rejected = run(socket.read());
  // A bad token and a valid token both get answers, but different ones.
  run(socket.write(json::serialize(json::object{{"token", triple.at("access")}})));
  const auto accepted = run(socket.read());
  EXPECT_FALSE(rejected.empty());
  EXPECT_FALSE(accepted.empty());
  EXPECT_NE(rejected, accepted);
  run(socket.close());
  EXPECT_FALSE(socket.isOpen());

  // The QR sign-in channel speaks first.
  WebSocketClient qr(services_->http());
  run(qr.connect(url("lb.test-api") + "/ws/qr-login/"));
  EXPECT_FALSE(run(qr.read()).empty());
  WebSocketClient refused(services_->http());
  // A plain HTTP path does not upgrade, so connect throws.
  EXPECT_THROW(run(refused.connect(url("test-api") + kHealthPattern)), std::system_error);

  // A stalled opening ends by time-out, or silently when the signal fires.
  fault("GET", "/ws/.*", 2, {{"stall_ms", 3000}});
  WebSocketClient slow(services_->http());
  try {
    run(slow.connect(url("test-api") + "/ws/counters/", {}, nullptr, 300ms));
    ADD_FAILURE() << "no time-out";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::timed_out);
  }
  AbortSignal signal;
  AbortSignal timer_scope;
  WebSocketClient aborted(services_->http());
  auto attempt = [&]() -> Task<bool> {
    after(
        loop_.executor(), 100ms, [&signal] { signal.abort(); }, timer_scope);
    try {
      co_await aborted.connect(url("test-api") + "/ws/counters/", {}, &signal);
    } catch (const boost::system::system_error& e) {
      co_return e.code() == boost::asio::error::operation_aborted;
    }
    co_return false;
  };
  EXPECT_TRUE(run(attempt()));
}

// ---- Server selection
// --------------------------------------------------------------------------------------

TEST_F(CoreAgainstStandin, SelectionProbesInOrderAndStoresTheFirstHealthy) {
  // One 503 hits the primary's probe, so the fallback is chosen and stored; the log shows both
  // probes in order.
  fault("GET", kHealthPattern, 1, {{"status", 503}});
  EXPECT_EQ(run(getAvailableServer(ctx())), url("test-api"));
  EXPECT_EQ(read("stored_api_server"), json::value(url("test-api")));
  auto log = served();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(hostOf(log[0]).rfind("lb.test-api.localhost", 0), 0u);
  EXPECT_EQ(hostOf(log[1]).rfind("test-api.localhost", 0), 0u);

  // A stored test server is used as it is by a test build.
  standin_.clearRequests();
  EXPECT_EQ(run(getAvailableServer(ctx())), url("test-api"));
  EXPECT_TRUE(served().empty());

  // Primary times out after 3000 ms: the fallback is taken.
  run(forgetServer(ctx()));
  // The 5000 ms stall exceeds the probe's 3000 ms limit, so the primary is given up.
  fault("GET", kHealthPattern, 1, {{"stall_ms", 5000}});
  EXPECT_EQ(run(getVelmoraServer(ctx())), url("test-api"));
}

TEST_F(CoreAgainstStandin, HealthAnswerStatusErrorDividesTheTwoSelections) {
  // Both candidates answer with the error body, so getAvailableServer finds none.
  fault("GET", kHealthPattern, 2, errorHealth());
  try {
    run(getAvailableServer(ctx()));
    ADD_FAILURE() << "a server was accepted";
  } catch (const NoServerError& e) {
    EXPECT_STREQ(e.what(), "getAvailableServer - No available of fast servers found");
  }
  fault("GET", kHealthPattern, 1, errorHealth());
  // The same error body hits the primary once, yet getVelmoraServer still picks it: it accepts an
  // HTTP 200 where getAvailableServer does not.
  EXPECT_EQ(run(getVelmoraServer(ctx())), url("lb.test-api"));

  // A dropped answer on a pooled connection is sent once more on a fresh one: four drops fail both.
  fault("GET", kHealthPattern, 4, {{"drop", true}});
  run(forgetServer(ctx()));
  try {
    run(getVelmoraServer(ctx()));
    ADD_FAILURE() << "a server was accepted";
  } catch (const NoServerError& e) {
    EXPECT_STREQ(e.what(), "getVelmoraServer - No available of fast servers found");
  }
}

TEST_F(CoreAgainstStandin, EnterpriseBackEndReplacesOnlyTheAvailableServer) {
  write("stored_system_backend_ip", json::string(url("enterprise")));
  standin_.clearRequests();
  // A stored enterprise back end is returned without any request; getVelmoraServer ignores it and
  // probes the primary once.
  EXPECT_EQ(run(getAvailableServer(ctx())), url("enterprise"));
  EXPECT_TRUE(served().empty());
  EXPECT_EQ(run(getVelmoraServer(ctx())), url("lb.test-api"));
  EXPECT_EQ(paths(), std::vector<std::string>{kHealthPattern});
}

TEST_F(CoreAgainstStandin, ProductionBuildReusesItsPrimaryAndProbesPastOtherServers) {
  useCandidates("lb.prod", "prod");
  ASSERT_FALSE(settings_.isTestBuild());
  struct Case {
    std::string stored;
    std::vector<std::string> probes;  // hosts probed, in order
    std::string chosen;
  };
  // Each case starts from the stored server left by the previous one. A stored primary is reused
  // without a request; a stored fallback or test server makes the build probe and choose its
  // primary, which is then stored.
  const std::vector<Case> cases = {
      {url("lb.prod"), {}, url("lb.prod")},
      {url("prod"), {"lb.prod"}, url("lb.prod")},
      {url("x.test-api"), {"lb.prod"}, url("lb.prod")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    write("stored_api_server", json::string(c.stored));
    standin_.clearRequests();
    EXPECT_EQ(run(getAvailableServer(ctx())), c.chosen);
    EXPECT_EQ(read("stored_api_server"), json::value(c.chosen));
    const auto log = served();
    ASSERT_EQ(log.size(), c.probes.size());
    for (std::size_t i = 0; i < log.size(); ++i)
      EXPECT_EQ(hostOf(log[i]).rfind(c.probes[i] + ".localhost", 0), 0u);
  }
}

// ---- REST clients
// ------------------------------------------------------------------------------------------

TEST_F(CoreAgainstStandin, FactoriesNeedATokenExceptThePublicOne) {
  // With no tokens stored, these factories give no client, and no request is needed to decide
  // that.
  EXPECT_FALSE(run(generalAPI(ctx())));
  EXPECT_FALSE(run(velmoraAPI(ctx())));
  EXPECT_FALSE(run(storageAPI(ctx())));
  EXPECT_FALSE(run(ipfsAPI(ctx())));
  write("stored_system_backend_ip", "");
  auto client = run(publicAPI(ctx()));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->baseUrl(), url("lb.test-api") + "/api-general");
  EXPECT_TRUE(served().size() >= 1);  // it probed
  // A missing token only withholds the client; it routes nowhere.
  EXPECT_TRUE(routes().empty());
}

TEST_F(CoreAgainstStandin, ServerErrorThenSuccessGoesToAFreshlySelectedServer) {
  signIn();
  fault("GET", kValidatePattern, 1, {{"status", 503}});
  auto client = run(generalAPI(ctx()));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->baseUrl(), url("test-api") + "/api-general");
  auto answer = run(client->get(kValidate));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  // The 503 leads to a fresh health probe, which finds the primary healthy, and the request is
  // repeated there; baseUrl moves from the fallback to the primary.
  EXPECT_EQ(paths(), (std::vector<std::string>{kValidatePattern, kHealthPattern, kValidatePattern}));
  EXPECT_EQ(client->baseUrl(), url("lb.test-api") + "/api-general");
  EXPECT_EQ(hostOf(served().back()).rfind("lb.test-api.localhost", 0), 0u);
}

TEST_F(CoreAgainstStandin, SecondServerErrorIsRaisedWithoutAThirdAttempt) {
  signIn();
  // The count of 5 is more than can be used, so exactly two validations prove that no third
  // attempt follows.
  fault("GET", kValidatePattern, 5, {{"status", 503}, {"body", json::object{{"detail", "busy"}}}});
  auto client = run(velmoraAPI(ctx()));
  ASSERT_TRUE(client);
  try {
    run(client->get(kValidate));
    ADD_FAILURE() << "no error";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 503u);
    EXPECT_EQ(e.body().at("detail"), "busy");
  }
  int validations = 0;
  for (const auto& p : paths()) validations += p == kValidatePattern;
  EXPECT_EQ(validations, 2);
}

TEST_F(CoreAgainstStandin, InternalErrorForgetsTheServerAndTheNextRequestProbes) {
  signIn();
  fault("GET", kValidatePattern, 1, {{"status", 500}});
  auto client = run(generalAPI(ctx()));
  ASSERT_TRUE(client);
  EXPECT_THROW(run(client->get(kValidate)), ApiError);
  EXPECT_EQ(paths(), std::vector<std::string>{kValidatePattern});
  // A 500 is raised at once and clears the stored server, so the next factory call has to probe.
  EXPECT_TRUE(read("stored_api_server").is_null());
  standin_.clearRequests();
  auto next = run(velmoraAPI(ctx()));
  ASSERT_TRUE(next);
  EXPECT_EQ(paths(), std::vector<std::string>{kHealthPattern});
}

TEST_F(CoreAgainstStandin, UnauthorizedRefreshesWaitsAndRepeatsWithTheNewToken) {
  const auto triple = signIn();
  fault("GET", kValidatePattern, 1, {{"status", 401}});
  auto client = run(generalAPI(ctx()));
  ASSERT_TRUE(client);
  auto answer = run(client->get(kValidate));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_EQ(paths(), (std::vector<std::string>{kValidatePattern, kRefreshPattern, kValidatePattern}));
  EXPECT_NE(read("stored_account_access_token"), triple.at("access"));
  EXPECT_NE(read("stored_account_refresh_token"), triple.at("refresh"));
  // The refresh sends the old refresh token; both stored tokens are then replaced.
  EXPECT_EQ(served()[1].at("body").as_string(),
            json::serialize(json::object{{"refresh", triple.at("refresh")}}));

  // A second 401 is raised.
  standin_.clearRequests();
  // The request repeated after the refresh is rejected again and raised, without a second refresh
  // and without ending the session.
  fault("GET", kValidatePattern, 2, {{"status", 401}});
  auto again = run(generalAPI(ctx()));
  try {
    run(again->get(kValidate));
    ADD_FAILURE() << "no error";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 401u);
  }
  EXPECT_EQ(paths(), (std::vector<std::string>{kValidatePattern, kRefreshPattern, kValidatePattern}));
  EXPECT_TRUE(routes().empty());
}

TEST_F(CoreAgainstStandin, ConcurrentUnauthorizedAnswersRefreshOneAfterAnother) {
  const auto triple = signIn();
  fault("GET", kValidatePattern, 3, {{"status", 401}});
  // Slow refreshes make an overlap visible: two at once would both send the same refresh token.
  fault("POST", kRefreshPattern, 3, {{"stall_ms", 200}});
  auto one = [this]() -> Task<unsigned> {
    auto client = co_await generalAPI(ctx());
    auto answer = co_await client->get(kValidate);
    co_return answer ? answer->status : 0;
  };
  std::vector<std::future<unsigned>> futures;
  std::promise<void> started;
  loop_.post([&] {
    // The futures are created on the loop thread, and started tells the test thread they all
    // exist.
    for (int i = 0; i < 3; ++i)
      futures.push_back(boost::asio::co_spawn(loop_.executor(), one(), boost::asio::use_future));
    started.set_value();
  });
  started.get_future().wait();
  for (auto& f : futures) EXPECT_EQ(f.get(), 200u);

  std::vector<std::string> refresh_bodies;
  int validations = 0;
  for (const auto& r : served()) {
    if (pathOf(r) == kRefreshPattern) refresh_bodies.emplace_back(r.at("body").as_string());
    validations += pathOf(r) == kValidatePattern;
  }
  ASSERT_EQ(refresh_bodies.size(), 3u);
  EXPECT_EQ(validations, 6);  // each request repeated once
  // Refreshes run one after another: the first sends the signed-in token, and each later one sends
  // the token the previous refresh stored, so no two bodies match.
  EXPECT_EQ(refresh_bodies[0], json::serialize(json::object{{"refresh", triple.at("refresh")}}));
  EXPECT_NE(refresh_bodies[0], refresh_bodies[1]);
  EXPECT_NE(refresh_bodies[1], refresh_bodies[2]);
  EXPECT_TRUE(routes().empty());  // every refresh used a live token
  EXPECT_FALSE(ctx().tokens.refreshRunning());
}

TEST_F(CoreAgainstStandin, RefreshFailuresEndTheSession) {
  struct Case {
    const char* name;
    json::object refresh_fault;
  };
  // An answer without a refresh token, a 401 to the refresh, and a dropped connection all end the
  // session the same way: ApiError, route "/out", both tokens cleared.
  const std::vector<Case> cases = {
      {"answer without refresh", {{"status", 200}, {"body", json::object{{"access", "only-access"}}}}},
      {"401 to the refresh itself", {{"status", 401}}},
      {"no connection", {{"drop", true}}},
  };
  int user = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex_);
      routes_.clear();
    }
    // Each case signs in a new user, which stores fresh tokens after the previous case cleared
    // them.
    signIn("user" + std::to_string(user++));
    fault("GET", kValidatePattern, 2, {{"status", 401}});
    fault("POST", kRefreshPattern, 1, c.refresh_fault);
    auto client = run(generalAPI(ctx()));
    ASSERT_TRUE(client);
    EXPECT_THROW(run(client->get(kValidate)), ApiError);
    EXPECT_EQ(routes(), std::vector<std::string>{"/out"});
    EXPECT_TRUE(read("stored_account_access_token").is_null());
    EXPECT_TRUE(read("stored_account_refresh_token").is_null());
    int refreshes = 0;
    for (const auto& p : paths()) refreshes += p == kRefreshPattern;
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(ctx().tokens.refreshRunning());
    // The refresh fails before any repetition, so one of the two 401 injections is still pending
    // and must not reach the next case.
    standin_.clearFaults();
  }
}

TEST_F(CoreAgainstStandin, EnterpriseRoutingOfGeneralAndVelmoraClients) {
  signIn();
  // Only the enterprise token is valid: a request that carries the access token meets a 401.
  write("stored_account_access_token", "expired-access-token");
  write("stored_system_backend_ip", json::string(url("enterprise")));
  standin_.clearRequests();

  auto general = run(generalAPI(ctx()));
  ASSERT_TRUE(general);
  EXPECT_EQ(general->baseUrl(), url("enterprise") + "/api-general");
  // The general client goes to the enterprise host with the enterprise token and succeeds in one
  // request.
  EXPECT_EQ(run(general->get(kValidate))->status, 200u);
  auto log = served();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(hostOf(log[0]).rfind("enterprise.localhost", 0), 0u);

  standin_.clearRequests();
  auto velmora = run(velmoraAPI(ctx()));
  ASSERT_TRUE(velmora);
  EXPECT_EQ(velmora->baseUrl(), url("test-api") + "/api-general");
  EXPECT_EQ(run(velmora->get(kValidate))->status, 200u);
  // The other client uses the access token on the fallback host: 401, refresh, repetition, all on
  // that host.
  EXPECT_EQ(paths(), (std::vector<std::string>{kValidatePattern, kRefreshPattern, kValidatePattern}));
  for (const auto& r : served()) EXPECT_EQ(hostOf(r).rfind("test-api.localhost", 0), 0u);
}

TEST_F(CoreAgainstStandin, FileStoreRepeatsAServerErrorAtOnceToTheSameServer) {
  signIn();
  const auto file = dir_.path() / "piece.bin";
  std::ofstream(file, std::ios::binary) << std::string(5000, 'z');
  // One 502 to any file-store path: the upload is repeated once at once to the same host, with no
  // probe and no change to the stored server.
  fault("POST", "/api-sfs/.*", 1, {{"status", 502}});
  auto client = run(storageAPI(ctx()));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->baseUrl(), url("test-api") + "/api-sfs");
  try {
    run(client->postMultipart("/v1/upload/", {MultipartPart{.name = "file", .file = file}}));
  } catch (const ApiError& e) {
    EXPECT_NE(e.status(), 502u);  // whatever the route answers, the 502 was not the last word
  }
  const auto log = served();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(pathOf(log[0]), "/api-sfs/v1/upload/");
  EXPECT_EQ(pathOf(log[1]), "/api-sfs/v1/upload/");
  EXPECT_EQ(hostOf(log[0]), hostOf(log[1]));
  EXPECT_EQ(read("stored_api_server"), json::value(url("test-api")));

  // 500 is raised at once and leaves the stored server alone.
  standin_.clearRequests();
  // Unlike the general client, the file store raises a 500 after one request and keeps the stored
  // server.
  fault("POST", "/api-sfs/.*", 1, {{"status", 500}});
  try {
    run(client->postMultipart("/v1/upload/", {MultipartPart{.name = "file", .file = file}}));
    ADD_FAILURE() << "no error";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 500u);
  }
  EXPECT_EQ(served().size(), 1u);
  EXPECT_EQ(read("stored_api_server"), json::value(url("test-api")));
}

TEST_F(CoreAgainstStandin, CancelledRequestEndsWithNothing) {
  signIn();
  fault("GET", kValidatePattern, 1, {{"stall_ms", 5000}});
  AbortSignal signal;
  auto task = [&]() -> Task<bool> {
    // The signal given to the factory also reaches the client's requests; aborting it 100 ms into
    // the 5000 ms stall makes get return an empty optional instead of throwing, and nothing is
    // routed.
    auto client = co_await generalAPI(ctx(), &signal);
    AbortSignal timer_scope;
    after(
        loop_.executor(), 100ms, [&signal] { signal.abort(); }, timer_scope);
    auto answer = co_await client->get(kValidate);
    co_return answer.has_value();
  };
  EXPECT_FALSE(run(task()));
  EXPECT_TRUE(routes().empty());
}

// ---- Tokens
// ------------------------------------------------------------------------------------------------

TEST_F(CoreAgainstStandin, ValidationWithAValidTokenSendsOneRequest) {
  signIn();
  AbortSignal signal;
  run(validateAccessToken(ctx(), signal));
  EXPECT_EQ(paths(), std::vector<std::string>{kValidatePattern});
}

TEST_F(CoreAgainstStandin, ValidationOfARejectedTokenRenewsAndValidatesAgain) {
  const auto triple = signIn();
  // Both the first validation and its repetition inside the client are rejected.
  fault("GET", kValidatePattern, 2, {{"status", 401}});
  AbortSignal signal;
  run(validateAccessToken(ctx(), signal));
  // Validation gets 401, the client refreshes and repeats, gets 401 again and raises.
  // validateAccessToken then renews directly, and the next validation succeeds: five requests.
  EXPECT_EQ(paths(), (std::vector<std::string>{kValidatePattern, kRefreshPattern, kValidatePattern,
                                               kRefreshPattern, kValidatePattern}));
  EXPECT_TRUE(routes().empty());
  EXPECT_TRUE(read("stored_account_access_token").is_string());
}

TEST_F(CoreAgainstStandin, ValidationGivesUpWhenFreshTokensKeepBeingRejected) {
  signIn();
  // 1000 injections keep every validation rejected for the whole test.
  fault("GET", kValidatePattern, 1000, {{"status", 401}});
  AbortSignal signal;
  run(validateAccessToken(ctx(), signal));
  int validations = 0, refreshes = 0;
  for (const auto& p : paths()) {
    validations += p == kValidatePattern;
    refreshes += p == kRefreshPattern;
  }
  // Each validation is repeated once inside the client after its own refresh; between validations one direct
  // renewal each, at most kMaxValidationRenewals of them.
  EXPECT_EQ(validations, 2 * (kMaxValidationRenewals + 1));
  EXPECT_EQ(refreshes, (kMaxValidationRenewals + 1) + kMaxValidationRenewals);
  EXPECT_EQ(routes(), std::vector<std::string>{"/out"});
  EXPECT_TRUE(read("stored_account_access_token").is_null());
}

TEST_F(CoreAgainstStandin, ValidationFailureOtherThanUnauthorizedIsOnlyLogged) {
  signIn();
  // A 404 ends the validation without refreshing, routing or clearing tokens.
  fault("GET", kValidatePattern, 1, {{"status", 404}});
  AbortSignal signal;
  run(validateAccessToken(ctx(), signal));
  EXPECT_TRUE(routes().empty());
  EXPECT_TRUE(read("stored_account_access_token").is_string());
}

}  // namespace
}  // namespace velmora::core
