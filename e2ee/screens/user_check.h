#pragma once

// The guard in front of the key screens. With the device-protection setting on, opening a key screen and each
// of its actions first need the person at the machine to confirm through the platform authenticator (the
// desktop has no biometric sensor: it is a native confirmation dialog). One check runs at a time; a check
// that never finished stops blocking the next one after 30 seconds.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/platform/platform.h"
#include "core/runtime/async.h"

namespace velmora::e2ee {

inline constexpr const char* kStoredProtectionSetting = "stored_settings_fingerprintFaceIdProtection";

class UserCheck {
 public:
  static constexpr std::chrono::seconds kStaleAfter{30};

  UserCheck(core::Context& ctx, core::Platform& platform) : ctx_(ctx), platform_(platform) {}

  // True when the action may go on: protection is off, or the user confirmed. False when the user refused or
  // another check is still running.
  core::Task<bool> confirm();

 private:
  core::Context& ctx_;
  core::Platform& platform_;
  std::optional<std::chrono::steady_clock::time_point> running_since_;
};

}  // namespace velmora::e2ee
