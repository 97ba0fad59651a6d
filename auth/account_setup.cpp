/*
 * Stores the session tokens from a confirmation answer, then readies the account on this device in
 * a fixed order: profile, push, device keys and week start. prepareAccount runs these steps, calls
 * `progress` before each one, and returns false at the first step that reports it could not start.
 * The push helpers work on their own copy of the hooks and always sign out before signing in.
 * Their failures are logged rather than raised, except cancellations, which are rethrown. The
 * stored username that push sign-in uses is read back from `ctx.store`.
 */
#include "auth/account_setup.h"

#include <boost/json.hpp>
#include <stdexcept>

#include "core/context.h"
#include "core/rest/api_client.h"
#include "core/router/account_profile.h"
#include "core/router/default_settings.h"
#include "e2ee/key_directory.h"

namespace velmora::auth {

namespace json = boost::json;

namespace {

// Returns a copy of the member, or JSON null when it is absent, so an answer without
// "enterprise_token" stores null instead of failing.
json::value memberOf(const json::object& record, std::string_view name) {
  const auto* found = record.if_contains(name);
  return found ? *found : json::value(nullptr);
}

// Must be called only inside a catch block, because the bare `throw` rethrows the exception being
// handled. A cancellation is rethrown so that an aborted task still ends; any other exception is
// logged under `what` with its text, or with a fixed text when it is not a std::exception.
void logPushFailure(core::Context& ctx, std::string_view what) {
  if (core::detail::isCancellation(std::current_exception())) throw;
  try {
    throw;
  } catch (const std::exception& e) {
    ctx.log(json::object{{"error", e.what()}}, what);
  } catch (...) {
    ctx.log(json::object{{"error", "unknown failure"}}, what);
  }
}

}  // namespace

core::Task<void> registerForPush(core::Context& ctx, const AuthHooks& hooks) {
  // Copies: the caller's hooks may belong to a screen that goes away while this runs.
  const AuthHooks own = hooks;
  try {
    // Sign-out runs before sign-in, even when no push_login hook is set; if it fails, the failure
    // is logged and sign-in is still attempted.
    if (own.push_logout) co_await own.push_logout();
  } catch (...) {
    logPushFailure(ctx, "push sign-out failed");
  }
  if (!own.push_login) co_return;
  const auto username = co_await ctx.store.read("stored_account_username");
  // A stored username that is missing, not a string or empty skips push sign-in without logging
  // anything.
  if (!username.is_string() || username.as_string().empty()) co_return;
  try {
    co_await own.push_login(std::string(username.as_string()));
  } catch (...) {
    logPushFailure(ctx, "push registration failed");
  }
}

core::Task<void> unregisterFromPush(core::Context& ctx, const AuthHooks& hooks) {
  const AuthHooks own = hooks;
  if (!own.push_logout) co_return;
  try {
    co_await own.push_logout();
  } catch (...) {
    logPushFailure(ctx, "push sign-out failed");
  }
}

core::Task<void> storeTokens(core::Context& ctx, const json::value& answer) {
  const auto* record = answer.if_object();
  const auto is_token = [record](std::string_view name) {
    const auto* value = record ? record->if_contains(name) : nullptr;
    return value && value->is_string() && !value->as_string().empty();
  };
  // Both tokens are checked before any write, so a rejected answer leaves the store untouched.
  if (!is_token("access") || !is_token("refresh")) {
    throw std::invalid_argument("the confirmation answer carries no session tokens");
  }
  // `record` is non-null here, because is_token can only succeed on an object.
  co_await ctx.store.write("stored_account_enterprise_token", memberOf(*record, "enterprise_token"));
  co_await ctx.store.write("stored_account_refresh_token", record->at("refresh"));
  co_await ctx.store.write("stored_account_access_token", record->at("access"));
}

core::Task<bool> prepareAccount(core::ClientContext& cc, const AuthHooks& hooks, KeySource keys,
                                const core::AbortSignal& signal, std::function<void(int step)> progress) {
  auto& ctx = cc.context;
  // Copies: the caller's hooks may belong to a screen that goes away while this runs.
  const AuthHooks own_hooks = hooks;
  const auto step = [&progress](int n) {
    if (progress) progress(n);
  };

  step(1);
  // A profile that fails to load stops everything before push and keys.
  if (!co_await core::loadAccountProfile(ctx, &signal)) co_return false;

  step(2);
  co_await registerForPush(ctx, own_hooks);
  // registerForPush never reports failure, so only an abort requested during it stops the rest
  // here.
  if (signal.aborted()) co_return false;

  step(3);
  // kDirectory restores keys from the server's key directory and needs the abort signal; any other
  // value only ensures a key pair exists.
  if (keys == KeySource::kDirectory) {
    co_await e2ee::restoreKeysAtSignIn(ctx, signal);
  } else {
    co_await e2ee::ensureKeys(ctx);
  }

  step(4);
  auto api = co_await core::velmoraAPI(ctx, &signal);
  if (!api) co_return false;
  // The week start is guessed from the system language tag and sent as the only member of the
  // PATCH body.
  const int week_start = core::guessWeekStart(cc.platform.systemLanguageTag());
  json::object body;
  body["week_start"] = week_start;
  if (!co_await api->patch("/account/v1/info/edit/", std::move(body))) co_return false;
  co_return true;
}

}  // namespace velmora::auth
