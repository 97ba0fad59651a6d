#include "auth/screens/auth_screens.h"

#include "auth/screens/login_screens.h"

namespace velmora::auth {

void addAuthScreens(core::ClientContext& cc, AuthHooks hooks) {
  // Each screen family registers itself here, one line each.
  addLoginScreens(cc, hooks);
  (void)cc;
  (void)hooks;
}

}  // namespace velmora::auth
