#pragma once

// "BlogParticipants": tabs "Followers" (every participant), "Subscribers" (paid ones) and, for the creator,
// "Invited" (pending invitations). The cached participant and subscriber lists are used only when both are
// cached. Menus: a participant's "View user profile" and, for the creator and never on himself, "Remove
// from blog"; an invitation's "User info" and "Cancel an invitation". Inviting picks from the saved velmora
// contacts; "Done" sends one batch (a private blog's with every invitee's wrapped key, never without it),
// reloads the invited list and lands on "Invited".
//
// View actions: "tab" {name}, "menu" {username, list}, the sheet's "<verb>:<id>", "picker_open",
// "picker_filter" {text}, "picker_toggle" {username}, "picker_done", "picker_close", "find_contacts".

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "blogs/records.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "people/invitations_api.h"

namespace velmora::blogs {

inline constexpr const char* kBlogParticipantsRoute = "BlogParticipants";

class ParticipantsScreen : public core::ViewModel {
 public:
  ParticipantsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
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

  core::ClientContext& cc_;
  BlogId blog_id_;
  std::string username_;
  std::optional<BlogRecord> blog_;
  boost::json::array participants_;
  std::vector<people::PendingInvite> invited_;
  std::string tab_ = "followers";
  std::vector<Contact> contacts_;
  bool picker_open_ = false;
  std::string filter_;
  std::set<std::string> picked_;
  bool busy_ = false;
};

}  // namespace velmora::blogs
