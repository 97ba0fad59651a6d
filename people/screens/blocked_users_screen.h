#pragma once

// "BlockedUsers" ("/account/blocked-users") and "BlockedUsersSearch" ("/account/blocked-users/search"): the
// user's blocked list, cached, with unblocking one user or everyone, and its search. Both publish the keyed
// list "users" ({key: username, username: "@" + name, avatar}) and forward "open" {username} and "menu"
// {username}; the list adds "screen_menu" and "refresh", the search "query" {text} and "clear". Menu choices
// come back as "unblock:<username>", "profile:<username>", "search" and "unblock_all".

#include <string>

#include "core/app/client_context.h"
#include "core/runtime/async.h"
#include "core/screens/view_model.h"

namespace velmora::people {

inline constexpr const char* kBlockedUsersRoute = "BlockedUsers";
inline constexpr const char* kBlockedUsersSearchRoute = "BlockedUsersSearch";

class BlockedUsersScreen : public core::ViewModel {
 public:
  BlockedUsersScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                     core::ClientContext& cc, bool search);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  core::Task<void> load(bool fresh);
  core::Task<void> search(std::string term);

 private:
  void publish(const boost::json::array& entries);
  void showMenu(const std::string& username);
  void showScreenMenu();
  void openProfile(const std::string& username);
  core::Task<void> unblockOne(std::string username);
  core::Task<void> unblockEveryone();

  core::ClientContext& cc_;
  bool search_;
  std::string route_;
  std::string group_;
  std::string own_username_;
  boost::json::array entries_;
  core::Debouncer debounce_;
};

}  // namespace velmora::people
