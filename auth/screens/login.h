#pragma once

// "Login": sign-in by a one-time code sent to an e-mail address or phone number, or by a QR code that a
// signed-in device approves. Every rule lives here; the view draws the state and forwards "contact" {text},
// "code" {text}, "send", "resend", "log_in", "back", "safe_login", "open_qr", "close_qr", "register" and
// "finish" (after a confirmed code whose account setup failed: the setup again, never the spent code).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "auth/login_rules.h"
#include "auth/screens/auth_hooks.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "realtime/channel.h"

namespace velmora::auth {

inline constexpr const char* kLoginRoute = "Login";

// The text a QR sign-in code carries: the server's token, then the device and session it asks a session for.
std::string qrLoginText(std::string_view qr_token, std::string_view device_id, std::string_view session_name);

class Login : public core::ViewModel {
 public:
  struct Options {
    // The resend countdown's clock (tests move it by hand).
    ResendCountdown::Clock clock = &std::chrono::steady_clock::now;
    // Milliseconds since 1970 for the session name.
    std::function<std::int64_t()> now_ms;
  };

  Login(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
        AuthHooks hooks, Options options);
  Login(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
        AuthHooks hooks)
      : Login(std::move(ex), publisher, cc, std::move(hooks), Options{}) {}

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  const std::string& deviceId() const { return device_id_; }
  const std::string& sessionName() const { return session_name_; }
  // The QR channel of this screen, once it is open.
  const std::shared_ptr<realtime::Channel>& qrChannel() const { return qr_channel_; }

 private:
  // kUnfinished: the code was confirmed (the session's tokens are stored) but making the account ready on
  // this device failed; the code is spent, so only the setup can be tried again.
  enum class Stage { kEntry, kCode, kSigningIn, kUnfinished, kDone };

  core::Task<void> open();
  core::Task<void> registerPush();
  core::Task<boost::json::value> sendCode();
  core::Task<boost::json::value> logIn();
  // The steps after the confirmation: the account made ready, then the restart.
  core::Task<boost::json::value> finishSignIn();
  core::Task<void> onQrMessage(std::string text);
  core::Task<void> finishQrSignIn(std::string tokens_text);

  void setStage(Stage stage);
  void setContact(std::string text);
  void setCode(std::string text);
  void publishResend();
  void scheduleResendTick();
  void setProgress(std::optional<double> fraction);
  void showMessage(const Message& message);
  void showQr();
  void finish(const std::string& path);
  void replaceLater(std::string path);

  core::ClientContext& cc_;
  AuthHooks hooks_;
  Options options_;
  std::string device_id_;
  std::string session_name_;
  std::string contact_;
  std::string code_;
  std::optional<std::string> verify_id_;
  ContactKind sent_kind_ = ContactKind::kInvalid;
  bool safe_login_ = false;
  bool sending_ = false;
  Stage stage_ = Stage::kEntry;
  ResendCountdown countdown_;
  std::unique_ptr<core::AbortSignal> resend_tick_;
  bool qr_dialog_ = false;
  std::optional<std::string> qr_token_;
  std::shared_ptr<realtime::Channel> qr_channel_;
};

}  // namespace velmora::auth
