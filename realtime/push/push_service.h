#pragma once

// Push notifications for the whole run: registration of the signed-in user with the push provider, pushed
// notifications shown as desktop notifications, and clicks on them turned into navigation (through
// PushNotificationLink) or a mark-as-read request. Loop thread, except where said.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/platform/platform.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "realtime/push/notification_click.h"
#include "realtime/push/push_notification_link.h"

namespace velmora::realtime {

using core::Task;

// Login and logout fail with this text when no push provider can run; callers only log it.
inline constexpr const char* kPushUnavailable = "OneSignal script failed to load.";

// The outside push service. The user's external id there is the username.
class PushProvider {
 public:
  virtual ~PushProvider() = default;
  // Where pushed notifications go: {title, body, additionalData, buttons?}. Set once, before init.
  virtual void onNotification(std::function<void(boost::json::object notification)> deliver) {
    (void)deliver;
  }
  virtual Task<void> init() = 0;
  virtual Task<void> login(std::string external_id) = 0;
  virtual Task<void> logout() = 0;
  // Whether notifications reach the desktop through this provider; without one the client shows its new
  // in-app notifications itself (NotificationWatcher).
  virtual bool deliversNotifications() const { return false; }
};

// No push service on this machine: registration fails with kPushUnavailable.
class UnavailablePushProvider : public PushProvider {
 public:
  Task<void> init() override;
  Task<void> login(std::string external_id) override;
  Task<void> logout() override;
};

// The stand-in back end's push listener: a WebSocket on the selected server at "/__standin/push/" that
// subscribes with {"external_id": username} and receives {"notification": {...}} frames. A lost connection is
// opened again after `reconnect_delay` until logout.
class StandinPushProvider : public PushProvider {
 public:
  explicit StandinPushProvider(core::Context& ctx,
                               std::chrono::milliseconds reconnect_delay = std::chrono::seconds(3));
  ~StandinPushProvider() override;

  void onNotification(std::function<void(boost::json::object notification)> deliver) override;
  Task<void> init() override;
  // Completes once the stand-in confirmed the subscription; fails with kPushUnavailable when the first
  // attempt to reach it fails (the listener keeps trying in the background).
  Task<void> login(std::string external_id) override;
  Task<void> logout() override;
  bool deliversNotifications() const override { return true; }

 private:
  struct Session;
  static Task<void> listen(std::shared_ptr<Session> session);

  core::Context& ctx_;
  std::chrono::milliseconds reconnect_delay_;
  std::function<void(boost::json::object)> deliver_;
  std::shared_ptr<Session> session_;
};

// The provider this build uses: the stand-in's listener in test builds (their servers are stand-ins), else
// none, since the desktop has no OneSignal web SDK.
std::unique_ptr<PushProvider> makePushProvider(core::Context& ctx);

struct PushHooks {
  // The peer-to-peer chats: take an invitation's offer, and whether one is already known for a chat.
  std::function<void(PeerOfferHandoff)> hand_off_offer;
  std::function<bool(const std::string& chat_id)> offer_known;
  // Clock and randomness of new call room names (tests fix them).
  std::function<std::int64_t()> now_ms;
  std::function<double()> random_fraction;
  // Where pushed notifications go; none: straight to the platform.
  std::function<void(core::DesktopNotification)> show;
};

class PushService {
 public:
  PushService(core::Context& ctx, core::Platform& platform, PushNotificationLink& link,
              std::unique_ptr<PushProvider> provider, PushHooks hooks = {});
  ~PushService();
  PushService(const PushService&) = delete;
  PushService& operator=(const PushService&) = delete;

  // Once per run: installs the click handler and starts the provider. A user still stored from an earlier
  // run is registered again, since this provider's registration ends with the process. Provider failures
  // are logged, never raised: the client runs on without push.
  Task<void> init();
  // Removes the previous registration, then registers `username`. Raises kPushUnavailable failures.
  Task<void> login(std::string username);
  Task<void> logout();

  // A pushed notification, shown on the desktop; clicks come back to handleClick.
  void show(const boost::json::object& notification);
  // Runs the click table and its effect. `action_id` empty or absent: the body was clicked. A failing
  // mark-as-read request raises.
  Task<ClickEffect> handleClick(boost::json::value click_data, std::optional<std::string> action_id);

  PushProvider& provider() { return *provider_; }

 private:
  Task<ClickEnvironment> environment();

  core::Context& ctx_;
  core::Platform& platform_;
  PushNotificationLink& link_;
  std::unique_ptr<PushProvider> provider_;
  PushHooks hooks_;
  std::string username_;  // registered with the provider
  std::uint64_t shown_ = 0;
  core::AbortSignal signal_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::realtime
