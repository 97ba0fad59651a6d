#include "core/screens/splash.h"

#include <boost/json.hpp>


namespace velmora::core {

Splash::Splash(boost::asio::any_io_executor ex, ScreenPublisher& publisher, SplashHooks hooks)
    : ViewModel(std::move(ex), publisher, "Splash"), hooks_(std::move(hooks)) {}

void Splash::start() {
  setState("logo", "/images/logo.svg");
  setState("message", "splash.splash.loading");
  spawn(executor(), decide(), signal());
}

Task<void> Splash::decide() {
  // Copies: replacing the screen destroys this view-model while the steps still need them.
  auto hooks = hooks_;
  const auto token = co_await hooks.read("stored_account_access_token");
  const auto profile = co_await hooks.read("stored_account_profile");
  if (token.is_null() || profile.is_null()) {
    hooks.replace("/login");
    co_return;
  }
  // A link may arrive at any moment while this screen waits: it ends the wait and is opened, never lost.
  auto link = hooks.take_pn_link();
  for (int i = 0; i < kSplashPauses && !link; ++i) {
    co_await sleepFor(kSplashPause);
    link = hooks.take_pn_link();
  }
  std::string first = "/timeline";
  const auto restore = co_await hooks.read("stored_settings_restoreApplicationState");
  if (!link && restore.is_bool() && restore.as_bool()) {
    const auto last = co_await hooks.read("stored_account_session_last_url");
    if (last.is_string() && !last.as_string().empty()) first = std::string(last.as_string());
  }
  // The last look, with no wait between it and leaving.
  if (!link) link = hooks.take_pn_link();
  // With a link, the timeline shows first and the link's screen a moment later. Leaving the start-up screen
  // ends this view-model, so the later step is scheduled before.
  if (link) {
    first = "/timeline";
    hooks.open_pn_link_later(*link);
  }
  hooks.replace(first);
}

}  // namespace velmora::core
