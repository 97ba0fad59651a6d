#pragma once

// The steps shared by sign-in and registration once the server confirmed the code: keep the session's
// tokens, then make the account ready on this device (profile, push, device keys, week start).

#include <boost/json/fwd.hpp>
#include <functional>

#include "auth/screens/auth_hooks.h"
#include "core/app/client_context.h"

namespace velmora::auth {

// Stores "access", "refresh" and "enterprise_token" of a confirmation answer under their store keys. Throws
// std::invalid_argument when the answer lacks the access or refresh token (nothing is stored then).
core::Task<void> storeTokens(core::Context& ctx, const boost::json::value& answer);

enum class KeySource {
  kDirectory,  // sign-in: the server's key directory first, a new pair only when it has none
  kEnsure,     // registration: a new pair unless one is stored
};

// The push service lies outside the client and may be missing altogether (no provider on this desktop):
// these register the stored username (sign-out first, then sign-in) or end the registration, and a failure
// is only logged. Sign-in, registration and sign-out never wait on push to succeed.
core::Task<void> registerForPush(core::Context& ctx, const AuthHooks& hooks);
core::Task<void> unregisterFromPush(core::Context& ctx, const AuthHooks& hooks);

// After the tokens are stored: loadAccountProfile, push sign-out then sign-in with the stored username
// (failures only logged), device keys, PATCH of `week_start`. `progress(n)` is called as step n (1..4)
// starts. The first failure of the other steps stops the rest and is raised (the tokens stay stored).
// Returns false when a request could not even start (no server or token), which also stops the rest.
core::Task<bool> prepareAccount(core::ClientContext& cc, const AuthHooks& hooks, KeySource keys,
                                const core::AbortSignal& signal, std::function<void(int step)> progress = {});

}  // namespace velmora::auth
