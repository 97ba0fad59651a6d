#pragma once

// One WebRTC peer carrying one text data channel, on GStreamer's webrtcbin (ICE through libnice). Offers,
// answers and candidates travel as the browser's own JSON shapes ({type, sdp} and {candidate, sdpMid,
// sdpMLineIndex}), so the other side may be a web client's RTCPeerConnection.
//
// GStreamer runs its own threads and main context; its callbacks never touch this object: they are handed to
// the core loop, where the handlers run. Nothing here waits for GStreamer on the loop, and the pipeline is
// torn down on a thread of its own.

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/build_settings.h"
#include "core/runtime/async.h"

namespace velmora::messaging::p2p {

struct SessionDescription {
  std::string type;  // "offer" or "answer"
  std::string sdp;
};
boost::json::object toJson(const SessionDescription& description);
// Nothing for anything but {type: "offer"|"answer", sdp: text}.
std::optional<SessionDescription> sessionDescriptionFrom(const boost::json::value& value);

struct IceCandidate {
  std::string candidate;  // "candidate:..." as in an SDP attribute, without "a="
  std::string sdp_mid;
  unsigned sdp_mline_index = 0;
};
boost::json::object toJson(const IceCandidate& candidate);
// Nothing without a candidate text, or without both the media id and the line index.
std::optional<IceCandidate> iceCandidateFrom(const boost::json::value& value);

// The media ids ("a=mid:") of an SDP's media sections, in order.
std::vector<std::string> mediaIds(const std::string& sdp);

// One STUN and one TURN server, both on port 3478 of the TURN host; TURN only when a user name is set.
// Both empty when no TURN address is configured (host candidates only).
struct IceServers {
  std::string stun;  // stun://host:3478
  std::string turn;  // turn://user:credential@host:3478, user and credential percent-encoded
};
IceServers iceServersFrom(const core::BuildSettings& settings);

// Called on the core loop.
struct PeerHandlers {
  std::function<void(IceCandidate)> on_candidate;
  std::function<void()> on_open;
  std::function<void(std::string)> on_message;
  std::function<void()> on_close;
};

// Whether GStreamer and its WebRTC elements can run here; the reason when they cannot.
std::optional<std::string> webrtcUnavailable();

class PeerConnection {
 public:
  // Raises std::runtime_error when GStreamer's WebRTC elements cannot run (see webrtcUnavailable()).
  PeerConnection(boost::asio::any_io_executor ex, const IceServers& servers, PeerHandlers handlers = {});
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;
  // Closes the peer (see close()).
  ~PeerConnection();

  // Ends the peer for good: the channel closes (the other side learns of it), no handler runs any more and
  // operations still waiting for GStreamer are dropped. Must run before the core loop stops.
  void close();

  // Replaces the handlers (the conversation that shows this chat now receives its messages).
  void setHandlers(PeerHandlers handlers);
  // The creator's channel; the other side receives it when the connection is made.
  void createDataChannel(const std::string& label);
  // Each also sets the result as the local description. Raise std::runtime_error on failure.
  core::Task<SessionDescription> createOffer();
  core::Task<SessionDescription> createAnswer();
  core::Task<void> setRemoteDescription(SessionDescription description);
  // Candidates that arrive before the remote description wait for it.
  void addCandidate(const IceCandidate& candidate);
  // The local description with the candidates gathered so far, once gathering completed or `limit` passed
  // (for an offer that must stand on its own, without trickled candidates).
  core::Task<SessionDescription> gatheredLocalDescription(std::chrono::milliseconds limit);

  bool channelOpen() const;
  std::string channelLabel() const;
  // False (nothing sent) while the channel is not open.
  bool send(const std::string& text);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmora::messaging::p2p
