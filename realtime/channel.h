#pragma once

// A live WebSocket channel to the back end: one connection per topic, kept alive by reconnecting after every
// loss until its owner closes it. Everything here lives on the core loop.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::realtime {

// Texts the channel server sends that are not JSON: the answers to the authentication frame and the empty
// update. Handlers of authenticated channels skip all three.
inline constexpr std::string_view kAuthenticationSuccessful = "Authentication successful.";
inline constexpr std::string_view kTokenInvalid = "Token is invalid or expired.";
inline constexpr std::string_view kEmptyUpdate = "[]";
bool isControlText(std::string_view text);

// Reconnection schedule, the same for every channel.
inline constexpr double kMinDelayBaseMs = 1000;
inline constexpr double kMinDelaySpreadMs = 4000;  // d = base + r × spread, r from [0, 1)
inline constexpr double kDelayGrowth = 1.3;
inline constexpr std::chrono::milliseconds kMaxDelay{10000};
inline constexpr std::chrono::milliseconds kConnectTimeout{4000};
inline constexpr std::chrono::milliseconds kStableAfter{5000};

// "https://host" → "wss://host/ws/<topic>/"; any other base ("http://host:8000", "host") → "ws://...".
std::string channelUrl(std::string_view base, std::string_view topic);
// The minimum delay d in milliseconds for a draw r from [0, 1).
double minimumDelayMs(double r);
// The wait before reconnection attempt `attempt` (1, 2, ...): d × 1.3^(attempt − 1), at most kMaxDelay.
std::chrono::milliseconds reconnectDelay(double min_delay_ms, int attempt);

enum class ChannelEventType { kOpen, kMessage, kClose, kError };

struct ChannelEvent {
  ChannelEventType type;
  std::string text;  // the message for kMessage, a short reason for kError, else empty
};

// Called for each event, one at a time in arrival order: the next event waits until the returned task ends.
using ChannelHandler = std::function<core::Task<void>(ChannelEvent)>;
// Adapts a plain function for owners that handle events without awaiting anything.
ChannelHandler syncHandler(std::function<void(const ChannelEvent&)> fn);

// Which selection runs again after a connection error.
enum class ServerChoice { kAvailable, kVelmora };

struct ChannelSpec {
  std::string url;
  std::optional<std::string> auth_frame;  // sent on every opening, after the queued messages
  ServerChoice server = ServerChoice::kAvailable;
};

// Seams for tests; the defaults are the real thing.
struct ChannelOptions {
  // The draw r for the minimum delay, taken once at creation. Default: a uniform random draw.
  std::function<double()> random;
  // Waits before a reconnection attempt. Default: a timer on the core loop.
  std::function<core::Task<void>(std::chrono::milliseconds)> wait;
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  std::chrono::milliseconds stable_after = kStableAfter;
};

class Channel {
 public:
  // Starts connecting at once. Firing `owner` closes the channel, as does dropping the last reference.
  static std::shared_ptr<Channel> create(core::Context& ctx, ChannelSpec spec, ChannelHandler handler,
                                         const core::AbortSignal& owner, ChannelOptions options = {});
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  // Goes out at once when connected; otherwise it waits, in order, for the next opening.
  void send(std::string text);
  // Ends the connection for good: no reconnection and no further events.
  void close();

  bool isOpen() const;
  bool isClosed() const;
  const std::string& url() const;
  double minimumDelayMs() const;
  // n of the reconnection schedule: failed or lost connections since the last stable one.
  int attempt() const;
  std::size_t queued() const;

  struct State;

 private:
  explicit Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace velmora::realtime
