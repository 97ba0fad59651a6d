#include "auth/screens/auth_screens.h"

#include "auth/screens/session_end.h"
#include "auth/screens/login_screens.h"

namespace velmora::auth {

void addAuthScreens(core::ClientContext& cc, AuthHooks hooks) {
  // Each screen family registers itself here, one line each.
  addSessionEndScreens(cc, hooks);
  addLoginScreens(cc, hooks);
}

}  // namespace velmora::auth
