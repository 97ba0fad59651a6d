#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "standin/backend.h"
#include "standin/channels.h"
#include "standin/control.h"
#include "standin/meeting.h"
#include "standin/router.h"

namespace velmora::standin {

// HTTP and WebSocket (or, with TLS, HTTPS and WSS) on one loopback port, one thread. Stops on SIGTERM or
// SIGINT.
class Server {
 public:
  // `control` is null unless test control is on.
  Server(Backend& backend, Router& router, ChannelHub& hub, TestControl* control);
  ~Server();

  // The meeting server's sockets are served when set.
  void setMeetings(MeetingHub* meetings);
  // Serves HTTPS and WSS with this certificate chain and private key (PEM files) instead of HTTP and WS;
  // before listen(). Throws when the files cannot be read or do not match.
  void useTls(const std::string& cert_file, const std::string& key_file);

  // Binds 127.0.0.1:port (0 picks a free port) and returns the bound port.
  std::uint16_t listen(std::uint16_t port);
  void run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::standin
