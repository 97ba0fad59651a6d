#pragma once

// The read position of an open conversation. Every change of the visible range asks to report its last
// message; a burst of asks within the delay sends only its last one, and only when the user is subscribed
// and the id is greater than the last one sent from this screen (scrolling back up never moves the position
// back). The clock is injected so that the rule runs without waiting.
//
// Use: call request() on every visible-range change, then (re)arm a timer for dueAt(); when it fires, send
// what take() gives. A timer that fires early finds nothing and is armed again for dueAt().

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora::messaging {

class ReadPositionTracker {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  static constexpr std::chrono::milliseconds kDelay{1000};

  explicit ReadPositionTracker(
      Clock clock = [] { return std::chrono::steady_clock::now(); }, std::chrono::milliseconds delay = kDelay)
      : clock_(std::move(clock)), delay_(delay) {}

  // The last visible message (or the last message when none is visible) changed to `message_id`.
  void request(std::string message_id);
  // When the pending request may be sent; nothing when none waits.
  std::optional<TimePoint> dueAt() const;
  // The id to send now: the pending request once due, when `subscribed` and above the last id sent. The
  // request is consumed once due, whether it is sent or not.
  std::optional<std::string> take(bool subscribed);
  // The screen was left: nothing waits and the next screen starts from 0.
  void reset();
  std::int64_t lastSent() const { return last_sent_; }

 private:
  Clock clock_;
  std::chrono::milliseconds delay_;
  std::optional<std::string> pending_;
  TimePoint due_{};
  std::int64_t last_sent_ = 0;
};

}  // namespace velmora::messaging
