#pragma once

// "ChatParticipants": tabs "users" and, for the creator, "invited" (remembered as
// "ChatParticipants_selected_tab"). A participant's menu offers the profile and, for the creator and never
// on himself, "Remove from chat" (the "removed_user" action message first, then the removal); an
// invitation's menu offers the profile and "Cancel an invitation". The creator invites from the saved
// velmora contacts; "Done" sends one batch (a secure chat's with the chat key wrapped for every key of every
// invitee, and nothing at all when the key does not open here), reloads the invited list and shows it.
//
// View actions: "tab" {name}, "menu" {username, list}, the sheet's "<verb>:<id>", "picker_open",
// "picker_filter" {text}, "picker_toggle" {username}, "picker_done", "picker_close", "find_contacts".

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "messaging/records.h"
#include "people/invitations_api.h"

namespace velmora::messaging {

inline constexpr const char* kChatParticipantsRoute = "ChatParticipants";
inline constexpr const char* kChatParticipantsTabKey = "ChatParticipants_selected_tab";

class ChatParticipantsScreen : public core::ViewModel {
 public:
  ChatParticipantsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                         core::ClientContext& cc, const core::ScreenArgs& args);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  struct Contact {
    std::string username, name;
  };
  core::Task<void> load(bool from_server);
  core::Task<void> loadInvited();
  core::Task<void> sendInvites();
  core::Task<void> runVerb(std::string verb, std::string id);
  void publishLists();
  void publishPicker();
  bool isCreator() const;

  core::ClientContext& cc_;
  std::string chat_id_;
  std::string username_;
  std::string tab_ = "users";
  std::optional<ChatRecord> chat_;
  boost::json::array participants_;
  std::vector<people::PendingInvite> invited_;
  std::vector<Contact> contacts_;
  std::set<std::string> picked_;
  std::string filter_;
  bool picker_open_ = false;
  bool busy_ = false;
};

}  // namespace velmora::messaging
