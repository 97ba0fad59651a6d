#include "realtime/channel.h"

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json.hpp>
#include <cctype>
#include <cmath>
#include <deque>
#include <random>

#include "core/net/websocket_client.h"
#include "core/servers/server_selection.h"

namespace velmora::realtime {

namespace asio = boost::asio;
namespace json = boost::json;

bool isControlText(std::string_view text) {
  return text == kAuthenticationSuccessful || text == kTokenInvalid || text == kEmptyUpdate;
}

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Past this the delay is long since capped; stopping the count keeps it from ever overflowing.
constexpr int kMaxCountedAttempts = 1000;

}  // namespace

std::string channelUrl(std::string_view base, std::string_view topic) {
  std::string url;
  if (startsWithNoCase(base, "https://")) {
    url = "wss://" + std::string(base.substr(8));
  } else if (startsWithNoCase(base, "http://")) {
    url = "ws://" + std::string(base.substr(7));
  } else {
    url = "ws://" + std::string(base);
  }
  url += "/ws/";
  url += topic;
  url += "/";
  return url;
}

double minimumDelayMs(double r) { return kMinDelayBaseMs + r * kMinDelaySpreadMs; }

std::chrono::milliseconds reconnectDelay(double min_delay_ms, int attempt) {
  const double grown = min_delay_ms * std::pow(kDelayGrowth, std::max(attempt, 1) - 1);
  const double capped = std::min(grown, static_cast<double>(kMaxDelay.count()));
  return std::chrono::milliseconds(std::llround(capped));
}

ChannelHandler syncHandler(std::function<void(const ChannelEvent&)> fn) {
  return [fn = std::move(fn)](ChannelEvent event) -> core::Task<void> {
    fn(event);
    co_return;
  };
}

// One connection attempt and, once open, that connection. Its signal drops the socket and stops the
// connection's writer and timers; it lives as long as the socket so that a late abort cannot hit a newer one.
struct Connection {
  explicit Connection(core::HttpClient& http) : socket(http) {}
  core::AbortSignal signal;
  core::WebSocketClient socket;
  bool settled = false;  // open, or failed: the connect time-out no longer applies
  bool timed_out = false;
};

struct Channel::State : std::enable_shared_from_this<Channel::State> {
  State(core::Context& ctx_, ChannelSpec spec_, ChannelHandler handler_, ChannelOptions options_)
      : ctx(ctx_),
        spec(std::move(spec_)),
        handler(std::move(handler_)),
        options(std::move(options_)),
        wake(ctx.executor, asio::steady_timer::time_point::max()) {}

  core::Context& ctx;
  ChannelSpec spec;
  ChannelHandler handler;
  ChannelOptions options;
  double min_delay_ms = kMinDelayBaseMs;
  int attempt = 0;
  bool closed = false;
  bool open = false;
  bool dispatching = false;
  bool reselecting = false;
  std::deque<std::string> outbox;
  std::deque<ChannelEvent> events;
  std::shared_ptr<Connection> current;  // the attempt or connection in progress
  asio::steady_timer wake;              // woken by send() while the writer waits
  core::AbortSignal life;               // fired by close(): ends every coroutine of the channel
  core::AbortSignal::Registration owner_registration;

  void close();
  void send(std::string text);
  void emit(ChannelEventType type, std::string text = {});
  void debug(std::string_view what, json::object details = {});
  void reselect();
  static core::Task<void> run(std::shared_ptr<State> self);
  static core::Task<bool> connectOnce(std::shared_ptr<State> self);
  static core::Task<void> writer(std::shared_ptr<State> self, std::shared_ptr<Connection> conn);
  static core::Task<void> flush(std::shared_ptr<State> self, std::shared_ptr<Connection> conn);
  static core::Task<void> dispatch(std::shared_ptr<State> self);
  static core::Task<void> selectAgain(std::shared_ptr<State> self);
};

void Channel::State::debug(std::string_view what, json::object details) {
  // Only events and counters: frames may carry tokens, keys or message texts.
  if (!ctx.settings.isTestBuild()) return;
  details["channel"] = spec.url;
  ctx.log(details, "channel " + std::string(what));
}

void Channel::State::close() {
  if (closed) return;
  closed = true;
  open = false;
  events.clear();
  owner_registration.reset();
  debug("closed", {{"queued", outbox.size()}});
  outbox.clear();
  if (current) current->signal.abort();
  wake.cancel();
  life.abort();
}

void Channel::State::send(std::string text) {
  if (closed) return;
  outbox.push_back(std::move(text));
  if (open) wake.cancel();
}

void Channel::State::emit(ChannelEventType type, std::string text) {
  if (closed) return;
  events.push_back(ChannelEvent{type, std::move(text)});
  if (dispatching) return;
  dispatching = true;
  core::spawn(ctx.executor, dispatch(shared_from_this()), life);
}

core::Task<void> Channel::State::dispatch(std::shared_ptr<State> self) {
  struct Done {
    State* state;
    ~Done() { state->dispatching = false; }
  } done{self.get()};
  while (!self->events.empty() && !self->closed) {
    ChannelEvent event = std::move(self->events.front());
    self->events.pop_front();
    if (!self->handler) continue;
    bool failure = false;
    try {
      co_await self->handler(std::move(event));
    } catch (...) {
      failure = true;
    }
    if (self->closed) co_return;
    // A failing handler must not stop the events that follow. Its text stays out of the log: the owner's
    // failures may quote answers that carry secrets, and the owner logs its own.
    if (failure) self->debug("handler failed");
  }
}

void Channel::State::reselect() {
  // One selection at a time: failed attempts can follow each other faster than a selection ends.
  if (reselecting || closed) return;
  reselecting = true;
  core::spawn(ctx.executor, selectAgain(shared_from_this()), life);
}

core::Task<void> Channel::State::selectAgain(std::shared_ptr<State> self) {
  struct Done {
    State* state;
    ~Done() { state->reselecting = false; }
  } done{self.get()};
  co_await core::forgetServer(self->ctx);
  try {
    std::string server;
    if (self->spec.server == ServerChoice::kVelmora) {
      server = co_await core::getVelmoraServer(self->ctx);
    } else {
      server = co_await core::getAvailableServer(self->ctx);
    }
    self->debug("server selected again");
  } catch (const core::NoServerError&) {
    // Requests and channels made later fail with this themselves; this channel keeps its URL.
    self->debug("no server to select");
  }
}

core::Task<void> Channel::State::flush(std::shared_ptr<State> self, std::shared_ptr<Connection> conn) {
  while (!self->outbox.empty() && !conn->signal.aborted()) {
    // Taken off the queue only once written: what a lost connection did not send goes out on the next one.
    std::string text = self->outbox.front();
    co_await conn->socket.write(std::move(text));
    if (!self->outbox.empty()) self->outbox.pop_front();
  }
}

core::Task<void> Channel::State::writer(std::shared_ptr<State> self, std::shared_ptr<Connection> conn) {
  try {
    // Messages queued while down go first, then the authentication frame, as the server expects.
    co_await flush(self, conn);
    if (self->spec.auth_frame && !conn->signal.aborted()) {
      std::string frame = *self->spec.auth_frame;
      co_await conn->socket.write(std::move(frame));
    }
    while (!conn->signal.aborted()) {
      co_await flush(self, conn);
      if (conn->signal.aborted()) break;
      boost::system::error_code ignored;
      self->wake.expires_at(asio::steady_timer::time_point::max());
      co_await self->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  } catch (...) {
    // A failed write ends the connection; the reader notices and the channel reconnects.
    conn->signal.abort();
  }
}

core::Task<bool> Channel::State::connectOnce(std::shared_ptr<State> self) {
  auto conn = std::make_shared<Connection>(self->ctx.http);
  self->current = conn;
  core::after(
      self->ctx.executor, self->options.connect_timeout,
      [conn] {
        if (conn->settled) return;
        conn->timed_out = true;
        conn->signal.abort();
      },
      conn->signal);
  std::string failure;
  try {
    co_await conn->socket.connect(self->spec.url, {}, &conn->signal);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  conn->settled = true;
  // The time-out may have fired just as the handshake completed; the connection is dropped either way.
  if (conn->timed_out) failure = "connection timed out";
  if (self->closed) co_return false;
  if (!failure.empty()) {
    conn->signal.abort();
    self->debug("connection failed", {{"attempt", self->attempt}, {"error", failure}});
    self->emit(ChannelEventType::kError, failure);
    self->reselect();
    co_return false;
  }

  self->open = true;
  self->debug("open", {{"attempt", self->attempt}, {"queued", self->outbox.size()}});
  self->emit(ChannelEventType::kOpen);
  std::weak_ptr<State> weak = self;
  core::after(
      self->ctx.executor, self->options.stable_after,
      [weak, conn] {
        auto state = weak.lock();
        if (state && state->current == conn && !conn->signal.aborted()) state->attempt = 0;
      },
      conn->signal);
  core::spawn(self->ctx.executor, writer(self, conn), conn->signal);

  std::string reason;
  try {
    for (;;) {
      std::string text = co_await conn->socket.read();
      self->emit(ChannelEventType::kMessage, std::move(text));
    }
  } catch (const std::exception& e) {
    reason = e.what();
  }
  self->open = false;
  conn->signal.abort();
  if (self->closed) co_return true;
  self->debug("lost", {{"reason", reason}});
  self->emit(ChannelEventType::kClose);
  co_return true;
}

core::Task<void> Channel::State::run(std::shared_ptr<State> self) {
  for (;;) {
    co_await connectOnce(self);
    if (self->closed) co_return;
    if (self->attempt < kMaxCountedAttempts) ++self->attempt;
    const auto delay = reconnectDelay(self->min_delay_ms, self->attempt);
    self->debug("reconnecting", {{"attempt", self->attempt}, {"delay_ms", delay.count()}});
    co_await self->options.wait(delay);
    if (self->closed) co_return;
  }
}

std::shared_ptr<Channel> Channel::create(core::Context& ctx, ChannelSpec spec, ChannelHandler handler,
                                         const core::AbortSignal& owner, ChannelOptions options) {
  if (!options.random) {
    options.random = [] {
      std::random_device device;
      std::mt19937_64 engine(device());
      return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    };
  }
  if (!options.wait) {
    options.wait = [](std::chrono::milliseconds delay) { return core::sleepFor(delay); };
  }
  auto state = std::make_shared<State>(ctx, std::move(spec), std::move(handler), std::move(options));
  state->min_delay_ms = realtime::minimumDelayMs(state->options.random());
  std::shared_ptr<Channel> channel(new Channel(state));
  std::weak_ptr<State> weak = state;
  state->owner_registration = owner.onAbort([weak] {
    if (auto s = weak.lock()) s->close();
  });
  if (!state->closed) core::spawn(ctx.executor, State::run(state), state->life);
  return channel;
}

Channel::~Channel() { state_->close(); }

void Channel::send(std::string text) { state_->send(std::move(text)); }
void Channel::close() { state_->close(); }
bool Channel::isOpen() const { return state_->open; }
bool Channel::isClosed() const { return state_->closed; }
const std::string& Channel::url() const { return state_->spec.url; }
double Channel::minimumDelayMs() const { return state_->min_delay_ms; }
int Channel::attempt() const { return state_->attempt; }
std::size_t Channel::queued() const { return state_->outbox.size(); }

}  // namespace velmora::realtime
