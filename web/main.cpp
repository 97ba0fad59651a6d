// velmora-web --port N [--data DIR] [--standin-port N]: the client for an ordinary browser on this machine (tests, UI work).
#include <cstring>
#include <iostream>
#include <string>

#include "assets/asset_table.h"
#include "client/bridge_platform.h"
#include "client/client.h"
#include "web/web_server.h"

int main(int argc, char** argv) {
  int port = 0;
  velmora::client::ClientOptions options;
  // The page answers dialogs, confirmations and notifications.
  options.make_platform = [](velmora::core::Bridge& bridge) -> std::unique_ptr<velmora::core::Platform> {
    return std::make_unique<velmora::client::BridgePlatform>(bridge);
  };
  int standin_port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--standin-port") == 0 && i + 1 < argc) {
      standin_port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      options.data_dir = argv[++i];
    } else {
      std::cerr << "usage: velmora-web [--port N] [--data DIR] [--standin-port N]\n";
      return 2;
    }
  }
  try {
    // A test's stand-in listens on a port of its own; the compiled local addresses follow it.
    static const velmora::core::BuildSettings settings =
        standin_port > 0 ? velmora::core::BuildSettings::compiled().withLocalPort(standin_port)
                         : velmora::core::BuildSettings::compiled();
    velmora::client::Client client(settings, std::move(options));
    velmora::web::WebServer server(velmora::assets::AssetTable::embedded(), client.bridge(), settings);
    server.setMediaSource([&client](std::string key, std::function<void(velmora::core::MediaAnswer)> done) {
      client.media(std::move(key), std::move(done));
    });
    const auto bound = server.listen(static_cast<std::uint16_t>(port));
    std::cout << "velmora-web listening on http://127.0.0.1:" << bound << "/" << std::endl;
    server.run();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "velmora-web: " << e.what() << '\n';
    return 1;
  }
}
