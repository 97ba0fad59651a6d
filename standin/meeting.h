#pragma once

// The stand-in's meeting server, under its own origin ("meet.localhost"): the meeting page a call screen
// embeds (or the system browser opens), and the WebSocket that relays the page's WebRTC signalling between
// the participants of a room, so that a local call really carries audio and video from peer to peer.
// It also carries the events of a meeting opened in the system browser to the client that opened it (the
// hand-off), and keeps the configuration each participant joined with, for tests.

#include <boost/json.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "standin/router.h"

namespace velmora::standin {

class MeetingHub {
 public:
  struct Peer;
  struct Observer;

  // Participants now in the room (joined and not gone).
  int activeIn(std::string_view room) const;
  // Clients following a participant of the room through the hand-off.
  int observersIn(std::string_view room) const;
  // {peer, room, config} of everyone who joined the room since the start, oldest first.
  boost::json::array configsOf(std::string_view room) const;

  // Socket side (meeting.cpp). Frames in, frames out through the peer's own queue.
  void join(const std::shared_ptr<Peer>& peer, const boost::json::object& frame);
  void leave(Peer* peer);
  void relay(Peer& from, const boost::json::object& frame);
  void observe(const std::shared_ptr<Observer>& observer);
  void forget(Observer* observer);
  void command(Observer& from, std::string_view name);

 private:
  std::map<std::string, std::vector<std::weak_ptr<Peer>>, std::less<>> rooms_;
  std::vector<std::weak_ptr<Observer>> observers_;
  std::map<std::string, boost::json::array, std::less<>> configs_;
};

// The meeting page, its script and style under "/__standin/meet/". With test control, also the recorded
// configurations, participants and hand-off observers of a room
// ("/__standin/control/meet/<room>") and a page that tries to reach the client's
// bridge from the meeting origin ("/__standin/meet/__probe").
void addMeetingRoutes(Router& router, MeetingHub& hub, bool test_control);

// Whether an upgrade at `path` is the meeting's signalling or hand-off socket.
bool isMeetingSocket(std::string_view path);

}  // namespace velmora::standin
