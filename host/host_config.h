#pragma once

#include <string>
#include <vector>

namespace velmora::host {

// Compiled-in configuration of the executable; built once at start-up, never changed.
struct HostConfig {
  std::string product_name = "velmora";
  std::string version = "2.10.14";
  int version_major = 2, version_minor = 10, version_patch = 14;
  std::string identifier = "com.velmora.velmoraapp";
  std::string window_label = "main";
  std::string window_title = "velmora";
  std::string start_page = "index.html";
  int width = 415, height = 900;  // logical pixels of the content area at first opening
  bool full_screen = false;
  std::string client_build_folder = "../dist";
  std::string dev_server = "http://localhost:8100";
  bool use_dev_server = false;
  std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                    "icons/icon.icns", "icons/icon.ico"};
  // The window shell's default page-to-host operations granted to the window label. The page never calls
  // any of them: the host exposes only the bridge.
  std::vector<std::string> permissions;
};

// Throws when the compiled-in values are inconsistent (version text, missing start page in the asset table).
HostConfig buildHostConfig();

}  // namespace velmora::host
