#pragma once

// Fetches the signed-in account's records and keeps them in "storedAccount": run at every signed-in start,
// after sign-in and after registration.

#include "core/runtime/async.h"

namespace velmora::core {

struct Context;
class AbortSignal;

// The six steps in order (profile, extra e-mails, extra phones, digital ID, enterprises, specialist record);
// the first failure stops the rest and is raised. Returns false when no request could start (no server, no
// token, cancelled).
Task<bool> loadAccountProfile(Context& ctx, const AbortSignal* signal = nullptr);

}  // namespace velmora::core
