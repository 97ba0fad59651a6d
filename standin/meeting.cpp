/*
 * Runs the meeting WebSockets. runMeetingSocket accepts an upgrade, hands the stream to an Outbox
 * whose detached writer coroutine drains queued frames in order, then reads JSON frames and passes
 * them to a MeetingHub. On the signalling path a Peer joins one room through join, and relay
 * forwards "signal" frames to one named peer and two kinds of event to hand-off observers whose
 * key matches. On the hand-off path the first frame registers an Observer by its key, and later
 * frames become commands sent to peers holding the same key. The hub holds only weak pointers, so
 * entries of closed sockets are pruned lazily, and leave and forget run once the read loop ends.
 */
#include "standin/meeting.h"

#include <algorithm>
#include <deque>

#include "standin/backend.h"
#include "standin/http.h"
#include "standin/meeting_session.h"

namespace velmora::standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = boost::json;

namespace {

constexpr std::string_view kSignalPath = "/__standin/meet/ws";
constexpr std::string_view kHandoffPath = "/__standin/meet/handoff";
// Set as read_message_max: a larger message fails the read, which ends the socket's read loop.
constexpr std::size_t kMaxFrameBytes = 256 * 1024;
constexpr std::size_t kMaxConfigBytes = 64 * 1024;
// join prunes expired members before comparing, so the 17th live peer gets "room full".
constexpr std::size_t kMaxPeersPerRoom = 16;
constexpr std::size_t kMaxRoomName = 200;
// Once a room has 64 recorded configs, later joins still succeed but their configs are not kept.
constexpr std::size_t kMaxRecordedPerRoom = 64;

// Missing and non-string members both give an empty string, so callers cannot tell "absent" from
// "".
std::string textOf(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Accepts 1 to 200 characters of ASCII letters, digits, '_', '-' and '.': "team.a-1" passes, while
// "a b" and "" fail.
bool validRoom(std::string_view room) {
  if (room.empty() || room.size() > kMaxRoomName) return false;
  return std::all_of(room.begin(), room.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

// One socket's outgoing frames, written in order by one writer coroutine.
class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  // The timer is made on the stream's executor; it is used only as a wake-up signal for the
  // writer, never as a deadline.
  explicit Outbox(websocket::stream<beast::tcp_stream> ws) : ws_(std::move(ws)), wake_(ws_.get_executor()) {}

  websocket::stream<beast::tcp_stream>& ws() { return ws_; }

  // The check runs before the push, so the queue can reach 257 frames; the next send is dropped.
  // Frames sent after close are dropped too. Cancelling the timer wakes a writer parked in its
  // wait; a writer that is busy writing rechecks the queue before it waits again.
  void send(std::string text) {
    if (closing_ || out_.size() > 256) return;  // a reader that stopped reading loses frames, not memory
    out_.push_back(std::move(text));
    wake_.cancel();
  }
  // The writer still sends every frame already queued, then the close frame, so an error frame
  // queued just before close still reaches the client.
  void close() {
    closing_ = true;
    wake_.cancel();
  }

  asio::awaitable<void> writer() {
    // Holding its own reference keeps the outbox and its stream alive after the reader and the hub
    // have dropped theirs.
    auto self = shared_from_this();
    for (;;) {
      while (!out_.empty()) {
        ws_.text(true);
        auto [ec, n] = co_await ws_.async_write(asio::buffer(out_.front()), asio::as_tuple(asio::use_awaitable));
        // On a write error the writer ends without closing; whatever is still queued is never
        // sent.
        if (ec) co_return;
        out_.pop_front();
      }
      if (closing_) {
        co_await ws_.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
        co_return;
      }
      // An expiry at the maximum time point means the wait ends only through cancel from send or
      // close; the aborted-wait error is ignored and the loop starts again.
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

 private:
  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer wake_;
  std::deque<std::string> out_;
  bool closing_ = false;
};

}  // namespace

// id and room stay empty until join succeeds, and a non-empty room marks a joined peer. handoff is
// whatever the join frame carried and may be empty.
struct MeetingHub::Peer {
  std::string id;  // given by the server
  std::string room;
  std::string handoff;
  std::shared_ptr<Outbox> out;
};

struct MeetingHub::Observer {
  std::string handoff;
  std::shared_ptr<Outbox> out;
};

// Counts live entries without pruning them, so a closed peer still listed is not counted; an
// unknown room gives 0.
int MeetingHub::activeIn(std::string_view room) const {
  const auto found = rooms_.find(room);
  if (found == rooms_.end()) return 0;
  return static_cast<int>(std::count_if(found->second.begin(), found->second.end(),
                                        [](const std::weak_ptr<Peer>& p) { return !p.expired(); }));
}

// Each live observer is counted at most once (the break), when its key matches the non-empty key
// of some live peer in the room. For example, two observers holding one peer's key give 2, and an
// observer whose key matches two peers gives 1.
int MeetingHub::observersIn(std::string_view room) const {
  const auto found = rooms_.find(room);
  if (found == rooms_.end()) return 0;
  int count = 0;
  for (const auto& weak_observer : observers_) {
    const auto observer = weak_observer.lock();
    if (!observer) continue;
    for (const auto& weak_peer : found->second) {
      const auto peer = weak_peer.lock();
      if (peer && !peer->handoff.empty() && sameSecret(peer->handoff, observer->handoff)) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// Returns a copy of the recorded array; a room with no records gives an empty one.
json::array MeetingHub::configsOf(std::string_view room) const {
  const auto found = configs_.find(room);
  return found == configs_.end() ? json::array{} : found->second;
}

// A frame with a bad room, or a second join from a peer already in a room, gets an error and then
// a close. Expired members are pruned before the size check, so closed sockets do not fill the
// room.
void MeetingHub::join(const std::shared_ptr<Peer>& peer, const json::object& frame) {
  const std::string room = textOf(frame, "room");
  if (!validRoom(room) || !peer->room.empty()) {
    peer->out->send(json::serialize(json::object{{"type", "error"}, {"message", "bad room"}}));
    peer->out->close();
    return;
  }
  auto& members = rooms_[room];
  std::erase_if(members, [](const std::weak_ptr<Peer>& p) { return p.expired(); });
  if (members.size() >= kMaxPeersPerRoom) {
    peer->out->send(json::serialize(json::object{{"type", "error"}, {"message", "room full"}}));
    peer->out->close();
    return;
  }
  // The id is given only after every check has passed, so refused peers never get one.
  peer->id = randomHex(8);
  peer->room = room;
  peer->handoff = textOf(frame, "handoff");
  json::array others;
  for (const auto& weak : members) {
    if (auto other = weak.lock()) {
      others.emplace_back(other->id);
      other->out->send(json::serialize(json::object{{"type", "peer-joined"}, {"id", peer->id}}));
    }
  }
  // The newcomer is added after the loop, so its "peers" list holds only the others, and it is not
  // told of its own joining.
  members.push_back(peer);
  peer->out->send(json::serialize(json::object{{"type", "welcome"}, {"id", peer->id}, {"peers", std::move(others)}}));
  // What the participant joined with, for tests; never the hand-off key.
  const auto* config = frame.if_contains("config");
  auto& recorded = configs_[room];
  // A config is kept only when it is an object that serializes to at most 65536 bytes and the room
  // has fewer than 64 records. It is stored under the server-given id.
  if (config && config->is_object() && json::serialize(*config).size() <= kMaxConfigBytes &&
      recorded.size() < kMaxRecordedPerRoom) {
    recorded.push_back(json::object{{"peer", peer->id}, {"room", room}, {"config", *config}});
  }
}

void MeetingHub::leave(Peer* peer) {
  // A peer that never joined has no room and nothing to undo.
  if (peer->room.empty()) return;
  auto found = rooms_.find(peer->room);
  if (found == rooms_.end()) return;
  auto& members = found->second;
  // Removes this peer by address along with any expired entries; the caller still holds the peer,
  // so its weak pointer still locks.
  std::erase_if(members, [peer](const std::weak_ptr<Peer>& p) {
    auto locked = p.lock();
    return !locked || locked.get() == peer;
  });
  for (const auto& weak : members) {
    if (auto other = weak.lock()) {
      other->out->send(json::serialize(json::object{{"type", "peer-left"}, {"id", peer->id}}));
    }
  }
  // An emptied room is removed from rooms_, but its recorded configs stay in configs_.
  if (members.empty()) rooms_.erase(found);
}

void MeetingHub::relay(Peer& from, const json::object& frame) {
  // Frames from a peer that has not joined are ignored.
  if (from.room.empty()) return;
  const std::string type = textOf(frame, "type");
  if (type == "signal") {
    const std::string to = textOf(frame, "to");
    const auto* data = frame.if_contains("data");
    if (!data) return;
    const auto found = rooms_.find(from.room);
    if (found == rooms_.end()) return;
    for (const auto& weak : found->second) {
      auto peer = weak.lock();
      // Delivered only to the peer in the sender's room whose id equals "to", never back to the
      // sender. The data is passed on unchanged and tagged with the sender's id.
      if (peer && peer->id == to && peer.get() != &from) {
        peer->out->send(json::serialize(json::object{{"type", "signal"}, {"from", from.id}, {"data", *data}}));
      }
    }
  } else if (type == "event" && !from.handoff.empty()) {
    const std::string name = textOf(frame, "name");
    if (name != "videoConferenceJoined" && name != "readyToClose") return;
    for (const auto& weak : observers_) {
      auto observer = weak.lock();
      if (observer && sameSecret(observer->handoff, from.handoff)) {
        observer->out->send(json::serialize(json::object{{"event", name}, {"room", from.room}}));
      }
    }
  }
}

void MeetingHub::observe(const std::shared_ptr<Observer>& observer) {
  std::erase_if(observers_, [](const std::weak_ptr<Observer>& o) { return o.expired(); });
  // Pruning happens first. With more than 256 live observers the newcomer is closed without an
  // error frame, so at most 257 are ever held.
  if (observers_.size() > 256) {
    observer->out->close();
    return;
  }
  observers_.push_back(observer);
  observer->out->send(json::serialize(json::object{{"event", "observing"}}));
}

void MeetingHub::forget(Observer* observer) {
  // Removes this observer and any expired entries in one pass.
  std::erase_if(observers_, [observer](const std::weak_ptr<Observer>& o) {
    auto locked = o.lock();
    return !locked || locked.get() == observer;
  });
}

void MeetingHub::command(Observer& from, std::string_view name) {
  // Only "hangup" is passed on, and only from an observer with a key. Every room is scanned, so
  // peers that share the key in different rooms all receive it.
  if (name != "hangup" || from.handoff.empty()) return;
  for (auto& [room, members] : rooms_) {
    for (const auto& weak : members) {
      auto peer = weak.lock();
      if (peer && !peer->handoff.empty() && sameSecret(peer->handoff, from.handoff)) {
        peer->out->send(json::serialize(json::object{{"type", "command"}, {"name", name}}));
      }
    }
  }
}

bool isMeetingSocket(std::string_view path) { return path == kSignalPath || path == kHandoffPath; }

asio::awaitable<void> runMeetingSocket(websocket::stream<beast::tcp_stream> ws,
                                       beast::http::request<beast::http::string_body> upgrade, std::string path,
                                       MeetingHub& hub) {
  // The outbox owns the stream: its writer may still close it after this reader has ended.
  auto out = std::make_shared<Outbox>(std::move(ws));
  auto& stream = out->ws();
  // Uses Beast's suggested server timeouts for the stream.
  stream.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  stream.read_message_max(kMaxFrameBytes);
  // The upgrade request was already read by the caller. If the accept fails, the function returns
  // before the writer starts, and the outbox and stream are freed with `out`.
  auto [accept_ec] = co_await stream.async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
  if (accept_ec) co_return;
  // The writer runs detached on the stream's executor and keeps the outbox alive through its own
  // reference.
  asio::co_spawn(stream.get_executor(), out->writer(), asio::detached);
  const bool signalling = path == kSignalPath;
  std::shared_ptr<MeetingHub::Peer> peer;
  std::shared_ptr<MeetingHub::Observer> observer;
  // A signalling socket gets its Peer at once, but the peer belongs to no room until a join frame
  // arrives; a hand-off socket gets its Observer only from its first frame.
  if (signalling) {
    peer = std::make_shared<MeetingHub::Peer>();
    peer->out = out;
  }
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await stream.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    const std::string text = beast::buffers_to_string(buffer.data());
    // The buffer is emptied after each message, so the next read does not append to the previous
    // text.
    buffer.consume(buffer.size());
    boost::system::error_code parse_ec;
    auto value = json::parse(text, parse_ec);
    // Frames that are not JSON objects are skipped; the connection stays open.
    if (parse_ec || !value.is_object()) continue;
    const auto& frame = value.as_object();
    if (signalling) {
      // Every "join" frame goes to join, which refuses and closes on a repeat; every other type
      // goes to relay.
      if (textOf(frame, "type") == "join") {
        hub.join(peer, frame);
      } else {
        hub.relay(*peer, frame);
      }
    } else if (!observer) {
      const std::string key = textOf(frame, "handoff");
      // A key too short to be secret is refused.
      if (key.size() < 16 || key.size() > 128) {
        out->close();
        continue;
      }
      observer = std::make_shared<MeetingHub::Observer>(MeetingHub::Observer{key, out});
      hub.observe(observer);
    } else {
      // A missing "command" gives an empty name, which command ignores.
      hub.command(*observer, textOf(frame, "command"));
    }
  }
  // Runs on every way out of the loop, so other peers are told "peer-left" and the observer stops
  // receiving. The final close lets the writer flush what is queued before the close frame.
  if (peer) hub.leave(peer.get());
  if (observer) hub.forget(observer.get());
  out->close();
}

}  // namespace velmora::standin
