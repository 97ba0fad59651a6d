#pragma once

#include <string>

#include "core/app/build_settings.h"

namespace velmora::client {

// The page holds a privileged bridge, so a script injected into it would own the account: only our own
// scripts run, media come from the configured servers, and the meeting server may appear only as a frame
// (nothing may, without `meeting_frames`: the desktop, whose bridge any frame could reach, opens meetings in
// the system browser). `extra_connect` adds the bridge socket of velmora-web.
std::string contentSecurityPolicy(const core::BuildSettings& settings, const std::string& extra_connect = "",
                                  bool meeting_frames = true);

}  // namespace velmora::client
