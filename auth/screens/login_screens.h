#pragma once

// Registers "Login" and "ScanQR".

#include "auth/screens/auth_hooks.h"
#include "core/app/client_context.h"

namespace velmora::auth {

void addLoginScreens(core::ClientContext& cc, const AuthHooks& hooks);

}  // namespace velmora::auth
