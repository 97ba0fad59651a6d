#pragma once

// Incoming calls without a push service: while signed in, the client asks every 5000 ms whether someone is
// calling and opens the call screen. Polling pauses on the start-up, sign-in, registration, onboarding and
// call screens.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::core {

struct Context;

inline constexpr std::chrono::milliseconds kIncomingCallPeriod{5000};

class IncomingCallPoller {
 public:
  // `push` opens a screen on top of the current one.
  IncomingCallPoller(Context& ctx, std::function<void(const std::string&)> push);
  ~IncomingCallPoller();

  // One timer at most: starting a running poller does nothing.
  void start();
  void stop();
  bool running() const { return timer_ != nullptr; }
  // Follows the shown path: stops on the paused prefixes, starts again anywhere else.
  void onPathChanged(std::string_view path);

  static bool pausedOn(std::string_view path);
  // The call screen to open for an answer of the incoming-calls request, or "" when there is none or the
  // first participant is the signed-in user.
  static std::string callScreenFor(const boost::json::value& answer, std::string_view own_username);
  // One request and its consequence.
  Task<void> pollOnce();

 private:
  Context& ctx_;
  std::function<void(const std::string&)> push_;
  std::unique_ptr<AbortSignal> timer_;  // destroying it stops the timer and the request in flight
  std::string path_;
  bool polling_ = false;
};

}  // namespace velmora::core
