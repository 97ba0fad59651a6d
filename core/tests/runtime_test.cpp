/*
 * Tests the loop-side primitives. It covers AbortSignal registration and one-shot firing, and
 * every/after timers tied to a signal. It also covers a Debouncer owned by the test and spawn's
 * error reporting. Most steps go through onLoop, so code meant for the loop thread runs there
 * while the test thread blocks on a promise.
 */
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "core/runtime/async.h"
#include "core/runtime/core_loop.h"

namespace velmora::core {
namespace {

using namespace std::chrono_literals;

// Runs `fn` on the loop and waits for it, so tests can act as the loop would.
template <typename Fn>
void onLoop(CoreLoop& loop, Fn fn) {
  // The promise lives on this frame; waiting below keeps it alive until the posted lambda, which
  // captures it by reference, has set it.
  std::promise<void> done;
  loop.post([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

TEST(AbortSignal, RunsHandlersOnceAndDropsReleasedRegistrations) {
  AbortSignal signal;
  std::vector<int> calls;
  auto first = signal.onAbort([&] { calls.push_back(1); });
  auto dropped = signal.onAbort([&] { calls.push_back(2); });
  auto third = signal.onAbort([&] { calls.push_back(3); });
  // Resetting a registration unhooks its handler, so 2 never runs; the second abort adds nothing
  // because handlers fire once.
  dropped.reset();
  signal.abort();
  signal.abort();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  // Registering on a fired signal runs at once.
  auto late = signal.onAbort([&] { calls.push_back(4); });
  EXPECT_EQ(calls.back(), 4);
}

TEST(AbortSignal, RegistrationMayOutliveItsSignal) {
  AbortSignal::Registration registration;
  {
    AbortSignal signal;
    registration = signal.onAbort([] {});
  }
  registration.reset();  // must not touch the destroyed signal's state
}

TEST(Timers, AbortCancelsTimersSilentlyAndEveryRepeats) {
  CoreLoop loop;
  std::atomic<int> ticks = 0, fired_after = 0;
  auto signal = std::make_unique<AbortSignal>();
  std::promise<void> three_ticks;
  onLoop(loop, [&] {
    every(loop.executor(), 5ms, [&] {
      if (++ticks == 3) three_ticks.set_value();
    }, *signal);
    after(loop.executor(), 10s, [&] { ++fired_after; }, *signal);
  });
  three_ticks.get_future().wait();
  // Destroying the signal on the loop cancels both timers. The 30 ms sleep then spans several 5 ms
  // periods, so a surviving every would raise ticks.
  onLoop(loop, [&] { signal.reset(); });
  const int seen = ticks;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks, seen);
  EXPECT_EQ(fired_after, 0);
}

TEST(Timers, DebouncerRunsOnlyTheLastCall) {
  CoreLoop loop;
  std::vector<int> ran;
  std::promise<void> done;
  // Held by pointer so it can be destroyed on the loop below, after its callback has run.
  auto debouncer = std::make_unique<Debouncer>(loop.executor(), 20ms);
  onLoop(loop, [&] {
    // Five calls in one loop turn, each restarting the 20 ms wait; only the fifth closure runs.
    for (int i = 1; i <= 5; ++i) {
      debouncer->call([&, i] {
        ran.push_back(i);
        done.set_value();
      });
    }
  });
  done.get_future().wait();
  onLoop(loop, [&] { debouncer.reset(); });
  EXPECT_EQ(ran, std::vector<int>{5});
}

TEST(Spawn, FailuresReachTheHandlerButCancellationDoesNot) {
  CoreLoop loop;
  std::promise<std::string> failure;
  AbortSignal signal;
  bool cancelled_reported = false;
  onLoop(loop, [&] {
    spawn(
        loop.executor(), []() -> Task<void> { throw std::runtime_error("boom"); co_return; }(), signal,
        [&](std::exception_ptr e) {
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& ex) {
            failure.set_value(ex.what());
          }
        });
  });
  EXPECT_EQ(failure.get_future().get(), "boom");

  auto scope = std::make_unique<AbortSignal>();
  onLoop(loop, [&] {
    // sleepFor(10s) outlasts the test; destroying scope aborts it, and the handler must not treat
    // that as a failure.
    spawn(loop.executor(), sleepFor(10s), *scope, [&](std::exception_ptr) { cancelled_reported = true; });
  });
  onLoop(loop, [&] { scope.reset(); });
  // An empty round trip gives any completion queued by the reset a turn to run before the check.
  onLoop(loop, [] {});
  EXPECT_FALSE(cancelled_reported);
}

}  // namespace
}  // namespace velmora::core
