#pragma once

// Desktop notifications for a client whose push provider delivers none (the desktop has no web push): while
// the signed-in run lasts, every rise of the `notifications` counter fetches the newest in-app notifications
// and shows each one not seen before through the platform. Their click data is what a pushed notification
// carries, so a click follows the same rules (PushService::handleClick). Loop thread only.

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/platform/platform.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "realtime/counters/counters.h"

namespace velmora::realtime {

// The notification settings as stored (each true unless turned off).
struct InappNotificationSettings {
  bool chat_invitations = true;
  bool blog_invitations = true;
  bool event_invitations = true;
  bool when_reply = true;
  bool when_quoted = true;
  bool when_mentioned = true;
  bool new_messages = true;
  bool event_start = true;
  bool missed_calls = true;
};
core::Task<InappNotificationSettings> readInappNotificationSettings(core::Context& ctx);

// Catalogue key -> text in the current language.
using Translate = std::function<std::string(std::string_view key)>;

// The desktop form of one notification record as GET "/notifications/v1/all/" lists it, for the signed-in
// `username`: nothing for a record the notification centre would not list (an action, a forward or empty
// chat-message content, a kind the settings hide, an unknown kind). Texts come through `translate`.
std::optional<core::DesktopNotification> desktopNotificationOf(const boost::json::object& record,
                                                               std::string_view username,
                                                               const InappNotificationSettings& settings,
                                                               const Translate& translate);

class NotificationWatcher {
 public:
  NotificationWatcher(core::Context& ctx, core::Platform& platform, CountersState& counters,
                      Translate translate);
  ~NotificationWatcher();
  NotificationWatcher(const NotificationWatcher&) = delete;
  NotificationWatcher& operator=(const NotificationWatcher&) = delete;

  // Follows the counters from now on. The notifications the server holds at the first look are the ones
  // already known: only those that come afterwards are shown. Calling it again while it follows changes
  // nothing.
  void start();
  void stop();
  // Where new notifications go; none: straight to the platform.
  void setShow(std::function<void(core::DesktopNotification)> show) { show_ = std::move(show); }
  // True once the known notifications were read (tests wait for it).
  bool following() const { return baseline_; }

 private:
  void countersChanged();
  core::Task<void> check();
  core::Task<void> look();

  core::Context& ctx_;
  core::Platform& platform_;
  CountersState& counters_;
  Translate translate_;
  std::function<void(core::DesktopNotification)> show_;
  std::size_t listener_ = 0;
  std::int64_t last_count_ = 0;
  bool baseline_ = false;
  bool checking_ = false;
  bool check_again_ = false;
  std::set<std::string> known_;  // notification ids already shown or present at the first look
  std::unique_ptr<core::AbortSignal> signal_;
};

}  // namespace velmora::realtime
