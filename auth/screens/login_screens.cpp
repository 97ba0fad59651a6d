/*
 * Registers the sign-in screen and the QR scanner under their routes. Each factory captures the
 * client context by reference and a copy of the hooks; every ScanQR gets a new card reader, or
 * none without a reader hook.
 */
#include "auth/screens/login_screens.h"

#include <memory>

#include "auth/screens/login.h"
#include "auth/screens/scan_qr.h"

namespace velmora::auth {

void addLoginScreens(core::ClientContext& cc, const AuthHooks& hooks) {
  cc.app.registerScreen(kLoginRoute,
                        [&cc, hooks](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                          return std::make_shared<Login>(ex, publisher, cc, hooks);
                        });
  cc.app.registerScreen(kScanQrRoute,
                        [&cc, hooks](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                          return std::make_shared<ScanQR>(ex, publisher, cc,
                                                          hooks.card_reader ? hooks.card_reader() : nullptr);
                        });
}

}  // namespace velmora::auth
