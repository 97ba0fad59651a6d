#pragma once

// "Calls": the call history grouped by day in the user's zone, newest first, loaded on appearance (with
// placeholders the first time) and again every 5 seconds while shown, and on pull-to-refresh. Each load is
// cached under "stored_calls_history". A row's menu rejoins a running call or calls back, shows the details
// and removes the record; the screen's menu searches, goes to the contacts and clears the history.
//
// The view forwards "open" {call_id} (the row's menu), "refresh", "screen_menu", "search", "details_close",
// "open_profile" {username}; the menus' entries come back as "<verb>:<call_id>" and "clear",
// "clear_confirmed", "contacts".

#include <optional>
#include <string>
#include <vector>

#include "calls/records.h"
#include "calls/screens/call_rows.h"
#include "calls/screens/list_publisher.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::calls {

inline constexpr const char* kCallsRoute = "Calls";
inline constexpr const char* kStoredCallsHistory = "stored_calls_history";
inline constexpr int kPlaceholderRows = 15;

struct CallsScreenDeps {
  const i18n::DateFormatter& dates;
};

class CallsScreen : public core::ViewModel {
 public:
  CallsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
              CallsScreenDeps deps, const core::ScreenArgs& args);
  ~CallsScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // One load: fetch, sort, group, cache and publish. A server failure keeps what was shown.
  core::Task<void> load();
  const std::vector<DayGroup>& groups() const { return groups_; }

 private:
  RowContext rowContext() const;
  void publishRows();
  const CallRecord* find(const std::string& call_id) const;
  void showMenu(const CallRecord& record);
  void showScreenMenu();
  core::Task<void> runAction(std::string verb, std::string call_id);
  core::Task<void> showDetails(std::string call_id);
  core::Task<void> remove(std::string call_id);
  core::Task<void> clear();

  core::ClientContext& cc_;
  CallsScreenDeps deps_;
  std::string username_;
  std::vector<DayGroup> groups_;
  bool loading_ = false;
  bool polling_ = false;
  ListDiff rows_;
};

}  // namespace velmora::calls
