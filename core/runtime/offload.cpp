#include "core/runtime/offload.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace velmora::core {

Task<void> AsyncEvent::wait() {
  // Only the shared state is touched after a suspension: the event may be gone by then.
  const auto state = state_;
  while (!state->set) {
    boost::system::error_code ec;
    co_await state->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (state->set) co_return;
    // The timer is only cancelled by notify() or the event's end; anything else is the waiter's own
    // cancellation.
    if (ec == boost::asio::error::operation_aborted || state->gone) {
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
  }
}

AsyncMutex::~AsyncMutex() {
  state_->gone = true;
  auto waiters = std::move(state_->waiters);
  for (auto& waiter : waiters) waiter->event.notify();
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  const auto state = state_;
  if (!state->locked) {
    state->locked = true;
    co_return Guard(state);
  }
  auto waiter = std::make_shared<Waiter>(state->ex);
  state->waiters.push_back(waiter);
  try {
    co_await waiter->event.wait();
  } catch (...) {
    if (state->gone) throw;
    if (waiter->event.isSet()) {
      // Handed over just as we were cancelled: pass it on so the queue does not stall.
      state->unlock();
    } else {
      state->waiters.erase(std::find(state->waiters.begin(), state->waiters.end(), waiter));
    }
    throw;
  }
  if (state->gone) throw boost::system::system_error(boost::asio::error::operation_aborted);
  co_return Guard(state);
}

void AsyncMutex::State::unlock() {
  if (waiters.empty()) {
    locked = false;
    return;
  }
  auto next = waiters.front();
  waiters.pop_front();
  next->event.notify();  // stays locked: ownership moves to `next`
}

}  // namespace velmora::core
