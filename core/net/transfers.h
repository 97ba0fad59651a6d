#pragma once

// Counts the file transfers of this process that quitting would cut short: multipart bodies going out and
// chunked uploads between two chunks. The desktop window asks before it closes while any runs. Any thread.

#include <atomic>
#include <cstddef>

namespace velmora::core {

namespace transfers_detail {
inline std::atomic<std::size_t> running{0};
}

inline std::size_t runningTransfers() { return transfers_detail::running.load(std::memory_order_relaxed); }

// Counts one transfer for its lifetime.
class TransferScope {
 public:
  TransferScope() { transfers_detail::running.fetch_add(1, std::memory_order_relaxed); }
  ~TransferScope() { transfers_detail::running.fetch_sub(1, std::memory_order_relaxed); }
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;
};

}  // namespace velmora::core
