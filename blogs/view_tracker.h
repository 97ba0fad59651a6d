#pragma once

// Counts a post's view once per visit of a post list, and only once the list has rested: every scroll
// report adds the visible posts to a window; at every 10-second tick, when the window holds reports and they
// are all the same set, each post of that set not counted yet in this visit is counted; then the window
// empties. The clock is injected, so tests move time by hand; the screen polls from its own timer.

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velmora::blogs {

class ViewTracker {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  static constexpr std::chrono::milliseconds kPeriod{10000};

  explicit ViewTracker(Now now = [] { return Clock::now(); });

  // A scroll report: the post ids of the visible set, in the set's order.
  void report(std::vector<std::string> visible);
  // Runs every tick that fell due since the last poll; the ids to count now (each at most once per visit).
  std::vector<std::string> poll();
  // The visit ends (the screen is left): counted ids are forgotten, the window empties.
  void forget();

  Clock::time_point nextTick() const { return next_tick_; }

 private:
  std::vector<std::string> tick();

  Now now_;
  Clock::time_point next_tick_;
  std::vector<std::vector<std::string>> window_;
  std::set<std::string> counted_;
};

}  // namespace velmora::blogs
