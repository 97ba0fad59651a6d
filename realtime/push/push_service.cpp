#include "realtime/push/push_service.h"

#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <random>
#include <stdexcept>

#include "core/net/websocket_client.h"
#include "core/rest/api_client.h"
#include "core/runtime/offload.h"
#include "core/servers/server_selection.h"
#include "realtime/push/push_api.h"

namespace velmora::realtime {

namespace json = boost::json;

namespace {

constexpr const char* kStoredUsername = "stored_account_username";
constexpr std::string_view kSubscribed = "Subscribed.";
constexpr auto kConnectTimeout = std::chrono::seconds(10);

std::string text(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// "http://host:port" -> "ws://host:port/__standin/push/".
std::string pushListenerUrl(std::string base) {
  if (base.starts_with("https://")) {
    base.replace(0, 5, "wss");
  } else if (base.starts_with("http://")) {
    base.replace(0, 4, "ws");
  }
  while (base.ends_with('/')) base.pop_back();
  return base + "/__standin/push/";
}

std::string subscribeFrame(const std::string& external_id) {
  return json::serialize(json::object{{"external_id", external_id}});
}

core::DesktopNotification desktopNotification(const json::object& pushed, std::uint64_t number) {
  core::DesktopNotification out;
  out.id = "push-" + std::to_string(number);
  out.title = text(pushed, "title");
  out.body = text(pushed, "body");
  json::value data =
      pushed.contains("additionalData") ? pushed.at("additionalData") : json::value(json::object{});
  // The additionalData, or an empty object when absent, is nested under
  // notification.additionalData, the path resolveNotificationClick reads a click from.
  out.click_data = json::object{{"notification", json::object{{"additionalData", std::move(data)}}}};
  if (const auto* buttons = pushed.if_contains("buttons"); buttons && buttons->is_array()) {
    for (const auto& b : buttons->as_array()) {
      if (!b.is_object()) continue;
      const auto& button = b.as_object();
      core::DesktopNotification::Button entry{text(button, "id"), text(button, "text")};
      // A button without an id is dropped; one without text is labelled with its id.
      if (entry.action_id.empty()) continue;
      if (entry.label.empty()) entry.label = entry.action_id;
      out.buttons.push_back(std::move(entry));
    }
  }
  return out;
}

std::int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double systemRandomFraction() {
  // One engine per thread, seeded once from random_device; the distribution gives values in [0, 1)
  // as ClickEnvironment expects.
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

// --- Providers
// ------------------------------------------------------------------------------------------------

Task<void> UnavailablePushProvider::init() { co_return; }

Task<void> UnavailablePushProvider::login(std::string) {
  throw std::runtime_error(kPushUnavailable);
  co_return;
}

Task<void> UnavailablePushProvider::logout() {
  throw std::runtime_error(kPushUnavailable);
  co_return;
}

// Everything the listener coroutine touches, shared with it so that it may finish after the provider is gone.
struct StandinPushProvider::Session {
  Session(core::Context& c, boost::asio::any_io_executor ex) : ctx(c), first_attempt(std::move(ex)) {}
  core::Context& ctx;
  std::string external_id;
  std::chrono::milliseconds reconnect_delay{};
  std::function<void(json::object)> deliver;
  core::AbortSignal signal;
  core::AsyncEvent first_attempt;  // set when the first connection subscribed or failed
  bool subscribed = false;
};

StandinPushProvider::StandinPushProvider(core::Context& ctx, std::chrono::milliseconds reconnect_delay)
    : ctx_(ctx), reconnect_delay_(reconnect_delay) {}

StandinPushProvider::~StandinPushProvider() {
  // Aborting tells the listener to return; the Session itself lives on as long as the listener
  // holds it.
  if (session_) session_->signal.abort();
}

void StandinPushProvider::onNotification(std::function<void(json::object)> deliver) {
  deliver_ = std::move(deliver);
}

Task<void> StandinPushProvider::init() { co_return; }

Task<void> StandinPushProvider::login(std::string external_id) {
  // Any earlier session is told to stop before the new listener starts.
  co_await logout();
  auto session = std::make_shared<Session>(ctx_, ctx_.executor);
  session->external_id = std::move(external_id);
  session->reconnect_delay = reconnect_delay_;
  // The callback is copied into the session, so an onNotification call after login does not reach
  // this session.
  session->deliver = deliver_;
  session_ = session;
  core::spawn(ctx_.executor, listen(session), session->signal);
  co_await session->first_attempt.wait();
  // first_attempt is notified on the "Subscribed." reply or after the first failure; only the
  // reply sets `subscribed`, so a failed first connection raises here while the listener keeps
  // retrying.
  if (!session->subscribed) throw std::runtime_error(kPushUnavailable);
}

Task<void> StandinPushProvider::logout() {
  // Closing the listener ends the subscription at the stand-in.
  if (session_) session_->signal.abort();
  session_.reset();
  co_return;
}

Task<void> StandinPushProvider::listen(std::shared_ptr<Session> session) {
  for (;;) {
    try {
      const std::string base = co_await core::getVelmoraServer(session->ctx);
      core::WebSocketClient socket(session->ctx.http);
      co_await socket.connect(pushListenerUrl(base), {}, &session->signal, kConnectTimeout);
      co_await socket.write(subscribeFrame(session->external_id));
      for (;;) {
        const std::string message = co_await socket.read();
        if (session->signal.aborted()) co_return;
        if (message == kSubscribed) {
          session->subscribed = true;
          session->first_attempt.notify();
          continue;
        }
        boost::system::error_code ec;
        auto frame = json::parse(message, ec);
        // Frames that are not JSON objects, or that carry no object `notification`, are ignored.
        if (ec || !frame.is_object()) continue;
        const auto* notification = frame.as_object().if_contains("notification");
        if (notification && notification->is_object() && session->deliver)
          session->deliver(notification->as_object());
      }
    } catch (const std::exception& e) {
      // After an abort the listener ends without logging; any other error is logged and the
      // connection retried.
      if (session->signal.aborted()) co_return;
      session->ctx.log(json::string(e.what()), "push listener lost its connection");
    }
    // Releases a login still waiting on the first attempt; `subscribed` stays false, so that login
    // raises.
    session->first_attempt.notify();
    if (!co_await core::sleepUnlessAborted(session->reconnect_delay, &session->signal)) co_return;
  }
}

std::unique_ptr<PushProvider> makePushProvider(core::Context& ctx) {
  if (ctx.settings.isTestBuild()) return std::make_unique<StandinPushProvider>(ctx);
  return std::make_unique<UnavailablePushProvider>();
}

// --- The service
// ----------------------------------------------------------------------------------------------

PushService::PushService(core::Context& ctx, core::Platform& platform, PushNotificationLink& link,
                         std::unique_ptr<PushProvider> provider, PushHooks hooks)
    : ctx_(ctx), platform_(platform), link_(link), provider_(std::move(provider)), hooks_(std::move(hooks)) {
  // A null provider is replaced, so provider_ is never null.
  if (!provider_) provider_ = std::make_unique<UnavailablePushProvider>();
  provider_->onNotification([this](json::object notification) { show(notification); });
}

PushService::~PushService() {
  *alive_ = false;
  signal_.abort();
}

Task<void> PushService::init() {
  std::weak_ptr<bool> alive = alive_;
  platform_.setNotificationHandler(
      [this, alive, ex = ctx_.executor](json::value click_data, std::string action_id) {
        // Clicks may arrive on any thread; the service lives on the loop.
        boost::asio::post(
            ex, [this, alive, click_data = std::move(click_data), action_id = std::move(action_id)] {
              auto live = alive.lock();
              // The service may be gone by the time the post runs; both a freed flag and a false
              // one stop the click.
              if (!live || !*live) return;
              std::optional<std::string> action;
              // An empty action id is passed on as no action, that is, a body click.
              if (!action_id.empty()) action = action_id;
              core::spawn(ctx_.executor, handleClick(click_data, action), signal_,
                          [this, alive](std::exception_ptr error) {
                            auto still = alive.lock();
                            if (!still || !*still) return;
                            try {
                              std::rethrow_exception(error);
                            } catch (const std::exception& e) {
                              ctx_.log(json::string(e.what()), "notification click failed");
                            }
                          });
            });
      });
  // The run may end while this waits; then the service and its context are gone and nothing is logged.
  const auto watch = signal_.watch();
  try {
    co_await provider_->init();
  } catch (const std::exception& e) {
    // Cancellation and a run that ended are passed on; only provider failures are logged, and the
    // service then runs without push.
    if (watch.aborted() || core::detail::isCancellation(std::current_exception())) throw;
    ctx_.log(json::string(e.what()), "starting push notifications failed");
    co_return;
  }
  if (watch.aborted()) co_return;
  const json::value stored = co_await ctx_.store.read(kStoredUsername);
  if (watch.aborted()) co_return;
  if (stored.is_string() && !stored.as_string().empty()) {
    try {
      co_await login(std::string(stored.as_string()));
    } catch (const std::exception& e) {
      if (watch.aborted() || core::detail::isCancellation(std::current_exception())) throw;
      ctx_.log(json::string(e.what()), "push registration failed");
    }
  }
}

Task<void> PushService::login(std::string username) {
  // The old registration goes first; username_ is set before the new login, so it holds the name
  // even when that login raises.
  co_await provider_->logout();
  username_ = username;
  co_await provider_->login(std::move(username));
}

Task<void> PushService::logout() {
  username_.clear();
  co_await provider_->logout();
}

void PushService::show(const json::object& notification) {
  // The counter rises before use, so ids run "push-1", "push-2" and so on.
  auto shown = desktopNotification(notification, ++shown_);
  if (hooks_.show) {
    hooks_.show(std::move(shown));
  } else {
    platform_.showNotification(std::move(shown));
  }
}

Task<ClickEnvironment> PushService::environment() {
  ClickEnvironment env;
  const json::value stored = co_await ctx_.store.read(kStoredUsername);
  // The stored account name wins; username_ is used only when the store holds no text.
  env.current_user = stored.is_string() ? std::string(stored.as_string()) : username_;
  // Hooks override the system clock and randomness, as tests do.
  env.now_ms = hooks_.now_ms ? hooks_.now_ms : systemNowMs;
  env.random_fraction = hooks_.random_fraction ? hooks_.random_fraction : systemRandomFraction;
  env.offer_known = hooks_.offer_known;
  co_return env;
}

Task<ClickEffect> PushService::handleClick(json::value click_data, std::optional<std::string> action_id) {
  if (action_id && action_id->empty()) action_id.reset();
  const ClickEnvironment env = co_await environment();
  ClickEffect effect = resolveNotificationClick(click_data, action_id, env);
  switch (effect.kind) {
    case ClickEffect::Kind::kNothing:
      break;
    case ClickEffect::Kind::kOpen:
      // setPnLink navigates at once when the link has a `replace`; otherwise the path waits, and
      // presentWindow brings the window forward either way.
      link_.setPnLink(effect.path);
      platform_.presentWindow();
      break;
    case ClickEffect::Kind::kMarkAsRead:
      // A failing request raises out of handleClick; for platform clicks, the handler from init()
      // logs it.
      co_await markChatAsRead(ctx_, effect.chat_id, signal_);
      break;
    case ClickEffect::Kind::kHandOffAndOpen:
      // The offer goes to the peer-to-peer chats before the chat path is set, so they hold it when
      // the chat screen opens.
      if (hooks_.hand_off_offer && effect.offer) hooks_.hand_off_offer(*effect.offer);
      link_.setPnLink(effect.path);
      platform_.presentWindow();
      break;
  }
  co_return effect;
}

}  // namespace velmora::realtime
