#pragma once

// One run of the client between two restarts: the core services over the data directory, navigation with
// the rules around every move, the shell's long-lived parts and the signed-in session's background work
// (account profile, counters, channels, incoming-call polling). A restart destroys it and builds a new one.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/screens/screen_base.h"
#include "client/shell/shell_models.h"
#include "client/shell/shell_state.h"
#include "core/app/app.h"
#include "core/app/client_context.h"
#include "core/audio/audio_bar.h"
#include "core/audio/global_audio_player.h"
#include "core/context.h"
#include "core/router/call_polling.h"
#include "core/runtime/offload.h"
#include "i18n/catalogue.h"
#include "i18n/dates.h"
#include "messaging/outbox.h"
#include "messaging/p2p/p2p_chat_store.h"
#include "messaging/screening/screening_worker.h"
#include "realtime/channel.h"
#include "realtime/counters/counters.h"
#include "realtime/push/chat_notifications.h"
#include "realtime/push/desktop_notifications.h"
#include "realtime/push/push_notification_link.h"
#include "realtime/push/push_service.h"

namespace velmora::client {

using core::Task;

inline constexpr std::string_view kBootErrorText =
    "App init error (possible initStorage or mountApp failure):";
inline constexpr std::chrono::milliseconds kCountersPeriod{10000};

struct RuntimeDeps {
  core::Bridge& bridge;
  const core::BuildSettings& settings;
  i18n::MessageCatalogue& catalogue;
  core::Platform& platform;
  std::filesystem::path data_dir;
  std::string store_platform = "web";
  // Where the page reloads for this run; a first-start restart keeps it.
  std::string launch_path = "/";
  // Empty: the push provider this build uses.
  std::function<std::unique_ptr<realtime::PushProvider>(core::Context&)> make_push_provider;
  // Asks the client to boot again; the page then reloads at the path.
  std::function<void(std::string path)> restart;
  // The process's screening worker (outlives every run); none: composer texts are not screened.
  messaging::ScreeningWorker* screening = nullptr;
};

class Runtime {
 public:
  explicit Runtime(RuntimeDeps deps);  // loop thread
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The boot and start steps; the page is greeted only after this finished. Never throws: a failure is
  // reported on the console and leaves the client showing nothing.
  void boot();

  core::App& app() { return *app_; }
  core::Context& context() { return services_.context(); }
  core::ClientContext& clientContext() { return *cc_; }
  ShellState& shell() { return shell_; }
  bool signedIn() const { return signed_in_; }
  // postVideoStor.current_page_full_path
  const std::string& currentPageFullPath() const { return post_video_full_path_; }

  // The pending push link (push_notification_link.pnLink): set, it replaces the current screen at once
  // unless the client is still starting, in which case the start-up screen opens it.
  void setPnLink(std::string path) { link_.setPnLink(std::move(path)); }
  std::optional<std::string> pnLink() const { return startup_link_; }
  realtime::PushService& push() { return *push_; }
  // Null when the push provider shows notifications itself.
  const realtime::NotificationWatcher* notificationWatcher() const { return notification_watcher_.get(); }
  realtime::CountersState& counters() { return counters_; }
  const realtime::ChatNotifications& chatNotifications() const { return *chat_notifications_; }
  core::GlobalAudioPlayer& audio() { return audio_; }
  // The session's channels (tests count them).
  const std::shared_ptr<realtime::Channel>& countersChannel() const { return counters_channel_; }
  const std::shared_ptr<realtime::Channel>& signalsChannel() const { return signals_channel_; }
  // The signed-in session's peer-to-peer chats (none before the session's channels open).
  const std::shared_ptr<messaging::p2p::P2PChatStore>& p2pChats() const { return p2p_; }

  // The start routine of a signed-in run; safe to run again (channels are replaced, polling stays single).
  Task<void> startSession();
  Task<void> refreshCounters();
  // The window became visible or hidden.
  void onVisibility(bool visible);
  // Fires when this run ends (a restart or the window closing).
  const core::AbortSignal& lifetime() const { return lifetime_; }

 private:
  Task<void> bootSteps();
  Task<void> sessionSteps(std::shared_ptr<core::AbortSignal> session);
  Task<void> readCachedSettings();
  // Hands the stored desktop preferences, with the interface language, to the platform.
  Task<void> applyDesktopPreferences();
  Task<void> prepareMedia();
  void beforeNavigation(const core::Location& location);
  void afterNavigation(const std::string& full_path, const std::string& route_name);
  void storeNotice(core::StoreNotice notice);
  void showStoreNotices();
  void startCountersTimer();
  Task<void> checkVersion();
  void registerScreens();
  account::AccountHooks accountHooks();
  void logFailure(std::string_view what, std::exception_ptr error, std::string_view screen = {});

  RuntimeDeps deps_;
  core::CoreServices services_;
  std::unique_ptr<core::App> app_;
  std::unique_ptr<core::ClientContext> cc_;
  // Messages written while no server answered; the conversations share it.
  std::shared_ptr<messaging::Outbox> outbox_;
  i18n::DateFormatter dates_;
  ShellState shell_;
  std::shared_ptr<SideMenu> side_menu_;
  std::shared_ptr<BottomMenu> bottom_menu_;
  std::shared_ptr<DebugConsole> debug_console_;
  std::shared_ptr<ConnectionLine> connection_line_;
  core::IncomingCallPoller calls_;
  realtime::CountersState counters_;
  realtime::PushNotificationLink link_;
  // Every desktop notification goes through it: chat messages one per chat, with the sender's avatar,
  // taken back when the chat is read.
  std::unique_ptr<realtime::ChatNotifications> chat_notifications_;
  std::unique_ptr<realtime::PushService> push_;
  // New in-app notifications on the desktop, when the push provider delivers none.
  std::unique_ptr<realtime::NotificationWatcher> notification_watcher_;
  core::GlobalAudioPlayer audio_;
  std::shared_ptr<core::AudioBar> audio_bar_;
  std::shared_ptr<realtime::Channel> counters_channel_;
  std::shared_ptr<realtime::Channel> signals_channel_;
  std::shared_ptr<messaging::p2p::P2PChatStore> p2p_;
  messaging::p2p::P2PChatStore& ensureP2p();
  void handOffOffer(const std::string& chat_id, const boost::json::value& offer,
                    const boost::json::value& participants, const std::string& sender);
  // Shared with greetings still waiting when this run ends (a restart): they are refused, not left hanging.
  struct BootState {
    explicit BootState(boost::asio::any_io_executor ex) : booted(std::move(ex)) {}
    core::AsyncEvent booted;
    bool failed = false;
  };
  std::shared_ptr<BootState> boot_;
  bool signed_in_ = false;
  std::vector<std::string> pending_store_notices_;
  bool starting_ = true;  // until the start-up screen has left
  std::string theme_ = "auto";
  std::optional<std::string> language_setting_;
  bool use_custom_timezone_ = false;
  std::string account_timezone_;
  std::string post_video_full_path_;
  std::optional<std::string> startup_link_;  // a link that arrived while the start-up screen decides
  std::unique_ptr<core::AbortSignal> counters_timer_;
  // Replaced (and fired) on every startSession: ends the previous run's steps and channels. Shared with the
  // steps' frames, which may outlive their replacement by a moment.
  std::shared_ptr<core::AbortSignal> session_;
  core::AbortSignal lifetime_;  // declared last: fired first on destruction
};

}  // namespace velmora::client
