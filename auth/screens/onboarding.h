#pragma once

// The onboarding tour: a welcome page, six feature pages and a closing page. Every move replaces the page
// and its back entry, so that going back never returns into the tour. The view sends "start", "skip",
// "next", "play_video", "close_video" and "go" ("Go to app").

#include <optional>
#include <string>
#include <vector>

#include "auth/screens/auth_hooks.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::auth {

struct OnboardingPage {
  const char* route_name;
  const char* title;  // catalogue keys
  const char* subtitle;
  const char* paragraph;  // null on the welcome and closing pages
  const char* picture;    // a path among the client's files; null: the logo
  const char* next_path;  // "Next" / "Start onboarding"; null on the closing page
  const char* next_text;
};

// The tour in order: OnbWelcome, OnbDid, OnbNotifications, OnbTags, OnbEvents, OnbChats, OnbBlogs,
// OnbCongratulations.
const std::vector<OnboardingPage>& onboardingPages();

inline constexpr const char* kFinishedOnboardingKey = "stored_account_finished_onboarding";

class OnboardingScreen : public core::ViewModel {
 public:
  OnboardingScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                   AuthHooks hooks, const OnboardingPage& page);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<boost::json::value> goToApp();
  bool isWelcome() const;
  bool isClosing() const;

  core::ClientContext& cc_;
  AuthHooks hooks_;
  const OnboardingPage& page_;
  bool busy_ = false;
};

// Registers the screen(s) with the app.
void addOnboardingScreens(core::ClientContext& cc, const AuthHooks& hooks);

}  // namespace velmora::auth
