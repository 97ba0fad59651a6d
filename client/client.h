#pragma once

// Puts the client together: the core loop, the bridge, navigation and every subsystem's screens. The desktop
// host and velmora-web both run exactly this; only the transport of the bridge differs.

#include <memory>
#include <string>

#include "core/app/app.h"
#include "core/app/build_settings.h"
#include "core/bridge/bridge.h"
#include "core/runtime/core_loop.h"

namespace velmora::client {

class Client {
 public:
  explicit Client(const core::BuildSettings& settings = core::BuildSettings::compiled());
  ~Client();

  core::Bridge& bridge() { return bridge_; }
  core::CoreLoop& loop() { return loop_; }

 private:
  core::CoreLoop loop_;
  core::Bridge bridge_;
  std::unique_ptr<core::App> app_;
};

// The catalogue the page gets at hello: English from the asset table.
boost::json::value embeddedCatalogue(const std::string& language);

}  // namespace velmora::client
