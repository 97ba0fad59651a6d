#pragma once

// The signed-in user's tokens: renewing the pair after a 401 and checking the access token after navigation.
// When no new pair can be had the session ends: both tokens are deleted and "/out" replaces the screen.

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::core {

// How often one validation renews a token the server then rejects again before it gives up and ends the
// session. Without a bound a server that keeps refusing fresh tokens would keep the client renewing forever.
inline constexpr int kMaxValidationRenewals = 3;

// Replaces the token pair. Refreshes run one at a time: a caller that finds one running waits (polling every
// 500 ms) and then refreshes with the token that one stored. Failures end the session and are not raised.
Task<void> refreshAllTokens(Context& ctx);

// Sends the validation request; after a 401 renews the pair directly and validates again (at most
// kMaxValidationRenewals times). Other failures are only logged.
Task<void> validateAccessToken(Context& ctx, const AbortSignal& signal);

// Deletes both tokens and shows "/out".
Task<void> endSession(Context& ctx);

}  // namespace velmora::core
