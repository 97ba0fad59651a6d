#pragma once

// The desktop's platform services with GTK 4.8: native file choosers, a modal confirmation dialog as the
// platform authenticator, the system browser and desktop notifications through the GApplication.
//
// Every method may be called from any thread (the core calls from its loop); the GTK work is handed to the
// GTK main thread, and completions come back from there.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/platform.h"

namespace velmora::host {

class HostPlatform : public core::Platform {
 public:
  // `current_window` is called on the GTK main thread and names the transient parent of dialogs (may return
  // null). Notification clicks arrive through two actions it adds to `app`: "app.notification-open" and
  // "app.notification-button", each with a string parameter carrying {click_data, action_id} as JSON.
  // `apply_preferences` runs on the GTK main thread with every set of desktop preferences the core hands over.
  HostPlatform(GtkApplication* app, std::function<GtkWindow*()> current_window,
               std::function<void(core::DesktopPreferences)> apply_preferences = {});
  ~HostPlatform() override;
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  void saveFile(std::string suggested_name, std::string bytes, std::function<void(bool saved)> done) override;
  void openFile(std::string title, std::function<void(std::optional<std::string> bytes)> done) override;
  void confirmUser(std::string title, std::string message, std::function<void(bool confirmed)> done) override;
  void openExternal(std::string url) override;
  void showNotification(core::DesktopNotification notification) override;
  void withdrawNotification(std::string id) override;
  void applyDesktopPreferences(core::DesktopPreferences preferences) override;
  void presentWindow() override;
  void setNotificationHandler(
      std::function<void(boost::json::value click_data, std::string action_id)> handler) override;
  // Meetings open in the system browser: this WebKitGTK has no RTCPeerConnection (media capture only), and
  // WebKit hands a frame's script messages to the host without saying which frame sent them, so a meeting
  // frame inside the client's page could reach the bridge.
  bool meetingsInFrame() const override { return false; }

  // What GTK-side callbacks share; lives as long as the last dialog or action that uses it.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmora::host
