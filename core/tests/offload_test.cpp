/*
 * Checks two runtime pieces on a CoreLoop. Work handed to a WorkerPool must run on another thread,
 * and the awaiting coroutine must resume on the loop thread with either the returned value or the
 * rethrown exception. AsyncMutex must grant the lock to waiters in the order they queued, and a
 * waiter whose AbortSignal fires leaves the queue without ever holding the lock.
 */
#include "core/runtime/offload.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/tests/core_test_support.h"

namespace velmora::core {
namespace {

using testing::runOn;
using namespace std::chrono_literals;

TEST(Offload, RunsElsewhereAndResumesOnTheLoopWithTheResultOrTheError) {
  CoreLoop loop;
  WorkerPool workers(2);
  auto task = [&]() -> Task<bool> {
    const auto loop_thread = std::this_thread::get_id();
    auto work = [] { return std::this_thread::get_id(); };
    const auto worker_thread = co_await workers.run(std::move(work));
    // Compared right after the first await, so it records the thread the coroutine actually
    // resumed on.
    const bool back_on_loop = std::this_thread::get_id() == loop_thread;
    auto failing = []() -> int { throw std::runtime_error("from the worker"); };
    try {
      co_await workers.run(std::move(failing));
    } catch (const std::runtime_error& e) {
      co_return back_on_loop&& worker_thread != loop_thread&& std::string(e.what()) == "from the worker" &&
          loop.inLoopThread();
    }
    co_return false;
  };
  EXPECT_TRUE(runOn(loop, task()));
}

TEST(AsyncMutex, HandsOverInOrderAndSkipsCancelledWaiters) {
  CoreLoop loop;
  AsyncMutex mutex(loop.executor());
  std::vector<int> order;
  AbortSignal cancel_second, keep;
  std::promise<void> all_done;
  int finished = 0;
  auto holder = [&](int id) -> Task<void> {
    auto guard = co_await mutex.lock();
    order.push_back(id);
    co_await sleepFor(20ms);
    if (++finished == 3) all_done.set_value();
  };
  loop.post([&] {
    spawn(loop.executor(), holder(1), keep);
    spawn(loop.executor(), holder(2), cancel_second);
    spawn(loop.executor(), holder(3), keep);
    spawn(loop.executor(), holder(4), keep);
    cancel_second.abort();  // waiting behind 1: it leaves the queue without the lock
  });
  // Holders 1, 3 and 4 each count themselves after their 20 ms sleep, so the promise is set once
  // the third of them finishes.
  all_done.get_future().wait();
  std::promise<bool> idle;
  loop.post([&] { idle.set_value(mutex.idle()); });
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
  EXPECT_TRUE(idle.get_future().get());
}

}  // namespace
}  // namespace velmora::core
