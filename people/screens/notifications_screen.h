#pragma once

// "Notifications": the in-app notification centre. The list as last loaded is shown first, then fetched
// again every 10 seconds while the screen is shown; the rules of notification_rules decide what is listed
// under the chosen category, what a row says, what a tap does and what its menu offers. The view draws the
// state and the keyed list "notifications" and forwards "open" {id}, "menu" {id}, "filter_menu",
// "screen_menu", "refresh" and "info_close"; menu entries come back as "<verb>:<id>", "category:<name>",
// "clear_all" and "settings".

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "e2ee/rsa_keys.h"
#include "people/notification_rules.h"
#include "people/screens/people_deps.h"

namespace velmora::people {

inline constexpr const char* kNotificationsRoute = "Notifications";
// The list as the server last sent it, shown first on the next visit.
inline constexpr const char* kStoredNotifications = "stored_notifications_all";

class NotificationsScreen : public core::ViewModel {
 public:
  NotificationsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                      core::ClientContext& cc, PeopleDeps deps);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // The cached list (when `cached_first`), then the server's; failures keep what is shown.
  core::Task<void> load(bool cached_first);
  const std::vector<Notification>& shown() const { return shown_; }

 private:
  core::Task<void> show(boost::json::array records);
  core::Task<void> decryptMessages(boost::json::array& records);
  std::string dateOf(const Notification& n) const;
  const Notification* find(const std::string& id) const;
  void showMenu(const Notification& n);
  void showFilterMenu();
  void showScreenMenu();
  core::Task<void> runAction(std::string verb, std::string id);
  core::Task<bool> remove(const std::string& id);
  void dropRow(const std::string& id);
  core::Task<void> accept(Notification n);
  core::Task<void> reject(Notification n);
  core::Task<void> moreInfo(Notification n);
  core::Task<void> clearAll();
  core::Task<void> refreshCounters();

  core::ClientContext& cc_;
  PeopleDeps deps_;
  std::string username_;
  std::string category_ = "all";
  boost::json::array records_;  // as the server sent them (secure contents opened)
  std::vector<Notification> shown_;
  std::map<std::string, boost::json::object> rows_;           // as last published, by id
  std::map<std::string, std::optional<e2ee::ChatKey>> keys_;  // chat keys by chat id, once per screen
  bool polling_ = false;
};

}  // namespace velmora::people
