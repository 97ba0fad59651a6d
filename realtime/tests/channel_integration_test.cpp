// Channels against a real velmora-standin process and against a small recording WebSocket server that keeps
// every frame it receives, in order, per connection.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/json.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/context.h"
#include "core/runtime/core_loop.h"
#include "core/servers/server_selection.h"
#include "core/tests/core_test_support.h"
#include "realtime/channel.h"
#include "realtime/openers.h"
#include "standin/testing/standin_process.h"

namespace velmora::realtime {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;
using namespace std::chrono_literals;

// Upper bound for anything the tests wait for; only a broken channel ever reaches it.
constexpr auto kGuard = 30s;

// Blocks until pred holds or kGuard passes and returns pred's last value, so a timeout fails an
// ASSERT_TRUE instead of hanging. Whoever changes the watched state must do so under the same
// mutex and then notify cv.
template <typename Pred>
bool waitUntil(std::mutex& mutex, std::condition_variable& cv, Pred pred) {
  std::unique_lock lock(mutex);
  return cv.wait_for(lock, kGuard, pred);
}

// A WebSocket server on loopback that accepts every connection and records its target and frames.
class RecordingServer {
 public:
  // target is the request target of the HTTP upgrade, such as "/ws/signals/"; frames holds the
  // payload of every message read on that connection, in arrival order.
  struct Connection {
    std::string target;
    std::vector<std::string> frames;
  };

  // Port 0 lets the system pick a free loopback port. The accept coroutine is spawned before the
  // thread starts, and all socket work then runs on that one io thread.
  RecordingServer() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  // Shutdown is posted to the io thread because the acceptor and live_ are only touched there.
  // Closing the acceptor makes the accept loop end, and stop() lets run() return so the join
  // completes.
  ~RecordingServer() {
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      dropLive();
      io_.stop();
    });
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Ends every open connection without a closing handshake.
  void dropAll() {
    // The posted lambda refers to this local promise, so dropAll must block on the future until
    // the io thread has closed every socket.
    std::promise<void> done;
    asio::post(io_, [this, &done] {
      dropLive();
      done.set_value();
    });
    done.get_future().get();
  }
  // Returns a copy taken under the lock, so callers can inspect it while the io thread keeps
  // appending.
  std::vector<Connection> connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Waits until connection `index` has at least `count` frames.
  bool waitForFrames(std::size_t index, std::size_t count) {
    // The size check comes first because connection `index` may not have finished its upgrade yet.
    return waitUntil(mutex_, cv_, [&] {
      return connections_.size() > index && connections_[index].frames.size() >= count;
    });
  }

 private:
  using Stream = beast::websocket::stream<beast::tcp_stream>;

  // Each accepted socket gets its own serve coroutine. Any accept error, including the one caused
  // by the destructor closing the acceptor, ends the loop.
  asio::awaitable<void> accept() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(io_, serve(std::make_shared<Stream>(std::move(socket))), asio::detached);
    }
  }

  // The upgrade request is read by hand, so its target can be recorded. A connection is added only
  // after the handshake succeeds, so indices follow the order in which upgrades complete. Entries
  // are never removed, so connections_[index] stays valid while other connections push new
  // entries. Reading continues until any error, whether a peer close or dropLive closing the
  // socket.
  asio::awaitable<void> serve(std::shared_ptr<Stream> ws) {
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> upgrade;
    auto [read_ec, read_n] = co_await beast::http::async_read(ws->next_layer(), buffer, upgrade,
                                                              asio::as_tuple(asio::use_awaitable));
    if (read_ec) co_return;
    auto [accept_ec] = co_await ws->async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
    if (accept_ec) co_return;
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      connections_.push_back({std::string(upgrade.target()), {}});
      index = connections_.size() - 1;
    }
    cv_.notify_all();
    // Only a weak reference is kept; this coroutine's shared_ptr keeps the stream alive. Expired
    // entries stay in the list until the next dropLive.
    live_.push_back(ws);
    for (;;) {
      beast::flat_buffer frame;
      auto [ec, n] = co_await ws->async_read(frame, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      {
        std::lock_guard lock(mutex_);
        connections_[index].frames.push_back(beast::buffers_to_string(frame.data()));
      }
      cv_.notify_all();
    }
  }

  // Closes the raw TCP socket under the WebSocket, so no close frame is sent and the pending read
  // in serve fails. Streams that are already gone are skipped, and the list starts empty again.
  void dropLive() {
    for (auto& weak : live_) {
      if (auto ws = weak.lock()) {
        boost::system::error_code ignored;
        beast::get_lowest_layer(*ws).socket().close(ignored);
      }
    }
    live_.clear();
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::weak_ptr<Stream>> live_;  // io thread only
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Connection> connections_;
  std::thread thread_;
};

// What a channel's owner saw, in order.
class Events {
 public:
  // Each event is appended under the lock before the notify, so a waiter that wakes always finds
  // it in list_.
  ChannelHandler handler() {
    return syncHandler([this](const ChannelEvent& event) {
      {
        std::lock_guard lock(mutex_);
        list_.push_back(event);
      }
      cv_.notify_all();
    });
  }
  std::vector<ChannelEvent> list() {
    std::lock_guard lock(mutex_);
    return list_;
  }
  // An empty text matches events of the type with any text.
  std::size_t count(ChannelEventType type, std::string_view text = {}) {
    std::lock_guard lock(mutex_);
    return countLocked(type, text);
  }
  // Waits until at least `n` events of the type (and text, when given) have arrived.
  bool waitFor(ChannelEventType type, std::size_t n = 1, std::string_view text = {}) {
    return waitUntil(mutex_, cv_, [&] { return countLocked(type, text) >= n; });
  }
  // Scans every recorded message on each wake-up, so a match that arrived before the call also
  // counts.
  bool waitForMessage(const std::function<bool(const std::string&)>& pred) {
    return waitUntil(mutex_, cv_, [&] {
      for (const auto& e : list_) {
        if (e.type == ChannelEventType::kMessage && pred(e.text)) return true;
      }
      return false;
    });
  }

 private:
  // Caller must hold mutex_.
  std::size_t countLocked(ChannelEventType type, std::string_view text) const {
    std::size_t n = 0;
    for (const auto& e : list_) {
      if (e.type == type && (text.empty() || e.text == text)) ++n;
    }
    return n;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ChannelEvent> list_;
};

// The reconnection wait as tests see it: records each delay, waits `pause` instead of the delay, and stays
// in the wait while held. Notes when the wait was cancelled (the channel was closed while waiting).
class Waits {
 public:
  // A zero pause means the wait does not sleep before the hold check. The function returned by fn
  // keeps a raw pointer, so this object must outlive every channel given that function.
  explicit Waits(std::chrono::milliseconds pause = 0ms) : pause_(pause) {}
  std::function<core::Task<void>(std::chrono::milliseconds)> fn() {
    return [this](std::chrono::milliseconds delay) { return wait(this, delay); };
  }
  // held_ is atomic because the test thread sets it while the wait coroutine polls it on the loop.
  void hold(bool held) { held_ = held; }
  std::vector<long> delays() {
    std::lock_guard lock(mutex_);
    return delays_;
  }
  bool waitForDelays(std::size_t n) {
    return waitUntil(mutex_, cv_, [&] { return delays_.size() >= n; });
  }
  bool waitForCancelled() {
    return waitUntil(mutex_, cv_, [&] { return cancelled_; });
  }

 private:
  // self is a parameter, so it lives in the coroutine frame and does not rely on the lambda that
  // started the call. The requested delay is recorded before any sleeping, so waitForDelays
  // returns as soon as the channel starts to wait. The time actually spent is pause_ plus any held
  // time, polled every 5 ms, and never the delay itself. Any exception from a sleep sets
  // cancelled_ and is rethrown, so the channel still sees its wait ending abnormally.
  static core::Task<void> wait(Waits* self, std::chrono::milliseconds delay) {
    {
      std::lock_guard lock(self->mutex_);
      self->delays_.push_back(static_cast<long>(delay.count()));
    }
    self->cv_.notify_all();
    try {
      if (self->pause_.count() > 0) co_await core::sleepFor(self->pause_);
      while (self->held_) co_await core::sleepFor(5ms);
    } catch (...) {
      {
        std::lock_guard lock(self->mutex_);
        self->cancelled_ = true;
      }
      self->cv_.notify_all();
      throw;
    }
  }

  std::chrono::milliseconds pause_;
  std::atomic<bool> held_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<long> delays_;
  // Guarded by mutex_ and never reset, so each channel needs its own Waits.
  bool cancelled_ = false;
};

class ChannelsAgainstStandin : public ::testing::Test {
 protected:
  ChannelsAgainstStandin() {
    settings_.api_candidates = {url("lb.test-api"), url("test-api")};
    settings_.primary_marker = "lb.";
    core::SecureStoreOptions store;
    store.directory = dir_.path();
    services_ = std::make_unique<core::CoreServices>(
        loop_.executor(), settings_, store, [](const std::string&) {}, nullptr);
  }
  ~ChannelsAgainstStandin() override {
    // Channels end their coroutines a few loop turns after closing; let them go before the services do.
    onLoop([this] { owner_.abort(); });
    // A fixed 200 ms sleep on the loop gives those coroutines the loop turns they need before
    // services_ is destroyed.
    run(core::sleepFor(200ms));
  }

  std::string url(const std::string& host) const {
    return "http://" + host + ".localhost:" + std::to_string(standin_.port());
  }
  core::Context& ctx() { return services_->context(); }
  template <typename T>
  T run(core::Task<T> task) {
    // Blocks the test thread until the task has finished on the core loop.
    return core::testing::runOn(loop_, std::move(task));
  }
  json::value read(const char* key) { return run(services_->store().read(key)); }
  void write(const char* key, json::value value) { run(services_->store().write(key, std::move(value))); }
  template <typename F>
  void onLoop(F fn) {
    std::promise<void> done;
    loop_.post([&] {
      fn();
      done.set_value();
    });
    done.get_future().get();
  }
  // Drops the test's reference on the loop, which closes the channel.
  void release(std::shared_ptr<Channel>& channel) {
    onLoop([&] { channel.reset(); });
  }
  // The attempt counter is read on the loop, like every other access to a channel in these tests.
  int attemptOf(const std::shared_ptr<Channel>& channel) {
    int n = 0;
    onLoop([&] { n = channel->attempt(); });
    return n;
  }

  // A signed-in user with the stand-in's fallback stored as the server (a test build uses it unprobed).
  json::object signIn(const std::string& name = "alice", std::string server = "") {
    auto user = standin_.createUser(name, name + "@example.com");
    write("stored_account_access_token", user.at("access"));
    write("stored_account_refresh_token", user.at("refresh"));
    write("stored_account_enterprise_token", user.at("enterprise_token"));
    write("stored_system_backend_ip", "");
    write("stored_api_server", json::string(server.empty() ? url("test-api") : server));
    return user;
  }
  std::string access(const json::object& user) const { return std::string(user.at("access").as_string()); }
  void dropChannels() { standin_.control("POST", "/__standin/control/drop-channels"); }
  std::size_t upgrades(std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : standin_.requests()) {
      if (r.as_object().at("path").as_string() == path) ++n;
    }
    return n;
  }

  StandinProcess standin_;
  core::testing::TempDir dir_;
  core::CoreLoop loop_;
  core::BuildSettings settings_;
  std::unique_ptr<core::CoreServices> services_;
  core::AbortSignal owner_;  // loop thread only
};

// Tells counter payloads, which are JSON objects, apart from control texts such as
// kAuthenticationSuccessful. A parse failure counts as false.
bool isJsonObject(const std::string& text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  return !ec && value.is_object();
}

TEST_F(ChannelsAgainstStandin, AuthenticatesAndDeliversCounterChangesInOrder) {
  const auto alice = signIn();
  Events events;
  auto channel = run(mainSocket(ctx(), "counters", events.handler(), owner_));
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->url(), "ws://test-api.localhost:" + std::to_string(standin_.port()) + "/ws/counters/");
  // Waiting for authentication first ensures the channel is listening before the sync request
  // triggers the counter message.
  ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 1, kAuthenticationSuccessful));

  // Any counter change is announced on the user's "counters" channel.
  ASSERT_EQ(standin_.request("GET", api("/counters/v1/sync/"), nullptr, access(alice)).status, 200);
  ASSERT_TRUE(events.waitForMessage(isJsonObject));
  const auto seen = events.list();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].type, ChannelEventType::kOpen);
  EXPECT_EQ(seen[1].text, kAuthenticationSuccessful);
  EXPECT_TRUE(isJsonObject(seen[2].text));
  EXPECT_EQ(events.count(ChannelEventType::kError), 0u);
  release(channel);
}

// With the access token cleared, each opener returns null rather than throwing.
TEST_F(ChannelsAgainstStandin, NoChannelWithoutTokenAndNoServerFails) {
  signIn();
  write("stored_account_access_token", nullptr);
  Events events;
  EXPECT_EQ(run(mainSocket(ctx(), "counters", events.handler(), owner_)), nullptr);
  EXPECT_EQ(run(signalsSocket(ctx(), events.handler(), owner_)), nullptr);
  EXPECT_EQ(run(blogSocket(ctx(), "new-blog-posts", 7, events.handler(), owner_)), nullptr);

  // Both candidates unhealthy and nothing stored: the opener fails like the selection does.
  signIn("bob");
  write("stored_api_server", nullptr);
  // A count of 2 makes the health check fail for both candidates; with no stored server, selection
  // then has nothing to fall back on.
  standin_.addFault(
      json::object{{"method", "GET"}, {"path", core::kHealthCheckPath}, {"count", 2}, {"status", 503}});
  EXPECT_THROW(run(mainSocket(ctx(), "counters", events.handler(), owner_)), core::NoServerError);
  EXPECT_EQ(upgrades("/ws/counters/"), 0u);
}

TEST_F(ChannelsAgainstStandin, DelaysFollowTheScheduleAndAStableConnectionStartsItAgain) {
  signIn();
  struct Case {
    double r;
    int failures;
    std::chrono::milliseconds stable_after;
    std::vector<long> delays;  // the failed attempts, then the one after the open connection is lost
  };
  // Worked numbers: r=0 gives a minimum of 1000 ms and growth of 30% per attempt, so 1000, 1300,
  // 1690, 2197. With stable_after 0 the counter restarts and the loss costs 1000 again. With 1h it
  // does not, so the loss is attempt 5, which is 2856. r near 1 gives 5000, 6500, 8450, then 10985
  // capped at 10000, and 5000 again after the reset.
  const Case cases[] = {
      {0.0, 4, 0ms, {1000, 1300, 1690, 2197, 1000}},
      {0.0, 4, 1h, {1000, 1300, 1690, 2197, 2856}},
      {0.99999999, 5, 0ms, {5000, 6500, 8450, 10000, 10000, 5000}},
  };
  for (const auto& c : cases) {
    standin_.clearFaults();
    standin_.clearRequests();
    standin_.addFault(
        json::object{{"method", "GET"}, {"path", "/ws/.*"}, {"count", c.failures}, {"drop", true}});
    Events events;
    Waits waits;
    ChannelOptions options;
    // A fixed random value makes the minimum delay, and so the whole schedule, deterministic.
    options.random = [r = c.r] { return r; };
    options.wait = waits.fn();
    options.stable_after = c.stable_after;
    auto channel = run(mainSocket(ctx(), "counters", events.handler(), owner_, options));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 1, kAuthenticationSuccessful));
    EXPECT_EQ(events.count(ChannelEventType::kError), static_cast<std::size_t>(c.failures));
    if (c.stable_after == 0ms) {
      // The reset happens some time after opening, so the counter is polled for up to 10 s.
      for (int i = 0; i < 1000 && attemptOf(channel) != 0; ++i) std::this_thread::sleep_for(10ms);
      EXPECT_EQ(attemptOf(channel), 0);
    } else {
      EXPECT_EQ(attemptOf(channel), c.failures);
    }
    // Losing the open connection adds exactly one more recorded delay and, as the next check
    // shows, a single close event. The failed attempts were reported as errors, not closes.
    dropChannels();
    ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 2, kAuthenticationSuccessful));
    EXPECT_EQ(waits.delays(), c.delays) << "r=" << c.r;
    EXPECT_EQ(events.count(ChannelEventType::kClose), 1u);
    release(channel);
  }
}

TEST_F(ChannelsAgainstStandin, ErrorForgetsTheServerAndSelectsAgain) {
  signIn();
  // Only the first upgrade is dropped; holding the wait keeps the channel from reconnecting while
  // the test watches server selection happen.
  standin_.addFault(json::object{{"method", "GET"}, {"path", "/ws/.*"}, {"count", 1}, {"drop", true}});
  Events events;
  Waits waits;
  waits.hold(true);
  ChannelOptions options;
  options.wait = waits.fn();
  auto channel = run(mainSocket(ctx(), "counters", events.handler(), owner_, options));
  ASSERT_TRUE(events.waitFor(ChannelEventType::kError));
  // Nothing stored any more, so the selection probes: the primary candidate answers and is stored.
  bool stored = false;
  // Polls the store for up to about 30 s until selection has written the primary candidate.
  for (int i = 0; i < 3000 && !stored; ++i) {
    stored = read("stored_api_server") == json::value(json::string(url("lb.test-api")));
    if (!stored) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(stored);
  EXPECT_GE(upgrades(core::kHealthCheckPath), 1u);
  // The channel keeps its own address.
  waits.hold(false);
  ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 1, kAuthenticationSuccessful));
  // The address still uses test-api, so the newly stored lb.test-api server does not affect an
  // existing channel.
  EXPECT_EQ(channel->url(), "ws://test-api.localhost:" + std::to_string(standin_.port()) + "/ws/counters/");
  release(channel);
}

TEST_F(ChannelsAgainstStandin, SurvivesAStandinRestart) {
  const auto alice = signIn();
  Events events;
  Waits waits(20ms);
  ChannelOptions options;
  options.wait = waits.fn();
  auto channel = run(mainSocket(ctx(), "counters", events.handler(), owner_, options));
  ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 1, kAuthenticationSuccessful));

  standin_.restart();
  ASSERT_TRUE(events.waitFor(ChannelEventType::kClose));
  ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 2, kAuthenticationSuccessful));
  ASSERT_EQ(standin_.request("GET", api("/counters/v1/sync/"), nullptr, access(alice)).status, 200);
  EXPECT_TRUE(events.waitForMessage(isJsonObject));
  release(channel);
}

TEST_F(ChannelsAgainstStandin, KeepsTheTokenItWasCreatedWith) {
  signIn();
  Events events;
  Waits waits;
  ChannelOptions options;
  options.wait = waits.fn();
  auto channel = run(mainSocket(ctx(), "counters", events.handler(), owner_, options));
  ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 1, kAuthenticationSuccessful));

  // A later token in the store (here one the server refuses) does not reach the open channel.
  write("stored_account_access_token", "replaced-after-creation");
  dropChannels();
  ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 2, kAuthenticationSuccessful));
  EXPECT_EQ(events.count(ChannelEventType::kMessage, kTokenInvalid), 0u);

  // A channel created now does read the new one.
  Events later;
  auto fresh = run(mainSocket(ctx(), "counters", later.handler(), owner_));
  // A new opener reads the store, sends the refused token and receives kTokenInvalid.
  ASSERT_TRUE(later.waitFor(ChannelEventType::kMessage, 1, kTokenInvalid));
  release(fresh);
  release(channel);
}

TEST_F(ChannelsAgainstStandin, ClosingStopsReconnection) {
  signIn();
  enum class How { kClose, kOwnerSignal, kLastReference };
  for (const How how : {How::kClose, How::kOwnerSignal, How::kLastReference}) {
    Events events;
    Waits waits;
    waits.hold(true);
    ChannelOptions options;
    options.wait = waits.fn();
    std::unique_ptr<core::AbortSignal> owner;
    // Each round uses its own owner signal, created and destroyed on the loop, so aborting it does
    // not affect owner_.
    onLoop([&] { owner = std::make_unique<core::AbortSignal>(); });
    auto channel = run(mainSocket(ctx(), "counters", events.handler(), *owner, options));
    ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 1, kAuthenticationSuccessful));
    dropChannels();
    // The connection is lost and the channel is now inside its reconnection wait.
    ASSERT_TRUE(waits.waitForDelays(1));  // lost, now waiting to reconnect
    // Snapshot of upgrades so far; after closing, this count and the event count must not change.
    const auto connections = upgrades("/ws/counters/");

    onLoop([&] {
      switch (how) {
        case How::kClose:
          channel->close();
          break;
        case How::kOwnerSignal:
          owner->abort();
          break;
        case How::kLastReference:
          channel.reset();
          break;
      }
    });
    // The wait ends by cancellation: the reconnection loop is gone, not merely paused.
    ASSERT_TRUE(waits.waitForCancelled());
    waits.hold(false);
    // In the last-reference case the pointer is already null, so there is nothing left to inspect.
    if (channel) {
      onLoop([&] {
        EXPECT_TRUE(channel->isClosed());
        // A send on a closed channel is discarded, not queued.
        channel->send("ignored");
        EXPECT_EQ(channel->queued(), 0u);
      });
    }
    const auto seen = events.count(ChannelEventType::kOpen) + events.count(ChannelEventType::kMessage);
    run(core::sleepFor(300ms));
    EXPECT_EQ(upgrades("/ws/counters/"), connections);
    EXPECT_EQ(events.count(ChannelEventType::kOpen) + events.count(ChannelEventType::kMessage), seen);
    // Exactly one recorded delay shows that no second reconnection wait started after
    // cancellation.
    EXPECT_EQ(waits.delays().size(), 1u);
    if (channel) release(channel);
    onLoop([&] { owner.reset(); });
  }
}

TEST_F(ChannelsAgainstStandin, SignalSentWhileDownReachesThePeerAfterReconnection) {
  signIn("alice");
  const auto bob = standin_.createUser("bob", "bob@example.com");
  Events events;
  Waits waits;
  ChannelOptions options;
  options.wait = waits.fn();
  auto channel = run(signalsSocket(ctx(), events.handler(), owner_, options));
  ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 1, kAuthenticationSuccessful));
  // Holding the wait before the drop keeps the channel down long enough to queue a message.
  waits.hold(true);
  dropChannels();
  ASSERT_TRUE(waits.waitForDelays(1));
  const json::object offer{
      {"type", "offer"}, {"chat_id", 12}, {"offer", "sdp"}, {"targets", json::array{"bob"}}};
  onLoop([&] {
    channel->send(json::serialize(offer));
    EXPECT_FALSE(channel->isOpen());
    EXPECT_EQ(channel->queued(), 1u);
  });

  // Bob connects directly as the peer named in targets, and must be authenticated before the offer
  // is relayed.
  standin::testing::WebSocketClient peer(standin_.port(), "/ws/signals/");
  peer.send(json::serialize(json::object{{"token", bob.at("access")}, {"type", "auth"}}));
  ASSERT_EQ(peer.receive(), std::string(kAuthenticationSuccessful));
  // Releasing the wait lets the channel reconnect. The relayed offer, marked as coming from alice,
  // shows that the queued frame went out on the new connection.
  waits.hold(false);
  const auto relayed = peer.receive();
  ASSERT_TRUE(relayed.has_value());
  const auto frame = json::parse(*relayed).as_object();
  EXPECT_EQ(frame.at("type"), "offer");
  EXPECT_EQ(frame.at("from"), "alice");
  EXPECT_EQ(frame.at("offer"), "sdp");
  // The queue is empty after the flush.
  onLoop([&] { EXPECT_EQ(channel->queued(), 0u); });
  release(channel);
}

// ---- Frames on the wire, seen by the recording server
// ------------------------------------------------------

TEST_F(ChannelsAgainstStandin, QueuedMessagesGoOutInOrderBeforeTheAuthenticationFrame) {
  // The recording server stands in for the backend, so exact frames and their order on the wire
  // can be checked.
  RecordingServer server;
  Events events;
  Waits waits;
  ChannelOptions options;
  options.wait = waits.fn();
  const std::string auth = R"({"token":"t","type":"auth"})";
  // The spec points straight at the recording server with a fixed auth frame, bypassing the
  // openers and the store.
  const ChannelSpec spec{"ws://127.0.0.1:" + std::to_string(server.port()) + "/ws/signals/", auth,
                         ServerChoice::kAvailable};
  std::shared_ptr<Channel> channel;
  onLoop([&] {
    // "one" is sent before the channel has ever opened, so it must wait in the queue.
    channel = Channel::create(ctx(), spec, events.handler(), owner_, options);
    channel->send("one");  // before the first opening
  });
  ASSERT_TRUE(server.waitForFrames(0, 2));

  waits.hold(true);
  server.dropAll();
  ASSERT_TRUE(waits.waitForDelays(1));
  onLoop([&] {
    channel->send("two");
    channel->send("three");
  });
  waits.hold(false);
  // On the second connection the queued "two" and "three" come first, then the auth frame, and
  // "four", sent after reopening, comes last.
  ASSERT_TRUE(server.waitForFrames(1, 3));
  onLoop([&] { channel->send("four"); });
  ASSERT_TRUE(server.waitForFrames(1, 4));

  const auto connections = server.connections();
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0].target, "/ws/signals/");
  EXPECT_EQ(connections[0].frames, (std::vector<std::string>{"one", auth}));
  EXPECT_EQ(connections[1].frames, (std::vector<std::string>{"two", "three", auth, "four"}));
  release(channel);
}

TEST_F(ChannelsAgainstStandin, EachOpenerSendsItsFirstFrame) {
  RecordingServer server;
  // Storing the recording server as the API server makes each opener derive its WebSocket address
  // from it.
  const std::string base = "http://test-api.localhost:" + std::to_string(server.port());
  const auto alice = signIn("alice", base);
  const std::string token = access(alice);
  struct Case {
    std::function<core::Task<std::shared_ptr<Channel>>(ChannelHandler)> open;
    std::string target;
    std::optional<json::object> frame;  // nothing: the first frame is the test's own "hello"
  };
  const json::array tags{"music", "art"};
  // Each case names the opener, the expected path and the expected first frame. The
  // unauthenticated opener sends no frame of its own.
  const Case cases[] = {
      {[&](ChannelHandler h) { return mainSocket(ctx(), "messages", std::move(h), owner_); }, "/ws/messages/",
       json::object{{"token", token}}},
      {[&](ChannelHandler h) { return blogSocket(ctx(), "new-blog-posts", 7, std::move(h), owner_); },
       "/ws/new-blog-posts/", json::object{{"token", token}, {"blog_id", 7}}},
      {[&](ChannelHandler h) {
         return timelineSocket(ctx(), "new-timeline-items", tags, std::move(h), owner_);
       },
       "/ws/new-timeline-items/", json::object{{"token", token}, {"tags_list", tags}}},
      {[&](ChannelHandler h) { return signalsSocket(ctx(), std::move(h), owner_); }, "/ws/signals/",
       json::object{{"token", token}, {"type", "auth"}}},
      {[&](ChannelHandler h) { return unauthenticatedSocket(ctx(), "qr-login", std::move(h), owner_); },
       "/ws/qr-login/", std::nullopt},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    Events events;
    auto channel = run(c.open(events.handler()));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(events.waitFor(ChannelEventType::kOpen));
    onLoop([&] { channel->send("hello"); });
    // Two frames are expected when the opener sends its own first frame; otherwise only "hello".
    ASSERT_TRUE(server.waitForFrames(index, c.frame ? 2 : 1));
    const auto connection = server.connections().at(index);
    EXPECT_EQ(connection.target, c.target);
    if (c.frame) {
      // Comparing parsed JSON makes the check independent of key order.
      EXPECT_EQ(json::parse(connection.frames.at(0)), json::value(*c.frame)) << c.target;
      EXPECT_EQ(connection.frames.at(1), "hello");
    } else {
      EXPECT_EQ(connection.frames.at(0), "hello");
    }
    release(channel);
    // Cases open one connection each, in turn, so the case index is also the connection index on
    // the server.
    ++index;
  }
}

TEST_F(ChannelsAgainstStandin, AnAttemptNotOpenInTimeCountsAsFailed) {
  signIn();
  // The first upgrade stalls for 20 s, far past the 200 ms connect timeout set below.
  standin_.addFault(json::object{{"method", "GET"}, {"path", "/ws/.*"}, {"count", 1}, {"stall_ms", 20000}});
  Events events;
  Waits waits;
  ChannelOptions options;
  options.wait = waits.fn();
  options.connect_timeout = 200ms;  // the stall outlasts it by far
  auto channel = run(mainSocket(ctx(), "counters", events.handler(), owner_, options));
  ASSERT_TRUE(events.waitFor(ChannelEventType::kMessage, 1, kAuthenticationSuccessful));
  const auto seen = events.list();
  ASSERT_GE(seen.size(), 3u);
  // The timed-out attempt is reported as an error, then the second attempt opens after a single
  // recorded wait.
  EXPECT_EQ(seen[0].type, ChannelEventType::kError);
  EXPECT_EQ(seen[0].text, "connection timed out");
  EXPECT_EQ(seen[1].type, ChannelEventType::kOpen);
  EXPECT_EQ(waits.delays().size(), 1u);
  release(channel);
}

}  // namespace
}  // namespace velmora::realtime
