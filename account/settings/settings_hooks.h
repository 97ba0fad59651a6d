#pragma once

// What the settings screens need from the running client beyond its context.

#include <functional>
#include <string>

#include "core/runtime/async.h"

namespace velmora::account {

struct SettingsHooks {
  // Boots the client again at `path`; the runtime posts it, so it happens after the caller returned.
  std::function<void(const std::string& path)> restart;
  // Applies a theme at once ("auto", "light" or "dark").
  std::function<void(const std::string& theme)> apply_theme;
  // Reads the desktop preferences again and hands them to the platform.
  std::function<core::Task<void>()> apply_desktop;
  // This run's push service: sign in under a username, sign out. May be empty (tests).
  std::function<core::Task<void>(std::string username)> push_login;
  std::function<core::Task<void>()> push_logout;
  // Removes everything the signed-in account left on this device (the sign-out's wipe).
  std::function<core::Task<void>()> wipe;
};

}  // namespace velmora::account
