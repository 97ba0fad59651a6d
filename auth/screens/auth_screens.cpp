#include "auth/screens/auth_screens.h"

#include "auth/screens/session_end.h"

namespace velmora::auth {

void addAuthScreens(core::ClientContext& cc, AuthHooks hooks) {
  // Each screen family registers itself here, one line each.
  addSessionEndScreens(cc, hooks);
}

}  // namespace velmora::auth
