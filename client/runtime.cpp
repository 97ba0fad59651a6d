/*
 * Runtime wires one run of the client together. Its constructor builds the services, the app and
 * its hooks, push and notification delivery, and the shell models, and registers the screens of
 * every section. boot() then runs bootSteps on the loop: it opens the store, reads cached
 * settings, applies first-start defaults (and restarts), starts the shell models and sets
 * `booted`, which the page's ready hook and onVisibility wait on. startSession opens the
 * per-session counters and signals channels under a fresh AbortSignal that replaces the previous
 * one. The navigation hooks re-apply the language and time zone, update the shell state, show
 * queued store notices and re-read the cached settings.
 */
#include "client/runtime.h"

#include <boost/json.hpp>
#include <iostream>

#include "account/features/account_features.h"
#include "account/screens/account_screens.h"
#include "account/screens/card_reader.h"
#include "account/settings/desktop_preferences.h"
#include "auth/screens/auth_screens.h"
#include "auth/screens/session_end.h"
#include "blogs/screens/blogs_screens.h"
#include "calls/screens/calls_screens.h"
#include "core/rest/api_client.h"
#include "core/router/account_profile.h"
#include "core/router/default_settings.h"
#include "core/router/navigation_rules.h"
#include "core/router/route_table.h"
#include "core/router/version_check.h"
#include "core/screens/splash.h"
#include "core/store/secure_store.h"
#include "e2ee/screens/e2ee_screens.h"
#include "events/screens/events_screens.h"
#include "i18n/language.h"
#include "messaging/admin/chat_admin_screens.h"
#include "messaging/messages_api.h"
#include "messaging/screens/messaging_screens.h"
#include "people/screens/people_screens.h"
#include "realtime/openers.h"
#include "reports/report_dialog.h"
#include "timelines/screens/timelines_screens.h"

namespace velmora::client {

namespace json = boost::json;

namespace {

// The page's language: the catalogue language whose texts it shows ("auto" and unknown codes read English).
std::string pageLanguage(const i18n::MessageCatalogue& catalogue) {
  const auto& code = catalogue.currentLanguage();
  return catalogue.language(code) != nullptr ? code : std::string("en");
}

// Only a JSON boolean true counts: a string "true" or the number 1 reads as false.
bool isTrue(const json::value& v) { return v.is_bool() && v.as_bool(); }

// Any value that is not a string, numbers included, gives nullopt.
std::optional<std::string> textOf(const json::value& v) {
  if (v.is_string()) return std::string(v.as_string());
  return std::nullopt;
}

// Owns its arguments for as long as the steps run: the navigation that started them has long returned.
Task<void> runAfterNavigation(core::Context& ctx, const core::Route* route, core::Location location,
                              const core::AbortSignal& signal) {
  // `location` is taken by value so the frame keeps its own copy, and `route` must stay valid
  // until the steps finish.
  co_await core::afterNavigation(ctx, *route, location, signal);
}

}  // namespace

Runtime::Runtime(RuntimeDeps deps)
    : deps_(std::move(deps)),
      services_(deps_.bridge.loop().executor(), deps_.settings,
                core::SecureStoreOptions{.directory = deps_.data_dir,
                                         .platform = deps_.store_platform,
                                         .on_notice = [this](core::StoreNotice n) { storeNotice(n); }},
                [this](const std::string& path) {
                  if (app_) app_->navigate(path, true);
                }),
      dates_(deps_.catalogue),
      calls_(services_.context(), [this](const std::string& path) { app_->navigate(path, false); }),
      boot_(std::make_shared<BootState>(deps_.bridge.loop().executor())) {
  core::AppHooks hooks;
  hooks.catalogue = [this] {
    return json::value(deps_.catalogue.exportFor(deps_.catalogue.currentLanguage()));
  };
  hooks.language = [this] { return pageLanguage(deps_.catalogue); };
  hooks.theme = [this] { return theme_; };
  hooks.before_navigation = [this](const core::Location& location) { beforeNavigation(location); };
  // The hook copies the shared BootState rather than `this`, so a page still waiting on it after
  // the Runtime is gone waits on valid state.
  hooks.ready = [boot = boot_]() -> Task<void> {
    // It waits only while boot is unfinished. A failed boot, or a run destroyed before booting,
    // sets `failed`, and every waiter then gets a BridgeError.
    if (!boot->booted.isSet()) co_await boot->booted.wait();
    if (boot->failed) throw core::BridgeError(std::string(kBootErrorText));
  };
  hooks.visibility = [this](bool visible) { onVisibility(visible); };
  hooks.failure = [this](std::string_view screen, std::string_view what, std::exception_ptr error) {
    logFailure(what, error, screen);
  };
  app_ = std::make_unique<core::App>(deps_.bridge, deps_.settings, std::move(hooks));
  // cc_ bundles the context, platform and app that each section's screen registration takes, so it
  // must come after app_.
  cc_ =
      std::make_unique<core::ClientContext>(core::ClientContext{services_.context(), deps_.platform, *app_});
  core::addClientRoutes(app_->router());
  app_->onNavigated(
      [this](const std::string& path, const std::string& name) { afterNavigation(path, name); });
  // The replace hook decides where a push link goes during start-up.
  link_.setReplace([this](const std::string& path) {
    // While the start-up screen decides, it takes the link itself and opens it after the first screen.
    if (starting_ && (app_->currentRouteName().empty() || app_->currentRouteName() == "Splash")) {
      // A later link overwrites an earlier pending one; the Splash's take_pn_link reads whatever
      // is left here.
      startup_link_ = path;
      return;
    }
    app_->navigate(path, true);
  });
  chat_notifications_ = std::make_unique<realtime::ChatNotifications>(
      services_.context(), deps_.platform, counters_,
      [this](std::string chat_id, std::string message_id, const core::AbortSignal& signal) -> Task<std::string> {
        // The lookup returns an empty avatar when the message record is not found.
        auto record = co_await messaging::getMessage(services_.context(), std::move(chat_id),
                                                     std::move(message_id), signal);
        co_return record ? record->author_avatar : std::string();
      });
  // A provider factory in the deps takes precedence; without one the default provider is made from
  // the context.
  auto provider = deps_.make_push_provider ? deps_.make_push_provider(services_.context())
                                           : realtime::makePushProvider(services_.context());
  realtime::PushHooks push_hooks{
      .hand_off_offer =
          [this](realtime::PeerOfferHandoff handoff) {
            handOffOffer(handoff.chat_id, handoff.offer, handoff.participants, handoff.sender);
          },
      .offer_known =
          [this](const std::string& chat_id) { return p2p_ && p2p_->getOffer(chat_id) != nullptr; },
      .show = [this](core::DesktopNotification n) { chat_notifications_->notify(std::move(n)); },
  };
  push_ = std::make_unique<realtime::PushService>(services_.context(), deps_.platform, link_,
                                                  std::move(provider), std::move(push_hooks));
  if (!push_->provider().deliversNotifications()) {
    notification_watcher_ = std::make_unique<realtime::NotificationWatcher>(
        services_.context(), deps_.platform, counters_,
        [this](std::string_view key) { return deps_.catalogue.translate(key); });
    notification_watcher_->setShow([this](core::DesktopNotification n) { chat_notifications_->notify(std::move(n)); });
  }
  // The counters are seeded once here; the listener then keeps the shell copy current and tells
  // its models.
  shell_.counters = counters_.toJson();
  counters_.listen([this] {
    shell_.counters = counters_.toJson();
    shell_.changed();
  });
  // The audio player's rule comes first after every navigation.
  app_->onNavigated(
      [this](const std::string& path, const std::string&) { audio_.onLocalPlayerGlobalByRouting(path); });
  registerScreens();
  e2ee::addE2eeScreens(*cc_);
  // The outbox is shared so the reachability listener can hold it weakly.
  outbox_ = std::make_shared<messaging::Outbox>(services_.context());
  messaging::addMessagingScreens(*cc_, {.dates = dates_, .counters = counters_}, deps_.data_dir,
                                 deps_.screening, outbox_, [this] { return ensureP2p().shared_from_this(); });
  messaging::addChatAdminScreens(*cc_, dates_);
  people::addPeopleScreens(
      *cc_, people::PeopleDeps{
                .dates = dates_,
                .catalogue = deps_.catalogue,
                .counters = counters_,
                // A restart destroys this run and its screens, so it happens after the caller has returned.
                .restart =
                    [ex = services_.context().executor, restart = deps_.restart](const std::string& path) {
                      boost::asio::post(ex, [restart, path] { restart(path); });
                    },
                .hand_off_offer =
                    [this](const std::string& chat_id, const std::string& text, const std::string& sender) {
                      boost::system::error_code ec;
                      // The text must be a JSON object. A parse error or any other value drops the
                      // hand-off silently, and a missing "offer" or "participants" becomes null:
                      // `{"offer":{}}` hands off with null participants.
                      const auto parsed = json::parse(text, ec);
                      if (ec || !parsed.is_object()) return;
                      const auto& o = parsed.as_object();
                      handOffOffer(chat_id, o.contains("offer") ? o.at("offer") : json::value(),
                                   o.contains("participants") ? o.at("participants") : json::value(), sender);
                    },
            });
  events::addEventsScreens(*cc_, dates_);
  blogs::addBlogScreens(*cc_, dates_, counters_, deps_.data_dir);
  timelines::addTimelineScreens(*cc_, dates_, &audio_);
  calls::addCallsScreens(*cc_, {.dates = dates_, .translate = [this](std::string_view key) {
                                  return deps_.catalogue.translate(key);
                                }});
  auth::addAuthScreens(
      *cc_, auth::AuthHooks{
                // A restart destroys this run and its screens, so it happens after the caller has returned.
                .restart =
                    [ex = services_.context().executor, restart = deps_.restart](const std::string& path) {
                      boost::asio::post(ex, [restart, path] { restart(path); });
                    },
                .push_login = [this](std::string username) { return push_->login(std::move(username)); },
                .push_logout = [this] { return push_->logout(); },
                // Desktop notifications need no permission from the user; nothing to ask.
                .push_prompt = []() -> Task<void> { co_return; },
                .dates = &dates_,
                .card_reader = [this] { return account::makeCardReader(*cc_, accountHooks()); },
            });
  account::addAccountScreens(*cc_, accountHooks());
  e2ee::installPrivateKeyProvider(*cc_);
  account::addAccountFeatureScreens(
      *cc_,
      account::AccountFeatureDeps{
          .settings =
              account::SettingsHooks{
                  .restart =
                      [ex = services_.context().executor, restart = deps_.restart](const std::string& path) {
                        boost::asio::post(ex, [restart, path] { restart(path); });
                      },
                  .apply_theme =
                      [this](const std::string& theme) {
                        // theme_ is also what hooks.theme returns, so a page that loads later gets
                        // the same theme that is emitted here.
                        theme_ = theme;
                        deps_.bridge.emit("app.theme", json::object{{"theme", theme}});
                      },
                  .apply_desktop = [this]() -> Task<void> { co_await applyDesktopPreferences(); },
                  .push_login = [this](std::string username) { return push_->login(std::move(username)); },
                  .push_logout = [this] { return push_->logout(); },
                  .wipe = [this] { return auth::wipeLocalState(services_.context()); },
              },
          .language = [this] { return deps_.catalogue.currentLanguage(); },
          .dates = &dates_,
          .newer_version = [this] { return shell_.server_version_newer; },
          .upload_dir = core::accountFilesDirectory(deps_.data_dir) / "uploads",
      });

  // The shell models are made now but started only at the end of bootSteps, once the defaults and
  // the theme are in place.
  audio_bar_ = std::make_shared<core::AudioBar>(services_.context().executor, *app_, audio_);
  side_menu_ = std::make_shared<SideMenu>(*cc_, shell_);
  bottom_menu_ = std::make_shared<BottomMenu>(*cc_, shell_);
  debug_console_ = std::make_shared<DebugConsole>(*cc_);
  connection_line_ = std::make_shared<ConnectionLine>(*cc_);
  // The report dialogs every screen that offers "Report" opens.
  reports::addReportDialog(*cc_);
  // The models are registered in this order: side menu, bottom menu, debug console, audio bar,
  // connection line.
  for (std::shared_ptr<core::ViewModel> model : std::initializer_list<std::shared_ptr<core::ViewModel>>{
           side_menu_, bottom_menu_, debug_console_, audio_bar_, connection_line_}) {
    app_->addShellModel(model);
  }
  // The listener holds weak pointers, so it does nothing for a line or outbox that no longer
  // exists. A true report updates the line and drains the outbox; a false one only updates the
  // line.
  services_.context().reachability.setListener(
      [line = std::weak_ptr<ConnectionLine>(connection_line_),
       outbox = std::weak_ptr<messaging::Outbox>(outbox_)](bool reachable) {
        if (auto shown = line.lock()) shown->setReachable(reachable);
        // A server answers again: what waits in the outbox goes now rather than at its next try.
        if (auto waiting = outbox.lock(); waiting && reachable) waiting->drain();
      });
}

Runtime::~Runtime() {
  // A run destroyed before boot finished marks it failed and wakes the waiters, so the ready hook
  // throws instead of waiting forever.
  if (!boot_->booted.isSet()) {
    boot_->failed = true;
    boot_->booted.notify();
  }
  // The panel sink captures `this` through debug_console_, so it is dropped first.
  services_.log().setPanelSink({});
  counters_timer_.reset();
  notification_watcher_.reset();
  // Aborting makes the running sessionSteps see gone() and stop touching `this`.
  if (session_) session_->abort();
  session_.reset();
  counters_channel_.reset();
  signals_channel_.reset();
  // The peer connections end here, on the loop, before anything they report to is gone.
  if (p2p_) p2p_->close();
  p2p_.reset();
  calls_.stop();
  // These explicit resets fix the teardown order instead of leaving it to the members' declaration
  // order.
  app_.reset();
  audio_bar_.reset();
}

// The wallet and the product market are not open yet; their routes show this.
class ComingSoon : public core::ViewModel {
 public:
  ComingSoon(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, std::string route_name)
      : ViewModel(std::move(ex), publisher, std::move(route_name)) {}
  void start() override {
    // The page gets the route name and a message key for the catalogue to translate.
    setState("route", json::string(name()));
    setState("message", "components.coming_soon.coming_soon");
  }
};

void Runtime::registerScreens() {
  // Each name is captured by value, so every route builds a ComingSoon that shows its own name.
  for (std::string name : {"Wallet", "WalletTransactions", "Products", "ProductsSearch", "CreateProduct",
                           "Product", "EditProduct", "DeleteProduct"}) {
    app_->registerScreen(name, [name](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
      return std::make_shared<ComingSoon>(ex, publisher, name);
    });
  }
  app_->registerScreen("Splash", [this](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
    // The Splash reads the store and the pending push link through these hooks.
    core::SplashHooks hooks{
        .read = [this](std::string key) { return services_.store().read(std::move(key)); },
        .take_pn_link = [this] { return startup_link_; },
        .clear_pn_link = [this] { startup_link_.reset(); },
        .replace =
            [this](const std::string& path) {
              starting_ = false;
              app_->navigate(path, true);
            },
        .open_pn_link_later =
            [this](const std::string& link) {
              // The delayed navigation is tied to lifetime_, so it does not fire after this run is
              // gone.
              core::after(
                  services_.context().executor, core::kPushLinkDelay,
                  [this, link] {
                    startup_link_.reset();
                    app_->navigate(link, true);
                  },
                  lifetime_);
            },
    };
    return std::make_shared<core::Splash>(ex, publisher, std::move(hooks));
  });
}

// The hooks are built fresh on each call; add_to_contacts is left empty.
account::AccountHooks Runtime::accountHooks() {
  return account::AccountHooks{
      // A restart destroys this run and its screens, so it happens after the caller has returned.
      .restart = [ex = services_.context().executor, restart = deps_.restart](
                     const std::string& path) { boost::asio::post(ex, [restart, path] { restart(path); }); },
      .upload_dir = core::accountFilesDirectory(deps_.data_dir) / "uploads",
      .add_to_contacts = {},
  };
}

// The exception is rethrown only to read its message; a non-std exception is logged as "unknown
// failure", and the screen is added only when one is named.
void Runtime::logFailure(std::string_view what, std::exception_ptr error, std::string_view screen) {
  json::object record;
  if (!screen.empty()) record["screen"] = screen;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    record["error"] = e.what();
  } catch (...) {
    record["error"] = "unknown failure";
  }
  services_.log()(record, what);
}

// ---------------------------------------------------------------------------------------------------------
// Boot

void Runtime::boot() {
  // A failed boot marks BootState as failed and wakes the waiters, just as the destructor does.
  spawn(services_.context().executor, bootSteps(), lifetime_, [this](std::exception_ptr error) {
    boot_->failed = true;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::cerr << kBootErrorText << ' ' << e.what() << std::endl;
    }
    boot_->booted.notify();
  });
}

// Every coroutine of the run checks `alive` after each wait: a restart or the window closing destroys the
// run while a store read or a request may still complete afterwards.
Task<void> Runtime::bootSteps() {
  const auto alive = lifetime_.watch();
  auto& store = services_.store();
  co_await store.open();
  if (alive.aborted()) co_return;
  // The picture cache learns what its folder holds while the boot goes on; pictures wait for it.
  spawn(services_.context().executor, prepareMedia(), lifetime_,
        [this](std::exception_ptr e) { logFailure("preparing the media cache", e); });
  // Debug mode here only adds locations to the log; the debug panel is decided in startSession.
  const bool debug = isTrue(co_await store.read("stored_settings_enableDebugMode"));
  if (alive.aborted()) co_return;
  if (debug) services_.log().setShowLocation(true);
  co_await readCachedSettings();
  if (alive.aborted()) co_return;
  // The stored language is applied before the desktop preferences, which are read with the page
  // language.
  i18n::applyStoredLanguage(deps_.catalogue, language_setting_);
  co_await applyDesktopPreferences();
  if (alive.aborted()) co_return;

  // The main content's start.
  const bool signed_in = (co_await store.read("stored_account_username")).is_string();
  if (alive.aborted()) co_return;
  signed_in_ = signed_in;
  auto theme = co_await store.read("stored_settings_theme");
  if (alive.aborted()) co_return;
  // A missing or non-string theme is stored as "auto" and used as "auto".
  if (!theme.is_string()) {
    co_await store.write("stored_settings_theme", "auto");
    if (alive.aborted()) co_return;
    theme = "auto";
  }
  theme_ = std::string(theme.as_string());

  const auto applied = co_await store.read("stored_system_are_default_settings_applied");
  if (alive.aborted()) co_return;
  // A null flag marks a first start. The defaults are written and the client restarts, so none of
  // the steps below run in this run.
  if (applied.is_null()) {
    core::FirstStartEnvironment env;
    const auto preferred = deps_.platform.preferredLanguages();
    env.language_setting = i18n::defaultLanguageSetting(preferred);
    env.system_language_tag = deps_.platform.systemLanguageTag();
    env.default_avatar_url = core::defaultAvatarUrl(deps_.settings);
    co_await core::applyDefaultSettings(store, std::move(env), &services_.log());
    if (alive.aborted()) co_return;
    // The client starts again from the beginning with every default in place. The restart destroys this
    // runtime, so it runs after this coroutine has returned.
    boost::asio::post(services_.context().executor,
                      [restart = deps_.restart, path = deps_.launch_path] { restart(path); });
    // booted stays unset on this path; the destructor marks it failed when the restart destroys
    // the run.
    co_return;
  }

  side_menu_->start();
  bottom_menu_->start();
  debug_console_->start();
  audio_bar_->start();
  connection_line_->start();
  // The line is given the current reachability now rather than only on the listener's next call.
  connection_line_->setReachable(services_.context().reachability.reachable());
  // Notified only after the shell models have started; from here on onVisibility and the page's
  // ready hook go ahead.
  boot_->booted.notify();
  spawn(services_.context().executor, push_->init(), lifetime_,
        [this](std::exception_ptr e) { logFailure("push notifications", e); });

  // The version is checked once now and then every kVersionCheckPeriod, each check tied to
  // lifetime_.
  every(
      services_.context().executor, kVersionCheckPeriod,
      [this] {
        spawn(services_.context().executor, checkVersion(), lifetime_,
              [this](std::exception_ptr e) { logFailure("version check", e); });
      },
      lifetime_);
  spawn(services_.context().executor, checkVersion(), lifetime_,
        [this](std::exception_ptr e) { logFailure("version check", e); });

  // The session starts only when the flag is boolean true; any other non-null value finishes the
  // boot without a session.
  if (isTrue(applied)) co_await startSession();
  if (alive.aborted()) co_return;
  // The periodic counters refresh runs only for a signed-in user while the window is visible;
  // onVisibility stops and restarts it.
  if (signed_in_ && app_->visible()) startCountersTimer();
}

Task<void> Runtime::readCachedSettings() {
  const auto alive = lifetime_.watch();
  auto& store = services_.store();
  // All three values are read before any member changes, so an aborted read leaves the previous
  // settings whole. A missing language stays nullopt and a missing time zone becomes "".
  auto language = textOf(co_await store.read("stored_settings_language"));
  if (alive.aborted()) co_return;
  const bool custom_timezone = isTrue(co_await store.read("stored_settings_useCustomTimezone"));
  if (alive.aborted()) co_return;
  auto timezone = textOf(co_await store.read("stored_account_timezone")).value_or("");
  if (alive.aborted()) co_return;
  language_setting_ = std::move(language);
  use_custom_timezone_ = custom_timezone;
  account_timezone_ = std::move(timezone);
}

Task<void> Runtime::applyDesktopPreferences() {
  const auto alive = lifetime_.watch();
  auto preferences = co_await account::readDesktopPreferences(services_.context(), pageLanguage(deps_.catalogue));
  if (alive.aborted()) co_return;
  // The preferences are read with the page language, so applyStoredLanguage must run before this
  // in the boot.
  deps_.platform.applyDesktopPreferences(std::move(preferences));
}

Task<void> Runtime::checkVersion() {
  const auto alive = lifetime_.watch();
  auto version = co_await core::fetchServerVersion(services_.context(), &lifetime_);
  // A failed fetch or a missing version changes nothing.
  if (alive.aborted() || !version) co_return;
  const bool newer = core::isNewerVersion(*version, deps_.settings.version);
  // Shell models are told only when the flag flips, from false to true for example, and not after
  // every check.
  if (newer != shell_.server_version_newer) {
    shell_.server_version_newer = newer;
    shell_.changed();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Session

Task<void> Runtime::startSession() {
  const auto alive = lifetime_.watch();
  auto& store = services_.store();
  // The shell is refreshed whether or not the user is signed in.
  shell_.changed();  // the side menu follows the current route
  const bool debug = isTrue(co_await store.read("stored_settings_enableDebugMode"));
  if (alive.aborted()) co_return;
  debug_console_->setShown(debug);
  // With debug on, log lines also go to the console panel; with it off, the panel sink is cleared
  // again.
  if (debug) {
    services_.log().setPanelSink([this](const std::string& line) { debug_console_->append(line); });
  } else {
    services_.log().setPanelSink({});
  }
  // A signed-out user keeps the previous session's steps and channels, which are not aborted here.
  if (!signed_in_) co_return;

  // A new run of the session ends the steps and channels of the previous one.
  if (session_) session_->abort();
  auto session = std::make_shared<core::AbortSignal>();
  session_ = session;
  // Both the steps and the completion handler hold the session's signal, so it stays alive for as
  // long as they can still read it.
  spawn(services_.context().executor, sessionSteps(session), *session,
        [this, session](std::exception_ptr e) { logFailure("starting the session failed", e); });
}

Task<void> Runtime::sessionSteps(std::shared_ptr<core::AbortSignal> session_signal) {
  const core::AbortSignal& session = *session_signal;
  // The signal outlives this run (the frame holds it) and fires when the run goes: after every wait it
  // tells whether `this` may still be touched.
  const auto gone = [&session] { return session.aborted(); };
  // What was written offline in an earlier run goes out first, without waiting for the rest of the session.
  co_await outbox_->load();
  if (gone()) co_return;
  try {
    co_await core::loadAccountProfile(services_.context(), &session);
    if (gone()) co_return;
    side_menu_->refresh();
  } catch (const std::exception& e) {
    // A cancellation is rethrown, so an aborted session ends its coroutine instead of logging the
    // abort as a failure.
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (gone()) co_return;
    services_.log()(json::object{{"error", e.what()}}, "loading the account profile failed");
  }
  // At most one counters and one signals channel: the previous ones are closed before new ones open.
  if (counters_channel_) counters_channel_->close();
  if (signals_channel_) signals_channel_->close();
  counters_channel_.reset();
  signals_channel_.reset();
  try {
    auto counters = co_await realtime::mainSocket(
        services_.context(), "counters", realtime::syncHandler([this](const realtime::ChannelEvent& event) {
          // Non-message events and control texts are ignored. The parse only checks that the text
          // is JSON; its value is discarded.
          if (event.type != realtime::ChannelEventType::kMessage || realtime::isControlText(event.text))
            return;
          // Any JSON value says the counters changed, null, false and 0 included; other texts say nothing.
          boost::system::error_code ec;
          json::parse(event.text, ec);
          if (ec) return;
          // The refresh is tied to lifetime_, not to the session, so it can finish after a newer
          // session starts.
          spawn(services_.context().executor, refreshCounters(), lifetime_,
                [this](std::exception_ptr e) { logFailure("refreshing the counters failed", e); });
        }),
        session);
    if (gone()) co_return;
    counters_channel_ = std::move(counters);
    // The peer-to-peer chats take the offers, answers and candidates of this channel; they outlive a new run
    // of the session of the same user (their connections stay up).
    const json::value me = co_await services_.store().read("stored_account_username");
    if (gone()) co_return;
    const json::value token = co_await services_.store().read("stored_account_access_token");
    if (gone()) co_return;
    const std::string username = me.is_string() ? std::string(me.as_string()) : std::string();
    // The store is kept for the same user and dropped when the username changes, for example from
    // "a" to "b". A store whose username is still empty is kept and takes the new one.
    if (p2p_ && !p2p_->username().empty() && p2p_->username() != username) p2p_.reset();
    ensureP2p().setUsername(username);
    // The handler holds the store weakly, so the channel does not keep a dropped store alive.
    std::weak_ptr<messaging::p2p::P2PChatStore> p2p = p2p_;
    // Named before the wait: a temporary with a capture inside a co_await is destroyed twice (see
    // CONVENTIONS).
    auto on_signal = realtime::syncHandler([p2p](const realtime::ChannelEvent& event) {
      if (event.type != realtime::ChannelEventType::kMessage) return;
      if (auto store = p2p.lock()) store->handleSignal(event.text);
    });
    auto signals = co_await realtime::signalsSocket(services_.context(), std::move(on_signal), session);
    if (gone()) co_return;
    signals_channel_ = std::move(signals);
    std::weak_ptr<realtime::Channel> channel = signals_channel_;
    // The token is captured once per session and added to every frame. Once the channel is gone,
    // frames are dropped.
    p2p_->setSignalSender([channel, token = token.is_string() ? std::string(token.as_string())
                                                              : std::string()](json::object frame) {
      frame["token"] = token;
      if (auto open = channel.lock()) open->send(json::serialize(frame));
    });
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    services_.log()(json::object{{"error", e.what()}}, "opening the session channels failed");
  }
  try {
    co_await refreshCounters();
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (gone()) co_return;
    services_.log()(json::object{{"error", e.what()}}, "refreshing the counters failed");
  }
  if (gone()) co_return;
  // Only a run without notification delivery by the push provider has a watcher to start.
  if (notification_watcher_) notification_watcher_->start();
  // The calls screen learns the current path once the session is up.
  calls_.onPathChanged(shell_.current_path);
}

messaging::p2p::P2PChatStore& Runtime::ensureP2p() {
  // Made on first use: a screen may ask before the session's channels are open; frames wait for them.
  if (!p2p_) {
    p2p_ = std::make_shared<messaging::p2p::P2PChatStore>(
        services_.context().executor, messaging::p2p::iceServersFrom(services_.context().settings),
        [this](json::object fields, std::string_view what) { services_.log()(fields, what); });
  }
  return *p2p_;
}

void Runtime::handOffOffer(const std::string& chat_id, const json::value& offer,
                           const json::value& participants, const std::string& sender) {
  // The store is created if needed. An invitation it does not take is logged with its chat id and
  // otherwise dropped.
  if (!ensureP2p().handOffInvitation(chat_id, offer, participants, sender)) {
    services_.log()(json::object{{"chat_id", chat_id}}, "an invitation's peer-to-peer offer was not taken");
  }
}

Task<void> Runtime::refreshCounters() {
  co_await realtime::refreshCounters(services_.context(), counters_, lifetime_);
}

void Runtime::startCountersTimer() {
  // Each call replaces the previous signal with a new one, and the periodic loop and every refresh
  // it starts are tied to it.
  counters_timer_ = std::make_unique<core::AbortSignal>();
  every(
      services_.context().executor, kCountersPeriod,
      [this] {
        spawn(services_.context().executor, refreshCounters(), *counters_timer_,
              [this](std::exception_ptr e) { logFailure("refreshing the counters failed", e); });
      },
      *counters_timer_);
}

Task<void> Runtime::prepareMedia() {
  const auto alive = lifetime_.watch();
  co_await services_.media().prepare();
  if (alive.aborted()) co_return;
  // The cache is restored only after it has been prepared, and only if the run still exists.
  co_await services_.media().restore();
}

void Runtime::onVisibility(bool visible) {
  // Visibility changes are ignored until the boot has succeeded.
  if (!boot_->booted.isSet() || boot_->failed) return;
  if (!visible) {
    // When hidden, the periodic counters refresh stops and the media cache is saved.
    counters_timer_.reset();
    spawn(services_.context().executor, services_.media().save(), lifetime_,
          [this](std::exception_ptr e) { logFailure("saving the media cache", e); });
    return;
  }
  spawn(services_.context().executor, services_.media().restore(), lifetime_,
        [this](std::exception_ptr e) { logFailure("restoring the media cache", e); });
  // When visible, a signed-in user gets an immediate counters refresh and a new timer.
  if (signed_in_) {
    spawn(services_.context().executor, refreshCounters(), lifetime_,
          [this](std::exception_ptr e) { logFailure("refreshing the counters failed", e); });
    startCountersTimer();
  }
  // Every time the window becomes visible, the session runs again, which reopens its channels.
  spawn(services_.context().executor, startSession(), lifetime_,
        [this](std::exception_ptr e) { logFailure("starting the session failed", e); });
}

// ---------------------------------------------------------------------------------------------------------
// Navigation

void Runtime::beforeNavigation(const core::Location& location) {
  post_video_full_path_ = location.full();
  dates_.reloadCustomOffset(use_custom_timezone_, account_timezone_);
  debug_console_->clear();
  const auto before = deps_.catalogue.currentLanguage();
  i18n::applyStoredLanguage(deps_.catalogue, language_setting_);
  // The catalogue is sent to the page only when the language actually changed.
  if (deps_.catalogue.currentLanguage() != before) {
    deps_.bridge.emit(
        "app.catalogue",
        json::object{{"language", pageLanguage(deps_.catalogue)},
                     {"catalogue", deps_.catalogue.exportFor(deps_.catalogue.currentLanguage())}});
  }
}

// What the store did with the files it found, or a write waiting for space: said once, over whatever screen
// is shown (the first screen when it happened at start-up).
void Runtime::storeNotice(core::StoreNotice notice) {
  // The notice is queued. It is shown at once if a screen is already up; otherwise afterNavigation
  // shows it over the first screen.
  pending_store_notices_.emplace_back(core::noticeText(notice));
  if (app_ && !app_->currentRouteName().empty()) showStoreNotices();
}

void Runtime::showStoreNotices() {
  // Each queued notice gets its own alert, and the queue is then emptied, so each notice is shown
  // once.
  for (const auto& text : pending_store_notices_) {
    app_->alert(
        json::object{{"message", text},
                     {"buttons", json::array{json::object{{"text", "app.storage.ok"}, {"role", "cancel"}}}}});
  }
  pending_store_notices_.clear();
}

void Runtime::afterNavigation(const std::string& full_path, const std::string& route_name) {
  if (!pending_store_notices_.empty()) showStoreNotices();
  shell_.current_path = full_path;
  shell_.current_route = route_name;
  // Start-up ends with the first screen other than the Splash.
  if (route_name != "Splash") starting_ = false;
  // A section opened by any way (a link, back) becomes the bottom menu's current one.
  for (std::string_view section :
       {"/timeline", "/events", "/chats", "/blogs", "/blogs/moments", "/calls", "/account/contacts"}) {
    // Only exact matches count: "/chats/123" leaves the section unchanged, while "/blogs/moments"
    // selects its own entry.
    if (full_path == section) shell_.current_section = std::string(section);
  }
  shell_.changed();
  // Calls follow the path only for a signed-in user.
  if (signed_in_) calls_.onPathChanged(full_path);

  const auto location = core::parseLocation(full_path);
  // Matching uses only the path part, and the after-navigation steps run only when a route
  // matches.
  auto found = app_->router().match(location.path);
  if (found) {
    spawn(services_.context().executor,
          runAfterNavigation(services_.context(), found->route, location, lifetime_), lifetime_,
          [this](std::exception_ptr e) { logFailure("after navigation", e); });
  }
  // The settings read before the next navigation follow what this screen may have changed.
  spawn(services_.context().executor, readCachedSettings(), lifetime_,
        [this](std::exception_ptr e) { logFailure("reading settings", e); });
}

}  // namespace velmora::client
