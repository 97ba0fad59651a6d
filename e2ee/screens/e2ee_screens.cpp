/*
 * Connects the key features to the client: the two key screens are registered on the app, and the
 * store's private key provider is answered with a backup file that the user chooses.
 */
#include "e2ee/screens/e2ee_screens.h"

#include <boost/json.hpp>
#include <memory>

#include "e2ee/key_backup.h"
#include "e2ee/key_directory.h"
#include "e2ee/screens/key_backup_management.h"
#include "e2ee/screens/onboarding_key_backup.h"
#include "e2ee/screens/platform_calls.h"
#include "e2ee/screens/user_check.h"

namespace velmora::e2ee {

void addE2eeScreens(core::ClientContext& cc) {
  // One authenticator guard for every key screen: a second check is refused while one runs.
  auto user_check = std::make_shared<UserCheck>(cc.context, cc.platform);
  // Both factories capture cc by reference, and every backup management screen they create gets
  // the same UserCheck.
  cc.app.registerScreen("KeyBackupManagement", [&cc, user_check](auto ex, core::ScreenPublisher& publisher,
                                                                 const core::ScreenArgs&) {
    return std::make_shared<KeyBackupManagement>(ex, publisher, cc, user_check);
  });
  cc.app.registerScreen(kOnboardingKeyBackupRoute,
                        [&cc](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                          return std::make_shared<OnboardingKeyBackup>(ex, publisher, cc.app);
                        });
}

void installPrivateKeyProvider(core::ClientContext& cc) {
  // The provider resolves true only once a file was restored; a cancelled chooser or a refused
  // file gives false, and any other error propagates out of the task.
  installPrivateKeyProvider(cc.context, [&cc]() -> core::Task<bool> {
    std::string title = "Restore from backup";
    auto file = co_await openFileWith(cc.context, cc.platform, std::move(title));
    if (!file) co_return false;
    try {
      co_await restorePrivateKeyFromBackup(cc.context, std::move(*file));
      co_return true;
    } catch (const BackupFileError&) {
      cc.context.log(boost::json::object{}, "the chosen backup file was refused");
      co_return false;
    }
  });
}

}  // namespace velmora::e2ee
