#pragma once

// Registers the account-feature screens of this client: Files, FilesSearch, AppSettings,
// AccountCustomization, Feedback, AboutApp and Stats.

#include <filesystem>
#include <functional>
#include <string>

#include "account/settings/settings_hooks.h"
#include "core/app/client_context.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::account {

struct AccountFeatureDeps {
  SettingsHooks settings;
  std::function<std::string()> language;       // the interface language ("en", "de", ...)
  const i18n::DateFormatter* dates = nullptr;   // must outlive the app
  std::function<bool()> newer_version;          // the server runs a newer version
  // Files chosen for an upload wait here until they are sent (account files of the data directory).
  std::filesystem::path upload_dir;
};

void addAccountFeatureScreens(core::ClientContext& cc, AccountFeatureDeps deps);

}  // namespace velmora::account
