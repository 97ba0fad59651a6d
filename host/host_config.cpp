/*
 * Builds the compiled-in HostConfig once at start-up: splits the version text into three numbers,
 * grants the window label the shell's default operations, and, unless a dev server is used, checks
 * that the start page is in the embedded asset table.
 */
#include "host/host_config.h"

#include <charconv>
#include <stdexcept>

#include "assets/asset_table.h"
#include "velmora/build_config.h"

namespace velmora::host {

namespace {

// Parses one version number; the whole piece must be digits, so "" or "14-rc" throw.
int part(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) throw std::runtime_error("bad version");
  return value;
}

}  // namespace

HostConfig buildHostConfig() {
  HostConfig config;
  config.version = VELMORA_VERSION;
  const std::string_view v = config.version;
  const auto dot1 = v.find('.');
  const auto dot2 = v.find('.', dot1 + 1);
  if (dot1 == std::string_view::npos || dot2 == std::string_view::npos) throw std::runtime_error("bad version");
  config.version_major = part(v.substr(0, dot1));
  config.version_minor = part(v.substr(dot1 + 1, dot2 - dot1 - 1));
  config.version_patch = part(v.substr(dot2 + 1));
#ifdef VELMORA_HOST_DEV_SERVER
  config.use_dev_server = true;
#endif
  // Each permission is prefixed with the label, for example "main:window:default".
  const std::string scope = config.window_label + ":";
  for (const char* op : {"window:default", "webview:default", "app:default", "path:default", "event:default",
                         "image:default", "menu:default", "tray:default", "resources:default"}) {
    config.permissions.push_back(scope + op);
  }
  // Touch the index so a broken table fails here, before any window exists.
  if (!config.use_dev_server && !assets::AssetTable::embedded().find("/" + config.start_page)) {
    throw std::runtime_error("the start page is not in the asset table");
  }
  return config;
}

}  // namespace velmora::host
