#pragma once

// The checks made after every navigation, kept apart from the App so that each is a plain function of the
// route, the location and the store: the sign-in guard, the remembered last screen and the activity report.

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/router/router.h"
#include "core/runtime/async.h"

namespace velmora::core {

class SecureStore;
struct Context;
class AbortSignal;

// Where the sign-in guard ends a signed-out visit: the "session ended" screen.
inline constexpr std::string_view kSignedOutPath = "/out";

enum class SignInCheck {
  kNone,           // the route is open to everyone
  kValidateToken,  // a token is stored: check it with the server (a failure is only logged)
  kRedirectOut,    // no token: replace the screen with "/out"
};

// "/out" itself never sends to "/out" again, even if it were ever marked as needing sign-in.
SignInCheck signInCheck(const Route& route, const Location& location, bool has_access_token);
// The same, reading "stored_account_access_token".
Task<SignInCheck> checkSignIn(SecureStore& store, const Route& route, const Location& location);

// The full path to remember as the last screen, or nothing for the start-up paths "/" and "/splash" (a
// restart must never come back to the start-up screen itself).
std::optional<std::string> lastUrlFor(const Location& location);
// With "stored_settings_restoreApplicationState" true, stores the full path as
// "stored_account_session_last_url" (except "/" and "/splash"); with it false, forgets the stored path.
Task<void> rememberLastUrl(SecureStore& store, const Location& location);

// The body of POST "/account/v1/track/" for a shown location: {type, type_id?, call_user?}. `type` is
// "chat", "blog", "post", "call" or "all". A member whose value cannot be read from the path is left out.
boost::json::object activityReport(const Location& location);

// Sends the activity report for `location`; the answer is not used. Nothing is sent without a token.
Task<void> sendActivityReport(Context& ctx, const Location& location, const AbortSignal& signal);

// The store and server steps after a navigation to `route` at `location`, in order: the sign-in guard
// (token validation, or "/out" through the context), the last screen, the activity report. The global audio
// player's rule comes before these and belongs to the player. Failures are logged, never raised: a screen
// that is already shown stays as it is.
Task<void> afterNavigation(Context& ctx, const Route& route, const Location& location,
                           const AbortSignal& signal);

}  // namespace velmora::core
