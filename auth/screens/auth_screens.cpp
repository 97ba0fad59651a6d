#include "auth/screens/auth_screens.h"

#include "auth/screens/session_end.h"
#include "auth/screens/login_screens.h"
#include "auth/screens/onboarding.h"
#include "auth/screens/register.h"
#include "auth/screens/session_management.h"

namespace velmora::auth {

void addAuthScreens(core::ClientContext& cc, AuthHooks hooks) {
  // Each screen family registers itself here, one line each.
  addSessionEndScreens(cc, hooks);
  addLoginScreens(cc, hooks);
  addRegisterScreen(cc, hooks);
  addSessionManagementScreen(cc, hooks);
  addOnboardingScreens(cc, hooks);
}

}  // namespace velmora::auth
