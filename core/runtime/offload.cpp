#include "core/runtime/offload.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace velmora::core {

Task<void> AsyncEvent::wait() {
  while (!set_) {
    boost::system::error_code ec;
    co_await timer_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (set_) co_return;
    // The timer is only cancelled by notify(); anything else is the waiter's own cancellation.
    if (ec == boost::asio::error::operation_aborted) throw boost::system::system_error(ec);
  }
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  if (!locked_) {
    locked_ = true;
    co_return Guard(this);
  }
  auto waiter = std::make_shared<Waiter>(ex_);
  waiters_.push_back(waiter);
  try {
    co_await waiter->event.wait();
  } catch (...) {
    if (waiter->event.isSet()) {
      // Handed over just as we were cancelled: pass it on so the queue does not stall.
      unlock();
    } else {
      waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
    }
    throw;
  }
  co_return Guard(this);
}

void AsyncMutex::unlock() {
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  auto next = waiters_.front();
  waiters_.pop_front();
  next->event.notify();  // stays locked: ownership moves to `next`
}

}  // namespace velmora::core
