#pragma once

// Registers the sign-in, registration, sign-out, session and onboarding screens.

#include "auth/screens/auth_hooks.h"
#include "core/app/client_context.h"

namespace velmora::auth {

void addAuthScreens(core::ClientContext& cc, AuthHooks hooks);

}  // namespace velmora::auth
