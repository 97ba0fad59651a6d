#pragma once

// The client's screen map: every path the client can show, its route name (the screen's class name) and
// whether it needs a signed-in account.

#include "core/router/router.h"

namespace velmora::core {

// Registers every screen of the client plus the two redirect entries ("/" and "/onboarding").
void addClientRoutes(Router& router);

}  // namespace velmora::core
