/*
 * Runs the WebSocket channels: each accepted connection becomes a WsPeer registered in ChannelHub,
 * with runChannelOn reading frames and a separate writer coroutine draining the peer's outgoing
 * queue. Incoming frames pass through handleFrame. On the push topic a frame sets or clears an
 * external_id. On the other topics, except "qr-login", a "token" frame authenticates the peer;
 * frames that arrive before it are held, up to 100, and replayed once it succeeds, and "signals"
 * frames are then relayed to named users. The hub keeps only weak pointers, and its publish, push
 * and lookup methods scan whichever peers are still alive and, where they filter on it,
 * authenticated.
 */
#include "standin/channels.h"

#include <algorithm>
#include <deque>

#include "standin/channel_session.h"
#include "standin/http.h"

namespace velmora::standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = boost::json;

namespace {

// Replies to an authentication frame. The token check returns one of these two strings as a plain
// text message.
constexpr std::string_view kAccepted = "Authentication successful.";
constexpr std::string_view kRejected = "Token is invalid or expired.";
// Frames beyond this count that arrive before authentication are dropped without a reply.
constexpr std::size_t kMaxPendingFrames = 100;
// Applied through read_message_max: a larger incoming message makes the read fail, which ends the
// connection's read loop.
constexpr std::size_t kMaxFrameBytes = 1 << 20;

// One open channel over a plain or a TLS stream.
template <class Stream>
class WsPeer : public ChannelPeer, public std::enable_shared_from_this<WsPeer<Stream>> {
 public:
  // The timer shares the stream's executor. send and close cancel it to wake the writer from its
  // indefinite wait.
  explicit WsPeer(websocket::stream<Stream> ws) : ws_(std::move(ws)), wake_(ws_.get_executor()) {}

  // Text is only queued here; the writer coroutine sends it. After close() further sends are
  // discarded.
  void send(std::string text) override {
    if (closing_) return;
    out_.push_back(std::move(text));
    wake_.cancel();
  }

  void close() override {
    closing_ = true;
    wake_.cancel();
  }

  websocket::stream<Stream>& ws() { return ws_; }

  // Holding `self` keeps the peer alive for as long as this coroutine runs, even after
  // runChannelOn has returned. The queue is emptied before every wait, so text queued while a
  // write was in flight is still sent.
  asio::awaitable<void> writer() {
    auto self = this->shared_from_this();
    for (;;) {
      while (!out_.empty()) {
        ws_.text(true);
        auto [ec, n] =
            co_await ws_.async_write(asio::buffer(out_.front()), asio::as_tuple(asio::use_awaitable));
        // A failed write ends the writer; whatever is still queued is never sent.
        if (ec) co_return;
        out_.pop_front();
      }
      // Closing happens only once the queue is empty, so text sent before close() still goes out
      // ahead of the close frame.
      if (closing_) {
        co_await ws_.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
        co_return;
      }
      // With an expiry at the maximum time point the wait can only end through cancel(), from send
      // or close.
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

 private:
  websocket::stream<Stream> ws_;
  asio::steady_timer wake_;
  std::deque<std::string> out_;
  bool closing_ = false;
};

// Text that is not valid JSON, or is JSON but not an object, yields nullopt rather than throwing.
std::optional<json::object> parseFrame(const std::string& text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

// "signals": relays offers, answers and candidates to the users named in `targets`. The sender is the
// authenticated user, whatever the frame claims, and a token the frame carries is not passed on.
void relaySignal(ChannelPeer& peer, json::object frame, Backend& backend, ChannelHub& hub) {
  const auto* type = frame.if_contains("type");
  if (type == nullptr || !type->is_string()) return;
  const std::string kind(type->as_string());
  if (kind != "offer" && kind != "answer" && kind != "candidate") return;
  const auto* targets = frame.if_contains("targets");
  // A frame naming more than 100 targets is dropped whole, not cut down.
  if (targets == nullptr || !targets->is_array() || targets->as_array().size() > 100) return;
  // Any "from" the client put in the frame is overwritten.
  frame["from"] = peer.username;
  // The sender's access token stays here: the others must never see it.
  frame.erase("token");
  const std::string text = json::serialize(frame);
  for (const auto& target : targets->as_array()) {
    if (!target.is_string()) continue;
    const auto user = backend.userByUsername(std::string(target.as_string()));
    // Unknown usernames and the sender themself are skipped. publishToUser reaches only that
    // user's authenticated "signals" connections.
    if (user && *user != *peer.user_id) hub.publishToUser("signals", *user, text);
  }
}

// `pending` belongs to one connection and holds the frames that arrived before authentication. The
// peer must be authenticated before relaySignal is reached, because relaySignal dereferences
// user_id.
void handleFrame(ChannelPeer& peer, const std::string& text, std::deque<std::string>& pending,
                 Backend& backend, ChannelHub& hub) {
  // Push listeners send no token. A frame with a non-empty string "external_id" subscribes; any
  // other valid object unsubscribes; invalid JSON is ignored without a reply.
  if (peer.topic == kPushTopic) {
    auto frame = parseFrame(text);
    if (!frame) return;
    if (const auto* id = frame->if_contains("external_id");
        id && id->is_string() && !id->as_string().empty()) {
      peer.external_id = std::string(id->as_string());
      peer.send("Subscribed.");
    } else {
      peer.external_id.clear();
      peer.send("Unsubscribed.");
    }
    return;
  }
  // A "qr-login" connection only listens, so every incoming frame is ignored.
  if (peer.topic == "qr-login") return;
  auto frame = parseFrame(text);
  // Offers, answers and candidates carry their sender's token too; they are relayed, not taken for a new
  // authentication.
  const auto* kind = frame ? frame->if_contains("type") : nullptr;
  const bool signal = peer.topic == "signals" && kind != nullptr && kind->is_string() &&
                      (kind->as_string() == "offer" || kind->as_string() == "answer" ||
                       kind->as_string() == "candidate");
  // Any other frame with a "token" member is an authentication attempt, even on a peer that is
  // already authenticated, and a successful one replaces the peer's user.
  if (frame && frame->contains("token") && !signal) {
    const auto* token = frame->if_contains("token");
    std::optional<AuthUser> user;
    // A token that is not a string counts as a rejection, as does one the backend refuses.
    if (token->is_string()) user = backend.authenticate(token->as_string());
    if (!user) {
      peer.send(std::string(kRejected));
      return;
    }
    peer.user_id = user->id;
    peer.username = user->username;
    peer.session_id = user->session_id;
    // The token is removed before the frame is kept as auth_frame, which publish filters read.
    frame->erase("token");
    peer.auth_frame = std::move(*frame);
    peer.send(std::string(kAccepted));
    // Frames a reconnecting client queued go out before its authentication frame; handle them now.
    while (!pending.empty()) {
      std::string queued = std::move(pending.front());
      pending.pop_front();
      handleFrame(peer, queued, pending, backend, hub);
    }
    return;
  }
  if (!peer.user_id) {
    // Unauthenticated frames are kept as raw text, invalid JSON included, so they can be replayed
    // unchanged.
    if (pending.size() < kMaxPendingFrames) pending.push_back(text);
    return;
  }
  if (peer.topic == "signals" && frame) relaySignal(peer, std::move(*frame), backend, hub);
}

// Serves one connection from accept to close, for either stream type. The peer is registered in
// the hub only after the handshake succeeds, and it is removed and closed once reading fails for
// any reason.
template <class Stream>
asio::awaitable<void> runChannelOn(websocket::stream<Stream> ws,
                                   beast::http::request<beast::http::string_body> upgrade, std::string topic,
                                   Backend& backend, ChannelHub& hub) {
  auto peer = std::make_shared<WsPeer<Stream>>(std::move(ws));
  peer->topic = std::move(topic);
  auto& stream = peer->ws();
  // Beast's suggested server timeouts govern the handshake and idle connections.
  stream.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  stream.read_message_max(kMaxFrameBytes);
  // The HTTP upgrade request has already been read by the caller, so the handshake answers it
  // instead of reading a new one.
  auto [accept_ec] = co_await stream.async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
  if (accept_ec) co_return;
  hub.add(peer);
  asio::co_spawn(stream.get_executor(), peer->writer(), asio::detached);
  // A "qr-login" connection is handed a fresh random token as its first message;
  // ChannelHub::qrPeer later finds the connection by that token.
  if (peer->topic == "qr-login") {
    peer->qr_token = randomToken();
    peer->send(peer->qr_token);
  }
  std::deque<std::string> pending;
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await stream.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    // The buffer is copied out and then emptied, so the next read starts with no leftover bytes.
    const std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    try {
      handleFrame(*peer, text, pending, backend, hub);
    } catch (const std::exception&) {
      // A frame that breaks a rule is dropped; the connection stays.
    }
  }
  // Removal comes first so that no further publishes reach the peer. close() lets the writer flush
  // its queue and then send the close frame.
  hub.remove(peer.get());
  peer->close();
}

}  // namespace

asio::awaitable<void> runChannel(websocket::stream<beast::tcp_stream> ws,
                                 beast::http::request<beast::http::string_body> upgrade, std::string topic,
                                 Backend& backend, ChannelHub& hub) {
  return runChannelOn(std::move(ws), std::move(upgrade), std::move(topic), backend, hub);
}

asio::awaitable<void> runChannel(websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws,
                                 beast::http::request<beast::http::string_body> upgrade, std::string topic,
                                 Backend& backend, ChannelHub& hub) {
  return runChannelOn(std::move(ws), std::move(upgrade), std::move(topic), backend, hub);
}

// Exact, case-sensitive match against the ten listed names.
bool isChannelTopic(std::string_view topic) {
  static constexpr std::string_view kTopics[] = {
      "messages",    "comments",       "counters",           "call",    "new-feed-posts",
      "new-moments", "new-blog-posts", "new-timeline-items", "signals", "qr-login"};
  return std::find(std::begin(kTopics), std::end(kTopics), topic) != std::end(kTopics);
}

// Only a weak_ptr is stored, so the hub never keeps a peer alive; expired entries are pruned
// lazily.
void ChannelHub::add(const std::shared_ptr<ChannelPeer>& peer) { peers_.push_back(peer); }

// Besides the given peer, this also drops every entry whose peer has already been destroyed.
void ChannelHub::remove(const ChannelPeer* peer) {
  std::erase_if(peers_, [peer](const std::weak_ptr<ChannelPeer>& weak) {
    auto locked = weak.lock();
    return !locked || locked.get() == peer;
  });
}

// Returns a copy after pruning, so callers iterate a snapshot even if send or a filter adds or
// removes peers meanwhile.
std::vector<std::weak_ptr<ChannelPeer>> ChannelHub::live() {
  std::erase_if(peers_, [](const std::weak_ptr<ChannelPeer>& weak) { return weak.expired(); });
  return peers_;
}

// Returns how many peers the text was queued for. The filter runs only for authenticated peers on
// the topic, so it may dereference user_id.
int ChannelHub::publish(std::string_view topic, const std::function<bool(const ChannelPeer&)>& filter,
                        const std::string& text) {
  int delivered = 0;
  for (const auto& weak : live()) {
    auto peer = weak.lock();
    if (!peer || peer->topic != topic || !peer->user_id || !filter(*peer)) continue;
    peer->send(text);
    ++delivered;
  }
  return delivered;
}

// A topic's slot starts as JSON null and becomes 1 on the first count. For example, two
// authenticated "messages" peers and one "counters" peer give {"messages":2,"counters":1};
// unauthenticated peers are not counted.
json::object ChannelHub::countByTopic() {
  json::object counts;
  for (const auto& weak : live()) {
    auto peer = weak.lock();
    if (!peer || !peer->user_id) continue;
    auto& slot = counts[peer->topic];
    slot = (slot.is_int64() ? slot.as_int64() : 0) + 1;
  }
  return counts;
}

// Dereferencing user_id is sound here because publish tests it before calling the filter.
int ChannelHub::publishToUser(std::string_view topic, std::int64_t user_id, const std::string& text) {
  return publish(
      topic, [user_id](const ChannelPeer& peer) { return *peer.user_id == user_id; }, text);
}

// An empty token matches nothing, so peers whose qr_token is empty can never be returned. Of
// several matches, the first live one wins.
std::shared_ptr<ChannelPeer> ChannelHub::qrPeer(std::string_view qr_token) {
  if (qr_token.empty()) return nullptr;
  for (const auto& weak : live()) {
    auto peer = weak.lock();
    if (peer && peer->topic == "qr-login" && sameSecret(peer->qr_token, qr_token)) {
      return peer;
    }
  }
  return nullptr;
}

// The user_id check matters because session_id defaults to 0 on peers that have not authenticated.
bool ChannelHub::sessionConnected(std::int64_t session_id) {
  for (const auto& weak : live()) {
    auto peer = weak.lock();
    if (peer && peer->user_id && peer->session_id == session_id) return true;
  }
  return false;
}

// Only push-topic listeners with a non-empty external_id match, so an empty argument reaches no
// one. Returns the number of listeners the text was queued for.
int ChannelHub::pushTo(std::string_view external_id, const std::string& text) {
  int delivered = 0;
  for (const auto& weak : live()) {
    auto peer = weak.lock();
    if (!peer || peer->topic != kPushTopic || peer->external_id.empty() || peer->external_id != external_id) {
      continue;
    }
    peer->send(text);
    ++delivered;
  }
  return delivered;
}

// Each writer flushes its queue and sends a close frame; the hub entries go when the peers are
// destroyed.
void ChannelHub::closeAll() {
  for (const auto& weak : live()) {
    if (auto peer = weak.lock()) peer->close();
  }
}

}  // namespace velmora::standin
