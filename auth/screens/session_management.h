#pragma once

// "SessionManagement": the account's sessions, the one of this device apart from the others, reloaded every
// 3000 ms while shown. The view draws the state and the "sessions" list and sends "refresh", "menu",
// "session_menu" {session_id}, "close_current", "rename_confirm" {name} and "rename_cancel"; the action
// sheets send back "rename", "close" and "close_all".

#include <boost/json/array.hpp>
#include <optional>
#include <string>

#include "auth/screens/auth_hooks.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::auth {

inline constexpr const char* kSessionManagementRoute = "SessionManagement";
inline constexpr const char* kStoredSessions = "stored_account_sessions";
inline constexpr std::chrono::milliseconds kSessionReload{3000};

// A session id as text, whether the server sent a number or a text; nothing for a record without one.
std::optional<std::string> sessionIdOf(const boost::json::value& record);

struct SessionSplit {
  std::optional<boost::json::object> current;  // the record marked `current_session`
  boost::json::array others;
};
SessionSplit splitSessions(const boost::json::array& sessions);

class SessionManagement : public core::ViewModel {
 public:
  SessionManagement(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                    core::ClientContext& cc, AuthHooks hooks);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // The opening steps: the cached list, else a fetch. Awaited by tests; start() spawns it.
  core::Task<void> open();
  // Fetches the list, stores it and shows it; true when it did. Failures are logged and leave the list.
  core::Task<bool> reload();

 private:
  core::Task<boost::json::value> rename(std::string session_id, std::string name);
  core::Task<boost::json::value> close(std::string session_id);
  core::Task<boost::json::value> closeAll();
  core::Task<void> storeSessions();
  void show();
  void sessionMenu(std::string session_id);
  void screenMenu();
  void askRename(std::string session_id);
  std::string lastOnlineText(const boost::json::value& value) const;
  void logFailure(std::string_view what, std::exception_ptr error);

  core::ClientContext& cc_;
  AuthHooks hooks_;
  boost::json::array sessions_;
  std::string menu_session_;  // the session whose menu is open
  bool loading_ = false;
  bool reload_again_ = false;
};

// Registers the screen(s) with the app.
void addSessionManagementScreen(core::ClientContext& cc, const AuthHooks& hooks);

}  // namespace velmora::auth
