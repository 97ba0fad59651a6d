#pragma once

#include <cstdint>
#include <memory>

#include "assets/asset_table.h"
#include "core/app/build_settings.h"
#include "core/bridge/bridge.h"

namespace velmora::web {

// Serves the asset table on 127.0.0.1 and the bridge at "/bridge". Only the page's own origin may open the
// bridge: it carries the whole account, so a foreign page must never reach it.
class WebServer {
 public:
  WebServer(const assets::AssetTable& table, core::Bridge& bridge,
            const core::BuildSettings& settings = core::BuildSettings::compiled());
  ~WebServer();
  // Binds 127.0.0.1:port (0 picks a free one) and returns the port.
  std::uint16_t listen(std::uint16_t port);
  // Serves until stop() or a termination signal.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::web
