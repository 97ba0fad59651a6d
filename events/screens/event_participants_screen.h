#pragma once

// "EventParticipants": the event's participants ("Users") and, for its creator, its pending invitations
// ("Invited"). The creator invites saved velmora contacts in one batch, withdraws invitations and removes
// participants. The tab is kept in the plain area as "EventParticipants_selected_tab".
//
// View actions: "tab" {name}, "user_menu" {username}, "invite_menu" {invite_id}, "invite", "picker_close",
// "filter" {text}, "add" {username}, "remove" {username}, "done", "find_contacts", "back"; menu buttons come
// back as "<verb>:<id>".

#include <optional>
#include <string>
#include <vector>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "events/records.h"

namespace velmora::events {

inline constexpr const char* kEventParticipantsRoute = "EventParticipants";

class EventParticipantsScreen : public core::ViewModel {
 public:
  EventParticipantsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                          const core::ScreenArgs& args);
  ~EventParticipantsScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  struct Contact {
    std::string username;
    std::string name;
  };

  core::Task<void> open();
  core::Task<void> loadUsers(bool cache_first);
  core::Task<void> loadInvited(bool cache_first);
  core::Task<void> sendInvites();
  core::Task<void> runVerb(std::string verb, std::string id);
  void setTab(std::string tab);
  void publishUsers();
  void publishInvited();
  void publishContacts();

  core::ClientContext& cc_;
  std::optional<EventId> id_;
  std::string username_;
  bool creator_ = false;
  std::string tab_ = "users";
  std::vector<ParticipantRecord> users_, invited_;
  std::vector<Contact> contacts_;
  bool contacts_loaded_ = false;
  bool picker_open_ = false;
  std::string filter_;
  std::vector<std::string> chosen_;
  bool busy_ = false;
};

}  // namespace velmora::events
