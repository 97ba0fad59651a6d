#pragma once

// "User" ("/user/:username"): another user's profile. The cached profile (and digital-ID record) first,
// else fetched; then whether the user is blocked and a velmora contact, and the user's public blogs and
// events. The signed-in user's own name leads to "/account". The view draws the state and forwards "menu",
// "button" {action}, "refresh", "open_blog" {id}, "open_event" {id}, "share_close" and "share_copied"; the
// menu's and alerts' choices come back as their action names.

#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "people/profile_rules.h"
#include "people/screens/people_deps.h"

namespace velmora::people {

inline constexpr const char* kUserRoute = "User";

class UserScreen : public core::ViewModel {
 public:
  UserScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
             PeopleDeps deps, const core::ScreenArgs& args);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  core::Task<void> load(bool fresh);

 private:
  void publishProfile();
  core::Task<void> loadLists();
  core::Task<void> runAction(std::string action);
  core::Task<void> startChat();
  void call();
  core::Task<void> changeBlock(bool block);
  core::Task<void> addToContacts();
  void showMenu();

  core::ClientContext& cc_;
  PeopleDeps deps_;
  std::string username_;
  std::string own_username_;
  bool loaded_ = false;
  ProfileFacts facts_;
  bool busy_ = false;
};

}  // namespace velmora::people
