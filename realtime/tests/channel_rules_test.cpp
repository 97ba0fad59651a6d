// The channel's pure rules: its address, the reconnection schedule and the server's control texts.

#include <gtest/gtest.h>

#include "realtime/channel.h"

namespace velmora::realtime {
namespace {

// http gives ws and https gives wss, with the scheme matched without regard to case. The host
// keeps its case and port, and a base with no scheme is treated as ws.
TEST(ChannelRules, UrlKeepsTheHostAndSwapsTheScheme) {
  struct Case {
    const char* base;
    const char* topic;
    const char* url;
  };
  const Case cases[] = {
      {"https://api.velmora.example", "counters", "wss://api.velmora.example/ws/counters/"},
      {"https://lb.api.velmora.example:8443", "messages", "wss://lb.api.velmora.example:8443/ws/messages/"},
      {"HTTPS://Api.Example", "signals", "wss://Api.Example/ws/signals/"},
      {"http://test-api.localhost:8000", "new-blog-posts", "ws://test-api.localhost:8000/ws/new-blog-posts/"},
      {"http://10.0.0.5", "qr-login", "ws://10.0.0.5/ws/qr-login/"},
      {"backend.corp:9000", "call", "ws://backend.corp:9000/ws/call/"},
  };
  for (const auto& c : cases) EXPECT_EQ(channelUrl(c.base, c.topic), c.url) << c.base;
}

// delay = min × 1.3^(attempt−1), capped at 10000 ms. For example, min 5000 at attempt 4 gives
// 10985, which is capped. Attempt 100000 must also come out at the cap.
TEST(ChannelRules, DelaysGrowByThirtyPercentUpToTenSeconds) {
  struct Case {
    double min_delay_ms;
    int attempt;
    long expected_ms;
  };
  const Case cases[] = {
      {1000, 1, 1000},   {1000, 2, 1300},   {1000, 3, 1690}, {1000, 4, 2197},       {1000, 9, 8157},
      {1000, 10, 10000}, {1000, 60, 10000}, {5000, 1, 5000}, {5000, 2, 6500},       {5000, 3, 8450},
      {5000, 4, 10000},  {5000, 5, 10000},  {2500, 1, 2500}, {1000, 100000, 10000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reconnectDelay(c.min_delay_ms, c.attempt).count(), c.expected_ms)
        << "d=" << c.min_delay_ms << " n=" << c.attempt;
  }
}

// The minimum is 1000 + 4000·r, so r=0.5 gives 3000 and r below 1 stays below 5000.
TEST(ChannelRules, MinimumDelaySpansOneToFiveSeconds) {
  EXPECT_DOUBLE_EQ(minimumDelayMs(0.0), 1000.0);
  EXPECT_DOUBLE_EQ(minimumDelayMs(0.5), 3000.0);
  EXPECT_LT(minimumDelayMs(0.999999), 5000.0);
  EXPECT_GT(minimumDelayMs(0.999999), 4999.0);
}

// Matching is exact: case, a trailing period and inner whitespace all matter, and JSON objects or
// non-empty arrays are never control texts.
TEST(ChannelRules, ControlTextsAreExactlyTheThreeServerTexts) {
  for (const char* text : {"Authentication successful.", "Token is invalid or expired.", "[]"}) {
    EXPECT_TRUE(isControlText(text)) << text;
  }
  for (const char* text : {"", "[ ]", "{}", "authentication successful.", "Authentication successful",
                           "[{\"id\":1}]", "{\"new_posts\":1}"}) {
    EXPECT_FALSE(isControlText(text)) << text;
  }
}

}  // namespace
}  // namespace velmora::realtime
