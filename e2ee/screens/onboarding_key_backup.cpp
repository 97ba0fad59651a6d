/*
 * Publishes the fixed texts of the key backup introduction and handles only its start action,
 * passing every other action to the base view model.
 */
#include "e2ee/screens/onboarding_key_backup.h"

#include <boost/json.hpp>

namespace velmora::e2ee {

namespace {
constexpr const char* kGroup = "infoencryptionkeybackup.encryptionkeybackup.";
// Prefixes each catalogue key with the page's group, e.g. text("start") gives
// "infoencryptionkeybackup.encryptionkeybackup.start".
boost::json::string text(const char* key) { return boost::json::string(std::string(kGroup) + key); }
}  // namespace

OnboardingKeyBackup::OnboardingKeyBackup(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                         core::App& app)
    : ViewModel(std::move(ex), publisher, kOnboardingKeyBackupRoute), app_(app) {}

void OnboardingKeyBackup::start() {
  setState("title", text("save_restore_an_encryption_key_backup"));
  setState("subtitle", text("safeguarding_your_data_empowering_collaboration"));
  setState(
      "paragraph",
      text("introducing_a_feature_that_allows_you_to_securely_save_and_restore_encryption_keys_ensuring_the_"
           "protection_of_your_data_additionally_you_can_seamlessly_share_photos_videos_and_files_with_"
           "friends_and_business_partners_fostering_collaboration_while_maintaining_privacy_and_security"));
  setState("start", text("start"));
}

core::Task<boost::json::value> OnboardingKeyBackup::act(std::string action, boost::json::value args) {
  if (action == "start") {
    // Navigates with true as the second argument and answers the view with null; no state changes
    // on this page.
    app_.navigate("/onboarding/congratulations", true);
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::e2ee
