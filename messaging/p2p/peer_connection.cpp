/*
 * Wraps a GStreamer webrtcbin as a peer connection with a single data channel, and converts
 * session descriptions and ICE candidates to and from the browser's JSON shapes. It also derives
 * STUN and TURN URLs from the build settings. PeerConnection owns a shared Impl. GStreamer
 * callbacks run on GStreamer's threads and reach the core loop only by posting through the Impl's
 * Gate, holding a Link with a weak pointer, so nothing runs on the loop once the peer is shut.
 * GStreamer promises become awaitable tasks through the id-keyed `waiting` map. Shutdown closes
 * the gate, drops what waits, and stops the pipeline on a Teardowns thread.
 */
#include "messaging/p2p/peer_connection.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <cctype>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace velmora::messaging::p2p {

namespace json = boost::json;
namespace asio = boost::asio;

// ---- The browser's JSON shapes ----

json::object toJson(const SessionDescription& description) {
  return {{"type", description.type}, {"sdp", description.sdp}};
}

// Accepts only an object whose "type" is the string "offer" or "answer" and whose "sdp" is a
// non-empty string. For example, {"type":"pranswer","sdp":"v=0"} or {"type":"offer","sdp":""}
// gives nullopt.
std::optional<SessionDescription> sessionDescriptionFrom(const json::value& value) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* type = object->if_contains("type");
  const auto* sdp = object->if_contains("sdp");
  if (type == nullptr || sdp == nullptr || !type->is_string() || !sdp->is_string()) return std::nullopt;
  if (type->as_string() != "offer" && type->as_string() != "answer") return std::nullopt;
  if (sdp->as_string().empty()) return std::nullopt;
  return SessionDescription{std::string(type->as_string()), std::string(sdp->as_string())};
}

// sdpMLineIndex is written as a JSON number and sdpMid as a string, even when the mid is empty.
json::object toJson(const IceCandidate& candidate) {
  return {{"candidate", candidate.candidate},
          {"sdpMid", candidate.sdp_mid},
          {"sdpMLineIndex", candidate.sdp_mline_index}};
}

// Requires a non-empty "candidate" string plus at least one usable locator: a string "sdpMid" or
// an index from 0 to 1023. For example, {"candidate":"c","sdpMLineIndex":-1} gives nullopt, while
// {"candidate":"c","sdpMid":"0"} keeps index 0 and relies on applyCandidate to map the mid.
std::optional<IceCandidate> iceCandidateFrom(const json::value& value) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* text = object->if_contains("candidate");
  if (text == nullptr || !text->is_string() || text->as_string().empty()) return std::nullopt;
  IceCandidate candidate{std::string(text->as_string()), {}, 0};
  const auto* mid = object->if_contains("sdpMid");
  const auto* index = object->if_contains("sdpMLineIndex");
  const bool has_mid = mid != nullptr && mid->is_string();
  if (has_mid) candidate.sdp_mid = std::string(mid->as_string());
  bool has_index = false;
  if (index != nullptr) {
    // A parsed non-negative number may be held as either uint64 or int64, so both kinds are
    // checked against the same 1024 bound; doubles and out-of-range values leave the index unset.
    if (index->is_uint64() && index->as_uint64() < 1024) {
      candidate.sdp_mline_index = static_cast<unsigned>(index->as_uint64());
      has_index = true;
    } else if (index->is_int64() && index->as_int64() >= 0 && index->as_int64() < 1024) {
      candidate.sdp_mline_index = static_cast<unsigned>(index->as_int64());
      has_index = true;
    }
  }
  if (!has_mid && !has_index) return std::nullopt;
  return candidate;
}

// Returns one entry per "m=" line, in order, each set to the "a=mid:" value that follows it. A
// section without a mid stays an empty string, and a mid line before any "m=" is ignored. For
// example, "m=application 9 ...\r\na=mid:0\r\n" gives {"0"}. The positions match the m-line
// indices used by candidates.
std::vector<std::string> mediaIds(const std::string& sdp) {
  std::vector<std::string> ids;
  std::istringstream lines(sdp);
  std::string line;
  while (std::getline(lines, line)) {
    // Strips the CR of CRLF line endings so the mid value carries no trailing '\r'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      ids.emplace_back();
    } else if (line.rfind("a=mid:", 0) == 0 && !ids.empty()) {
      ids.back() = line.substr(6);
    }
  }
  return ids;
}

namespace {

// Keeps the unreserved characters letters, digits and "-_.~", and writes every other byte as %XX
// in uppercase hex. For example, "a:b@c" becomes "a%3Ab%40c", so a user name or credential cannot
// break the user:credential@host part of the TURN URL.
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

IceServers iceServersFrom(const core::BuildSettings& settings) {
  // "turn:host:port", "turns:host", "turn://host:port?transport=udp" or a bare host: only the host counts.
  std::string_view rest = settings.turn_url;
  // A colon counts as ending a scheme only if the text before it has no '.' or '['. This way
  // "h.name:3478" or "[::1]:3478" keep their host, and only the turn, turns and stun prefixes are
  // removed.
  if (const auto scheme = rest.find(':'); scheme != std::string_view::npos &&
                                          rest.substr(0, scheme).find('.') == std::string_view::npos &&
                                          rest.substr(0, scheme).find('[') == std::string_view::npos) {
    const auto before = rest.substr(0, scheme);
    if (before == "turn" || before == "turns" || before == "stun") rest.remove_prefix(scheme + 1);
  }
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // Anything up to the last '@' is user info in the URL and is discarded; credentials come only
  // from the separate settings.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string host;
  // A bracketed IPv6 host is kept with its brackets. If the closing bracket is missing, the host
  // stays empty.
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close != std::string_view::npos) host = std::string(rest.substr(0, close + 1));
  } else {
    host = std::string(rest.substr(0, rest.find_first_of(":/?")));
  }
  IceServers servers;
  // An empty or unparsable URL gives empty stun and turn; the constructor then sets neither
  // server.
  if (host.empty()) return servers;
  servers.stun = "stun://" + host + ":3478";
  // TURN is configured only when a user name is set; an empty credential still produces a URL with
  // an empty password.
  if (!settings.turn_user.empty()) {
    servers.turn = "turn://" + percentEncode(settings.turn_user) + ":" +
                   percentEncode(settings.turn_credential) + "@" + host + ":3478";
  }
  return servers;
}

namespace {

// ---- GStreamer ----

const std::optional<std::string>& gstProblem() {
  // Built once per process behind a function-local static: GStreamer is initialised here and the
  // required plugin elements are checked. Each later call returns the same cached message, or
  // nullopt when everything is present.
  static const std::optional<std::string> problem = []() -> std::optional<std::string> {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      std::string message = std::string("GStreamer could not start: ") + (error ? error->message : "unknown");
      g_clear_error(&error);
      return message;
    }
    for (const char* name :
         {"webrtcbin", "nicesrc", "nicesink", "sctpenc", "sctpdec", "dtlsenc", "dtlsdec"}) {
      GstElementFactory* factory = gst_element_factory_find(name);
      if (factory == nullptr) return std::string("the GStreamer element ") + name + " is not installed";
      gst_object_unref(factory);
    }
    return std::nullopt;
  }();
  return problem;
}

// Pipelines stop on threads of their own (stopping waits for GStreamer's threads); the process joins them
// before it ends.
class Teardowns {
 public:
  // A process-wide instance; its destructor at process exit joins every teardown thread still
  // tracked.
  static Teardowns& instance() {
    static Teardowns teardowns;
    return teardowns;
  }
  // Each call first joins and removes threads that have finished, then starts a new thread for
  // `fn`, so the list holds only running or not-yet-reaped threads.
  void run(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    std::erase_if(threads_, [](Entry& entry) {
      if (!*entry.done) return false;
      entry.thread.join();
      return true;
    });
    // Shared by the entry and its thread. It is set only after `fn` returns and the serialising
    // lock is released, so a later run() joins the thread without blocking on it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::thread([this, fn = std::move(fn), done] {
                          {
                            // One at a time: the SCTP stack under the data channels is one per process.
                            std::lock_guard one(one_at_a_time_);
                            fn();
                          }
                          *done = true;
                        }),
                        done});
  }
  ~Teardowns() {
    std::lock_guard lock(mutex_);
    for (auto& entry : threads_) entry.thread.join();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::mutex one_at_a_time_;
  std::vector<Entry> threads_;
};

// What GStreamer's threads may reach: the core loop, while the peer lives.
struct Gate {
  // Shared between the Impl and every Link held by GStreamer callbacks, so it outlives the Impl
  // for callbacks that fire late.
  explicit Gate(asio::any_io_executor executor) : ex(std::move(executor)) {}
  std::mutex mutex;
  bool open = true;
  asio::any_io_executor ex;
  template <typename F>
  void post(F fn) {
    std::lock_guard lock(mutex);
    // post and close take the same mutex, so once close() returns nothing new is queued. Work
    // posted earlier still runs, and Link::onLoop checks the peer again at that point.
    if (open) asio::post(ex, std::move(fn));
  }
  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
  bool isOpen() {
    std::lock_guard lock(mutex);
    return open;
  }
};

using Reply = std::shared_ptr<GstStructure>;

// An empty result means success. A promise reply that carries an "error" field yields that error's
// message, or "failed" when the error cannot be read.
std::string replyError(const GstStructure* reply) {
  if (reply == nullptr || !gst_structure_has_field(reply, "error")) return {};
  GError* error = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  std::string message = error != nullptr ? error->message : "failed";
  g_clear_error(&error);
  return message;
}

}  // namespace

struct PeerConnection::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(asio::any_io_executor executor)
      : ex(executor), gate(std::make_shared<Gate>(executor)), gather_timer(executor) {}
  ~Impl();

  asio::any_io_executor ex;
  // Handed to every Link; closed in shutdown and in the destructor.
  std::shared_ptr<Gate> gate;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  GstWebRTCDataChannel* channel = nullptr;
  std::string label;
  // PLAYING is entered lazily by the first offer, answer or remote description; until then the
  // pipeline stays READY from the constructor.
  bool playing = false;
  bool open = false;
  PeerHandlers handlers;
  // Set after set-remote-description succeeds. Until then, addCandidate queues candidates in
  // `pending`.
  bool remote_set = false;
  // The remote SDP's mids by m-line position, used to turn a candidate's sdpMid into webrtcbin's
  // index.
  std::vector<std::string> remote_mids;
  std::vector<IceCandidate> pending;
  // Set by the gathering-complete notification, which also cancels `gather_timer` to wake
  // gatheredLocalDescription early.
  bool gathered = false;
  asio::steady_timer gather_timer;
  std::uint64_t next_id = 0;
  // Each awaited promise's resume function, keyed by `next_id`. The pre-increment makes ids start
  // at 1, while Links that are not for promises carry 0.
  std::map<std::uint64_t, std::function<void(std::exception_ptr, Reply)>> waiting;

  // What a GStreamer callback holds: the way to the loop and a weak way to this peer.
  struct Link {
    // Heap-allocated and owned by GLib (freed by freeLink on disconnect, or by promiseFreed), so
    // it holds only a shared gate and a weak Impl.
    std::shared_ptr<Gate> gate;
    std::weak_ptr<Impl> impl;
    std::uint64_t id = 0;
    std::atomic<bool> done = false;  // a promise's answer came (its free may run on another thread)
    template <typename F>
    void onLoop(F fn) {
      gate->post([weak = impl, fn = std::move(fn)]() mutable {
        // Runs `fn` on the loop only if the Impl still exists and has not been shut down.
        if (auto self = weak.lock(); self && !self->shut) fn(*self);
      });
    }
  };
  // The new Link is owned by whoever receives it: a signal connection frees it through freeLink,
  // and a promise frees it through promiseFreed.
  Link* link(std::uint64_t id = 0) { return new Link{gate, weak_from_this(), id}; }
  // Each channel signal needs its own Link, because each connection frees its own data; the id is
  // 0 since these are not promise waits.
  static Link* copyLink(const Link& from) { return new Link{from.gate, from.impl, 0}; }
  static void freeLink(gpointer data, GClosure*) { delete static_cast<Link*>(data); }

  void ensurePlaying() {
    if (playing) return;
    playing = true;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      throw std::runtime_error("the WebRTC pipeline did not start");
    }
  }

  core::Task<Reply> await(std::function<void(GstPromise*)> start);
  // Ends the peer for good (loop thread): no more callbacks, waiting operations dropped, the pipeline
  // stopped.
  void shutdown();
  void stopPipeline();
  bool shut = false;
  static void promiseChanged(GstPromise* promise, gpointer data);
  static void promiseFreed(gpointer data);
  // Lookup by id makes a second report for the same promise, or a report after shutdown emptied
  // `waiting`, do nothing. An explicit error wins over one inside the reply. The entry is erased
  // before resuming, so code resumed here sees the map without it.
  void finish(std::uint64_t id, Reply reply, std::string error) {
    auto found = waiting.find(id);
    if (found == waiting.end()) return;
    auto resume = std::move(found->second);
    waiting.erase(found);
    std::exception_ptr failure;
    if (error.empty()) error = replyError(reply.get());
    if (!error.empty()) failure = std::make_exception_ptr(std::runtime_error(error));
    resume(failure, std::move(reply));
  }
  core::Task<SessionDescription> adoptLocal(const Reply& reply, const char* member);
  void applyCandidate(const IceCandidate& candidate);
  void attachChannel(GstWebRTCDataChannel* data_channel, bool connect);
  static void connectChannel(GstWebRTCDataChannel* data_channel, const Link& from);
  // Reports on_open once per open period; repeated notifications are ignored.
  void opened() {
    if (open) return;
    open = true;
    if (handlers.on_open) handlers.on_open();
  }
  // Reports on_close only on an open-to-closed change. For example, a FAILED and then CLOSED
  // connection state gives one on_close.
  void closed() {
    const bool was_open = open;
    open = false;
    if (was_open && handlers.on_close) handlers.on_close();
  }
};

// Runs on a GStreamer thread when the promise changes. The reply structure belongs to the promise,
// so it is copied into a Reply before being posted to the loop.
void PeerConnection::Impl::promiseChanged(GstPromise* promise, gpointer data) {
  auto* link = static_cast<Link*>(data);
  const GstPromiseResult result = gst_promise_wait(promise);
  Reply reply;
  std::string error;
  if (result == GST_PROMISE_RESULT_REPLIED) {
    if (const GstStructure* structure = gst_promise_get_reply(promise)) {
      reply = Reply(gst_structure_copy(structure), gst_structure_free);
    }
  } else {
    error = "the WebRTC element gave no answer";
  }
  // Marked before posting so that promiseFreed, which may run on another thread, does not report a
  // second, failing result.
  link->done = true;
  const auto id = link->id;
  link->onLoop([id, reply, error](Impl& self) { self.finish(id, reply, error); });
}

// A promise freed without ever answering still resumes its waiter with an error, so the awaiting
// task does not wait forever.
void PeerConnection::Impl::promiseFreed(gpointer data) {
  auto* link = static_cast<Link*>(data);
  if (!link->done) {
    const auto id = link->id;
    link->onLoop([id](Impl& self) { self.finish(id, nullptr, "the WebRTC element gave no answer"); });
  }
  delete link;
}

// Turns a promise-based webrtcbin call into an awaitable. The handler is registered under a fresh
// id before `start` emits the signal, so an immediate reply posted to the loop finds it. If
// shutdown removes the entry unanswered, the handler is destroyed without being called and the
// await ends without a result.
core::Task<Reply> PeerConnection::Impl::await(std::function<void(GstPromise*)> start) {
  auto self = shared_from_this();
  auto initiation = [self, start = std::move(start)](auto handler) {
    // Moved into a shared_ptr because `waiting` holds std::function, which needs a copyable
    // callable, while the completion handler is move-only.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    const auto id = ++self->next_id;
    self->waiting.emplace(id, [shared](std::exception_ptr error, Reply reply) {
      std::move (*shared)(error, std::move(reply));
    });
    GstPromise* promise = gst_promise_new_with_change_func(&promiseChanged, self->link(id), &promiseFreed);
    start(promise);
    // Only this function's reference is dropped; the element keeps its own until it answers.
    gst_promise_unref(promise);
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Reply)>(
      std::move(initiation), asio::use_awaitable);
}

// Takes the description that create-offer or create-answer put under `member`, renders its SDP
// text, then awaits set-local-description. The text is returned only once the local description is
// accepted, and a failure there throws.
core::Task<SessionDescription> PeerConnection::Impl::adoptLocal(const Reply& reply, const char* member) {
  GstWebRTCSessionDescription* description = nullptr;
  if (reply)
    gst_structure_get(reply.get(), member, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
  if (description == nullptr) throw std::runtime_error(std::string("the WebRTC element made no ") + member);
  // The text is taken before `start` runs, because `start` frees the description.
  gchar* text = gst_sdp_message_as_text(description->sdp);
  SessionDescription result{member, text};
  g_free(text);
  GstElement* element = webrtc;
  // The promise owns its own reference to the description; this one is freed once it is handed over.
  std::function<void(GstPromise*)> start = [element, description](GstPromise* promise) {
    g_signal_emit_by_name(element, "set-local-description", description, promise);
    gst_webrtc_session_description_free(description);
  };
  co_await await(std::move(start));
  co_return result;
}

// A candidate's sdpMid takes precedence over its index when it names a remote m-section. For
// example, mid "1" with remote_mids {"0","1"} gives index 1, whatever sdpMLineIndex says. An
// unknown or empty mid keeps the given index.
void PeerConnection::Impl::applyCandidate(const IceCandidate& candidate) {
  unsigned index = candidate.sdp_mline_index;
  if (!candidate.sdp_mid.empty()) {
    for (std::size_t i = 0; i < remote_mids.size(); ++i) {
      if (remote_mids[i] == candidate.sdp_mid) index = static_cast<unsigned>(i);
    }
  }
  std::string text = candidate.candidate;
  // A candidate written as an SDP attribute ("a=candidate:...") is passed in its bare
  // "candidate:..." form.
  if (text.rfind("a=", 0) == 0) text.erase(0, 2);
  g_signal_emit_by_name(webrtc, "add-ice-candidate", index, text.c_str());
}

// Each of the four handlers gets its own Link copy. Message text and bytes belong to the signal,
// so they are copied into a std::string on GStreamer's thread before posting. Binary messages
// reach on_message the same way as text.
void PeerConnection::Impl::connectChannel(GstWebRTCDataChannel* data_channel, const Link& from) {
  g_signal_connect_data(data_channel, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer data) {
                          static_cast<Link*>(data)->onLoop([](Impl& impl) { impl.opened(); });
                        }),
                        copyLink(from), &freeLink, GConnectFlags{});
  g_signal_connect_data(data_channel, "on-close", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer data) {
                          static_cast<Link*>(data)->onLoop([](Impl& impl) { impl.closed(); });
                        }),
                        copyLink(from), &freeLink, GConnectFlags{});
  g_signal_connect_data(data_channel, "on-message-string",
                        G_CALLBACK(+[](GstWebRTCDataChannel*, gchar* text, gpointer data) {
                          if (text == nullptr) return;
                          static_cast<Link*>(data)->onLoop([message = std::string(text)](Impl& impl) {
                            if (impl.handlers.on_message) impl.handlers.on_message(message);
                          });
                        }),
                        copyLink(from), &freeLink, GConnectFlags{});
  g_signal_connect_data(data_channel, "on-message-data",
                        G_CALLBACK(+[](GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
                          if (bytes == nullptr) return;
                          gsize size = 0;
                          const auto* start = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                          static_cast<Link*>(data)->onLoop([message = std::string(start, size)](Impl& impl) {
                            if (impl.handlers.on_message) impl.handlers.on_message(message);
                          });
                        }),
                        copyLink(from), &freeLink, GConnectFlags{});
}

// Takes over one reference to `data_channel`.
void PeerConnection::Impl::attachChannel(GstWebRTCDataChannel* data_channel, bool connect) {
  // Keeps the first channel only; the reference handed in for any later channel is released.
  if (channel != nullptr) {
    // One channel per peer: a second one the other side opens is not ours to read.
    g_object_unref(data_channel);
    return;
  }
  channel = data_channel;
  // `connect` is false for channels from on-data-channel, whose handlers were already connected on
  // GStreamer's thread.
  if (connect) {
    const Link own{gate, weak_from_this(), 0};
    connectChannel(channel, own);
  }
  gchar* name = nullptr;
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(channel, "label", &name, "ready-state", &state, nullptr);
  label = name != nullptr ? name : "";
  g_free(name);
  // The channel may already be open when it is attached on the loop; without this check its open
  // event could be missed.
  if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) opened();
}

// Also runs after shutdown. stopPipeline then finds null pointers and does nothing more.
PeerConnection::Impl::~Impl() {
  gate->close();
  stopPipeline();
}

// The order matters. The gate closes first so no callbacks arrive. The timer cancel wakes
// gatheredLocalDescription, which then sees `shut` and throws. Waiting handlers are moved out and
// destroyed last, after `handlers` is cleared, because destroying them can end tasks holding the
// last reference to the PeerConnection.
void PeerConnection::Impl::shutdown() {
  if (shut) return;
  shut = true;
  // Nothing more reaches the loop; what waited for GStreamer ends with it.
  gate->close();
  gather_timer.cancel();
  auto ended = std::move(waiting);
  waiting.clear();
  stopPipeline();
  if (open) {
    open = false;
    if (handlers.on_close) handlers.on_close();
  }
  handlers = {};
  ended.clear();
}

// The pointers are exchanged to null first, so a second call finds nothing. `webrtc` is owned by
// the pipeline and is only forgotten; without a pipeline, just the channel reference is released.
void PeerConnection::Impl::stopPipeline() {
  GstElement* stopping = std::exchange(pipeline, nullptr);
  GstWebRTCDataChannel* closing = std::exchange(channel, nullptr);
  webrtc = nullptr;
  if (stopping == nullptr) {
    if (closing != nullptr) g_object_unref(closing);
    return;
  }
  Teardowns::instance().run([stopping, closing] {
    if (closing != nullptr) {
      // The other side learns of the end from the channel's closing, which must get out before the pipeline
      // stops: a short wait for it here, off the loop.
      gst_webrtc_data_channel_close(closing);
      // Polls up to 100 times at 20 ms, so the wait for the channel to close is at most about two
      // seconds before the pipeline goes to NULL.
      for (int i = 0; i < 100; ++i) {
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(closing, "ready-state", &state, nullptr);
        if (state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      g_object_unref(closing);
    }
    gst_element_set_state(stopping, GST_STATE_NULL);
    gst_object_unref(stopping);
  });
}

std::optional<std::string> webrtcUnavailable() { return gstProblem(); }

// Throws if GStreamer or a required element is missing, or if the pipeline cannot be built or
// reach READY. Max-bundle puts every m-section on one transport. Each GStreamer signal gets a Link
// for reaching the loop.
PeerConnection::PeerConnection(asio::any_io_executor ex, const IceServers& servers, PeerHandlers handlers)
    : impl_(std::make_shared<Impl>(ex)) {
  if (const auto& problem = gstProblem()) throw std::runtime_error(*problem);
  impl_->handlers = std::move(handlers);
  impl_->pipeline = gst_pipeline_new(nullptr);
  impl_->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (impl_->pipeline == nullptr || impl_->webrtc == nullptr)
    throw std::runtime_error("webrtcbin could not be made");
  g_object_set(impl_->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  if (!servers.stun.empty()) g_object_set(impl_->webrtc, "stun-server", servers.stun.c_str(), nullptr);
  if (!servers.turn.empty()) g_object_set(impl_->webrtc, "turn-server", servers.turn.c_str(), nullptr);
  gst_bin_add(GST_BIN(impl_->pipeline), impl_->webrtc);
  // Nobody reads the bus: its messages are dropped instead of piling up.
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(impl_->pipeline));
  gst_bus_set_sync_handler(
      bus, [](GstBus*, GstMessage*, gpointer) { return GST_BUS_DROP; }, nullptr, nullptr);
  gst_object_unref(bus);

  g_signal_connect_data(
      impl_->webrtc, "on-ice-candidate",
      G_CALLBACK(+[](GstElement*, guint index, gchar* text, gpointer data) {
        // Runs on GStreamer's thread. Empty candidates are skipped, and the rest are posted with
        // their m-line index.
        if (text == nullptr || *text == '\0') return;
        static_cast<Impl::Link*>(data)->onLoop([index, candidate = std::string(text)](Impl& impl) {
          if (!impl.handlers.on_candidate) return;
          IceCandidate out{candidate, {}, index};
          // Derives sdpMid from the local description's m-sections by index. Without a local
          // description, or with an out-of-range index, the mid stays empty.
          GstWebRTCSessionDescription* local = nullptr;
          g_object_get(impl.webrtc, "local-description", &local, nullptr);
          if (local != nullptr) {
            gchar* sdp = gst_sdp_message_as_text(local->sdp);
            const auto ids = mediaIds(sdp);
            g_free(sdp);
            gst_webrtc_session_description_free(local);
            if (index < ids.size()) out.sdp_mid = ids[index];
          }
          impl.handlers.on_candidate(std::move(out));
        });
      }),
      impl_->link(), &Impl::freeLink, GConnectFlags{});
  g_signal_connect_data(
      impl_->webrtc, "on-data-channel",
      G_CALLBACK(+[](GstElement*, GstWebRTCDataChannel* data_channel, gpointer data) {
        // Connected here, on GStreamer's thread, so that no message that follows the opening is missed.
        auto* link = static_cast<Impl::Link*>(data);
        // Once the gate is closed the peer is ending, so the channel is neither connected nor
        // referenced.
        if (!link->gate->isOpen()) return;
        Impl::connectChannel(data_channel, *link);
        // The reference taken here is the one attachChannel takes over, either keeping it or
        // releasing it for a second channel.
        g_object_ref(data_channel);
        link->onLoop([data_channel](Impl& impl) { impl.attachChannel(data_channel, false); });
      }),
      impl_->link(), &Impl::freeLink, GConnectFlags{});
  g_signal_connect_data(impl_->webrtc, "notify::ice-gathering-state",
                        G_CALLBACK(+[](GstElement* element, GParamSpec*, gpointer data) {
                          // A stopping pipeline still notifies: nothing is read from it then.
                          if (!static_cast<Impl::Link*>(data)->gate->isOpen()) return;
                          GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
                          g_object_get(element, "ice-gathering-state", &state, nullptr);
                          if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
                          // Marks gathering done and cancels the timer, which wakes a
                          // gatheredLocalDescription that is waiting.
                          static_cast<Impl::Link*>(data)->onLoop([](Impl& impl) {
                            impl.gathered = true;
                            impl.gather_timer.cancel();
                          });
                        }),
                        impl_->link(), &Impl::freeLink, GConnectFlags{});
  g_signal_connect_data(impl_->webrtc, "notify::connection-state",
                        G_CALLBACK(+[](GstElement* element, GParamSpec*, gpointer data) {
                          // A stopping pipeline still notifies: nothing is read from it then.
                          if (!static_cast<Impl::Link*>(data)->gate->isOpen()) return;
                          GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
                          g_object_get(element, "connection-state", &state, nullptr);
                          // Only failed and closed connection states end the channel; earlier
                          // states are ignored.
                          if (state != GST_WEBRTC_PEER_CONNECTION_STATE_FAILED &&
                              state != GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED)
                            return;
                          static_cast<Impl::Link*>(data)->onLoop([](Impl& impl) { impl.closed(); });
                        }),
                        impl_->link(), &Impl::freeLink, GConnectFlags{});
  // Only READY here; PLAYING is entered lazily by ensurePlaying.
  if (gst_element_set_state(impl_->pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    throw std::runtime_error("the WebRTC pipeline did not get ready");
  }
}

PeerConnection::~PeerConnection() { close(); }

// Works on a local copy of the shared Impl, so it stays alive through shutdown even if the
// PeerConnection is destroyed meanwhile.
void PeerConnection::close() {
  // The waiting operations dropped here may hold the last reference to this object: only the local one is
  // touched.
  auto impl = impl_;
  impl->shutdown();
}

void PeerConnection::setHandlers(PeerHandlers handlers) { impl_->handlers = std::move(handlers); }

// webrtcbin returns the channel with a reference, which attachChannel takes over. Its handlers are
// connected here on the loop thread.
void PeerConnection::createDataChannel(const std::string& label) {
  if (impl_->shut) throw std::runtime_error("the peer connection is closed");
  GstWebRTCDataChannel* data_channel = nullptr;
  g_signal_emit_by_name(impl_->webrtc, "create-data-channel", label.c_str(), nullptr, &data_channel);
  if (data_channel == nullptr) throw std::runtime_error("the data channel could not be made");
  impl_->attachChannel(data_channel, true);
}

// Creates the offer, then sets it as the local description through adoptLocal. The returned text
// is the SDP from creation time; gatheredLocalDescription reads the description again once
// candidates are in.
core::Task<SessionDescription> PeerConnection::createOffer() {
  auto impl = impl_;
  if (impl->shut) throw std::runtime_error("the peer connection is closed");
  impl->ensurePlaying();
  GstElement* element = impl->webrtc;
  std::function<void(GstPromise*)> start = [element](GstPromise* promise) {
    g_signal_emit_by_name(element, "create-offer", nullptr, promise);
  };
  // A promise failure, or the peer shutting down while waiting, ends this task before adoptLocal
  // runs.
  auto reply = co_await impl->await(std::move(start));
  co_return co_await impl->adoptLocal(reply, "offer");
}

core::Task<SessionDescription> PeerConnection::createAnswer() {
  auto impl = impl_;
  if (impl->shut) throw std::runtime_error("the peer connection is closed");
  impl->ensurePlaying();
  GstElement* element = impl->webrtc;
  std::function<void(GstPromise*)> start = [element](GstPromise* promise) {
    g_signal_emit_by_name(element, "create-answer", nullptr, promise);
  };
  auto reply = co_await impl->await(std::move(start));
  co_return co_await impl->adoptLocal(reply, "answer");
}

// Any type other than "answer" is applied as an offer. Candidates queued before the remote
// description are applied in arrival order only after it succeeds. If the peer is shut during the
// wait, nothing more is done.
core::Task<void> PeerConnection::setRemoteDescription(SessionDescription description) {
  auto impl = impl_;
  if (impl->shut) throw std::runtime_error("the peer connection is closed");
  impl->ensurePlaying();
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(description.sdp.c_str(), &sdp) != GST_SDP_OK || sdp == nullptr) {
    throw std::runtime_error("the session description is not SDP");
  }
  auto* remote = gst_webrtc_session_description_new(
      description.type == "answer" ? GST_WEBRTC_SDP_TYPE_ANSWER : GST_WEBRTC_SDP_TYPE_OFFER, sdp);
  GstElement* element = impl->webrtc;
  std::function<void(GstPromise*)> start = [element, remote](GstPromise* promise) {
    g_signal_emit_by_name(element, "set-remote-description", remote, promise);
    gst_webrtc_session_description_free(remote);
  };
  co_await impl->await(std::move(start));
  if (impl->shut) co_return;
  impl->remote_set = true;
  impl->remote_mids = mediaIds(description.sdp);
  auto pending = std::move(impl->pending);
  impl->pending.clear();
  for (const auto& candidate : pending) impl->applyCandidate(candidate);
}

// Candidates are ignored once shut down. Before the remote description is set, up to 256 are
// queued and any beyond that are dropped.
void PeerConnection::addCandidate(const IceCandidate& candidate) {
  if (impl_->shut) return;
  if (!impl_->remote_set) {
    if (impl_->pending.size() < 256) impl_->pending.push_back(candidate);
    return;
  }
  impl_->applyCandidate(candidate);
}

// Waits until gathering completes or `limit` passes, whichever comes first; the cancel error is
// swallowed through `ec`. For example, with a limit of 3000 ms and gathering done at 800 ms, the
// wait ends at 800 ms. The current local description is then read with whatever candidates it
// holds.
core::Task<SessionDescription> PeerConnection::gatheredLocalDescription(std::chrono::milliseconds limit) {
  auto impl = impl_;
  if (!impl->gathered) {
    impl->gather_timer.expires_after(limit);
    boost::system::error_code ec;
    co_await impl->gather_timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  // Shutdown also cancels the timer, so the task lands here and throws instead of reading a
  // stopped element.
  if (impl->shut) throw std::runtime_error("the peer connection is closed");
  GstWebRTCSessionDescription* local = nullptr;
  g_object_get(impl->webrtc, "local-description", &local, nullptr);
  if (local == nullptr) throw std::runtime_error("there is no local description");
  gchar* text = gst_sdp_message_as_text(local->sdp);
  SessionDescription result{local->type == GST_WEBRTC_SDP_TYPE_ANSWER ? "answer" : "offer", text};
  g_free(text);
  gst_webrtc_session_description_free(local);
  co_return result;
}

// Reflects the on_open and on_close transitions handled on the loop, not a fresh query of the
// channel.
bool PeerConnection::channelOpen() const { return impl_->open; }

std::string PeerConnection::channelLabel() const { return impl_->label; }

// Returns false without trying while the channel is not open; otherwise returns GStreamer's
// result, and any error detail is discarded.
bool PeerConnection::send(const std::string& text) {
  if (!impl_->open || impl_->channel == nullptr) return false;
  GError* error = nullptr;
  const bool sent = gst_webrtc_data_channel_send_string_full(impl_->channel, text.c_str(), &error);
  g_clear_error(&error);
  return sent;
}

}  // namespace velmora::messaging::p2p
