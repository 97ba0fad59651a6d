#pragma once

// "AppSettings" ("/settings"): every local setting in the table's order and the maintenance actions.
// Changing a setting stores it and boots the client again at this screen, so that every screen reads the
// new value from its start; the theme alone is applied at once.
//
// State: "title", "sections" [{title, entries: [{key, label, value, choices?: [{value, label}]}],
// actions: [{name, label, button, note?}]}], "busy" (a maintenance action runs). Actions: "set" {key,
// value}, and the maintenance actions by name: "test_receiving", "test_connection", "recalculate",
// "clear_media", "clear_app_cache", "reset_all".

#include <boost/json/object.hpp>

#include "account/settings/settings_hooks.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::account {

inline constexpr const char* kAppSettingsRoute = "AppSettings";

class AppSettingsScreen : public core::ViewModel {
 public:
  AppSettingsScreen(core::ClientContext& cc, SettingsHooks hooks);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  void publish();
  core::Task<void> change(std::string key, boost::json::value value);
  core::Task<void> maintain(std::string action);
  void restartHere();

  core::ClientContext& cc_;
  SettingsHooks hooks_;
  boost::json::object values_;  // stored key -> value as read
  bool busy_ = false;
};

}  // namespace velmora::account
