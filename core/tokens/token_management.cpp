/*
 * Keeps the stored access and refresh tokens usable for a session: renews them through the API,
 * checks the access token and, when renewal fails, erases both and routes to "/out". Renewals go
 * one at a time. Each waits until the shared running flag in ctx.tokens is clear, then holds it
 * through a RefreshTurn for one refresh request. validateAccessToken asks the server whether the
 * token is valid and, on a 401, renews and tries again, up to kMaxValidationRenewals times.
 * refreshAllTokens does a single renewal and ends the session on any failure other than
 * cancellation.
 */
#include "core/tokens/token_management.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "core/rest/api_client.h"

namespace velmora::core {
namespace {

using namespace std::chrono_literals;
// Interval at which waitForTurn rechecks whether another renewal still holds the flag.
constexpr auto kRefreshPoll = 500ms;
// Pause between a successful renewal and the next validation attempt; it is cut short if the
// signal aborts.
constexpr auto kValidationPause = 500ms;
constexpr const char* kAccess = "stored_account_access_token";
constexpr const char* kRefresh = "stored_account_refresh_token";

// Holds the refresh-running flag; cleared in every outcome, also when the coroutine is destroyed.
class RefreshTurn {
 public:
  // Copies the state's shared flag pointer, so resetting the flag in the destructor is seen by
  // every later waiter.
  explicit RefreshTurn(const TokenState& state) : running_(state.running) { *running_ = true; }
  RefreshTurn(const RefreshTurn&) = delete;
  RefreshTurn& operator=(const RefreshTurn&) = delete;
  ~RefreshTurn() { *running_ = false; }

 private:
  std::shared_ptr<bool> running_;
};

// Returns once no renewal holds the flag, checking every kRefreshPoll. The returned pointer is
// always null, and callers ignore it.
Task<RefreshTurn*> waitForTurn(Context& ctx) {
  while (ctx.tokens.refreshRunning()) co_await sleepFor(kRefreshPoll);
  co_return nullptr;
}

using detail::isCancellation;

// One refresh request with the stored refresh token. True when a new pair was stored, false when no request
// could be made (no access token) or it was cancelled. Raises on any failure.
Task<bool> refreshOnce(Context& ctx, const AbortSignal* signal) {
  auto client = co_await velmoraAPI(ctx, signal);
  if (!client) co_return false;
  client->disableTokenRetry();
  auto refresh = co_await ctx.store.read(kRefresh);
  boost::json::object body_out;
  body_out["refresh"] = std::move(refresh);
  auto answer = co_await client->post("/auth/v1/token/refresh/", std::move(body_out));
  // A missing answer is handled like cancellation: nothing is stored and false is returned.
  if (!answer) co_return false;
  const auto* body = answer->body.if_object();
  const auto* access = body ? body->if_contains("access") : nullptr;
  const auto* next = body ? body->if_contains("refresh") : nullptr;
  // Both tokens must be non-empty strings; otherwise nothing is written and the old pair stays
  // stored.
  if (!access || !next || !access->is_string() || !next->is_string() || access->as_string().empty() ||
      next->as_string().empty()) {
    throw std::runtime_error("No tokens in response");
  }
  co_await ctx.store.write(kAccess, *access);
  co_await ctx.store.write(kRefresh, *next);
  co_return true;
}

}  // namespace

// Erases both stored tokens before sending the user to "/out".
Task<void> endSession(Context& ctx) {
  co_await ctx.store.erase(kAccess);
  co_await ctx.store.erase(kRefresh);
  ctx.replaceRoute("/out");
}

Task<void> refreshAllTokens(Context& ctx) {
  // Waits for any running renewal, then holds the flag until this function returns, including
  // while the session is being ended.
  co_await waitForTurn(ctx);
  RefreshTurn turn(ctx.tokens);
  std::exception_ptr failure;
  try {
    co_await refreshOnce(ctx, nullptr);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Cancellation is rethrown untouched; it neither logs nor ends the session.
  if (isCancellation(failure)) std::rethrow_exception(failure);
  // An ApiError logs its HTTP status and any other exception logs its text; both then end the
  // session.
  try {
    std::rethrow_exception(failure);
  } catch (const ApiError& e) {
    ctx.log(boost::json::object{{"status", e.status()}}, "token refresh failed; the session ends");
  } catch (const std::exception& e) {
    ctx.log(boost::json::object{{"error", e.what()}}, "token refresh failed; the session ends");
  }
  co_await endSession(ctx);
}

Task<void> validateAccessToken(Context& ctx, const AbortSignal& signal) {
  // renewals counts the renewals already made during this validation; each 401 after a renewal
  // uses one more.
  for (int renewals = 0;; ++renewals) {
    std::exception_ptr failure;
    try {
      auto client = co_await velmoraAPI(ctx, &signal);
      // Without a client there is no token to check, so nothing more happens.
      if (!client) co_return;
      co_await client->get("/auth/v1/token/validate/");
      co_return;  // valid, or cancelled
    } catch (...) {
      failure = std::current_exception();
    }
    if (isCancellation(failure)) co_return;
    unsigned status = 0;
    try {
      std::rethrow_exception(failure);
    } catch (const ApiError& e) {
      status = e.status();
    } catch (const std::exception& e) {
      ctx.log(boost::json::object{{"error", e.what()}}, "token validation failed");
      co_return;
    }
    // Only a 401 leads to renewal; any other status is logged and the session is kept.
    if (status != 401) {
      ctx.log(boost::json::object{{"status", status}}, "token validation failed");
      co_return;
    }
    // The session ends on the 401 that follows the last allowed renewal. For example, with a limit
    // of 2 the sequence is 401, renew, 401, renew, 401, and the third 401 ends it.
    if (renewals >= kMaxValidationRenewals) {
      ctx.log(boost::json::object{{"renewals", renewals}},
              "renewed tokens keep being rejected; the session ends");
      co_await endSession(ctx);
      co_return;
    }
    // The direct renewal still takes its turn: two refreshes with one refresh token would end the session.
    std::exception_ptr refresh_failure;
    bool renewed = false;
    {
      // The enclosing block ends the turn before logging, ending the session or pausing, so the
      // flag is already clear during those steps.
      co_await waitForTurn(ctx);
      RefreshTurn turn(ctx.tokens);
      try {
        renewed = co_await refreshOnce(ctx, &signal);
      } catch (...) {
        refresh_failure = std::current_exception();
      }
    }
    if (refresh_failure) {
      if (isCancellation(refresh_failure)) co_return;
      ctx.log(nullptr, "token renewal after a rejected validation failed; the session ends");
      co_await endSession(ctx);
      co_return;
    }
    // No renewal could be made (no client or no answer), so validation stops instead of looping.
    if (!renewed) co_return;
    // Stops if the signal aborts during the pause; otherwise the loop validates again with the new
    // token.
    if (!co_await sleepUnlessAborted(kValidationPause, &signal)) co_return;
  }
}

}  // namespace velmora::core
