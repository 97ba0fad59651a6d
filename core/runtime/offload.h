#pragma once

// Running blocking or CPU-heavy work on another thread while the core loop keeps serving, and the small
// loop-only synchronisation primitives that awaiting such work needs.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/runtime/async.h"

namespace velmora::core {

// Runs `fn` on `target` and resumes the awaiting coroutine on its own executor with the result (or the
// exception `fn` threw). The work is not interrupted by cancellation: a write that has started finishes.
template <typename F, typename R = std::invoke_result_t<F&>>
Task<R> offload(boost::asio::any_io_executor target, F fn) {
  using Result = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  auto initiation = [target](auto handler, F fn) {
    auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
    // The work cannot be interrupted, but an awaiting coroutine that was cancelled meanwhile must not carry
    // on as if nothing happened (its owner may be gone): it gets operation_aborted instead of the result.
    // The slot belongs to the awaiting loop, as does the flag.
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto cancelled = std::make_shared<bool>(false);
    if (slot.is_connected()) slot.assign([cancelled](boost::asio::cancellation_type) { *cancelled = true; });
    boost::asio::post(target, [handler = std::move(handler), work = std::move(work), fn = std::move(fn), slot,
                               cancelled]() mutable {
          std::exception_ptr error;
          Result result{};
          try {
            if constexpr (std::is_void_v<R>) {
              fn();
            } else {
              result.emplace(fn());
            }
          } catch (...) {
            error = std::current_exception();
          }
          auto ex = work.get_executor();
          boost::asio::post(ex, [handler = std::move(handler), error, result = std::move(result), slot,
                                 cancelled]() mutable {
            if (slot.is_connected()) slot.clear();
            if (*cancelled && !error) {
              error = std::make_exception_ptr(
                  boost::system::system_error(boost::asio::error::operation_aborted));
            }
            std::move(handler)(error, std::move(result));
          });
          work.reset();
        });
  };
  auto result = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                     void(std::exception_ptr, Result)>(
      std::move(initiation), boost::asio::use_awaitable, std::move(fn));
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

// One dedicated thread with its own queue; jobs run one after another in the order they were posted.
class SerialThread {
 public:
  SerialThread() : pool_(1) {}
  SerialThread(const SerialThread&) = delete;
  SerialThread& operator=(const SerialThread&) = delete;
  ~SerialThread() { pool_.join(); }
  boost::asio::any_io_executor executor() { return pool_.get_executor(); }

 private:
  boost::asio::thread_pool pool_;
};

// RSA key generation, bulk (de)compression and other CPU-heavy steps. Never touches client state.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads = 2) : pool_(threads) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() { pool_.join(); }
  boost::asio::any_io_executor executor() { return pool_.get_executor(); }
  template <typename F>
  auto run(F fn) {
    return offload(executor(), std::move(fn));
  }

 private:
  boost::asio::thread_pool pool_;
};

// A one-shot event for coroutines on one loop: wait() completes once notify() has been called.
class AsyncEvent {
 public:
  explicit AsyncEvent(boost::asio::any_io_executor ex) : state_(std::make_shared<State>(std::move(ex))) {}
  // A waiter still suspended is woken and fails as cancelled; it never touches the destroyed event.
  ~AsyncEvent() {
    state_->gone = true;
    state_->timer.cancel();
  }
  AsyncEvent(const AsyncEvent&) = delete;
  AsyncEvent& operator=(const AsyncEvent&) = delete;
  bool isSet() const { return state_->set; }
  void notify() {
    state_->set = true;
    state_->timer.cancel();
  }
  // Throws operation_aborted when the waiting coroutine itself is cancelled or the event is destroyed
  // before it was set.
  Task<void> wait();

 private:
  struct State {
    explicit State(boost::asio::any_io_executor ex) : timer(std::move(ex), boost::asio::steady_timer::time_point::max()) {}
    bool set = false;
    bool gone = false;
    boost::asio::steady_timer timer;
  };
  std::shared_ptr<State> state_;
};

// A fair mutex for coroutines on one loop; the guard releases it, handing it to the next waiter in order.
// Its state is shared with guards and waiters, so either may outlive the mutex: a guard released later does
// nothing, and waiters are woken as cancelled when the mutex is destroyed.
class AsyncMutex {
  struct Waiter {
    explicit Waiter(boost::asio::any_io_executor ex) : event(std::move(ex)) {}
    AsyncEvent event;
  };
  struct State {
    explicit State(boost::asio::any_io_executor ex_) : ex(std::move(ex_)) {}
    void unlock();
    boost::asio::any_io_executor ex;
    bool locked = false;
    bool gone = false;
    std::deque<std::shared_ptr<Waiter>> waiters;
  };

 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (auto state = std::exchange(state_, nullptr); state && !state->gone) state->unlock();
    }

   private:
    std::shared_ptr<State> state_;
  };

  explicit AsyncMutex(boost::asio::any_io_executor ex) : state_(std::make_shared<State>(std::move(ex))) {}
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;
  Task<Guard> lock();
  bool locked() const { return state_->locked; }
  bool idle() const { return !state_->locked && state_->waiters.empty(); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmora::core
