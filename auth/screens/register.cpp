/*
 * Drives the sign-up screen. The view's field edits are stored and republished as state, while the
 * four request actions run one at a time through act, which sets busy_ and republishes the stage
 * before and after each one. sendCode posts the fields and keeps the returned verify_id, moving to
 * the code stage, and resendCode swaps that id for a new one. registerAccount confirms the code
 * and stores the tokens, then finishRegistration prepares the account, shows progress in sixths
 * and restarts the client on the onboarding. A failure after the tokens are stored leaves the
 * screen in kUnfinished, where "finish" retries only the preparation. A resend countdown ticks on
 * the executor under its own abort signal and is restarted after every send or resend.
 */
#include "auth/screens/register.h"

#include <boost/json.hpp>

#include "auth/account_setup.h"
#include "auth/register_rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"

namespace velmora::auth {

namespace json = boost::json;
using core::Task;

namespace {

constexpr const char* kGroup = "register.register.";
// Prefixes a catalogue key with the screen's group, e.g. text("log_in") gives
// "register.register.log_in".
json::string text(const char* key) { return json::string(std::string(kGroup) + key); }

// Sign-up has six steps after "Register": the confirmation, the four of the account preparation and the
// restart.
constexpr int kSteps = 6;

// Throws a BridgeError when args is not an object or the member is missing or not a string; an
// empty string is accepted.
std::string textArg(const json::value& args, std::string_view name) {
  const auto* object = args.if_object();
  const auto* value = object ? object->if_contains(name) : nullptr;
  if (value == nullptr || !value->is_string())
    throw core::BridgeError("expected {" + std::string(name) + ": text}");
  return std::string(value->as_string());
}

// Unlike textArg, an empty value is rejected too. The runtime_error reaches the callers' catch-all
// and, not being an ApiError, is only logged, so the stage stays as it was.
std::string textMember(const json::value& answer, std::string_view name) {
  const auto* object = answer.if_object();
  const auto* value = object ? object->if_contains(name) : nullptr;
  if (value == nullptr || !value->is_string() || value->as_string().empty()) {
    throw std::runtime_error("the answer carries no " + std::string(name));
  }
  return std::string(value->as_string());
}

// Wall-clock time in milliseconds since the epoch, used to build the session value sent on
// confirmation.
std::int64_t nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The clock feeds the resend countdown. The username field starts as whatever usernameField makes
// of empty text.
RegisterScreen::RegisterScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, AuthHooks hooks, ResendCountdown::Clock clock)
    : ViewModel(std::move(ex), publisher, kRegisterRoute),
      cc_(cc),
      hooks_(std::move(hooks)),
      countdown_(std::move(clock)),
      username_field_(usernameField("")) {}

void RegisterScreen::start() {
  setState("texts", json::object{{"username", text("username")},
                                 {"contact", text("e_mail_or_phone_number")},
                                 {"invitation", text("invitation_code")},
                                 {"code", text("code")},
                                 {"send", text("send_code")},
                                 {"resend", text("resend_code")},
                                 {"register", text("register")},
                                 {"short_notice", std::string(kShortUsernameNoticeKey)},
                                 {"use_invitation", std::string(kUseInvitationKeyKey)},
                                 {"avoid_restriction", std::string(kAvoidRestrictionKey)},
                                 {"have_account", text("already_have_an_account")},
                                 {"log_in", text("log_in")}});
  // Null hides the banner for an unfinished setup.
  setState("unfinished", nullptr);
  showFields();
  showStage();
  showProgress(std::nullopt);
  // Starts the first chain of ticks, so the resend label and its enabled flag are published from
  // the start.
  restartCountdown();
}

// Each field action runs the text through its field rule and answers with the stored result, so
// the view can replace its text with the normalised one.
Task<json::value> RegisterScreen::act(std::string action, json::value args) {
  if (action == "username") {
    setField("username", usernameField(textArg(args, "text")));
    co_return json::object{{"value", username_field_}};
  }
  if (action == "contact") {
    setField("contact", textArg(args, "text"));
    co_return json::object{{"value", contact_}};
  }
  if (action == "invitation") {
    setField("invitation", upperCaseField(textArg(args, "text")));
    co_return json::object{{"value", invitation_}};
  }
  if (action == "code") {
    setField("code", upperCaseField(textArg(args, "text")));
    co_return json::object{{"value", code_}};
  }
  if (action == "reveal_invitation") {
    invitation_shown_ = true;
    showFields();
    co_return nullptr;
  }
  if (action == "login") {
    cc_.app.navigate("/login", true);
    co_return nullptr;
  }
  // Any action other than the four requests goes to the base ViewModel.
  if (action != "send" && action != "resend" && action != "register" && action != "finish") {
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  // One request at a time, marked before the first wait: a second press must not send a second code.
  if (busy_) co_return json::object{{"ok", false}};
  busy_ = true;
  showStage();
  json::value result;
  std::exception_ptr failure;
  // Exceptions are held back so that busy_ is cleared and the stage republished before they are
  // rethrown.
  try {
    if (action == "send") {
      result = co_await sendCode();
    } else if (action == "resend") {
      result = co_await resendCode();
    } else if (action == "finish") {
      // "finish" acts only in kUnfinished; in any other stage it answers ok false without doing
      // anything.
      if (stage_ == Stage::kUnfinished) {
        result = co_await finishRegistration();
      } else {
        result = json::object{{"ok", false}};
      }
    } else {
      result = co_await registerAccount();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // After the screen's signal is aborted, nothing more is touched: busy_ stays set and any held
  // failure is not rethrown.
  if (signal().aborted()) co_return json::object{{"ok", false}};
  busy_ = false;
  showStage();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// Stops early with the rule's message when registerSendCodeCheck objects, or silently when the
// contact does not allow sending. Only an answer carrying a non-empty verify_id moves the screen
// to the code stage.
Task<json::value> RegisterScreen::sendCode() {
  const std::string username = usernameFromField(username_field_);
  if (auto stop = registerSendCodeCheck(contact_, username)) {
    showMessage(stop);
    co_return json::object{{"ok", false}};
  }
  if (!checkContact(contact_).sendCodeEnabled()) co_return json::object{{"ok", false}};
  json::object result{{"ok", false}};
  try {
    // publicAPI may give nothing; then no request is made and the result stays ok false.
    auto api = co_await core::publicAPI(cc_.context, &signal());
    if (api) {
      // Every value handed to a co_await expression is named: GCC 12 destroys such temporaries twice.
      json::value body = registerRequestBody(username, contact_, invitation_);
      auto answer = co_await api->post("/auth/v1/register/", std::move(body));
      if (answer) {
        verify_id_ = textMember(answer->body, "verify_id");
        stage_ = Stage::kCode;
        json::object toast;
        toast["message"] = text("sometimes_it_takes_a_few_minutes_for_the_code_to_be_delivered");
        toast["duration"] = 5000;
        toast["button"] = text("ok");
        cc_.app.publish("ui.toast", std::move(toast));
        result["ok"] = true;
      }
    }
  } catch (...) {
    // An ApiError becomes the toast chosen by registerSendCodeError; anything else is only logged.
    failed("requesting a registration code failed", std::current_exception(), registerSendCodeError);
  }
  // The countdown restarts whether or not the code was sent, unless the screen has ended.
  if (!signal().aborted()) restartCountdown();
  co_return result;
}

// Allowed only in the code stage once the countdown permits a resend. The answer's verify_id
// replaces the old one, so the next confirmation uses the newest code.
Task<json::value> RegisterScreen::resendCode() {
  if (stage_ != Stage::kCode || !countdown_.canResend()) co_return json::object{{"ok", false}};
  json::object result{{"ok", false}};
  try {
    auto api = co_await core::publicAPI(cc_.context, &signal());
    if (api) {
      json::object body{{"verify_id", verify_id_}};
      auto answer = co_await api->post("/auth/v1/register/resend/", std::move(body));
      if (answer) {
        verify_id_ = textMember(answer->body, "verify_id");
        result["ok"] = true;
      }
    }
  } catch (...) {
    failed("resending the registration code failed", std::current_exception(), registerResendError);
  }
  if (!signal().aborted()) restartCountdown();
  co_return result;
}

// The body is built before the stage changes. While waiting, the screen shows kRegistering and one
// sixth of the progress bar.
Task<json::value> RegisterScreen::registerAccount() {
  if (stage_ != Stage::kCode) co_return json::object{{"ok", false}};
  // Registration sends the device id as the platform gave it, unlike sign-in.
  const std::string device_id = cc_.context.store.rawDeviceId();
  // The code typed by the user is sent as loginCodeToSend makes it, and the same device id goes
  // both into the session value and into its own member.
  json::object body{{"verify_id", verify_id_},
                    {"verify_token", loginCodeToSend(code_)},
                    {"session", registerSession(nowMilliseconds(), device_id)},
                    {"device_id", device_id}};
  stage_ = Stage::kRegistering;
  showProgress(1);
  std::optional<core::ApiResponse> answer;
  try {
    auto api = co_await core::publicAPI(cc_.context, &signal());
    if (api) answer = co_await api->post("/auth/v1/register/confirm/", std::move(body));
  } catch (...) {
    // Any exception counts as no answer.
    answer.reset();
    failed("confirming the registration failed", std::current_exception(), registerConfirmError);
  }
  // Without an answer the screen goes back to the code stage, so the same code can be confirmed
  // again, unless the screen has ended.
  if (!answer) {
    if (!signal().aborted()) {
      stage_ = Stage::kCode;
      showProgress(std::nullopt);
    }
    co_return json::object{{"ok", false}};
  }
  // The code is spent from here on: it is never sent again.
  verify_id_.clear();
  try {
    co_await storeTokens(cc_.context, answer->body);
  } catch (const std::exception& e) {
    // A cancellation passes through rather than being reported as a storage failure.
    if (core::detail::isCancellation(std::current_exception())) throw;
    // An answer without a session: nothing was stored; the user starts again with a new code.
    cc_.context.log(json::object{{"error", e.what()}}, "storing the new account's session failed");
    if (signal().aborted()) co_return json::object{{"ok", false}};
    showMessage(Message::catalogue("register.error.internal_server_error_please_try_again_later"));
    // verify_id_ is already cleared, so this returns to the entry stage: a new code has to be
    // sent.
    stage_ = Stage::kEntry;
    code_.clear();
    showFields();
    showProgress(std::nullopt);
    co_return json::object{{"ok", false}};
  }
  co_return co_await finishRegistration();
}

// Called both after a fresh confirmation and by "finish" from kUnfinished. The progress bar starts
// at two sixths.
Task<json::value> RegisterScreen::finishRegistration() {
  // From here on the account exists and its tokens are stored: a failure is told, and the setup (never the
  // spent code) may be tried again.
  stage_ = Stage::kRegistering;
  setState("unfinished", nullptr);
  showProgress(2);
  bool prepared = false;
  try {
    // The callback adds one to the step number that prepareAccount reports and ignores steps after
    // the screen has ended.
    std::function<void(int)> progress = [this](int step) {
      if (!signal().aborted()) showProgress(step + 1);
    };
    prepared = co_await prepareAccount(cc_, hooks_, KeySource::kEnsure, signal(), std::move(progress));
  } catch (const std::exception& e) {
    // Only std::exception is caught here; prepared then stays false, which leads to the unfinished
    // stage.
    cc_.context.log(json::object{{"error", e.what()}}, "preparing the new account failed");
  }
  if (signal().aborted()) co_return json::object{{"ok", false}};
  // The banner's retry button makes the view send "finish", which runs only this preparation
  // again.
  if (!prepared) {
    stage_ = Stage::kUnfinished;
    showProgress(std::nullopt);
    setState("unfinished",
             json::object{
                 {"message", text("registration_could_not_be_finished_check_your_connection_and_try_again")},
                 {"retry", text("try_again")}});
    co_return json::object{{"ok", false}};
  }
  // 6 / 6 fills the bar completely.
  showProgress(kSteps);
  // Without a restart hook, the result is still ok true, but the screen stays where it is.
  if (hooks_.restart) hooks_.restart("/onboarding");
  co_return json::object{{"ok", true}};
}

// Rethrows the held exception to sort it by type. ApiError logs its status and, unless the screen
// has ended, shows the message the rule makes from the status and body; any other std::exception
// is only logged.
template <typename Rule>
void RegisterScreen::failed(std::string_view what, std::exception_ptr error, Rule rule) {
  try {
    std::rethrow_exception(error);
  } catch (const core::ApiError& e) {
    cc_.context.log(json::object{{"status", e.status()}}, what);
    if (!signal().aborted()) showMessage(rule(e.status(), e.body()));
  } catch (const std::exception& e) {
    // No answer at all: nothing to tell the user, the screen stays usable.
    cc_.context.log(json::object{{"error", e.what()}}, what);
  }
}

// Any name other than the first three stores the code. The stage is republished as well because
// send_enabled depends on the contact.
void RegisterScreen::setField(const char* name, std::string value) {
  const std::string_view field(name);
  if (field == "username") {
    username_field_ = std::move(value);
  } else if (field == "contact") {
    contact_ = std::move(value);
  } else if (field == "invitation") {
    invitation_ = std::move(value);
  } else {
    code_ = std::move(value);
  }
  showFields();
  showStage();
}

// The short-username notice is judged on the username as usernameFromField reads it. sms_warning
// carries the region when checkContact reports an SMS-restricted one, and is null otherwise.
void RegisterScreen::showFields() {
  setState("username", json::string(username_field_));
  setState("contact", json::string(contact_));
  setState("invitation", json::string(invitation_));
  setState("code", json::string(code_));
  setState("short_notice", showsShortUsernameNotice(usernameFromField(username_field_)));
  setState("invitation_shown", invitation_shown_);
  const auto check = checkContact(contact_);
  if (check.sms_restricted_region) {
    setState("sms_warning", json::object{{"apology", std::string(kRegisterSmsApologyKey)},
                                         {"region", *check.sms_restricted_region},
                                         {"advice", std::string(kRegisterSmsAdviceKey)}});
  } else {
    setState("sms_warning", nullptr);
  }
}

// kRegistering and any other stage are shown as "registering". Sending depends only on busy_ and
// the contact, while registering also needs the code stage.
void RegisterScreen::showStage() {
  const char* stage = stage_ == Stage::kEntry        ? "entry"
                      : stage_ == Stage::kCode       ? "code"
                      : stage_ == Stage::kUnfinished ? "unfinished"
                                                     : "registering";
  setState("stage", stage);
  setState("busy", busy_);
  setState("send_enabled", !busy_ && checkContact(contact_).sendCodeEnabled());
  setState("register_enabled", !busy_ && stage_ == Stage::kCode);
}

void RegisterScreen::showCountdown() {
  setState("resend_label", json::string(countdown_.label()));
  setState("resend_enabled", countdown_.canResend());
}

// countdown_tick_ must be replaced before tick runs, because tick hands the new signal to the next
// scheduled call.
void RegisterScreen::restartCountdown() {
  countdown_.restart();
  // Replacing the signal ends the previous chain of ticks; the screen's end destroys it too.
  countdown_tick_ = std::make_unique<core::AbortSignal>();
  tick();
}

// Republishes the label, then schedules itself for the moment the countdown says the label next
// changes. When no change is ahead, the chain stops.
void RegisterScreen::tick() {
  showCountdown();
  const auto next = countdown_.untilNextChange();
  if (!next) return;
  // The watch outlives the signal: a tick already on its way when the screen ends finds it fired.
  core::after(
      executor(), std::chrono::ceil<std::chrono::milliseconds>(*next),
      [this, watch = countdown_tick_->watch()] {
        // The delay is rounded up to whole milliseconds, so the tick never lands before the
        // change, e.g. 1.2 ms waits 2 ms.
        if (!watch.aborted()) tick();
      },
      *countdown_tick_);
}

// The bar is a fraction of kSteps, e.g. step 2 gives 2 / 6 ≈ 0.33. nullopt publishes null, which
// hides the bar.
void RegisterScreen::showProgress(std::optional<int> step) {
  if (step) {
    setState("progress", static_cast<double>(*step) / kSteps);
  } else {
    setState("progress", nullptr);
  }
}

// An empty message shows nothing.
void RegisterScreen::showMessage(const std::optional<Message>& message) {
  if (!message) return;
  cc_.app.toast(message->text);
}

// The factory keeps cc by reference and a copy of the hooks. It ignores the screen arguments and
// uses the default steady clock.
void addRegisterScreen(core::ClientContext& cc, const AuthHooks& hooks) {
  cc.app.registerScreen(kRegisterRoute,
                        [&cc, hooks](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                          return std::make_shared<RegisterScreen>(ex, publisher, cc, hooks);
                        });
}

}  // namespace velmora::auth
