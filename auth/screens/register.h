#pragma once

// "Register": a username, an e-mail address or phone number and an optional invitation code; a one-time code
// sent to the contact; confirming it creates the account, signs in and prepares the account on this device,
// then the client restarts on the onboarding. The view sends the fields' texts as they change ("username",
// "contact", "invitation", "code" {text}) and the buttons ("reveal_invitation", "send", "resend", "register",
// "login", and "finish" after a confirmed code whose account setup failed: the setup again, never the spent
// code); every rule below decides what it shows.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "auth/login_rules.h"
#include "auth/screens/auth_hooks.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::auth {

inline constexpr const char* kRegisterRoute = "Register";

class RegisterScreen : public core::ViewModel {
 public:
  RegisterScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 AuthHooks hooks, ResendCountdown::Clock clock = &std::chrono::steady_clock::now);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  // kUnfinished: the account exists and its tokens are stored, but making it ready on this device failed.
  enum class Stage { kEntry, kCode, kRegistering, kUnfinished };

  core::Task<boost::json::value> sendCode();
  core::Task<boost::json::value> resendCode();
  core::Task<boost::json::value> registerAccount();
  core::Task<boost::json::value> finishRegistration();
  void setField(const char* name, std::string value);
  void showFields();
  void showStage();
  void showCountdown();
  void restartCountdown();
  void tick();
  void showProgress(std::optional<int> step);
  void showMessage(const std::optional<Message>& message);
  // A failed request: an error answer becomes its toast, anything else (no answer at all) is only logged.
  template <typename Rule>
  void failed(std::string_view what, std::exception_ptr error, Rule rule);

  core::ClientContext& cc_;
  AuthHooks hooks_;
  ResendCountdown countdown_;
  std::unique_ptr<core::AbortSignal> countdown_tick_;  // replaced on every restart of the countdown
  Stage stage_ = Stage::kEntry;
  std::string username_field_;
  std::string contact_;
  std::string invitation_;
  std::string code_;
  bool invitation_shown_ = false;
  std::string verify_id_;
  bool busy_ = false;
};

// Registers the screen(s) with the app.
void addRegisterScreen(core::ClientContext& cc, const AuthHooks& hooks);

}  // namespace velmora::auth
