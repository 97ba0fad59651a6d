#include "auth/screens/auth_screens.h"

namespace velmora::auth {

void addAuthScreens(core::ClientContext& cc, AuthHooks hooks) {
  // Each screen family registers itself here, one line each.
  (void)cc;
  (void)hooks;
}

}  // namespace velmora::auth
