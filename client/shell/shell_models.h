#pragma once

// The shell's long-lived view-models: the side menu, the bottom menu and the debug console panel. Each
// publishes what its view draws and turns the view's input into navigation.

#include <deque>
#include <memory>
#include <string>

#include "client/shell/shell_state.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::client {

inline constexpr std::chrono::milliseconds kVersionCheckPeriod{60 * 60 * 1000};
inline constexpr std::chrono::milliseconds kMomentsCheckPeriod{10000};

// Routes on which the side menu is closed and cannot be opened.
bool sideMenuDisabledOn(std::string_view route_name);
// Route names of the section screens that carry the bottom menu.
bool showsBottomMenu(std::string_view route_name);
// "Ann Maria Lee": first, third and last name joined by blanks, empty parts dropped.
std::string fullName(const boost::json::value& first, const boost::json::value& third,
                     const boost::json::value& last);

using core::Task;

class SideMenu : public core::ViewModel {
 public:
  SideMenu(core::ClientContext& cc, ShellState& shell);
  void start() override;
  Task<boost::json::value> act(std::string action, boost::json::value args) override;
  // Re-reads the stored profile and settings the menu shows.
  void refresh();

 private:
  Task<void> load();
  void publishEntries(bool replace_calls_with_contacts);

  core::ClientContext& cc_;
  ShellState& shell_;
  bool replace_calls_with_contacts_ = false;
};

class BottomMenu : public core::ViewModel {
 public:
  BottomMenu(core::ClientContext& cc, ShellState& shell);
  void start() override;
  Task<boost::json::value> act(std::string action, boost::json::value args) override;
  void refresh();

 private:
  Task<void> load();
  Task<void> checkMoments();
  void publishItems();

  core::ClientContext& cc_;
  ShellState& shell_;
  bool replace_moments_with_blogs_ = false;
  bool replace_calls_with_contacts_ = false;
  bool stored_moments_ = false;
};

// The debug console panel: the diagnostic log's lines since the last navigation.
class DebugConsole : public core::ViewModel {
 public:
  explicit DebugConsole(core::ClientContext& cc);
  void start() override;
  Task<boost::json::value> act(std::string action, boost::json::value args) override;
  void setShown(bool shown) { setState("shown", shown); }
  void append(std::string line);
  void clear();

 private:
  core::ClientContext& cc_;
  std::deque<std::string> lines_;
  std::uint64_t next_key_ = 0;
};

// One line over every screen while no server answers: screens keep showing what they had, and it goes as
// soon as a request gets through again.
class ConnectionLine : public core::ViewModel {
 public:
  explicit ConnectionLine(core::ClientContext& cc);
  void start() override;
  void setReachable(bool reachable);
};

}  // namespace velmora::client
