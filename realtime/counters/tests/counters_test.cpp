// The counters' merge rule and what it stores, on a real store.

#include "realtime/counters/counters.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "realtime/counters/tests/signed_in_device.h"

namespace velmora::realtime {
namespace {

namespace json = boost::json;

json::object chatEntry(int messages, const char* text) {
  return json::object{{"messages", messages},
                      {"last_message", json::object{{"content", json::object{{"text", text}}}}}};
}

TEST(CountersTest, ARecordEqualToTheStateChangesNothingAndWritesNothing) {
  testing::SignedInDevice device;
  CountersState counters;
  int changes = 0;
  counters.listen([&] { ++changes; });

  EXPECT_FALSE(
      device.run(updateCounters(device.ctx(), counters, json::object{{"notifications", 0}, {"chats", 0}})));
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(device.read(kStoredHasInappNotifications).is_null());

  const json::object record{
      {"notifications", 2}, {"chats", 5}, {"each_chat", json::object{{"3", chatEntry(5, "hi")}}}};
  EXPECT_TRUE(device.run(updateCounters(device.ctx(), counters, record)));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(counters.notifications, 2);
  EXPECT_EQ(counters.chats, 5);
  EXPECT_EQ(device.read(kStoredHasInappNotifications), true);

  // The same record again: no change, so the stored flag is left as it is (here: as someone else wrote it).
  device.write(kStoredHasInappNotifications, false);
  EXPECT_FALSE(device.run(updateCounters(device.ctx(), counters, record)));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(device.read(kStoredHasInappNotifications), false);

  // Back to zero notifications writes false.
  EXPECT_TRUE(device.run(updateCounters(device.ctx(), counters, json::object{{"notifications", 0}})));
  EXPECT_EQ(device.read(kStoredHasInappNotifications), false);
  EXPECT_EQ(counters.chats, 5);  // members the record does not carry stay
}

TEST(CountersTest, EachChatEntriesMergeByChatId) {
  CountersState counters;
  ASSERT_TRUE(counters.merge(json::object{{"each_chat", json::object{{"3", chatEntry(1, "three")}}}}));
  ASSERT_TRUE(counters.merge(json::object{{"each_chat", json::object{{"5", chatEntry(2, "five")}}}}));
  ASSERT_EQ(counters.each_chat.size(), 2u);
  EXPECT_EQ(counters.chat("3")->messages, 1);
  EXPECT_EQ(counters.chat("5")->messages, 2);

  // An entry of the record replaces the state's entry for the same chat; the other stays.
  ASSERT_TRUE(counters.merge(json::object{{"each_chat", json::object{{"3", chatEntry(4, "newer")}}}}));
  EXPECT_EQ(counters.chat("3")->messages, 4);
  EXPECT_EQ(counters.chat("3")->last_message.at("content").at("text"), "newer");
  EXPECT_EQ(counters.chat("5")->messages, 2);
  EXPECT_FALSE(counters.chat("9").has_value());

  // The whole map as the record sends it is no change.
  EXPECT_FALSE(counters.merge(json::object{{"each_chat", counters.each_chat}, {"calls", 0}}));
}

TEST(CountersTest, CountsAndTheWholeRecord) {
  CountersState counters;
  EXPECT_TRUE(counters.merge(json::object{{"calls", "3"}, {"timeline", 2.0}, {"blogs", nullptr}}));
  EXPECT_EQ(counters.calls, 3);
  EXPECT_EQ(counters.timeline, 2);
  EXPECT_EQ(counters.blogs, 0);
  const auto record = counters.toJson();
  EXPECT_EQ(record.size(), 15u);
  EXPECT_EQ(record.at("calls"), 3);
  EXPECT_TRUE(record.at("each_chat").is_object());
}

}  // namespace
}  // namespace velmora::realtime
