#pragma once

// A raw WebSocket client (ws/wss) for the real-time channels, with the TLS and "*.localhost" rules of the
// HTTP client it is made from. One reader and any number of writers at a time; writes go out in order.

#include <memory>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "core/runtime/async.h"

namespace velmora::core {

class WebSocketClient {
 public:
  explicit WebSocketClient(HttpClient& http);
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;
  ~WebSocketClient();

  // Connects and completes the opening handshake. Firing `signal` (now or later) closes the socket at once,
  // failing every pending operation with operation_aborted.
  Task<void> connect(std::string url, std::vector<HttpHeader> headers = {},
                     const AbortSignal* signal = nullptr,
                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // The next message, text or binary. Throws std::system_error when the connection ends (a clean close by
  // the peer included).
  Task<std::string> read();
  Task<void> write(std::string text);
  // Sends a close frame and waits for the peer's.
  Task<void> close();
  // Drops the connection without a closing handshake.
  void cancel();
  bool isOpen() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmora::core
