/*
 * Drives the JSON bridge end to end. Requests enter through Bridge::receive with a reply sink,
 * events leave through the event sink, and both land in Inbox queues that the test thread waits
 * on. The fixture builds the App on the CoreLoop thread, registers routes and three screens, and
 * destroys the App on that thread again. The tests cover hello and navigation, error replies,
 * coalesced state and list operations, shell models that republish when subscribed, the not-found
 * route, and screens whose tasks must stop when they are left or the App ends. A final test drives
 * the start-up screen directly through its hooks, using a publisher that drops everything.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "core/app/app.h"
#include "core/bridge/bridge.h"
#include "core/screens/splash.h"

namespace velmora::core {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Collects every text the core sends, from any thread, and lets the test wait for one.
class Inbox {
 public:
  // The sink captures this, so the Inbox must outlive every sender. Each text is parsed on
  // whichever thread delivers it; text that is not JSON throws there.
  Bridge::Sink sink() {
    return [this](std::string text) {
      std::lock_guard lock(mutex_);
      texts_.push_back(json::parse(text));
      cv_.notify_all();
    };
  }
  json::value next() {
    std::unique_lock lock(mutex_);
    // Waits at most five seconds. A test that expects something that never comes fails with this
    // exception instead of hanging.
    if (!cv_.wait_for(lock, 5s, [&] { return !texts_.empty(); })) throw std::runtime_error("nothing arrived");
    auto v = texts_.front();
    texts_.pop_front();
    return v;
  }
  // Everything that arrived so far.
  std::deque<json::value> drain() {
    std::lock_guard lock(mutex_);
    // Hands back everything queued and leaves the queue empty, so later waits see only newer
    // texts.
    return std::exchange(texts_, {});
  }
  // The next event named `name`, skipping others.
  json::value nextEvent(std::string_view name) {
    // Events it skips are dropped for good. Two nextEvent calls in a row therefore need their
    // events to arrive in that order, or the second waits out the timeout.
    for (;;) {
      auto v = next();
      if (v.as_object().contains("event") && v.at("event").as_string() == name) return v.at("data");
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<json::value> texts_;
};

class CountingScreen : public ViewModel {
 public:
  CountingScreen(boost::asio::any_io_executor ex, ScreenPublisher& publisher, std::string name = "Counting")
      : ViewModel(ex, publisher, std::move(name)) {}
  // Any action other than "add" goes to the base ViewModel, which answers "subscribe" for shell
  // models and an error for routed screens.
  Task<json::value> act(std::string action, json::value args) override {
    if (action != "add") co_return co_await ViewModel::act(action, args);
    // Many changes in one loop turn travel as one snapshot.
    for (int i = 0; i < 10; ++i) setState("count", ++count_);
    // After the loop count_ is 10, so the first "add" upserts one item with key 10 next to "a" and
    // "b", which makes three.
    listUpsert("items", json::array{json::object{{"key", count_}, {"n", count_}}});
    co_return count_;
  }
  // A fresh screen publishes count 0 and a reset list of two items.
  void start() override {
    setState("count", 0);
    listReset("items", json::array{json::object{{"key", "a"}}, json::object{{"key", "b"}}});
  }

 private:
  int count_ = 0;
};

// Its task holds it past the moment it is left and writes to it afterwards, as a slow request would.
class HoldingScreen : public ViewModel {
 public:
  HoldingScreen(boost::asio::any_io_executor ex, ScreenPublisher& publisher) : ViewModel(ex, publisher, "Holding") {}
  void start() override {
    // The coroutine keeps the screen alive through its shared_ptr. It writes state after 100 ms
    // and waits another 100 ms, 200 ms in all.
    auto late = [](std::shared_ptr<ViewModel> self) -> Task<void> {
      co_await sleepFor(std::chrono::milliseconds(100));
      static_cast<HoldingScreen&>(*self).setState("late", true);
      // Still held while the publication it caused is under way.
      co_await sleepFor(std::chrono::milliseconds(100));
    };
    run(late(shared_from_this()), "writing late");
  }
  // Set by the factory so that tests can ask on the loop thread whether the screen was freed.
  static inline std::weak_ptr<ViewModel> last;
};

class BridgeTest : public ::testing::Test {
 protected:
  // The event sink is set before the App exists, so no event is lost. Building the App inside
  // loop.post and waiting on the promise keeps every App call on the loop thread.
  BridgeTest() {
    bridge.setEventSink(events.sink());
    std::promise<void> ready;
    loop.post([&] {
      app = std::make_unique<App>(bridge, settings);
      // The route "/" carries "/splash" as its last field; the hello test shows nav.go "/"
      // answering with path "/splash".
      app->router().add({"/", "", false, "/splash"});
      app->router().add({"/splash", "Splash", false, ""});
      app->router().add({"/counting", "Counting", false, ""});
      app->router().add({"/holding", "Holding", false, ""});
      app->registerScreen("Holding", [](auto ex, ScreenPublisher& p, const ScreenArgs&) {
        auto screen = std::make_shared<HoldingScreen>(ex, p);
        HoldingScreen::last = screen;
        return screen;
      });
      app->registerScreen("Splash", [](auto ex, ScreenPublisher& p, const ScreenArgs&) {
        // Nothing stored: the start-up screen would hand over to sign-in, which this app does not have.
        SplashHooks hooks{.read = [](std::string) -> Task<json::value> { co_return nullptr; },
                          .take_pn_link = [] { return std::optional<std::string>(); },
                          .clear_pn_link = [] {},
                          .replace = [](const std::string&) {},
                          .open_pn_link_later = [](const std::string&) {}};
        return std::make_shared<Splash>(ex, p, std::move(hooks));
      });
      app->registerScreen("Counting", [](auto ex, ScreenPublisher& p, const ScreenArgs&) {
        return std::make_shared<CountingScreen>(ex, p);
      });
      ready.set_value();
    });
    ready.get_future().wait();
  }
  // Resetting on the loop thread ends the App and its screens there, before the bridge and loop
  // members are destroyed.
  ~BridgeTest() override {
    std::promise<void> done;
    loop.post([&] {
      app.reset();
      done.set_value();
    });
    done.get_future().wait();
  }
  json::value call(std::string_view method, json::value params) {
    // The id keeps counting across all tests in the process; each reply is checked against the id
    // just sent.
    static int id = 0;
    bridge.receive(json::serialize(json::object{{"id", ++id}, {"method", method}, {"params", params}}),
                   replies.sink());
    auto answer = replies.next();
    EXPECT_EQ(answer.at("id").as_int64(), id);
    return answer;
  }

  BuildSettings settings = [] {
    BuildSettings s;
    s.version = "2.10.14";
    s.api_candidates = {"http://lb.test-api.localhost:1", "http://test-api.localhost:1"};
    return s;
  }();
  // The declaration order matters: bridge is built from loop, so loop must be initialised first.
  CoreLoop loop;
  Bridge bridge{loop};
  std::unique_ptr<App> app;
  Inbox events, replies;
};

TEST_F(BridgeTest, HelloAndSplashThroughTheBridge) {
  auto hello = call("app.hello", json::object{});
  EXPECT_EQ(hello.at("result").at("version"), "2.10.14");
  EXPECT_EQ(hello.at("result").at("build"), "test");
  EXPECT_EQ(hello.at("result").at("launch"), "/");

  auto nav = call("nav.go", json::object{{"path", "/"}});
  EXPECT_EQ(nav.at("result").at("path"), "/splash");
  // nav.changed is expected before the screen's first state event; see nextEvent for why the order
  // matters.
  auto changed = events.nextEvent("nav.changed");
  EXPECT_EQ(changed.at("name"), "Splash");
  auto state = events.nextEvent("screen.state");
  EXPECT_EQ(state.at("screen"), "Splash");
  EXPECT_EQ(state.at("state").at("message"), "splash.splash.loading");
}

TEST_F(BridgeTest, MalformedAndUnknownRequestsGetErrors) {
  bridge.receive("{not json", replies.sink());
  auto answer = replies.next();
  EXPECT_TRUE(answer.at("id").is_null());
  EXPECT_EQ(answer.at("error").at("message"), "malformed request");

  EXPECT_EQ(call("no.such", json::object{}).at("error").at("message"), "unknown method no.such");
  // nav.go without a path is an error reply, not a malformed request.
  EXPECT_TRUE(call("nav.go", json::object{}).as_object().contains("error"));
  // Input for a screen that is not shown goes nowhere.
  call("nav.go", json::object{{"path", "/splash"}});
  auto act = call("screen.act", json::object{{"screen", "Counting"}, {"action", "add"}});
  EXPECT_TRUE(act.as_object().contains("error"));
}

TEST_F(BridgeTest, StateIsCoalescedAndListsTravelAsOperations) {
  // The query and fragment are split off the path; query values arrive as strings, so tab is "2",
  // not 2.
  call("nav.go", json::object{{"path", "/counting?tab=2#top"}});
  auto changed = events.nextEvent("nav.changed");
  EXPECT_EQ(changed.at("query").at("tab"), "2");
  EXPECT_EQ(changed.at("fragment"), "top");
  // The list reset is expected before the first state snapshot, because nextEvent drops whatever
  // it skips.
  auto reset = events.nextEvent("screen.list");
  EXPECT_EQ(reset.at("op"), "reset");
  EXPECT_EQ(reset.at("items").as_array().size(), 2u);
  EXPECT_EQ(events.nextEvent("screen.state").at("state").at("count"), 0);

  auto act = call("screen.act", json::object{{"screen", "Counting"}, {"action", "add"}});
  EXPECT_EQ(act.at("result"), 10);
  auto upsert = events.nextEvent("screen.list");
  EXPECT_EQ(upsert.at("op"), "upsert");
  // Ten changes in one turn, one snapshot with the last value.
  EXPECT_EQ(events.nextEvent("screen.state").at("state").at("count"), 10);

  // "subscribe" is a routed screen's own action like any other: this one has none of that name.
  EXPECT_TRUE(call("screen.act", json::object{{"screen", "Counting"}, {"action", "subscribe"}})
                  .as_object()
                  .contains("error"));
}

TEST_F(BridgeTest, TheShellsModelsPublishTheirStateAgainWhenThePageSubscribes) {
  std::promise<void> added;
  loop.post([&] {
    // A shell model publishes through the App itself and is started by the test, not by
    // navigation.
    auto model = std::make_shared<CountingScreen>(loop.executor(), *app, "Tally");
    app->addShellModel(model);
    model->start();
    added.set_value();
  });
  added.get_future().wait();
  EXPECT_EQ(call("screen.act", json::object{{"screen", "Tally"}, {"action", "add"}}).at("result"), 10);
  // Earlier snapshots, such as count 0 from start, are skipped until the coalesced count 10 shows
  // up; drain then discards the rest.
  while (events.nextEvent("screen.state").at("state").at("count") != 10) {
  }
  events.drain();

  // Unlike the routed Counting screen, a shell model answers "subscribe" with null and publishes
  // its whole state again: count 10 and the three list items.
  EXPECT_TRUE(call("screen.act", json::object{{"screen", "Tally"}, {"action", "subscribe"}}).at("result").is_null());
  EXPECT_EQ(events.nextEvent("screen.state").at("state").at("count"), 10);
  EXPECT_EQ(events.nextEvent("screen.list").at("items").as_array().size(), 3u);
}

TEST_F(BridgeTest, UnknownRoutesShowAPlaceholderAndBackReturns) {
  call("nav.go", json::object{{"path", "/splash"}});
  // The two nav.changed events arrive in navigation order: Splash, then NotFound for the unmatched
  // path.
  call("nav.go", json::object{{"path", "/nowhere/at/all"}});
  EXPECT_EQ(events.nextEvent("nav.changed").at("name"), "Splash");
  EXPECT_EQ(events.nextEvent("nav.changed").at("name"), "NotFound");
  EXPECT_EQ(call("nav.back", json::object{}).at("result").at("path"), "/splash");
}

// Tells whether the screen named "Holding" published anything among these events.
bool holdingPublished(const std::deque<json::value>& texts) {
  for (const auto& v : texts) {
    const auto& o = v.as_object();
    if (!o.contains("event") || o.at("event") != "screen.state") continue;
    if (o.at("data").at("screen") == "Holding") return true;
  }
  return false;
}

// Leaving Holding right away cancels its task before the 100 ms write, so state "late" is never
// published.
TEST_F(BridgeTest, AScreenLeftWhileATaskHoldsItEndsAndPublishesNothingMore) {
  call("nav.go", json::object{{"path", "/holding"}});
  call("nav.go", json::object{{"path", "/counting"}});
  // Well after the task's wait: its cancellation freed the screen, and nothing it wrote went out.
  std::this_thread::sleep_for(400ms);
  std::promise<bool> gone;
  // The weak pointer is read on the loop thread, where the screen is released.
  loop.post([&] { gone.set_value(HoldingScreen::last.expired()); });
  EXPECT_TRUE(gone.get_future().get());
  EXPECT_FALSE(holdingPublished(events.drain()));
}

TEST_F(BridgeTest, TheShownScreenEndsWithTheApp) {
  call("nav.go", json::object{{"path", "/holding"}});
  std::promise<void> done;
  loop.post([&] {
    // Ending the App while Holding is shown must cancel the task in the same way navigation away
    // does.
    app.reset();
    done.set_value();
  });
  done.get_future().wait();
  // A task that went on would publish into the App that is gone.
  std::this_thread::sleep_for(400ms);
  std::promise<bool> gone;
  loop.post([&] { gone.set_value(HoldingScreen::last.expired()); });
  EXPECT_TRUE(gone.get_future().get());
  EXPECT_FALSE(holdingPublished(events.drain()));
}

}  // namespace
}  // namespace velmora::core

namespace velmora::core {
namespace {

// Drops what the start-up screen publishes: its decisions are what the test watches.
class NullPublisher : public ScreenPublisher {
 public:
  void publish(std::string_view, json::value) override {}
};

struct SplashOutcome {
  std::string first;  // the screen it replaced itself with
  std::string link;   // the push link it scheduled
};

// Runs a signed-in start-up screen whose push link shows up at the `arrives`-th look (0: never).
SplashOutcome runSplash(int arrives) {
  CoreLoop loop;
  NullPublisher publisher;
  auto outcome = std::make_shared<SplashOutcome>();
  auto decided = std::make_shared<std::promise<void>>();
  auto looks = std::make_shared<int>(0);
  SplashHooks hooks{
      .read = [](std::string key) -> Task<json::value> {
        // A stored token and profile make the screen treat the user as signed in, so it heads for
        // "/timeline".
        if (key == "stored_account_access_token") co_return json::value("token");
        if (key == "stored_account_profile") co_return json::value(json::object{});
        co_return nullptr;
      },
      .take_pn_link = [looks, arrives]() -> std::optional<std::string> {
        if (arrives > 0 && ++*looks >= arrives) return std::string("/chats/chat/7");
        return std::nullopt;
      },
      .clear_pn_link = [] {},
      .replace =
          [outcome, decided](const std::string& path) {
            outcome->first = path;
            decided->set_value();
          },
      .open_pn_link_later = [outcome](const std::string& link) { outcome->link = link; },
  };
  std::shared_ptr<Splash> splash;
  // The lambda captures locals by reference, which is sound only because the test waits for the
  // decision before leaving.
  loop.post([&] {
    splash = std::make_shared<Splash>(loop.executor(), publisher, std::move(hooks));
    splash->start();
  });
  EXPECT_EQ(decided->get_future().wait_for(10s), std::future_status::ready);
  std::promise<void> gone;
  // The screen is ended and released on the loop thread before the loop is destroyed with this
  // function's frame.
  loop.post([&] {
    splash->end();
    splash.reset();
    gone.set_value();
  });
  gone.get_future().wait();
  return *outcome;
}

TEST(SplashScreen, APushLinkArrivingWhileItWaitsIsOpenedAfterTheTimeline) {
  // At the first look, during the pauses (the third look), or never.
  for (int arrives : {1, 3, 0}) {
    SCOPED_TRACE(arrives);
    const auto outcome = runSplash(arrives);
    // Whenever the link arrives, the first replacement is "/timeline"; the link is only scheduled
    // for later.
    EXPECT_EQ(outcome.first, "/timeline");
    EXPECT_EQ(outcome.link, arrives > 0 ? "/chats/chat/7" : "");
  }
}

}  // namespace
}  // namespace velmora::core
