#pragma once

// The page <-> core protocol. Requests {id, method, params} are answered {id, result} or
// {id, error: {message}}; the core pushes events {event, data}. Transports (WebKit message handler, loopback
// WebSocket) only move text; everything else happens here, on the core loop.

#include <boost/json/value.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/runtime/async.h"
#include "core/runtime/core_loop.h"

namespace velmora::core {

// A failure whose message is meant for the page (a catalogue key or a short text), not a crash.
struct BridgeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Bridge {
 public:
  using Method = std::function<Task<boost::json::value>(boost::json::value params)>;
  // Delivers one outgoing text; called on the core loop, the transport moves it to its own thread.
  using Sink = std::function<void(std::string text)>;

  explicit Bridge(CoreLoop& loop);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registration happens before the first message arrives (on the loop thread).
  void registerMethod(std::string name, Method method);

  // The page's events go to one transport at a time; a new page (reload) replaces the previous sink.
  void setEventSink(Sink sink);

  // Any thread: parses `text`, runs the method on the loop and calls `reply` once with the answer text
  // (on the loop thread). Malformed requests are answered with an error, never dropped.
  void receive(std::string text, Sink reply);

  // Loop thread: sends {event, data} to the page.
  void emit(std::string_view event, boost::json::value data);

  CoreLoop& loop() { return loop_; }

 private:
  Task<void> dispatch(std::string text, Sink reply);

  CoreLoop& loop_;
  std::unordered_map<std::string, Method> methods_;
  Sink events_;
  AbortSignal lifetime_;
};

}  // namespace velmora::core
