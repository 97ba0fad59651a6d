#pragma once

// The statistics screen's rules: its rows in screen order, and the count-up of the total with its progress
// bar.

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::account {

struct StatsRow {
  const char* member;  // of `points_json`
  const char* label;   // catalogue key
};
const std::vector<StatsRow>& statsRows();

// One display frame of the count-up: the count shown and the bar's fill (0..1) with its percentage text.
struct StatsFrame {
  std::int64_t shown = 0;
  double fill = 0;
  std::string percent;  // "25%"
};
// From 0 up to `total`, adding ceil(total / 100) per frame and stopping exactly at `total` (about 100
// frames); a total of 0 or less is one frame of 0.
std::vector<StatsFrame> countUp(std::int64_t total);
// min(shown / 1000, 1), and its rounded percentage.
StatsFrame frameFor(std::int64_t shown);

// A score of the record: an integer member (a number or decimal text), else 0.
std::int64_t scoreOf(const boost::json::object& scores, const char* member);

}  // namespace velmora::account
