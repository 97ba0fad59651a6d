/*
 * Counts ids as seen once the visible set has stayed the same for one period. report stores each
 * set sorted, and poll runs one tick for each period that has passed; a tick counts each id once
 * until forget.
 */
#include "blogs/view_tracker.h"

#include <algorithm>

namespace velmora::blogs {

ViewTracker::ViewTracker(Now now) : now_(std::move(now)), next_tick_(now_() + kPeriod) {}

void ViewTracker::report(std::vector<std::string> visible) {
  std::sort(visible.begin(), visible.end());
  window_.push_back(std::move(visible));
}

std::vector<std::string> ViewTracker::poll() {
  std::vector<std::string> out;
  const auto now = now_();
  // A late poll catches up on every missed period; the later ticks find the window empty.
  while (now >= next_tick_) {
    auto counted = tick();
    out.insert(out.end(), counted.begin(), counted.end());
    next_tick_ += kPeriod;
  }
  return out;
}

std::vector<std::string> ViewTracker::tick() {
  std::vector<std::string> out;
  const bool rested = !window_.empty() && std::all_of(window_.begin(), window_.end(), [&](const auto& set) {
    return set == window_.front();
  });
  if (rested) {
    for (const auto& id : window_.front()) {
      if (counted_.insert(id).second) out.push_back(id);
    }
  }
  window_.clear();
  return out;
}

void ViewTracker::forget() {
  counted_.clear();
  window_.clear();
}

}  // namespace velmora::blogs
