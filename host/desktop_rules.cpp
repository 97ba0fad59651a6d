#include "host/desktop_rules.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace velmora::host {

namespace fs = std::filesystem;

std::optional<StartOptions> parseArguments(const std::vector<std::string>& arguments) {
  StartOptions options;
  for (const auto& argument : arguments) {
    if (argument == kHiddenFlag) {
      options.hidden = true;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

CloseAction closeAction(const CloseRequest& request) {
  // Hidden, the client goes on with whatever it does: nothing stops, nothing to ask.
  if (request.keep_running && !request.quit_asked) return CloseAction::kHide;
  if (request.transfers_running && !request.quit_granted) return CloseAction::kAskFirst;
  return CloseAction::kQuit;
}

std::string spellingDictionary(std::string_view language) {
  static constexpr std::pair<std::string_view, std::string_view> kDictionaries[] = {
      {"en", "en_US"}, {"de", "de_DE"}, {"es", "es_ES"}, {"fr", "fr_FR"}, {"pt", "pt_PT"}, {"ru", "ru_RU"}};
  // "pt-BR" and "pt_BR" read as their language.
  const auto base = language.substr(0, language.find_first_of("-_"));
  for (const auto& [code, dictionary] : kDictionaries) {
    if (code == base) return std::string(dictionary);
  }
  return "en_US";
}

fs::path autostartPath(const fs::path& config_home, std::string_view app_id) {
  return config_home / "autostart" / (std::string(app_id) + ".desktop");
}

namespace {

// One argument of an Exec line: quoted when it holds a character the launcher would read, with the
// characters that stay special inside quotes escaped; then "%" doubled, and the backslashes doubled once
// more because the key's value is itself an escaped string.
std::string execArgument(std::string_view argument) {
  bool plain = !argument.empty();
  for (const char c : argument) {
    if (std::string_view(" \t\"'\\><~|&;$*?#()`=%").find(c) != std::string_view::npos) plain = false;
  }
  std::string out;
  if (plain) {
    out = argument;
  } else {
    out = "\"";
    for (const char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  std::string escaped;
  for (const char c : out) {
    if (c == '%') escaped += '%';
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string autostartEntry(std::string_view name, std::string_view app_id, const std::string& executable,
                           bool hidden) {
  if (executable.empty() || executable.front() != '/') throw std::invalid_argument("the executable's path is not absolute");
  for (const unsigned char c : executable) {
    if (c < 0x20 || c == 0x7f) throw std::invalid_argument("the executable's path holds a control character");
  }
  std::string exec = execArgument(executable);
  if (hidden) exec += " " + std::string(kHiddenFlag);
  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + std::string(name) + "\n";
  entry += "Exec=" + exec + "\n";
  entry += "Icon=" + std::string(app_id) + "\n";
  entry += "Terminal=false\n";
  entry += "X-GNOME-Autostart-enabled=true\n";
  return entry;
}

void applyAutostart(const fs::path& config_home, std::string_view name, std::string_view app_id,
                    const std::string& executable, bool start_at_login, bool hidden) {
  const fs::path path = autostartPath(config_home, app_id);
  if (!start_at_login) {
    fs::remove(path);  // no entry is fine
    return;
  }
  const std::string text = autostartEntry(name, app_id, executable, hidden);
  fs::create_directories(path.parent_path());
  // Written beside the entry, then moved over it: the session never reads half an entry.
  fs::path part = path;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(part, ignored);
      throw fs::filesystem_error("cannot write the login entry", part,
                                 std::make_error_code(std::errc::io_error));
    }
  }
  fs::rename(part, path);
}

}  // namespace velmora::host
