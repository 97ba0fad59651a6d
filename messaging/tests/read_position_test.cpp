// The read position: debounced, only growing, only for members, on a fake clock.
#include "messaging/read_position.h"

#include <gtest/gtest.h>

namespace velmora::messaging {
namespace {

using namespace std::chrono_literals;

class ReadPositionTest : public ::testing::Test {
 protected:
  ReadPositionTracker::TimePoint now{};
  ReadPositionTracker tracker{[this] { return now; }};
};

TEST_F(ReadPositionTest, ABurstSendsOnlyItsLastIdOnceTheDelayPassed) {
  EXPECT_EQ(tracker.dueAt(), std::nullopt);
  tracker.request("10");
  now += 400ms;
  tracker.request("12");
  EXPECT_EQ(tracker.dueAt(), now + 1000ms);
  now += 999ms;
  EXPECT_EQ(tracker.take(true), std::nullopt);  // an early timer finds nothing yet
  now += 1ms;
  EXPECT_EQ(tracker.take(true), "12");
  EXPECT_EQ(tracker.take(true), std::nullopt);  // consumed
  EXPECT_EQ(tracker.lastSent(), 12);
}

TEST_F(ReadPositionTest, OnlyGreaterIdsOfASubscribedUserAreSent) {
  struct Step {
    const char* id;
    bool subscribed;
    std::optional<std::string> sent;
  };
  const Step steps[] = {
      {"9", true, "9"},
      {"10", true, "10"},
      {"8", true, std::nullopt},    // scrolled back up
      {"10", true, std::nullopt},   // the same position again
      {"15", false, std::nullopt},  // not a member
      {"x1", true, std::nullopt},   // not an id
      {"11", true, "11"},           // compared as numbers, not as texts
      {"100", true, "100"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.id);
    tracker.request(step.id);
    now += 1s;
    EXPECT_EQ(tracker.take(step.subscribed), step.sent);
  }
}

TEST_F(ReadPositionTest, LeavingTheScreenStartsOverFromZero) {
  tracker.request("50");
  now += 1s;
  ASSERT_EQ(tracker.take(true), "50");
  tracker.request("60");
  tracker.reset();
  EXPECT_EQ(tracker.dueAt(), std::nullopt);
  tracker.request("3");
  now += 1s;
  EXPECT_EQ(tracker.take(true), "3");
}

}  // namespace
}  // namespace velmora::messaging
