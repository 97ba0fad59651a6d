#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "host/host_config.h"

namespace velmora::client {
class Client;
}

namespace velmora::host {

// Opens the one window with its web view, serves the asset table under velmora://localhost and carries the
// bridge between the page and the client core.
void activateWindow(GtkApplication* app, const HostConfig& config, client::Client& client);

}  // namespace velmora::host
