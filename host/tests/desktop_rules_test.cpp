// The executable's desktop rules: its command line, what closing the window does, the spelling dictionary of
// each interface language, and the login entry written into a temporary config home.
#include "host/desktop_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::host {
namespace {

namespace fs = std::filesystem;

class TempConfigHome {
 public:
  TempConfigHome() {
    std::string pattern = (fs::temp_directory_path() / "velmora-config-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  ~TempConfigHome() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DesktopRules, TheCommandLineTakesOnlyTheHiddenFlag) {
  EXPECT_FALSE(parseArguments({})->hidden);
  EXPECT_TRUE(parseArguments({"--hidden"})->hidden);
  EXPECT_FALSE(parseArguments({"--gapplication-service"}));
  EXPECT_FALSE(parseArguments({"--hidden", "file:///etc/passwd"}));
}

TEST(DesktopRules, ClosingHidesWhileKeptRunningAndAsksOnlyWhenATransferWouldStop) {
  struct Case {
    CloseRequest request;
    CloseAction action;
  };
  const Case cases[] = {
      {{}, CloseAction::kQuit},
      {{.transfers_running = true}, CloseAction::kAskFirst},
      {{.transfers_running = true, .quit_granted = true}, CloseAction::kQuit},
      // Kept running, the window's close button only hides it: transfers go on, nothing to ask.
      {{.keep_running = true}, CloseAction::kHide},
      {{.keep_running = true, .transfers_running = true}, CloseAction::kHide},
      // Quitting ends the run even so, asking first while a transfer runs.
      {{.keep_running = true, .quit_asked = true}, CloseAction::kQuit},
      {{.keep_running = true, .quit_asked = true, .transfers_running = true}, CloseAction::kAskFirst},
      {{.quit_asked = true, .transfers_running = true, .quit_granted = true}, CloseAction::kQuit},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closeAction(c.request), c.action)
        << c.request.keep_running << c.request.quit_asked << c.request.transfers_running << c.request.quit_granted;
  }
}

TEST(DesktopRules, EachInterfaceLanguageChecksWithItsDictionary) {
  const std::pair<const char*, const char*> cases[] = {
      {"en", "en_US"}, {"de", "de_DE"}, {"es", "es_ES"}, {"fr", "fr_FR"}, {"pt", "pt_PT"},
      {"ru", "ru_RU"}, {"pt-BR", "pt_PT"}, {"de_AT", "de_DE"}, {"auto", "en_US"}, {"", "en_US"}};
  for (const auto& [language, dictionary] : cases) EXPECT_EQ(spellingDictionary(language), dictionary) << language;
}

TEST(DesktopRules, TheLoginEntryIsWrittenWholeAndRemovedAgain) {
  TempConfigHome home;
  const fs::path entry = home.path() / "autostart" / "com.velmora.velmoraapp.desktop";
  EXPECT_EQ(autostartPath(home.path(), "com.velmora.velmoraapp"), entry);

  applyAutostart(home.path(), "velmora", "com.velmora.velmoraapp", "/usr/bin/velmora", true, false);
  EXPECT_EQ(contents(entry),
            "[Desktop Entry]\nType=Application\nName=velmora\nExec=/usr/bin/velmora\nIcon=com.velmora.velmoraapp\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  // Started hidden: the flag the executable honours; the file is replaced, not appended to.
  applyAutostart(home.path(), "velmora", "com.velmora.velmoraapp", "/usr/bin/velmora", true, true);
  EXPECT_NE(contents(entry).find("\nExec=/usr/bin/velmora --hidden\n"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

  applyAutostart(home.path(), "velmora", "com.velmora.velmoraapp", "/usr/bin/velmora", false, true);
  EXPECT_FALSE(fs::exists(entry));
  // Removing what is not there is no failure.
  EXPECT_NO_THROW(applyAutostart(home.path(), "velmora", "com.velmora.velmoraapp", "/usr/bin/velmora", false, false));
}

TEST(DesktopRules, AnExecutablePathIsQuotedSoTheLauncherRunsExactlyIt) {
  const auto exec = [](const std::string& path) {
    const auto text = autostartEntry("velmora", "app", path, false);
    const auto begin = text.find("Exec=") + 5;
    return text.substr(begin, text.find('\n', begin) - begin);
  };
  EXPECT_EQ(exec("/opt/velmora/velmora"), "/opt/velmora/velmora");
  EXPECT_EQ(exec("/home/ann/my apps/velmora"), "\"/home/ann/my apps/velmora\"");
  // Inside quotes $, ` and " are escaped; a backslash becomes four; % is doubled.
  EXPECT_EQ(exec("/tmp/a$b`c\"d"), "\"/tmp/a\\\\$b\\\\`c\\\\\"d\"");
  EXPECT_EQ(exec("/tmp/x\\y"), "\"/tmp/x\\\\\\\\y\"");
  EXPECT_EQ(exec("/tmp/100%/velmora"), "\"/tmp/100%%/velmora\"");
  EXPECT_THROW(autostartEntry("velmora", "app", "velmora", false), std::invalid_argument);
  EXPECT_THROW(autostartEntry("velmora", "app", "/tmp/a\nExec=/bin/sh", false), std::invalid_argument);
}

TEST(DesktopRules, AConfigHomeThatCannotBeWrittenFailsLoudly) {
  TempConfigHome home;
  // A file where the autostart folder should be.
  std::ofstream(home.path() / "autostart") << "x";
  EXPECT_THROW(applyAutostart(home.path(), "velmora", "app", "/usr/bin/velmora", true, false), fs::filesystem_error);
}

}  // namespace
}  // namespace velmora::host
