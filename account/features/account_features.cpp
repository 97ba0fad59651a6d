/*
 * Registers the factories that build each account-feature screen for its route. Each lambda
 * captures the client context by reference, so that context must outlive the app's use of them,
 * and captures the dependencies by value. Files and Feedback get their own subfolders of the
 * upload directory, and About receives a bundle of the language, date formatter and newer-version
 * hooks.
 */
#include "account/features/account_features.h"

#include "account/about/about_screens.h"
#include "account/files/files_screen.h"
#include "account/files/files_search_screen.h"
#include "account/settings/account_customization_screen.h"
#include "account/settings/app_settings_screen.h"

namespace velmora::account {

void addAccountFeatureScreens(core::ClientContext& cc, AccountFeatureDeps deps) {
  auto& app = cc.app;
  app.registerScreen(kFilesRoute, [&cc, deps](auto, core::ScreenPublisher&, const core::ScreenArgs&) {
    // Files chosen on this screen wait in the "files" subfolder until they are sent.
    return std::make_shared<FilesScreen>(cc, deps.language, deps.upload_dir / "files");
  });
  app.registerScreen(kFilesSearchRoute, [&cc, deps](auto, core::ScreenPublisher&, const core::ScreenArgs&) {
    return std::make_shared<FilesSearchScreen>(cc, deps.language);
  });
  app.registerScreen(kAppSettingsRoute, [&cc, deps](auto, core::ScreenPublisher&, const core::ScreenArgs&) {
    return std::make_shared<AppSettingsScreen>(cc, deps.settings);
  });
  app.registerScreen(kAccountCustomizationRoute, [&cc](auto, core::ScreenPublisher&, const core::ScreenArgs&) {
    return std::make_shared<AccountCustomizationScreen>(cc);
  });
  app.registerScreen(kFeedbackRoute, [&cc, deps](auto, core::ScreenPublisher&, const core::ScreenArgs&) {
    // Feedback attachments wait in a separate "feedback" subfolder, apart from the Files screen's
    // uploads.
    return std::make_shared<FeedbackScreen>(cc, deps.upload_dir / "feedback");
  });
  app.registerScreen(kAboutRoute, [&cc, deps](auto, core::ScreenPublisher&, const core::ScreenArgs&) {
    return std::make_shared<AboutScreen>(cc, AboutDeps{deps.language, deps.dates, deps.newer_version});
  });
  app.registerScreen(kStatsRoute, [&cc](auto, core::ScreenPublisher&, const core::ScreenArgs&) {
    return std::make_shared<StatsScreen>(cc);
  });
}

}  // namespace velmora::account
