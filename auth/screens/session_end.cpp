#include "auth/screens/session_end.h"

#include <boost/json.hpp>
#include <filesystem>
#include <system_error>

#include "auth/account_setup.h"
#include "core/rest/api_client.h"
#include "core/store/secure_store.h"

namespace velmora::auth {

namespace json = boost::json;

namespace {

void logStep(core::Context& ctx, std::string_view step, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ctx.log(json::object{{"step", step}, {"error", e.what()}}, "wiping the local state");
  }
}

}  // namespace

core::Task<void> wipeLocalState(core::Context& ctx) {
  auto& store = ctx.store;
  try {
    // The picture cache goes with the account, downloads in flight included.
    if (ctx.media) co_await ctx.media->clear();
  } catch (const std::exception&) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    logStep(ctx, "media cache", std::current_exception());
  }
  try {
    const auto keys = co_await store.keys();
    for (const auto& key : keys) {
      try {
        co_await store.remove(key);
      } catch (const std::exception&) {
        if (core::detail::isCancellation(std::current_exception())) throw;
        logStep(ctx, "entry", std::current_exception());
      }
    }
  } catch (const std::exception&) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    logStep(ctx, "entries", std::current_exception());
  }
  try {
    // The next start makes a new installation id and so a new device storage key.
    store.plain().clear();
  } catch (const std::exception&) {
    logStep(ctx, "plain area", std::current_exception());
  }
  try {
    co_await store.clear();
  } catch (const std::exception&) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    logStep(ctx, "store", std::current_exception());
  }
  try {
    // Every other file of the account: attachments, partial uploads, voice recordings, caches.
    auto remove = [folder = core::accountFilesDirectory(store.directory())] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
      if (ec) throw std::system_error(ec, "removing the account's files");
    };
    co_await ctx.workers.run(std::move(remove));
  } catch (const std::exception&) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    logStep(ctx, "files", std::current_exception());
  }
}

// ---------------------------------------------------------------------------------------------------------

Logout::Logout(core::ClientContext& cc, AuthHooks hooks)
    : ViewModel(cc.context.executor, cc.app, "Logout"), cc_(cc), hooks_(std::move(hooks)) {}

void Logout::start() {
  setState("title", "logout.logout.logout");
  setState("heading", "logout.logout.oh_no_you_re_leaving");
  setState("question", "logout.logout.are_you_sure");
  setState("back", "logout.logout.naah_just_kidding");
  setState("confirm", "logout.logout.yes_log_me_out");
  setState("busy", false);
}

core::Task<json::value> Logout::act(std::string action, json::value args) {
  if (action == "back") {
    // Opened as the first screen (a restored address, a link) there is nothing behind it: the home screen.
    if (cc_.app.canGoBack()) {
      cc_.app.back();
    } else {
      cc_.app.navigate("/timeline", true);
    }
    co_return nullptr;
  }
  if (action != "confirm") co_return co_await ViewModel::act(std::move(action), std::move(args));
  if (busy_) co_return json::object{{"busy", true}};
  busy_ = true;
  setState("busy", true);
  auto& ctx = cc_.context;
  // Copies: the restart at the end destroys this screen.
  auto hooks = hooks_;
  try {
    auto api = co_await core::velmoraAPI(ctx, &signal());
    // Without a token no request can be made: the session is already over on this side.
    if (api) co_await api->del("/auth/v1/logout/");
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    // The server keeps the session: stay signed in, the user may try again.
    ctx.log(json::object{{"error", e.what()}}, "logging out failed");
    busy_ = false;
    setState("busy", false);
    cc_.app.toast("feedback.feedback.something_went_wrong_please_try_again");
    co_return json::object{{"ok", false}};
  }
  try {
    const auto keys = co_await ctx.store.keys();
    for (const auto& key : keys) co_await ctx.store.remove(key);
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    // "/out" wipes again and reports what it cannot.
    ctx.log(json::object{{"error", e.what()}}, "wiping the store after logging out failed");
  }
  hooks.restart("/out");
  co_return json::object{{"ok", true}};
}

// ---------------------------------------------------------------------------------------------------------

Out::Out(core::ClientContext& cc, AuthHooks hooks)
    : ViewModel(cc.context.executor, cc.app, "Out"), cc_(cc), hooks_(std::move(hooks)) {}

void Out::start() {
  setState("title", "out.out.the_session_was_terminated");
  setState("text", "out.out.please_log_in_again_to_continue_using_the_app");
  setState("login", "out.out.log_in");
  setState("wiped", false);
  // Going back must never show a signed-in screen again.
  cc_.app.forgetHistory();
  spawn(executor(), wipe(), signal());
}

core::Task<void> Out::wipe() {
  auto& ctx = cc_.context;
  co_await wipeLocalState(ctx);
  setState("wiped", true);
  co_await unregisterFromPush(ctx, hooks_);
}

core::Task<json::value> Out::act(std::string action, json::value args) {
  if (action != "login") co_return co_await ViewModel::act(std::move(action), std::move(args));
  auto hooks = hooks_;
  hooks.restart("/login");
  co_return nullptr;
}

void addSessionEndScreens(core::ClientContext& cc, AuthHooks hooks) {
  cc.app.registerScreen("Logout", [&cc, hooks](auto, core::ScreenPublisher&, const core::ScreenArgs&) {
    return std::make_shared<Logout>(cc, hooks);
  });
  cc.app.registerScreen("Out", [&cc, hooks](auto, core::ScreenPublisher&, const core::ScreenArgs&) {
    return std::make_shared<Out>(cc, hooks);
  });
}

}  // namespace velmora::auth
