/*
 * Small helpers over Boost.Asio coroutines: classifying cancellation, reporting failures of
 * detached tasks, and timers for delayed, repeated and debounced calls bound to an AbortSignal.
 */
#include "core/runtime/async.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <iostream>

namespace velmora::core {

namespace detail {

// Only an asio operation_aborted system_error counts; any other exception, non-std ones included,
// is a real failure.
bool isCancellation(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

void reportDetachedFailure(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::cerr << "velmora: background task failed: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "velmora: background task failed\n";
  }
}

}  // namespace detail

Task<void> sleepFor(std::chrono::milliseconds delay) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

void after(boost::asio::any_io_executor ex, std::chrono::milliseconds delay, std::function<void()> fn,
           const AbortSignal& signal) {
  // The coroutine lambda takes parameters instead of captures: parameters are copied into the
  // coroutine frame, while captures would live in the temporary closure, gone before the task
  // resumes.
  spawn(
      ex,
      [](std::chrono::milliseconds delay, std::function<void()> fn) -> Task<void> {
        co_await sleepFor(delay);
        fn();
      }(delay, std::move(fn)),
      signal);
}

void every(boost::asio::any_io_executor ex, std::chrono::milliseconds period, std::function<void()> fn,
           const AbortSignal& signal) {
  spawn(
      ex,
      [](std::chrono::milliseconds period, std::function<void()> fn) -> Task<void> {
        // The first call comes one period after start; only the signal ends the loop.
        for (;;) {
          co_await sleepFor(period);
          fn();
        }
      }(period, std::move(fn)),
      signal);
}

void Debouncer::call(std::function<void()> fn) {
  // Assigning the new signal destroys the previous one, which fires on destruction and cancels the
  // call still waiting, so only the last fn within the delay runs.
  pending_ = std::make_unique<AbortSignal>();
  after(ex_, delay_, std::move(fn), *pending_);
}

}  // namespace velmora::core
