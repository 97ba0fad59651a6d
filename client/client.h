#pragma once

// Puts the client together: the core loop, the bridge, navigation and every subsystem's screens. The desktop
// host and velmora-web both run exactly this; only the transport of the bridge differs.

#include <memory>
#include <string>

#include "core/app/app.h"
#include "core/app/build_settings.h"
#include "core/bridge/bridge.h"
#include "core/runtime/core_loop.h"
#include "i18n/catalogue.h"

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
  std::unique_ptr<i18n::MessageCatalogue> catalogue_;  // loop thread after construction
  std::unique_ptr<core::App> app_;
};

}  // namespace velmora::client
