#pragma once

// What the client needs from the machine it runs on: native file dialogs, a confirmation dialog standing in
// for a platform authenticator, the system browser, desktop notifications and the user's language
// preferences. The desktop host answers with GTK; velmora-web lets the page answer (see BridgePlatform).
//
// The callback forms may call `done` on any thread, exactly once; the awaitable forms below resume on the
// core loop.

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/async.h"

namespace velmora::core {

struct DesktopNotification {
  std::string id;     // a later notification with the same id replaces the earlier one
  std::string title;
  std::string body;
  // Handed back unchanged to the click handler when the user opens the notification or presses a button.
  boost::json::value click_data;
  struct Button {
    std::string action_id;
    std::string label;
  };
  std::vector<Button> buttons;
  // A picture file on this machine shown with the notification (the sender's avatar); "" for none.
  std::string icon;
};

// How the client lives on the desktop, from the settings: spell checking in the interface language, staying
// in the background when the window closes, and an entry that starts it at login (optionally hidden).
struct DesktopPreferences {
  bool spell_checking = true;
  std::string language = "en";  // the interface language ("en", "de", ...)
  bool keep_running = false;
  bool start_at_login = false;
  bool start_hidden = false;
  bool operator==(const DesktopPreferences&) const = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Offers `bytes` for saving under a name the user picks, starting from `suggested_name`.
  virtual void saveFile(std::string suggested_name, std::string bytes, std::function<void(bool saved)> done) = 0;
  // Lets the user pick one file; its bytes, or nothing when the dialog was cancelled.
  virtual void openFile(std::string title, std::function<void(std::optional<std::string> bytes)> done) = 0;
  // Asks the person at the machine to confirm a protected action. The desktop has no biometric check, so
  // this is the platform authenticator: a native dialog the user must answer.
  virtual void confirmUser(std::string title, std::string message, std::function<void(bool confirmed)> done) = 0;
  // Opens an outside address in the system browser.
  virtual void openExternal(std::string url) = 0;
  virtual void showNotification(DesktopNotification notification) = 0;
  // Takes back the notification shown under `id`, if it is still there (its chat was read).
  virtual void withdrawNotification(std::string id) { (void)id; }
  // The desktop preferences, at start and after every change of one of them.
  virtual void applyDesktopPreferences(DesktopPreferences preferences) { (void)preferences; }
  // Brings the client's window to the front: a notification was opened. Nothing where the client has no
  // window of its own (a browser tab).
  virtual void presentWindow() {}
  // Clicks on shown notifications: `click_data` as given, and the pressed button's action id ("" for the body).
  // Installed once by the client; may be called on any thread.
  virtual void setNotificationHandler(
      std::function<void(boost::json::value click_data, std::string action_id)> handler) = 0;

  // Whether a meeting can be shown in a frame of the client's page (its own origin, no way to the bridge,
  // camera and microphone through WebRTC). Where it cannot, the meeting opens in the system browser.
  virtual bool meetingsInFrame() const { return true; }

  // The system's preferred languages, most preferred first ("en-GB", "de", ...).
  virtual std::vector<std::string> preferredLanguages();
  // The system language tag ("en-US" when the system names none).
  virtual std::string systemLanguageTag();
};

// The awaitable forms; each resumes on `ex`.
Task<bool> saveFile(boost::asio::any_io_executor ex, Platform& platform, std::string suggested_name,
                    std::string bytes);
Task<std::optional<std::string>> openFile(boost::asio::any_io_executor ex, Platform& platform, std::string title);
Task<bool> confirmUser(boost::asio::any_io_executor ex, Platform& platform, std::string title,
                       std::string message);

}  // namespace velmora::core
