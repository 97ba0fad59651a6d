#pragma once

// Coroutine helpers for the core loop: spawning work bound to an AbortSignal and timers that die with it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "core/runtime/abort_signal.h"

namespace velmora::core {

template <typename T>
using Task = boost::asio::awaitable<T>;

namespace detail {
void reportDetachedFailure(std::exception_ptr error) noexcept;
bool isCancellation(std::exception_ptr error) noexcept;
}  // namespace detail

// Runs `task` on `ex`; firing `signal` cancels it. Cancellation is silent; other failures go to `on_error`
// (or to the log of last resort when none is given).
template <typename T>
void spawn(boost::asio::any_io_executor ex, Task<T> task, const AbortSignal& signal,
           std::function<void(std::exception_ptr)> on_error = {}) {
  auto cancel = std::make_shared<boost::asio::cancellation_signal>();
  auto registration = std::make_shared<AbortSignal::Registration>(
      signal.onAbort([cancel] { cancel->emit(boost::asio::cancellation_type::all); }));
  boost::asio::co_spawn(
      ex, std::move(task),
      boost::asio::bind_cancellation_slot(
          cancel->slot(), [cancel, registration, on_error = std::move(on_error)](std::exception_ptr error, auto&&...) {
            registration->reset();
            if (!error || detail::isCancellation(error)) return;
            if (on_error) {
              on_error(error);
            } else {
              detail::reportDetachedFailure(error);
            }
          }));
}

// Sleeps on the current coroutine's executor; throws operation_aborted when cancelled.
Task<void> sleepFor(std::chrono::milliseconds delay);

// Calls `fn` once after `delay` unless `signal` fires first.
void after(boost::asio::any_io_executor ex, std::chrono::milliseconds delay, std::function<void()> fn,
           const AbortSignal& signal);

// Calls `fn` every `period` (first call after one period) until `signal` fires.
void every(boost::asio::any_io_executor ex, std::chrono::milliseconds period, std::function<void()> fn,
           const AbortSignal& signal);

// Delays calls until `delay` has passed without a new one; only the last call's action runs (search fields,
// the read position). Must live on the core loop.
class Debouncer {
 public:
  Debouncer(boost::asio::any_io_executor ex, std::chrono::milliseconds delay) : ex_(std::move(ex)), delay_(delay) {}
  void call(std::function<void()> fn);
  void cancel() { pending_.reset(); }

 private:
  boost::asio::any_io_executor ex_;
  std::chrono::milliseconds delay_;
  std::unique_ptr<AbortSignal> pending_;  // replaced on every call; destroying it cancels the previous one
};

}  // namespace velmora::core
