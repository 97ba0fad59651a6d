#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "core/platform/platform.h"
#include "host/host_config.h"

namespace velmora::client {
class Client;
}

namespace velmora::host {

// Opens the one window with its web view, serves the asset table under velmora://localhost and carries the
// bridge between the page and the client core; later activations (a second start, a notification) show it
// again, also from the background. With `start_hidden` (the login entry's flag) the first activation makes
// the window without showing it.
void activateWindow(GtkApplication* app, const HostConfig& config, client::Client& client, bool start_hidden);

// Applies the desktop preferences the core handed over: spell checking of the page, what closing the window
// does, the login entry. GTK main thread.
void applyPreferences(GtkApplication* app, const HostConfig& config, const core::DesktopPreferences& preferences);

}  // namespace velmora::host
