/*
 * Runs the sign-in screen as a view model: act() dispatches the view's actions against a stage
 * machine (entry, code, signing in, unfinished, done) that is published as screen state together
 * with the fields derived from it. A code sign-in goes through sendCode() for a verify_id, logIn()
 * to confirm the code and store the tokens, then finishSignIn() to prepare the account and restart
 * the client on the timeline or the onboarding path. Alongside, open() subscribes to the QR
 * channel. Plain messages become the token drawn by showQr(), and a message containing "refresh"
 * is handed to finishQrSignIn(), which sets the stage to done so code steps still awaiting give up
 * when they resume.
 */
#include "auth/screens/login.h"

#include <boost/asio/post.hpp>
#include <boost/json.hpp>

#include "auth/account_setup.h"
#include "auth/qr_code.h"
#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/router/account_profile.h"
#include "realtime/openers.h"

namespace velmora::auth {

namespace json = boost::json;
using core::Task;

namespace {

// Prefix of every catalogue key this screen publishes through text(), e.g. text("ok") gives
// "login.login.ok".
constexpr const char* kText = "login.login.";

json::string text(const char* key) { return json::string(std::string(kText) + key); }

// A non-object argument, a missing member or a non-string value all throw BridgeError; there is no
// fallback to empty text.
std::string textArg(const json::value& args, std::string_view name) {
  if (const auto* object = args.if_object()) {
    if (const auto* value = object->if_contains(name); value && value->is_string()) {
      return std::string(value->as_string());
    }
  }
  throw core::BridgeError("missing text argument " + std::string(name));
}

// Indexed by the Stage value, so the names must stay in the order of the enum's declaration.
const char* stageName(int stage) {
  static constexpr const char* kNames[] = {"entry", "code", "signing_in", "unfinished", "done"};
  return kNames[stage];
}

// Wall-clock milliseconds since the epoch; the default for Options::now_ms, which only feeds the
// session name.
std::int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The steps of "Log in" the progress bar walks through: confirmation, the four account steps, the restart.
constexpr double kProgressSteps = 6;

}  // namespace

// Joins the three parts with "$" and no escaping, e.g. token "t", device "d" and session "42_d"
// give "t$d$42_d".
std::string qrLoginText(std::string_view qr_token, std::string_view device_id,
                        std::string_view session_name) {
  std::string out(qr_token);
  out.append("$").append(device_id).append("$").append(session_name);
  return out;
}

// countdown_ reads options_.clock, which is valid because options_ is declared, and so
// initialised, before countdown_.
Login::Login(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
             AuthHooks hooks, Options options)
    : ViewModel(std::move(ex), publisher, kLoginRoute),
      cc_(cc),
      hooks_(std::move(hooks)),
      options_(std::move(options)),
      countdown_(options_.clock) {
  if (!options_.now_ms) options_.now_ms = systemNowMs;
}

// Publishes every state key with its first value before any awaiting work, so the view can draw
// the entry stage at once. The rest of the opening runs as its own task, and a failure there is
// only logged.
void Login::start() {
  setState("title", text("login"));
  setState("safe_login", false);
  setState("qr_dialog", false);
  setState("qr", nullptr);
  setState("progress", nullptr);
  setState("unfinished", nullptr);
  setContact("");
  setCode("");
  setStage(Stage::kEntry);
  countdown_.restart();
  publishResend();
  scheduleResendTick();
  // The task holds a strong pointer, so the screen lives until open() ends or the signal cancels
  // it.
  auto self = std::static_pointer_cast<Login>(shared_from_this());
  core::spawn(
      executor(), [](std::shared_ptr<Login> self) -> Task<void> { co_await self->open(); }(self), signal(),
      [self](std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          self->cc_.context.log(json::object{{"error", e.what()}}, "opening the sign-in screen failed");
        }
      });
}

Task<void> Login::open() {
  auto& ctx = cc_.context;
  // A stored access token means a session already exists; the screen leaves for the timeline
  // without opening the QR channel.
  const auto access = co_await ctx.store.read("stored_account_access_token");
  if (access.is_string() && !access.as_string().empty()) {
    // The navigation destroys this screen, so it runs once this step has returned.
    replaceLater("/timeline");
    co_return;
  }
  device_id_ = ctx.store.deviceId();
  // The session name is "<ms>_<device id>", e.g. 42 and "d" give "42_d". logIn() sends it and
  // showQr() puts it into the QR text, so both paths ask for the same session.
  session_name_ = std::to_string(options_.now_ms()) + "_" + device_id_;

  // A stored username lets the push registration be renewed; it runs detached so that a slow push
  // service does not hold up the QR channel.
  const auto username = co_await ctx.store.read("stored_account_username");
  if (username.is_string() && !username.as_string().empty()) {
    auto self = std::static_pointer_cast<Login>(shared_from_this());
    core::spawn(
        executor(), [](std::shared_ptr<Login> self) -> Task<void> { co_await self->registerPush(); }(self),
        signal(),
        [self](std::exception_ptr error) {
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            self->cc_.context.log(json::object{{"error", e.what()}}, "push sign-in failed");
          }
        });
  }

  // The handler keeps only a weak pointer so that the open channel does not keep a closed screen
  // alive.
  std::weak_ptr<Login> weak = std::static_pointer_cast<Login>(shared_from_this());
  realtime::ChannelHandler handler = [weak](realtime::ChannelEvent event) -> Task<void> {
    if (event.type != realtime::ChannelEventType::kMessage) co_return;
    if (auto self = weak.lock()) co_await self->onQrMessage(std::move(event.text));
  };
  try {
    qr_channel_ =
        co_await realtime::unauthenticatedSocket(ctx, realtime::kQrLoginTopic, std::move(handler), signal());
  } catch (const std::exception& e) {
    // The screen works without the QR path; codes still sign in.
    ctx.log(json::object{{"error", e.what()}}, "the qr-login channel could not be opened");
  }
}

Task<void> Login::registerPush() { co_await registerForPush(cc_.context, hooks_); }

// Each action checks the stage it belongs to. A text edit outside its stage is dropped and
// answered with null, a request in the wrong stage answers {"ok": false}, and an unknown action
// goes to the base class.
Task<json::value> Login::act(std::string action, json::value args) {
  if (action == "contact") {
    if (stage_ == Stage::kEntry) setContact(textArg(args, "text"));
    co_return nullptr;
  }
  if (action == "code") {
    if (stage_ == Stage::kCode) setCode(textArg(args, "text"));
    co_return nullptr;
  }
  if (action == "send") {
    if (stage_ != Stage::kEntry) co_return json::object{{"ok", false}};
    co_return co_await sendCode();
  }
  if (action == "resend") {
    // Resend needs both the code stage and an expired countdown; sendCode() also refuses while a
    // request is still in flight.
    if (stage_ != Stage::kCode || !countdown_.canResend()) co_return json::object{{"ok", false}};
    co_return co_await sendCode();
  }
  // No stage check here; logIn() makes its own.
  if (action == "log_in") co_return co_await logIn();
  if (action == "finish") {
    if (stage_ != Stage::kUnfinished) co_return json::object{{"ok", false}};
    co_return co_await finishSignIn();
  }
  if (action == "back") {
    // Back clears the code and the verify_id. From the unfinished stage the verify_id is already
    // gone, so starting over always needs a new code.
    if (stage_ == Stage::kCode || stage_ == Stage::kUnfinished) {
      setCode("");
      verify_id_.reset();
      setState("unfinished", nullptr);
      setStage(Stage::kEntry);
    }
    co_return nullptr;
  }
  if (action == "safe_login") {
    if (stage_ == Stage::kEntry || stage_ == Stage::kCode) {
      safe_login_ = true;
      setState("safe_login", true);
    }
    co_return nullptr;
  }
  if (action == "open_qr" || action == "close_qr") {
    // Opening is honoured only in the entry stage; in any other stage, and on close_qr, the dialog
    // ends up closed.
    qr_dialog_ = action == "open_qr" && stage_ == Stage::kEntry;
    setState("qr_dialog", qr_dialog_);
    co_return nullptr;
  }
  if (action == "register") {
    // Deferred because the navigation replaces and destroys this screen while act() is still
    // running.
    replaceLater("/register");
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

Task<json::value> Login::sendCode() {
  const ContactCheck check = checkContact(contact_);
  if (check.kind == ContactKind::kInvalid) {
    showMessage(Message::catalogue(kLoginEnterContactKey));
    co_return json::object{{"ok", false}};
  }
  // A contact the rules do not enable, or a request already in flight, returns quietly without a
  // message.
  if (!check.sendCodeEnabled() || sending_) co_return json::object{{"ok", false}};
  sending_ = true;
  publishResend();
  auto& ctx = cc_.context;
  json::object result{{"ok", false}};
  try {
    auto api = co_await core::publicAPI(ctx, &signal());
    if (api) {
      // E-mail contacts are sent as loginEmailData() gives them and phone numbers as typed; the
      // request path follows the contact's kind.
      json::object body{
          {"data", check.kind == ContactKind::kEmail ? loginEmailData(contact_) : std::string(contact_)}};
      auto answer = co_await api->post(std::string(loginCodeRequestPath(check.kind)), std::move(body));
      if (answer) {
        // A non-string verify_id such as 123 is kept as its serialised text "123"; a missing or
        // null one counts as a failure and is logged.
        const auto* verify_id =
            answer->body.is_object() ? answer->body.as_object().if_contains("verify_id") : nullptr;
        if (verify_id == nullptr || verify_id->is_null())
          throw std::runtime_error("the answer has no verify_id");
        verify_id_ =
            verify_id->is_string() ? std::string(verify_id->as_string()) : json::serialize(*verify_id);
        // Remembered so that logIn() confirms on the path that matches the kind of contact the
        // code went to.
        sent_kind_ = check.kind;
        setStage(Stage::kCode);
        if (check.kind == ContactKind::kEmail) {
          cc_.app.publish("ui.toast",
                          json::object{{"message", text("sometimes_it_takes_a_few_minutes_for_the_code_to_be_"
                                                        "delivered")},
                                       {"duration", 5000},
                                       {"button", text("ok")}});
        }
        result["ok"] = true;
      }
    }
  } catch (const core::ApiError& e) {
    // Server errors become the message of the rules for that contact kind; other failures,
    // including a missing verify_id, are only logged.
    const auto message = check.kind == ContactKind::kEmail ? loginEmailCodeError(e.status(), e.body())
                                                           : loginPhoneCodeError(e.status(), e.body());
    if (message) showMessage(*message);
  } catch (const std::exception& e) {
    ctx.log(json::object{{"error", e.what()}}, "the code request failed");
  }
  // Every attempt that ends here, successful or not, restarts the resend countdown and re-enables
  // the button.
  sending_ = false;
  countdown_.restart();
  publishResend();
  scheduleResendTick();
  co_return result;
}

Task<json::value> Login::logIn() {
  // Requires a verify_id from sendCode(); the progress bar starts at 0.
  if (stage_ != Stage::kCode || !verify_id_) co_return json::object{{"ok", false}};
  auto& ctx = cc_.context;
  setStage(Stage::kSigningIn);
  setProgress(0);
  // Acts only while still signing in, so it does nothing once a QR sign-in or another step has
  // moved the stage.
  const auto back_to_code = [this] {
    if (stage_ != Stage::kSigningIn) return;
    setProgress(std::nullopt);
    setStage(Stage::kCode);
  };

  std::optional<core::ApiResponse> answer;
  try {
    auto api = co_await core::publicAPI(ctx, &signal());
    if (api) {
      json::object body{{"verify_id", *verify_id_},
                        {"verify_token", loginCodeToSend(code_)},
                        {"session_name", session_name_},
                        {"device_id", device_id_},
                        {"is_safe_login", safe_login_}};
      answer = co_await api->post(std::string(loginConfirmPath(sent_kind_)), std::move(body));
    }
  } catch (const core::ApiError& e) {
    if (auto message = loginConfirmError(e.status(), e.body())) showMessage(*message);
  } catch (const std::exception& e) {
    ctx.log(json::object{{"error", e.what()}}, "the code confirmation failed");
  }
  // A QR sign-in that landed meanwhile has restarted the client; its session is the one kept.
  if (stage_ == Stage::kDone) co_return json::object{{"ok", false}};
  // With no answer the verify_id is kept and the code stage returns, so the user can correct the
  // code and try again.
  if (!answer) {
    back_to_code();
    co_return json::object{{"ok", false}};
  }
  // The code is spent from here on: it is never sent again.
  verify_id_.reset();
  // The confirmation succeeded, so the code is spent; a failure here leads back to the entry
  // stage, not the code stage.
  try {
    co_await storeTokens(ctx, answer->body);
    co_await ctx.store.write("stored_account_is_safe_login", safe_login_);
  } catch (const std::exception& e) {
    // A cancellation is rethrown unchanged rather than reported as a failed sign-in.
    if (core::detail::isCancellation(std::current_exception())) throw;
    // An answer without a session: nothing was stored, a new code is needed.
    ctx.log(json::object{{"error", e.what()}}, "storing the session after sign-in failed");
    if (stage_ == Stage::kDone) co_return json::object{{"ok", false}};
    showMessage(Message::catalogue(kLoginServerErrorKey));
    setProgress(std::nullopt);
    setCode("");
    setStage(Stage::kEntry);
    co_return json::object{{"ok", false}};
  }
  co_return co_await finishSignIn();
}

// Called right after a confirmation and from "finish" in the unfinished stage. The confirmation
// counts as step 1 of 6, so progress starts at 1/6.
Task<json::value> Login::finishSignIn() {
  auto& ctx = cc_.context;
  setStage(Stage::kSigningIn);
  setState("unfinished", nullptr);
  setProgress(1 / kProgressSteps);
  // Whatever fails now, the user is told and may try the setup again (or start over with a new code).
  const auto unfinished = [this] {
    // The guard keeps a QR sign-in that finished meanwhile from being overwritten by the
    // unfinished stage.
    if (stage_ != Stage::kSigningIn) return;
    setProgress(std::nullopt);
    setStage(Stage::kUnfinished);
    setState("unfinished",
             json::object{
                 {"message", text("signing_in_could_not_be_finished_check_your_connection_and_try_again")},
                 {"retry", text("try_again")}});
  };
  try {
    std::weak_ptr<Login> weak = std::static_pointer_cast<Login>(shared_from_this());
    // prepareAccount reports its steps here, e.g. step 3 shows 0.5; updates stop once the stage
    // has changed.
    std::function<void(int)> progress = [weak](int step) {
      if (auto self = weak.lock(); self && self->stage_ == Stage::kSigningIn)
        self->setProgress(step / kProgressSteps);
    };
    const bool prepared =
        co_await prepareAccount(cc_, hooks_, KeySource::kDirectory, signal(), std::move(progress));
    // Checked after every await, because finishQrSignIn() may have set the done stage in the
    // meantime.
    if (stage_ == Stage::kDone) co_return json::object{{"ok", false}};
    if (!prepared) {
      unfinished();
      co_return json::object{{"ok", false}};
    }
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    ctx.log(json::object{{"error", e.what()}}, "preparing the account after sign-in failed");
    unfinished();
    co_return json::object{{"ok", false}};
  }
  const auto onboarded = co_await ctx.store.read("stored_account_showed_onboarding");
  if (stage_ == Stage::kDone) co_return json::object{{"ok", false}};
  setProgress(1);
  // Only a stored boolean true skips the tour; false, a missing value or a non-boolean leads to
  // "/onboarding".
  finish(onboarded.is_bool() && onboarded.as_bool() ? "/timeline" : "/onboarding");
  co_return json::object{{"ok", true}};
}

Task<void> Login::onQrMessage(std::string message) {
  // Any message containing "refresh" is taken as the session's tokens; anything else is a new QR
  // token and redraws the code, replacing the previous one.
  if (stage_ == Stage::kDone || message == realtime::kAuthenticationSuccessful) co_return;
  if (message.find("refresh") != std::string::npos) {
    co_await finishQrSignIn(std::move(message));
    co_return;
  }
  qr_token_ = std::move(message);
  showQr();
}

Task<void> Login::finishQrSignIn(std::string tokens_text) {
  auto& ctx = cc_.context;
  // An unparsable message is logged and changes nothing, so the screen stays in its stage.
  boost::system::error_code parse_error;
  json::value tokens = json::parse(tokens_text, parse_error);
  if (parse_error) {
    ctx.log(json::object{}, "the qr-login channel sent a message that is neither a token nor a session");
    co_return;
  }
  // From here on the QR path wins over a code being confirmed.
  const Stage was = stage_;
  // Set without publishing, so the view keeps its stage while any step suspended in logIn() or
  // finishSignIn() sees the done stage when it resumes and returns.
  stage_ = Stage::kDone;
  try {
    co_await storeTokens(ctx, tokens);
  } catch (const std::exception& e) {
    ctx.log(json::object{{"error", e.what()}}, "the qr-login session could not be stored");
    // If storing fails, the previous stage comes back and the code path may go on.
    stage_ = was;
    co_return;
  }
  try {
    co_await core::loadAccountProfile(ctx, &signal());
  } catch (const std::exception& e) {
    // Signed in all the same; the start-up screen loads the profile again.
    ctx.log(json::object{{"error", e.what()}}, "loading the profile after a QR sign-in failed");
  }
  // Closed here explicitly because finish() does not go through setStage().
  qr_dialog_ = false;
  setState("qr_dialog", false);
  // Restarts on "/" instead of choosing between the timeline and onboarding here.
  finish("/");
}

void Login::setStage(Stage stage) {
  stage_ = stage;
  setState("stage", stageName(static_cast<int>(stage)));
  setState("busy", stage == Stage::kSigningIn || stage == Stage::kDone);
  // Every stage other than entry closes the QR dialog, so the dialog can only be open while a
  // contact is being typed.
  if (stage != Stage::kEntry && qr_dialog_) {
    qr_dialog_ = false;
    setState("qr_dialog", false);
  }
}

// Recomputes send_enabled and the SMS warning from the contact on every edit.
void Login::setContact(std::string value) {
  contact_ = std::move(value);
  const ContactCheck check = checkContact(contact_);
  setState("contact", json::string(contact_));
  setState("send_enabled", check.sendCodeEnabled());
  if (check.sms_restricted_region) {
    // The catalogue texts around the country code; the view joins the parts.
    setState("warning",
             json::array{json::object{{"key", json::string(kLoginSmsApologyKey)}},
                         json::object{{"text", smsWarningText("", *check.sms_restricted_region, "")}},
                         json::object{{"key", json::string(kLoginSmsAdviceKey)}}});
  } else {
    setState("warning", nullptr);
  }
}

void Login::setCode(std::string value) {
  // Stored upper-cased as shown; logIn() sends loginCodeToSend() of this stored value.
  code_ = upperCaseField(value);
  setState("code", json::string(code_));
}

// The button stays disabled while a request is in flight, even when the countdown allows a resend.
void Login::publishResend() {
  setState("resend",
           json::object{{"label", countdown_.label()}, {"enabled", countdown_.canResend() && !sending_}});
}

void Login::scheduleResendTick() {
  // A new schedule replaces the old one: destroying its signal cancels the pending tick.
  resend_tick_ = std::make_unique<core::AbortSignal>();
  // No next change means the label is final, and the tick chain ends.
  const auto wait = countdown_.untilNextChange();
  if (!wait) return;
  std::weak_ptr<Login> weak = std::static_pointer_cast<Login>(shared_from_this());
  // Rounded up so the tick never fires before the change it waits for.
  auto delay = std::chrono::ceil<std::chrono::milliseconds>(*wait);
  core::after(
      executor(), delay,
      [weak, ex = executor()] {
        // Posts back onto the screen's executor, then republishes and schedules again, keeping the
        // chain going until the countdown has nothing left to change or the screen is gone.
        boost::asio::post(ex, [weak] {
          if (auto self = weak.lock()) {
            self->publishResend();
            self->scheduleResendTick();
          }
        });
      },
      *resend_tick_);
}

void Login::replaceLater(std::string path) {
  // The app owns this screen: while the screen is alive, so is the app.
  std::weak_ptr<Login> weak = std::static_pointer_cast<Login>(shared_from_this());
  // Navigates only if the screen still exists and its signal has not been aborted.
  boost::asio::post(executor(), [weak, path = std::move(path)] {
    if (auto self = weak.lock(); self && !self->signal().aborted()) self->cc_.app.navigate(path, true);
  });
}

// A null value hides the progress bar.
void Login::setProgress(std::optional<double> fraction) {
  setState("progress", fraction ? json::value(*fraction) : json::value(nullptr));
}

void Login::showMessage(const Message& message) { cc_.app.toast(message.text); }

void Login::showQr() {
  // Needs a token from the channel and the device id set by open(); until both are there nothing
  // is drawn.
  if (!qr_token_ || device_id_.empty()) return;
  const std::string qr_text = qrLoginText(*qr_token_, device_id_, session_name_);
  try {
    // The path carries a quiet zone of 4 modules on each side, so the size is matrix.size + 8,
    // e.g. 25 gives 33.
    constexpr int kMargin = 4;
    const QrMatrix matrix = encodeQr(qr_text);
    // The text is what the code shows anyway; the view keeps it for the approving side's paste field.
    setState("qr", json::object{{"size", matrix.size + 2 * kMargin},
                                {"path", qrPathData(matrix, kMargin)},
                                {"text", qr_text}});
  } catch (const std::exception& e) {
    // The previous "qr" state stays in place when the new code cannot be drawn.
    cc_.context.log(json::object{{"error", e.what()}}, "the sign-in QR code could not be drawn");
  }
}

// Bypasses setStage(), so the QR dialog is left as it is. Without a restart hook the screen simply
// stays in the done stage.
void Login::finish(const std::string& path) {
  stage_ = Stage::kDone;
  setState("stage", stageName(static_cast<int>(Stage::kDone)));
  setState("busy", true);
  if (hooks_.restart) hooks_.restart(path);
}

}  // namespace velmora::auth
