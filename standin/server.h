#pragma once

#include <cstdint>
#include <memory>

#include "standin/backend.h"
#include "standin/channels.h"
#include "standin/control.h"
#include "standin/meeting.h"
#include "standin/router.h"

namespace velmora::standin {

// HTTP and WebSocket on one loopback port, one thread. Stops on SIGTERM or SIGINT.
class Server {
 public:
  // `control` is null unless test control is on.
  Server(Backend& backend, Router& router, ChannelHub& hub, TestControl* control);
  ~Server();

  // The meeting server's sockets are served when set.
  void setMeetings(MeetingHub* meetings);

  // Binds 127.0.0.1:port (0 picks a free port) and returns the bound port.
  std::uint16_t listen(std::uint16_t port);
  void run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::standin
