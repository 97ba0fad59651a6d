#pragma once

// The onboarding page that introduces key backup ("OnbSave-an-encryption-key-backup"). "Start" moves on to
// the closing page, replacing this one so that going back does not return into the tour.

#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::e2ee {

inline constexpr const char* kOnboardingKeyBackupRoute = "OnbSave-an-encryption-key-backup";

class OnboardingKeyBackup : public core::ViewModel {
 public:
  OnboardingKeyBackup(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::App& app);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::App& app_;
};

}  // namespace velmora::e2ee
