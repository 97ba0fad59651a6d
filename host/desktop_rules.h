#pragma once

// How the executable lives on the desktop, decided apart from GTK so that it is tested as plain code: its
// command line, what closing the window does, the dictionary of spell checking, and the entry that starts it
// at login.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::host {

// The one option the executable takes: "--hidden" starts it in the background (the login entry uses it).
inline constexpr std::string_view kHiddenFlag = "--hidden";

struct StartOptions {
  bool hidden = false;
};
// The options of a command line (without the program name); nothing when an argument is unknown.
std::optional<StartOptions> parseArguments(const std::vector<std::string>& arguments);

// What a close request of the window does.
enum class CloseAction {
  kQuit,      // the window goes and the run ends
  kAskFirst,  // a transfer would stop: ask before quitting
  kHide,      // the window hides; the client runs on in the background
};
struct CloseRequest {
  bool keep_running = false;        // the setting
  bool quit_asked = false;          // Ctrl+Q or the quit action, not the window's close button
  bool transfers_running = false;   // a file goes up or down
  bool quit_granted = false;        // the person already agreed to stop them
};
CloseAction closeAction(const CloseRequest& request);

// The hunspell dictionary WebKit checks an interface language with ("de" -> "de_DE"); English for a
// language without one.
std::string spellingDictionary(std::string_view language);

// "<config home>/autostart/<app id>.desktop": where the session looks for programs to start at login.
std::filesystem::path autostartPath(const std::filesystem::path& config_home, std::string_view app_id);
// The entry's text: starts `executable` (an absolute path), with kHiddenFlag when `hidden`. Throws
// std::invalid_argument for a path a desktop entry cannot carry (not absolute, a line break, control
// characters).
std::string autostartEntry(std::string_view name, std::string_view app_id, const std::string& executable,
                           bool hidden);
// Writes the entry (replacing the file whole, never leaving half of it) when `start_at_login`, else removes
// it. Throws std::filesystem::filesystem_error when the folder cannot be written.
void applyAutostart(const std::filesystem::path& config_home, std::string_view name, std::string_view app_id,
                    const std::string& executable, bool start_at_login, bool hidden);

}  // namespace velmora::host
