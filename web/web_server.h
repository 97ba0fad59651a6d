#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "assets/asset_table.h"
#include "core/app/build_settings.h"
#include "core/bridge/bridge.h"
#include "core/media/media_cache.h"

namespace velmora::web {

// Serves the asset table on 127.0.0.1 and the bridge at "/bridge". Only the page's own origin may open the
// bridge: it carries the whole account, so a foreign page must never reach it.
class WebServer {
 public:
  WebServer(const assets::AssetTable& table, core::Bridge& bridge,
            const core::BuildSettings& settings = core::BuildSettings::compiled());
  ~WebServer();
  // Where "/media/<key>" (the client's cached pictures) is answered from; `done` may be called on any
  // thread. Without one those paths are not found.
  using MediaSource = std::function<void(std::string key, std::function<void(core::MediaAnswer)> done)>;
  void setMediaSource(MediaSource source);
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
