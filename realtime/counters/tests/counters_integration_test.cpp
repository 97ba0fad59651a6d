// Refreshing the counters against a real velmora-standin process on loopback.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/rest/api_client.h"
#include "realtime/counters/counters.h"
#include "realtime/counters/tests/signed_in_device.h"
#include "standin/testing/standin_process.h"

namespace velmora::realtime {
namespace {

namespace json = boost::json;
using standin::testing::StandinProcess;

TEST(CountersAgainstStandin, RefreshStoresTheRecordAndMergesIt) {
  StandinProcess standin;
  const auto ann = standin.createUser("ann", "ann@example.com");
  testing::SignedInDevice device(standin.port(), ann);
  CountersState counters;
  core::AbortSignal signal;

  auto data = device.run(refreshCounters(device.ctx(), counters, signal));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(counters.notifications, 0);
  EXPECT_EQ(device.read(kStoredCounters), json::value(*data));
  EXPECT_TRUE(device.read(kStoredHasInappNotifications).is_null());  // all zero: nothing changed

  standin.control(
      "POST", "/__standin/control/notifications",
      json::object{{"username", "ann"}, {"record", json::object{{"event", json::object{{"event_id", 4}}}}}});
  data = device.run(refreshCounters(device.ctx(), counters, signal));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(counters.notifications, 1);
  EXPECT_EQ(device.read(kStoredCounters).at("notifications"), 1);
  EXPECT_EQ(device.read(kStoredHasInappNotifications), true);

  // A failing answer raises and leaves the counters as they were.
  standin.addFault(
      json::object{{"method", "GET"}, {"path", ".*/counters/v1/get/all/"}, {"count", 2}, {"status", 400}});
  EXPECT_THROW(device.run(refreshCounters(device.ctx(), counters, signal)), core::ApiError);
  EXPECT_EQ(counters.notifications, 1);
}

TEST(CountersAgainstStandin, NothingWithoutAToken) {
  testing::SignedInDevice device;
  CountersState counters;
  core::AbortSignal signal;
  EXPECT_FALSE(device.run(refreshCounters(device.ctx(), counters, signal)).has_value());
}

}  // namespace
}  // namespace velmora::realtime
