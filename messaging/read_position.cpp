/*
 * Debounces read-position reports: each request replaces the pending id and restarts the delay,
 * and take releases the id once it is due.
 */
#include "messaging/read_position.h"

#include "messaging/records.h"

namespace velmora::messaging {

void ReadPositionTracker::request(std::string message_id) {
  pending_ = std::move(message_id);
  due_ = clock_() + delay_;
}

std::optional<ReadPositionTracker::TimePoint> ReadPositionTracker::dueAt() const {
  if (!pending_) return std::nullopt;
  return due_;
}

std::optional<std::string> ReadPositionTracker::take(bool subscribed) {
  if (!pending_ || clock_() < due_) return std::nullopt;
  std::string id = std::move(*pending_);
  pending_.reset();
  const auto number = idNumber(id);
  // The pending id is already consumed at this point. With last sent at 40, a due "38" or a
  // non-numeric id is dropped, while "41" is returned.
  if (!subscribed || !number || *number <= last_sent_) return std::nullopt;
  last_sent_ = *number;
  return id;
}

void ReadPositionTracker::reset() {
  pending_.reset();
  last_sent_ = 0;
}

}  // namespace velmora::messaging
